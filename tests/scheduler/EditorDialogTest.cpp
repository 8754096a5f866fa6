// The schedule editor's two-page reservation dialog, driven through the test driver as a user would:
// Next's rules, the generated titles and file names, the record format's extension, the MPEG4 button by
// board, the folder, Previous and "Clear".
#include <gtest/gtest.h>

#include <filesystem>

#include "EditorFixture.h"
#include "win/files.h"

namespace fs = std::filesystem;

namespace {

using kivo::test::kMinute;
using kivo::test::kSecondOfDay;
using kivo::test::localDateTime;
namespace gt = kivo::gui::testing;

// Opens the reservation dialog on an item built by the test, works its controls from callbacks and
// then checks the item, the message boxes and whether the dialog was accepted. runDialog takes a
// callback for the first page and, where needed, one for the second. Next opens the second page
// inside its own click, so the second callback runs before the first one continues. Anything that
// can be seen only while a page is up is copied to locals in the callbacks and compared after
// runDialog returns. The last test builds the choice lists directly, without a dialog.
class EditorDialog : public kivo::test::EditorTest {};

// Compared letter for letter with the text of the box, so the spelling counts.
constexpr const char* kNextDay = "Record Stop Change To Next Datae";
constexpr const char* kTimeError = "Record Start/Stop Time Error";

// Times are in days. wantStop equals stop except where Next is expected to move it.
struct NextCase {
    const char* name;
    double start, stop;
    double wantStop;
    const char* box;  // null: none
    bool opensSecondPage;
};

TEST_F(EditorDialog, NextMovesAnEveningToMorningStopToTheNextDayAndRefusesShortOrBackwardTimes) {
    const double day = localDateTime(2025, 5, 5);
    // One hour as a fraction of a day: 23 * h after midnight is 23:00.
    const double h = 1.0 / 24.0;
    // A stop before the start is moved only for the evening start: 23:00 to 01:00 becomes 01:00 a
    // day later, while 11:00 to 00:30 is refused with its stop unchanged. The last two cases put
    // the shortest length between 10 s, refused, and 20 s, let through.
    const NextCase cases[] = {
        {"23:00 to 01:00", day + 23 * h, day + 1 * h, day + 1 + 1 * h, kNextDay, true},
        {"11:00 to 00:30", day + 11 * h, day + 0.5 * h, day + 0.5 * h, kTimeError, false},
        {"10:00 to 09:00", day + 10 * h, day + 9 * h, day + 9 * h, kTimeError, false},
        {"10 s", day + 10 * h, day + 10 * h + 10 * kSecondOfDay, day + 10 * h + 10 * kSecondOfDay, kTimeError,
         false},
        {"20 s", day + 10 * h, day + 10 * h + 20 * kSecondOfDay, day + 10 * h + 20 * kSecondOfDay, nullptr,
         true},
    };
    for (const NextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new item for each case, because the dialog writes into it.
        ReservationUiItem item = reservation(1, c.start, c.stop);
        runDialog(
            &item, [](TReservationForm*) { gt::click("TReservationForm/nextButton"); },
            [](TReservNextForm*) { gt::click("TReservNextForm/cancelMMBitmapButton"); });
        // The unit is a day, so 1e-9 is about 0.09 ms: enough for rounding in the fractions, far
        // too little to hide a shift of one second.
        EXPECT_NEAR(item.startTime, c.start, 1e-9);
        // The second page was cancelled, yet the moved stop is in the item: Next's correction is
        // not undone by that.
        EXPECT_NEAR(item.stopTime, c.wantStop, 1e-9);
        // The count and the box texts have to be those of this run alone: the first case opens a
        // page and shows a box, and the second still expects no page and a single box.
        EXPECT_EQ(secondPages, c.opensSecondPage ? 1 : 0);
        const std::vector<std::string> boxes = boxTexts();
        if (c.box == nullptr)
            EXPECT_TRUE(boxes.empty());
        else
            EXPECT_EQ(boxes, std::vector<std::string>{c.box});
        // No case presses OK, so even those that reach the second page end unaccepted.
        EXPECT_FALSE(accepted);
    }
}

TEST_F(EditorDialog, AnIllegalFileNameKeepsThePageOpenWithItsBox) {
    ReservationUiItem item =
        reservation(1, localDateTime(2025, 5, 5, 10), localDateTime(2025, 5, 5, 11), "a:b.mpg");
    // The hour from 10:00 to 11:00 is valid, so only the colon in the name can stop Next. No
    // second callback is needed, as that page must not open.
    runDialog(&item, [](TReservationForm*) { gt::click("TReservationForm/nextButton"); });
    EXPECT_EQ(secondPages, 0);
    ASSERT_EQ(gt::dialogs().size(), 1u);
    EXPECT_EQ(gt::dialogs()[0].text, "Your record file name is illegal.");
    EXPECT_EQ(gt::dialogs()[0].caption, "Error File Name");
}

// title and fileName are what the item starts with; the two want fields are what the edit boxes
// show after the start has moved.
struct StampCase {
    const char* name;
    const char* title;
    const char* fileName;
    int videoSource;
    int outputType;
    double startBefore;  // the start picker's Up key adds a minute
    const char* wantTitle;
    const char* wantFileName;
};

// A generated name is month, day, hour and minute of the new start: 6 May 11:59 plus a minute
// gives 05061200. The file name takes its extension from the output type, .avi for MPEG4 ASF,
// while the title in an empty box still ends in .mpg. A title that already has a stamp gets the
// current source as prefix, so NEWS_05061200 becomes AV1_05061230.
TEST_F(EditorDialog, MovingTheStartStampsGeneratedTitlesAndFileNamesAndLeavesTypedOnesAlone) {
    const StampCase cases[] = {
        {"empty boxes", "", "", VIDEO_SOURCE_TV, OUTPUT_TYPE_DVD, localDateTime(2025, 5, 6, 11, 59),
         "05061200.mpg", "05061200.mpg"},
        {"MPEG4 ASF", "", "", VIDEO_SOURCE_TV, OUTPUT_TYPE_MPEG4_ASF, localDateTime(2025, 5, 6, 11, 59),
         "05061200.mpg", "05061200.avi"},
        {"stamped on AV1", "NEWS_05061200", "05061200.mpg", VIDEO_SOURCE_AV1, OUTPUT_TYPE_DVD,
         localDateTime(2025, 5, 6, 12, 29), "AV1_05061230", "05061230.mpg"},
        {"typed", "My show", "holiday.mpg", VIDEO_SOURCE_TV, OUTPUT_TYPE_DVD,
         localDateTime(2025, 5, 6, 11, 59), "My show", "holiday.mpg"},
    };
    for (const StampCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The stop is half an hour away, so moving the start by a minute does not push it as well.
        ReservationUiItem item = reservation(1, c.startBefore, c.startBefore + 30 * kMinute, c.fileName);
        copyReservationText(item.programTitle, c.title);
        item.videoSource = c.videoSource;
        item.outputType = c.outputType;
        std::string title, fileName;
        runDialog(&item, [&](TReservationForm*) {
            gt::key("TReservationForm/startDateTime", VK_UP);
            // Both boxes are read before the button ends the page.
            title = gt::text("TReservationForm/programNameEdit");
            fileName = gt::text("TReservationForm/fileNameEdit");
            gt::click("TReservationForm/MMBitmapButton1");
        });
        EXPECT_EQ(title, c.wantTitle);
        EXPECT_EQ(fileName, c.wantFileName);
        EXPECT_NEAR(item.startTime, c.startBefore + kMinute, 1e-9);
    }
}

TEST_F(EditorDialog, AStartMovedOntoTheStopPushesTheStopToAMinuteAfterIt) {
    // The Up key makes the start 10:59:30. That is still 30 s before the stop, but less than a
    // minute, so the stop moves to 11:00:30 and the seconds of the start carry over.
    ReservationUiItem item =
        reservation(1, localDateTime(2025, 5, 5, 10, 58, 30), localDateTime(2025, 5, 5, 11, 0, 0), "x.mpg");
    runDialog(&item, [](TReservationForm*) {
        gt::key("TReservationForm/startDateTime", VK_UP);
        gt::click("TReservationForm/MMBitmapButton1");
    });
    EXPECT_NEAR(item.stopTime, localDateTime(2025, 5, 5, 11, 0, 30), 1e-9);
}

struct ExtensionCase {
    const char* fileName;
    const char* formatButton;
    const char* want;
};

TEST_F(EditorDialog, OkGivesTheFileNameTheExtensionOfTheChosenFormat) {
    // The cases click the MPEG4 button, which the second page shows on this board.
    selectBoard(850);
    // The name is cut at its first dot, so a.b.mpg becomes a.avi. A missing extension or a bare
    // final dot is filled in, and .ts is kept when DVD is chosen.
    const ExtensionCase cases[] = {
        {"rec.mpg", "mpeg4RadioButton", "rec.avi"}, {"rec.avi", "dvdRadioButton", "rec.mpg"},
        {"rec.ts", "dvdRadioButton", "rec.ts"},     {"a.b.mpg", "mpeg4RadioButton", "a.avi"},
        {"rec", "dvdRadioButton", "rec.mpg"},       {"rec.", "mpeg4RadioButton", "rec.avi"},
    };
    for (const ExtensionCase& c : cases) {
        SCOPED_TRACE(c.fileName);
        ReservationUiItem item =
            reservation(1, localDateTime(2025, 5, 5, 10), localDateTime(2025, 5, 5, 11), c.fileName);
        // Neither of the two buttons the cases click stands for this format, so each click is a
        // real change.
        item.outputType = OUTPUT_TYPE_MPEG2;
        const std::string button = std::string("TReservNextForm/") + c.formatButton;
        runDialog(
            &item, [](TReservationForm*) { gt::click("TReservationForm/nextButton"); },
            [&](TReservNextForm*) {
                gt::click(button);
                gt::click("TReservNextForm/okMMBitmapButton");
            });
        EXPECT_TRUE(accepted);
        EXPECT_STREQ(item.fileName, c.want);
    }
}

TEST_F(EditorDialog, TheMpeg4ButtonShowsOnlyOnBoardsWithItsEncoderAndTheButtonsMoveUp) {
    struct BoardCase {
        int hardwareId;
        bool mpeg4;
        int mpeg2Top, mpeg1Top;
    };
    // With the MPEG4 button shown the others sit higher: MPEG2 at 200 instead of 205 and MPEG1 at
    // 260 instead of 280.
    for (const BoardCase& b : {BoardCase{850, true, 200, 260}, BoardCase{800, false, 205, 280}}) {
        SCOPED_TRACE(b.hardwareId);
        selectBoard(b.hardwareId);
        ReservationUiItem item = reservation(1, localDateTime(2025, 5, 5, 10), localDateTime(2025, 5, 5, 11));
        // The same stored format on both boards: where its button is hidden, no visible button may
        // be checked in its place.
        item.outputType = OUTPUT_TYPE_MPEG4_ASF;
        // Starts as the opposite of what is expected, so the test fails if the second page never
        // opens.
        bool visible = !b.mpeg4, anyChecked = true;
        int mpeg2Top = 0, mpeg1Top = 0;
        runDialog(
            &item, [](TReservationForm*) { gt::click("TReservationForm/nextButton"); },
            [&](TReservNextForm* page) {
                visible = gt::visible("TReservNextForm/mpeg4RadioButton");
                anyChecked = false;
                // A hidden button may still be checked, so only visible ones count.
                for (auto* r : {page->dvdRadioButton, page->mpeg2RadioButton, page->svcdRadioButton,
                                page->vcdRadioButton, page->mpeg1RadioButton, page->mpeg4RadioButton})
                    anyChecked = anyChecked || (r->Visible() && r->Checked());
                mpeg2Top = page->mpeg2RadioButton->Top();
                mpeg1Top = page->mpeg1RadioButton->Top();
                gt::click("TReservNextForm/cancelMMBitmapButton");
            });
        EXPECT_EQ(visible, b.mpeg4);
        EXPECT_EQ(anyChecked, b.mpeg4);
        EXPECT_EQ(mpeg2Top, b.mpeg2Top);
        EXPECT_EQ(mpeg1Top, b.mpeg1Top);
    }
}

TEST_F(EditorDialog, FormatsKeepTheirOwnValuesAndVcdDisablesTheSampleRate) {
    ReservationUiItem item = reservation(1, localDateTime(2025, 5, 5, 10), localDateTime(2025, 5, 5, 11));
    item.outputType = OUTPUT_TYPE_DVD;
    IKivoProp* kivo = tunerCom_getKivoProp();
    ISettingData* rates = kivo->getAudioSampleRateSetting(OUTPUT_TYPE_MPEG1);
    // The last entry is used below, and an empty list would make its index -1.
    ASSERT_GT(rates->getItemCount(), 0);
    // Stored for MPEG1 while the item itself is set to DVD: the rate belongs to the format and
    // must show up once that button is clicked.
    ReservationItemAccessor(&item).setSampleRate(OUTPUT_TYPE_MPEG1,
                                                 rates->getKeyAt(rates->getItemCount() - 1));
    std::vector<std::string> dvdBefore, dvdAfter;
    bool vcdRateEnabled = true, mpeg1RateEnabled = false;
    // Neither a valid index nor the -1 of a box without a selection, so a callback that did not
    // run is noticed.
    int mpeg1RateIndex = -2;
    runDialog(
        &item, [](TReservationForm*) { gt::click("TReservationForm/nextButton"); },
        [&](TReservNextForm* page) {
            // The DVD summary is taken before and after the visits to VCD and MPEG1; it has to
            // come back unchanged.
            dvdBefore = gt::items("TReservNextForm/ContentListBox");
            gt::click("TReservNextForm/vcdRadioButton");
            vcdRateEnabled = gt::enabled("TReservNextForm/SampleRateComboBox");
            gt::click("TReservNextForm/mpeg1RadioButton");
            mpeg1RateEnabled = gt::enabled("TReservNextForm/SampleRateComboBox");
            mpeg1RateIndex = gt::itemIndex("TReservNextForm/SampleRateComboBox");
            gt::click("TReservNextForm/dvdRadioButton");
            dvdAfter = gt::items("TReservNextForm/ContentListBox");
            (void)page;
            gt::click("TReservNextForm/cancelMMBitmapButton");
        });
    EXPECT_FALSE(vcdRateEnabled);
    EXPECT_TRUE(mpeg1RateEnabled);
    EXPECT_EQ(mpeg1RateIndex, rates->getItemCount() - 1);
    // Stops here on a wrong size, before the first line is used below.
    ASSERT_EQ(dvdBefore.size(), 5u);
    EXPECT_EQ(dvdAfter, dvdBefore);
    EXPECT_EQ(dvdBefore[0].rfind("Resolution: ", 0), 0u);
    // "Clear" drops the page's changes.
    EXPECT_EQ(item.outputType, OUTPUT_TYPE_DVD);
    EXPECT_FALSE(accepted);
}

TEST_F(EditorDialog, AnEmptyRecordFolderOpensOnKivoRecordWhichIsCreatedAndStoredWithABackslash) {
    ReservationUiItem item = reservation(1, localDateTime(2025, 5, 5, 10), localDateTime(2025, 5, 5, 11));
    item.recordPath[0] = '\0';
    std::string summaryPath;
    runDialog(
        &item, [](TReservationForm*) { gt::click("TReservationForm/nextButton"); },
        [&](TReservNextForm*) {
            // The path is the last line of the summary, read before OK closes the page.
            summaryPath = gt::items("TReservNextForm/ContentListBox").back();
            gt::click("TReservNextForm/okMMBitmapButton");
        });
    // The summary shows the folder's path on the host, while the item keeps the Windows form with
    // a final backslash.
    const std::string host = kivo::win::toHostPath("c:\\KivoRecord");
    EXPECT_TRUE(fs::is_directory(host));
    EXPECT_EQ(summaryPath, "Record Path: " + host);
    EXPECT_TRUE(accepted);
    EXPECT_STREQ(item.recordPath, "c:\\KivoRecord\\");
}

TEST_F(EditorDialog, AFolderThatCannotBeMadeIsReportedAndThePageStays) {
    // A file where the folder would go: it can be neither found nor created.
    kivo::test::writeFile(folder + "blocked", "x");
    ReservationUiItem item = reservation(1, localDateTime(2025, 5, 5, 10), localDateTime(2025, 5, 5, 11));
    copyReservationText(item.recordPath, (folder + "blocked/rec").c_str());
    runDialog(
        &item, [](TReservationForm*) { gt::click("TReservationForm/nextButton"); },
        [](TReservNextForm*) { gt::click("TReservNextForm/okMMBitmapButton"); });
    EXPECT_FALSE(accepted);
    ASSERT_FALSE(gt::dialogs().empty());
    // Only the beginning is compared, so the box may add details after the fixed text.
    EXPECT_EQ(gt::dialogs().back().text.rfind(RECORD_FOLDER_ERROR_TEXT, 0), 0u);
}

TEST_F(EditorDialog, PreviousBringsTheFormatsExtensionBackAndNextReopensOnIt) {
    selectBoard(850);
    ReservationUiItem item =
        reservation(1, localDateTime(2025, 5, 5, 10), localDateTime(2025, 5, 5, 11), "rec.mpg");
    item.outputType = OUTPUT_TYPE_MPEG2;
    std::string fileNameAfterPrevious;
    bool mpeg4CheckedOnReturn = false;
    int visits = 0;
    runDialog(
        &item,
        [&](TReservationForm*) {
            gt::click("TReservationForm/nextButton");
            // The click on Next returns only after Previous was pressed on the second page, so
            // this is the name that page handed back.
            fileNameAfterPrevious = gt::text("TReservationForm/fileNameEdit");
            gt::click("TReservationForm/nextButton");
        },
        [&](TReservNextForm*) {
            // The same callback serves both openings: the first chooses MPEG4 and goes back, the
            // second looks at the button and cancels.
            if (++visits == 1) {
                gt::click("TReservNextForm/mpeg4RadioButton");
                gt::click("TReservNextForm/prevMMBitmapButton");
            } else {
                mpeg4CheckedOnReturn = gt::checked("TReservNextForm/mpeg4RadioButton");
                gt::click("TReservNextForm/cancelMMBitmapButton");
            }
        });
    EXPECT_EQ(visits, 2);
    EXPECT_EQ(fileNameAfterPrevious, "rec.avi");
    EXPECT_TRUE(mpeg4CheckedOnReturn);
    // The choice went into the item with Previous; cancelling the second visit does not take it
    // back.
    EXPECT_EQ(item.outputType, OUTPUT_TYPE_MPEG4_ASF);
    EXPECT_FALSE(accepted);
}

TEST_F(EditorDialog, ACompositeInputOpensWithAnEmptyDisabledChannelBoxAndAWeeklyModeHidesTheDate) {
    ReservationUiItem item = reservation(1, localDateTime(2025, 5, 5, 10), localDateTime(2025, 5, 5, 11));
    item.videoSource = VIDEO_SOURCE_AV1;
    item.recordMode = RECORD_MODE_WEEKLY_MON;
    // Each flag starts as the opposite of its expected value, so an unread control fails the test.
    bool channelEnabled = true, dateVisible = true, labelVisible = true, dateVisibleAfter = false;
    size_t channelItems = 1;
    std::string channelText;
    runDialog(&item, [&](TReservationForm*) {
        channelEnabled = gt::enabled("TReservationForm/ChannelCombo");
        channelItems = gt::items("TReservationForm/ChannelCombo").size();
        channelText = gt::text("TReservationForm/ChannelCombo");
        dateVisible = gt::visible("TReservationForm/recordDate");
        labelVisible = gt::visible("TReservationForm/recordDateLabel");
        // The weekly state is read above, because this choice brings the date back.
        gt::select("TReservationForm/RecordModeCombo", "Specify Date");
        dateVisibleAfter = gt::visible("TReservationForm/recordDate");
        gt::click("TReservationForm/MMBitmapButton1");
    });
    EXPECT_FALSE(channelEnabled);
    EXPECT_EQ(channelItems, 0u);
    // The list has no items, so this text is not one of the channel choices.
    EXPECT_EQ(channelText, "NC");
    EXPECT_FALSE(dateVisible);
    EXPECT_FALSE(labelVisible);
    EXPECT_TRUE(dateVisibleAfter);
    EXPECT_EQ(item.recordMode, RECORD_MODE_SPECIFY_DATE);
}

TEST_F(EditorDialog, ChannelChoicesNameTheScannedChannelsAndSelectTheFirstWhenTheCurrentIsNotAmongThem) {
    const int first = channels->getMinChannel();
    // Turns the channels below the maximum off first, so that the count of 2 comes from the two
    // turned on here.
    for (int n = first; n < channels->getMaxChannel(); ++n) channels->setChannelOk(n, false);
    channels->setChannelOk(1, true);
    channels->setChannelName(1, "NHK");
    channels->setChannelOk(12, true);
    channels->setChannelName(12, "ch12");
    // Channel 5 is turned off, so it is not among the choices and the selection falls to the first
    // one, channel 1.
    channels->setCurrentChannel(5);
    ItemMapHolder holder(folder);
    ReservationData data(tunerCom_getKivoProp(), holder.map.get());
    ASSERT_EQ(data.channels.getItemCount(), 2);
    // A station name gets its channel number added, while a name such as ch12, which already gives
    // the number, stays as it is.
    EXPECT_STREQ(data.channels.getItemName(0), "NHK (CH1)");
    EXPECT_STREQ(data.channels.getItemName(1), "ch12");
    EXPECT_EQ(data.channels.getSelectedKey(), 1);
    EXPECT_STREQ(data.recordModes.getItemNameOfKey(RECORD_MODE_WEEKLY_WED), "Weekly Wen");
    EXPECT_EQ(data.recordModes.getItemCount(), 11);
}

}  // namespace
