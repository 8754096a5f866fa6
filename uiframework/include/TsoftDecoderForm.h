// The software decoder form: the splitter and decoders the engine plays each MPEG stream kind with,
// chosen in the engine's own soft-decoder list, and a new search of the installed filters.
#pragma once

#include <cstdint>

#include "IUiFormsHost.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

class ICFilterIDName;
class ISplitterFilterNode;
class IStreamFilterList;
class IStreamSplitters;
class UiFormsHost;

// What key 222 lends the engine with command 250.
struct SoftDecoderRequest {
    int32_t kind;  // SOFT_DECODER_SEARCH or SOFT_DECODER_APPLY
    int32_t format;  // record format of the stream kind: 3 program stream, 4 MPEG-1, 57 MPEG-4 ASF
    IStreamFilterList* list;
};
inline constexpr int32_t SOFT_DECODER_SEARCH = 0;
inline constexpr int32_t SOFT_DECODER_APPLY = 1;

class TsoftDecoderForm : public kivo::vcl::TForm, public IUiDialog {
  public:
    TsoftDecoderForm(kivo::vcl::TComponent* owner, UiStateImpl* uiState);
    ~TsoftDecoderForm() override;

    void onCommandCompleted(int command, intptr_t parameter, int result, intptr_t output) override;
    // True from a request the engine took until its command 250 completes.
    bool isBusy() const { return busy; }
    // The record every form lends the engine: it outlives any one form, since a form may close
    // while the engine still reads it.
    static const SoftDecoderRequest& lentRequest();

    kivo::vcl::TButton* refreshButton;
    kivo::vcl::TGroupBox* GroupBox1;
    kivo::vcl::TRadioButton* transportRadioButton;
    kivo::vcl::TRadioButton* programRadioButton;
    kivo::vcl::TRadioButton* mpeg1RadioButton;
    kivo::vcl::TLabel* Label1;
    kivo::vcl::TListBox* videoListBox;
    kivo::vcl::TListBox* audioListBox;
    kivo::vcl::TListBox* splitterListBox;
    kivo::vcl::TLabel* Label2;
    kivo::vcl::TLabel* Label3;
    kivo::vcl::TButton* closeButton;
    kivo::vcl::TButton* applyButton;
    kivo::vcl::TRadioButton* mpeg4AsfRadioButton;

    void FormCreate(kivo::vcl::TObject* sender);
    void FormDestroy(kivo::vcl::TObject* sender);
    void transportRadioButtonClick(kivo::vcl::TObject* sender);
    void programRadioButtonClick(kivo::vcl::TObject* sender);
    void mpeg1RadioButtonClick(kivo::vcl::TObject* sender);
    void mpeg4AsfRadioButtonClick(kivo::vcl::TObject* sender);
    void splitterListBoxClick(kivo::vcl::TObject* sender);
    void videoListBoxClick(kivo::vcl::TObject* sender);
    void audioListBoxClick(kivo::vcl::TObject* sender);
    void refreshButtonClick(kivo::vcl::TObject* sender);
    void applyButtonClick(kivo::vcl::TObject* sender);
    void closeButtonClick(kivo::vcl::TObject* sender);

  private:
    void buildForm();
    void selectStreamKind(int format, IStreamSplitters* list);
    // The splitter list of the checked stream kind; null with none checked.
    IStreamSplitters* checkedList();
    void refreshLists();
    void sendRequest(int32_t kind);

    IStreamFilterList* filterList;
    IStreamSplitters* currentList = nullptr;
    IStreamSplitters* shownList = nullptr;
    ISplitterFilterNode* selectedSplitter = nullptr;
    ISplitterFilterNode* shownSplitter = nullptr;
    ICFilterIDName* selectedVideoDecoder = nullptr;
    ICFilterIDName* selectedAudioDecoder = nullptr;
    bool busy = false;
    UiStateImpl* uiState;
    int formatAtOpen = -1;
};

// The framework's own dialogs, which every program's host has: the software decoder form.
void registerFrameworkDialogs(UiFormsHost& host);
