// The SAA713x card's sound as the player's listening graph renders it, shaped by its audio processor:
// levels measured by ffmpeg's astats on what the renderer wrote.
#include <cmath>

#include "KsAudioProcessor.h"
#include "TunelyFixture.h"

namespace tunely_test {
namespace {

using kivo::com::ComPtr;
constexpr DWORD kStationHz = 104300000;  // "Kivo Hits", a 1500 Hz tone

class CardSound : public TunelyFixture {
  protected:
    std::string boardsText() const override { return "[main]\nkind=850\n"; }
    std::string listen(const std::string& name) { return listenOnDevice(*app, kStationHz, name); }
};

TEST_F(CardSound, VolumeAndBalanceSetThroughTheDriverShapeWhatIsHeard) {
    selectDevice();
    ComPtr<IBaseFilter> capture;
    ASSERT_EQ(S_OK, app->GetDeviceInfo().pIMoniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                                                 (void**)(&capture)));
    KsAudioProcessor audio;
    audio.attach(capture.get());
    const std::string plain = listen("plain.wav");
    ASSERT_TRUE(audio.setVolume(-20));
    ASSERT_TRUE(audio.setBalance(100));
    const std::string shaped = listen("shaped.wav");
    ASSERT_TRUE(audio.setVolume(0));
    ASSERT_TRUE(audio.setBalance(0));
    const std::string back = listen("back.wav");
    audio.detach();

    expectVolumeAndBalanceHeard(plain, shaped, back);
}

}  // namespace
}  // namespace tunely_test
