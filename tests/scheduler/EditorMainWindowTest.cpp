// The schedule editor's main window in process: the list's cells and colours, the check boxes, the
// column widths in the registry, New, Edit, Delete and OK's schedule file.
#include <gtest/gtest.h>

#include <filesystem>

#include "EditorFixture.h"
#include "TrayTestSupport.h"

namespace {

using kivo::test::kMinute;
using kivo::test::localDateTime;
namespace gt = kivo::gui::testing;

// Drives the schedule editor's main form in process and checks what it shows and what it stores. A
// test writes the schedule file or a registry value, opens the form, acts on controls by their
// path and then reads the list view, the item map, the registry or the file. The input must be in
// place before the form is built, because the tests find the rows and widths loaded straight after
// construction. Handlers for modal forms must be registered before the click that opens them.
class EditorMainWindow : public kivo::test::EditorTest {
  protected:
    // The caller owns the form, so a test can destroy it early and look at what its destruction
    // writes.
    std::unique_ptr<TreservationDataForm> openEditor(const std::vector<std::string>& args = {}) {
        return std::make_unique<TreservationDataForm>(Application, folder, args);
    }
    // The caption is the first column and the sub-items are the rest, so a cell's index equals its
    // column's index.
    static std::vector<std::string> row(TreservationDataForm* form, int i) {
        TListItem* item = form->ListView1->Items()->Item(i);
        std::vector<std::string> cells{item->Caption()};
        for (int c = 0; c < item->SubItems()->Count(); ++c) cells.push_back(item->SubItems()->Strings(c));
        return cells;
    }
    // A user's click on a row's check box.
    static void clickCheckBox(TreservationDataForm* form, int i) {
        // The row's top is taken from the current layout, so the same offsets work for other rows.
        // Down and Up share one point to make a click, and the pump lets the form handle it before
        // the caller looks.
        const TRect r = form->ListView1->Items()->Item(i)->DisplayRect(drBounds);
        gt::mouse("reservationDataForm/ListView1", gt::MouseAction::Down, 5, r.top + 3);
        gt::mouse("reservationDataForm/ListView1", gt::MouseAction::Up, 5, r.top + 3);
        gt::pump();
    }
};

// The file holds ids 30, 10 and 20, yet the rows come out as 10, 20 and 30. The "No" column is the
// row's position from 1, not the id.
TEST_F(EditorMainWindow, RowsShowSourceModeTimesAndRecordStopInIdOrder) {
    channels->setChannelName(4, "News4");
    ReservationUiItem date =
        reservation(30, localDateTime(2025, 5, 6, 13, 5, 7), localDateTime(2025, 5, 6, 14, 0));
    date.channelNo = 4;
    date.closeApp = 1;
    // With both end actions set, the cell reads "Stop PC": shutting down takes precedence over
    // closing the application. With neither set, as in `other`, it reads "OK".
    date.shutdownPc = 1;
    ReservationUiItem weekly =
        reservation(10, localDateTime(2025, 5, 6, 8, 0), localDateTime(2025, 5, 6, 9, 30));
    // A repeating mode shows its own name in the date column, so the date part of the start is not
    // seen.
    weekly.recordMode = RECORD_MODE_MON_TO_FRI;
    weekly.videoSource = VIDEO_SOURCE_SVHS1;
    weekly.closeApp = 1;
    ReservationUiItem other =
        reservation(20, localDateTime(2025, 5, 7, 8, 0), localDateTime(2025, 5, 7, 9, 0));
    // Values outside the known sets do not drop the row: the source becomes "---" and the mode
    // "Error".
    other.videoSource = 1234;
    other.recordMode = 99;
    other.enabled = 0;
    kivo::test::writeSchedule(folder, {date, weekly, other});
    auto form = openEditor();
    ASSERT_EQ(form->ListView1->Items()->Count(), 3);
    using Row = std::vector<std::string>;
    EXPECT_EQ(row(form.get(), 0), (Row{"1", "SVHS1", "Show", "Mon To Fri", "AM 08:00:00", "AM 09:30:00",
                                       "rec.mpg", "Stop Application"}));
    EXPECT_EQ(row(form.get(), 1),
              (Row{"2", "---", "Show", "Error", "AM 08:00:00", "AM 09:00:00", "rec.mpg", "OK"}));
    EXPECT_EQ(row(form.get(), 2),
              (Row{"3", "News4", "Show", "25/05/06", "PM 01:05:07", "PM 02:00:00", "rec.mpg", "Stop PC"}));
    EXPECT_TRUE(form->ListView1->Items()->Item(0)->Checked());
    EXPECT_FALSE(form->ListView1->Items()->Item(1)->Checked());
    std::vector<std::string> headers;
    for (int i = 0; i < form->ListView1->Columns()->Count(); ++i)
        headers.push_back(form->ListView1->Columns()->Items(i)->Caption());
    EXPECT_EQ(headers, (std::vector<std::string>{"No", "Source", "Program Name", "Start Date", "Start Time",
                                                 "Stop Time", "File Name", "Record Stop"}));
    EXPECT_EQ(form->Caption(), "_TimerbookMain_");
}

TEST_F(EditorMainWindow, RowColoursFollowTheFirstStateThatMatchesAndACheckBoxClearsBothReds) {
    // Now: Monday 5 May 2025, 09:00.
    const double h = 1.0 / 24.0, today = localDateTime(2025, 5, 5);
    const ReservationUiItem items[] = {
        reservation(2, today + 1 + 10 * h, today + 1 + 11 * h),      // conflicts with 3
        reservation(3, today + 1 + 10.5 * h, today + 1 + 11.5 * h),  // conflicts with 2
        reservation(5, today + 15 * h, today + 16 * h),              // today
        reservation(6, today + 2 + 20 * h, today + 2 + 21 * h),      // nothing
    };
    std::vector<ReservationUiItem> list(std::begin(items), std::end(items));
    // Runs daily from 08:30 to 09:30, so it is under way at 09:00. It counts as today's as well,
    // which lets the test see which of the two looks wins.
    ReservationUiItem running = reservation(4, today + 8.5 * h, today + 9.5 * h);
    running.recordMode = RECORD_MODE_EVERY_DAY;
    list.insert(list.begin() + 2, running);
    // Runs daily from 06:00 to 07:00, so today's run is over but the reservation itself is not.
    ReservationUiItem doneToday = reservation(7, today + 6 * h, today + 7 * h);
    doneToday.recordMode = RECORD_MODE_EVERY_DAY;
    list.push_back(doneToday);
    kivo::test::writeSchedule(folder, list);
    auto form = openEditor();
    // A one-time reservation that is over is not loaded from the file, but one made in the editor shows.
    ReservationUiItem expired = reservation(1, today - 1 + 10 * h, today - 1 + 11 * h);
    // Id 1 sorts first, which puts this reservation in row 0 and leaves ids 2 to 7 in rows 1 to 6.
    // The map is changed behind the form's back, so the list has to be filled again.
    form->itemMap->putItem(&expired);
    form->fillList();
    auto looks = form->ListView1->PaintRows();
    ASSERT_EQ(looks.size(), 7u);
    // Looks the record up on each call, so the flags are current. The id must be in the map, since
    // the result is dereferenced unchecked.
    auto flagsOf = [&](int id) { return form->itemMap->findItem(id)->stateFlags; };
    EXPECT_TRUE(flagsOf(1) & RES_STATE_EXPIRED);
    EXPECT_EQ(looks[0].color, clWindowText);
    EXPECT_EQ(looks[0].style, fsStrikeOut);
    EXPECT_EQ(looks[1].color, clRed);
    EXPECT_EQ(looks[2].color, clRed);
    EXPECT_EQ(looks[1].style, 0);
    // The today flag is set, but the row is bold and not green: the running state is matched
    // before the today state.
    ASSERT_TRUE(flagsOf(4) & RES_STATE_TODAY);
    EXPECT_EQ(looks[3].style, fsBold);
    EXPECT_NE(looks[3].color, clGreen);
    EXPECT_EQ(looks[4].color, clGreen);
    EXPECT_EQ(looks[5].color, clWindowText);
    EXPECT_EQ(looks[5].style, 0);
    EXPECT_TRUE(flagsOf(7) & RES_STATE_DONE_TODAY);
    EXPECT_EQ(looks[6].color, clBlue);

    // Both conflicting rows lose their red at once; the switch is in memory, not in the file yet.
    const std::string before = kivo::test::readFile(folder + RESERVATION_FILE_NAME);
    // Row 1 is id 2. Once it is disabled it no longer conflicts with id 3, so row 2 changes
    // although nobody touched it. The looks are a snapshot and must be painted again.
    clickCheckBox(form.get(), 1);
    looks = form->ListView1->PaintRows();
    EXPECT_EQ(form->itemMap->findItem(2)->enabled, 0);
    EXPECT_FALSE(form->ListView1->Items()->Item(1)->Checked());
    EXPECT_NE(looks[1].color, clRed);
    EXPECT_NE(looks[2].color, clRed);
    EXPECT_EQ(form->ListView1->Items()->Count(), 7);
    EXPECT_EQ(kivo::test::readFile(folder + RESERVATION_FILE_NAME), before);
}

// "5" is too small, "300" too large and "abc" no number, so each gives 50, while 80 and 120 are
// kept. Five values are stored for eight columns, and the last three also get 50.
TEST_F(EditorMainWindow, StoredColumnWidthsOutOfRangeOrNotNumbersGiveFiftyAndExitWritesTwentyValues) {
    ASSERT_TRUE(writeReservationValue("listViewColumnWIdth", "\"5\" \"300\" \"80\" \"abc\" \"120\""));
    auto form = openEditor();
    std::vector<int> widths;
    for (int i = 0; i < 8; ++i) widths.push_back(form->ListView1->Columns()->Items(i)->Width());
    EXPECT_EQ(widths, (std::vector<int>{50, 50, 80, 50, 120, 50, 50, 50}));
    form->ListView1->Columns()->Items(7)->setWidth(99);
    // The widths are written when the form is destroyed, so this must come before the registry is
    // read. Eight column widths are followed by twelve zeros to make twenty values.
    form.reset();
    std::string stored;
    ASSERT_TRUE(readReservationValue("listViewColumnWIdth", &stored));
    EXPECT_EQ(
        stored,
        "\"50\" \"50\" \"80\" \"50\" \"120\" \"50\" \"50\" \"99\" \"0\" \"0\" \"0\" \"0\" \"0\" \"0\" \"0\" "
        "\"0\" \"0\" \"0\" \"0\" \"0\" ");
}

TEST_F(EditorMainWindow, NewInTheSecondOfAStoredReservationTakesTheNextFreeIdAndOkWritesBoth) {
    ReservationUiItem templateItem = reservation(0, 0, 0);
    // This is the template that loadEncoderDefaults reads for a new reservation.
    ASSERT_TRUE(writeReservationValue(CURRENT_ENCODER_SETTING_VALUE, formatReservationLine(&templateItem)));
    // An id is derived from the time to the second, so a reservation made at this same moment
    // would get the id that is already stored.
    const int32_t sameSecond = makeReservationId(Now());
    ReservationUiItem stored =
        reservation(sameSecond, localDateTime(2025, 5, 6, 10), localDateTime(2025, 5, 6, 11));
    kivo::test::writeSchedule(folder, {stored});
    auto form = openEditor();
    // The first form's Next button leads to the second form, so both handlers must be waiting
    // before New is clicked.
    gt::whenModal("TReservationForm", [](TObject*) { gt::click("TReservationForm/nextButton"); });
    gt::whenModal("TReservNextForm", [](TObject*) { gt::click("TReservNextForm/okMMBitmapButton"); });
    gt::click("reservationDataForm/newReservationButton");
    // Two entries show that the new reservation took the id one higher instead of replacing the
    // stored one.
    ASSERT_EQ(form->itemMap->getMap()->size(), 2u);
    EXPECT_NE(form->itemMap->findItem(sameSecond + 1), nullptr);
    EXPECT_STREQ(form->itemMap->findItem(sameSecond)->fileName, "rec.mpg");
    EXPECT_EQ(form->ListView1->Items()->Count(), 2);

    // OK writes the map to the file, and Python reads it back independently of the editor's own
    // parser. The first field of a record is its id.
    gt::click("reservationDataForm/okButton");
    const auto records = kivo::test::pythonFields(folder + RESERVATION_FILE_NAME);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0][0], std::to_string(sameSecond));
    EXPECT_EQ(records[1][0], std::to_string(sameSecond + 1));
}

