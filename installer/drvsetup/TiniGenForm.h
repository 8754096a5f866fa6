// The installer's maintenance form: shows and edits the language file's data and one product's
// sections, and writes them as the product's language file copy and the product setup ini.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <vcl.h>

#include "IStreamFilterList.h"
#include "Install_IniFile.h"

class StreamFilterList;

class TiniGenForm : public TForm {
  public:
    TiniGenForm(Install_IniFile* iniFile, TComponent* owner);
    ~TiniGenForm() override;

    // The part after the first "|" and the part before it; "" without one.
    static std::string textAfterBar(const std::string& text);
    static std::string textBeforeBar(const std::string& text);

    Install_IniSection* chosenProduct() const { return product_; }

    // Event handlers.
    void FormCreate(TObject* Sender);
    void FormDestroy(TObject* Sender);
    void ExitButtonClick(TObject* Sender);
    void genIniFileButtonClick(TObject* Sender);
    void productRadioButtonClick(TObject* Sender);
    void findInf0ButtonClick(TObject* Sender);
    void findInf1ButtonClick(TObject* Sender);
    void findInf2BuffonClick(TObject* Sender);
    void findInf3ButtonClick(TObject* Sender);
    void findInf4ButtonClick(TObject* Sender);
    void findInf5ButtonClick(TObject* Sender);
    void mediaPlayerExeButtonClick(TObject* Sender);
    void apButtonClick(TObject* Sender);
    void xpShowRestartPcCheckBoxClick(TObject* Sender);
    void irFunctionCheckBoxClick(TObject* Sender);
    void splitterListBoxClick(TObject* Sender);
    void videoListBoxClick(TObject* Sender);
    void audioListBoxClick(TObject* Sender);

  private:
    // A check box of the application section and the text index it writes.
    struct AppCheck {
        TCheckBox* box;
        int text;
    };
    // A radio button of a group and the value it writes into its application text.
    struct ValueButton {
        TRadioButton* button;
        int text;
        const char* value;
    };

    void buildDriverPage(TTabSheet* page);
    void buildShortCutPage(TTabSheet* page);
    void buildAppPage(TTabSheet* page);
    void buildProductPage(TTabSheet* page);
    void buildDecoderPage(TTabSheet* page);
    void createProductButtons();

    void initDecoderPage();
    void fillDecoderLists();
    void showStreamKind(IStreamSplitters* kind);
    void chooseDecoder(TListBox* list, bool video);
    // Both driver path edits := the file's folder below the program folder; false (with a box) outside it.
    bool setDriverPathsFromInf(const std::string& path);
    void browseInf(int slot, bool setDriverPaths);
    // The chosen file's path below the program folder (its folder, upper-cased, with folderOnly), or
    // false with a box when it lies outside.
    bool relativeToProgram(const std::string& path, bool folderOnly, std::string* relative);
    void writeIni(const std::string& fileName);
    void writeAppText(int index, const std::string& value);

    Install_IniFile* ini_;
    Install_IniSection* product_ = nullptr;
    std::vector<TRadioButton*> productButtons_;
    std::unique_ptr<StreamFilterList> filters_;
    IStreamSplitters* kind_ = nullptr;
    IStreamSplitters* listedKind_ = nullptr;
    ISplitterFilterNode* splitter_ = nullptr;
    ISplitterFilterNode* listedSplitter_ = nullptr;

  public:
    TPageControl* pageControl = nullptr;
    TButton* genIniFileButton = nullptr;
    TButton* exitButton = nullptr;
    TOpenDialog* OpenDialog1 = nullptr;
    TGroupBox* formCaptionGroup = nullptr;
    TEdit* textEdits[INSTALL_TEXT_COUNT] = {};
    TCheckBox* xpShowRestartPcCheckBox = nullptr;
    TEdit* oemProductNameEdit = nullptr;
    TEdit* driverPathXpEdit = nullptr;
    TEdit* driverPath2000Edit = nullptr;
    TEdit* infNameEdits[INSTALL_INF_SLOTS] = {};
    TButton* findInfButtons[INSTALL_INF_SLOTS] = {};
    TEdit* mediaPlayerXpExeEdit = nullptr;
    TButton* mediaPlayerExeButton = nullptr;
    TEdit* infoEdits[14] = {};
    TStaticText* InstallDriverIDText = nullptr;
    TLabel* installDriverIDLabel = nullptr;
    TCheckBox* infoSwitches[6] = {};
    TCheckBox* setupSwitches[3] = {};
    std::vector<AppCheck> appChecks;
    TCheckBox* irFunctionCheckBox = nullptr;
    std::vector<ValueButton> valueButtons;
    TRadioButton* remoteButtons[6] = {};
    TEdit* bcshEdits[3] = {};
    TEdit* apEdits[7] = {};
    TEdit* apTitleEdits[7] = {};
    TButton* apButtons[7] = {};
    TRadioButton* transportRadioButton = nullptr;
    TRadioButton* programRadioButton = nullptr;
    TRadioButton* mpeg1RadioButton = nullptr;
    TRadioButton* mpeg4AsfRadioButton = nullptr;
    TListBox* splitterListBox = nullptr;
    TListBox* videoListBox = nullptr;
    TListBox* audioListBox = nullptr;
};
