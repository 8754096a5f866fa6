// What the schedule editor's in-process tests share: the board and its channels in the store, a program
// folder, the editor's string table, the test driver and the dialog pages opened on a reservation.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IChannelProp.h"
#include "IKivoProp.h"
#include "ReservationData.h"
#include "ReservationFixture.h"
#include "TReservNextForm.h"
#include "TReservationForm.h"
#include "TimerbookSkin.h"
#include "TimerbookStrings.h"
#include "TreservationDataForm.h"
#include "TunerCom.h"
#include "gui/testing.h"
#include "vcl.h"

namespace kivo::test {

namespace gt = kivo::gui::testing;

class EditorTest : public ReservationClockTest {
  protected:
    void SetUp() override {
        ReservationClockTest::SetUp();
        gt::reset();
        gt::install();
        registerTimerbookStrings();
        folder = freshDir("prog") + "/";
        setTimerbookFolder(folder);
        selectBoard(800);
        // Monday 5 May 2025, 09:00.
        setLocalNow(localDateTime(2025, 5, 5, 9, 0));
    }
    void TearDown() override {
        gt::reset();
        ReservationClockTest::TearDown();
    }

    void selectBoard(int hardwareId) {
        ASSERT_TRUE(tunerCom_selectHardware(hardwareId, 0));
        channels = tunerCom_getChannelProp(-1);
        ASSERT_NE(channels, nullptr);
    }

    // A reservation of the viewer's template on channel `channel`, from start to stop.
    ReservationUiItem reservation(int id, double start, double stop, const char* fileName = "rec.mpg") {
        ReservationUiItem item;
        loadEncoderDefaults(&item, 0);
        item.id = id;
        item.videoSource = VIDEO_SOURCE_TV;
        item.recordMode = RECORD_MODE_SPECIFY_DATE;
        item.startTime = start;
        item.stopTime = stop;
        item.enabled = 1;
        copyReservationText(item.fileName, fileName);
        copyReservationText(item.programTitle, "Show");
        copyReservationText(item.recordPath, (folder + "rec").c_str());
        return item;
    }

    // The first page opened modally on the item; `onFirst` runs inside it, `onSecond` inside each second
    // page that opens. The boxes shown meanwhile are answered by their default.
    void runDialog(ReservationUiItem* item, std::function<void(TReservationForm*)> onFirst,
                   std::function<void(TReservNextForm*)> onSecond = {}) {
        ItemMapHolder holder(folder);
        ReservationData data(tunerCom_getKivoProp(), holder.map.get());
        runDialog(item, &data, std::move(onFirst), std::move(onSecond));
        accepted = data.isAccepted();
    }
    void runDialog(ReservationUiItem* item, ReservationData* data,
                   std::function<void(TReservationForm*)> onFirst,
                   std::function<void(TReservNextForm*)> onSecond = {}) {
        secondPages = 0;
        gt::reset();
        gt::whenModal("TReservationForm",
                      [onFirst](vcl::TObject* f) { onFirst(dynamic_cast<TReservationForm*>(f)); });
        for (int i = 0; i < 3; ++i)
            gt::whenModal("TReservNextForm", [this, onSecond](vcl::TObject* f) {
                ++secondPages;
                if (onSecond) onSecond(dynamic_cast<TReservNextForm*>(f));
            });
        auto* page = new TReservationForm(vcl::Application, item, data);
        page->ShowModal();
        delete page;
    }

    std::vector<std::string> boxTexts() {
        std::vector<std::string> texts;
        for (const auto& d : gt::dialogs()) texts.push_back(d.text);
        return texts;
    }

    struct ItemMapHolder {
        explicit ItemMapHolder(const std::string& f) : map(std::make_unique<ReservationItemMap>(f.c_str())) {}
        std::unique_ptr<ReservationItemMap> map;
    };

    std::string folder;
    IChannelProp* channels = nullptr;
    int secondPages = 0;
    bool accepted = false;
};

}  // namespace kivo::test