TEST_F(EditorMainWindow, EditCancelledKeepsTheStoredReservationAndDeleteRemovesTheSelectedRow) {
    kivo::test::writeSchedule(folder,
                              {reservation(1, localDateTime(2025, 5, 6, 10), localDateTime(2025, 5, 6, 11)),
                               reservation(2, localDateTime(2025, 5, 7, 10), localDateTime(2025, 5, 7, 11))});
    auto form = openEditor();
    gt::select("reservationDataForm/ListView1", 0);
    // The name is changed and accepted on the first form, then the second is cancelled. The stored
    // title must stay "Show", so edits may not reach the map before the final OK.
    gt::whenModal("TReservationForm", [](TObject*) {
        gt::setText("TReservationForm/programNameEdit", "Changed");
        gt::click("TReservationForm/nextButton");
    });
    gt::whenModal("TReservNextForm", [](TObject*) { gt::click("TReservNextForm/cancelMMBitmapButton"); });
    gt::click("reservationDataForm/editReservationButton");
    EXPECT_STREQ(form->itemMap->findItem(1)->programTitle, "Show");

    gt::select("reservationDataForm/ListView1", 0);
    gt::click("reservationDataForm/deleteReservationButton");
    ASSERT_EQ(form->ListView1->Items()->Count(), 1);
    EXPECT_EQ(form->itemMap->findItem(1), nullptr);
    // The remaining reservation has id 2 but shows "1", because rows are numbered anew after a
    // deletion.
    EXPECT_EQ(form->ListView1->Items()->Item(0)->Caption(), "1");
}

TEST_F(EditorMainWindow, OkThatCannotSaveShowsTheErrorAndKeepsTheEditorOpen) {
    // A folder where the schedule file would be: it can be neither read nor replaced.
    std::filesystem::create_directories(folder + RESERVATION_FILE_NAME);
    auto form = openEditor();
    // The form is shown here so that its visibility at the end can tell whether OK closed it.
    form->Show();
    gt::pump();
    gt::click("reservationDataForm/okButton");
    ASSERT_EQ(gt::dialogs().size(), 1u);
    // A result of 0 from rfind with position 0 means the text starts with this phrase; what
    // follows it is left open.
    EXPECT_EQ(gt::dialogs()[0].text.rfind("The schedule cannot be written", 0), 0u) << gt::dialogs()[0].text;
    // Not closed.
    EXPECT_TRUE(form->Visible());
}

}  // namespace
