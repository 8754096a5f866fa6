// The schedule editor's main window: the list of reservations with their switches and colours, New,
// Edit, Delete, OK (store and tell the tray scheduler) and Cancel, and the import of a program file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MyDebug.h"
#include "ReservationData.h"
#include "ReservationItemMap.h"
#include "ReservationTime.h"
#include "TKivoShapedImage.h"
#include "vcl.h"

class TreservationDataForm : public TForm {
  public:
    // The editor's folder is the running program's, the arguments its command line's.
    explicit TreservationDataForm(TComponent* owner);
    // An empty folder is the running program's.
    TreservationDataForm(TComponent* owner, const std::string& programFolder,
                         const std::vector<std::string>& arguments);
    ~TreservationDataForm() override;

    void FormCreate(TObject* sender);
    void FormDestroy(TObject* sender);
    void newReservationButtonClick(TObject* sender);
    void editReservationButtonClick(TObject* sender);
    void deleteReservationButtonClick(TObject* sender);
    void okButtonClick(TObject* sender);
    void cancelButtonClick(TObject* sender);
    void ListView1CustomDrawItem(TCustomControl* sender, TListItem* item, TCustomDrawState state,
                                 bool& defaultDraw);
    void ListView1Change(TObject* sender, TListItem* item, TItemChange change);
    void Label1MouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);

    void fillList();
    bool importIepgFile(const char* path, ReservationUiItem* reservation);
    // Decrypts a copy of the downloaded file; *plainCopy names the copy that then holds the tag text.
    bool decryptTvpiFile(const char* path, std::string* plainCopy);
    bool importTvpiFile(const char* path, ReservationUiItem* reservation);
    static int convertUtcToLocal(int* year, int* month, int* day, int* hour, int* minute,
                                 int* second = nullptr);

    TKivoShapedImage* kivoShape = nullptr;
    TMMBitmapList* ReservDataBmpList = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* reservationDataLabel = nullptr;
    TListView* ListView1 = nullptr;
    TMMBitmapButton* newReservationButton = nullptr;
    TMMBitmapButton* editReservationButton = nullptr;
    TMMBitmapButton* deleteReservationButton = nullptr;
    TMMBitmapButton* okButton = nullptr;
    TMMBitmapButton* cancelButton = nullptr;

    std::unique_ptr<ReservationItemMap> itemMap;
    std::unique_ptr<ReservationData> reservationData;
    std::unique_ptr<ReservationRegData> regData;
    int columnWidths[20] = {};
    std::unique_ptr<MyDebug> debug;

  private:
    void buildLayout();
    // A new reservation as New makes it, with an id the schedule does not hold yet.
    void makeNewReservation(ReservationUiItem* reservation);
    // The dialog on the reservation; true when it was accepted.
    bool runDialog(ReservationUiItem* reservation);
    void importProgramFile(const std::string& path);
    std::string sourceText(const ReservationUiItem& item);
    std::string startDateText(const ReservationUiItem& item);
    void readColumnWidths();

    std::string programFolder_;
    std::vector<std::string> arguments_;
    // fillList's insertions report changes too; those are not the user's.
    bool filling_ = false;
};

// The editor's command-line arguments, the program's name left out.
std::vector<std::string> editorArguments();
// The running editor's window, found by class and caption; null when none.
HWND findRunningEditor();
// The top-level window captioned exactly "_KivoTimerbook_"; null when none.
HWND findTrayWindow();
// A name made from an imported text, with the parts that could leave the record folder (\ / : ..) as "_".
std::string importedFileName(const std::string& text);
