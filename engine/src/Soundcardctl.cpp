// The engine's sound-card control.
#include "Soundcardctl.h"

#include "EngineCodes.h"
#include "IHardwareProp.h"
#include "TunerCom.h"
#include "win/message.h"

namespace {

// The code that changes nothing and answers the level record.
constexpr int SOUND_LEVEL_QUERY = -9;

// Asks for the registration afresh on each call, so a changed window is noticed. The message
// number is optional for the caller.
HWND registeredWindow(int* message) {
    HWND window = nullptr;
    int msg = 0;
    tunerCom_getDsPostMessageHandle(&window, &msg);
    if (message != nullptr) *message = msg;
    return window;
}

}  // namespace

SoundCardCtl::SoundCardCtl() {
    ensureSoundCard();
}

SoundCardCtl::~SoundCardCtl() = default;

// Every public operation comes through here first, so a card that could not be made for lack of a
// window is tried again on the next call.
SoundCard* SoundCardCtl::ensureSoundCard() {
    HWND window = registeredWindow(nullptr);
    if (card_ == nullptr) {
        if (window == nullptr) return nullptr;
        card_ = std::make_unique<SoundCard>(window);
        // The SoundCard constructor has already read the level, so the query only fetches the
        // record's address for the notification.
        SoundCardLevel* level = card_->handleLevelCode(SOUND_LEVEL_QUERY);
        postNotify(NOTIFY_SOUND_CARD_LEVEL, reinterpret_cast<LPARAM>(level));
    } else if (card_->window() != window) {
        // The viewer re-created its window: the mixer reports to the new one.
        card_.reset();
        card_ = std::make_unique<SoundCard>(window);
    }
    return card_.get();
}

// The message is posted, not sent, so whatever lParam points to must outlive this call; the level
// record does. Without a registered window nothing is posted.
void SoundCardCtl::postNotify(WPARAM wParam, LPARAM lParam) {
    int message = 0;
    HWND window = registeredWindow(&message);
    if (window != nullptr) PostMessageA(window, static_cast<UINT>(message), wParam, lParam);
}

void SoundCardCtl::selectCaptureLine(bool mute) {
    SoundCard* card = ensureSoundCard();
    IHardwareProp* hardware = tunerCom_getHardwareProp();
    // The source line is touched only when the PCI/USB audio parameter is 0.
    if (hardware == nullptr || hardware->getParam(HWPARAM_PCI_USB_AUDIO) != 0 || card == nullptr) return;
    IStringSetting* line = hardware->getStringSetting(HWPARAM_SOUND_ENCODER_SOURCE);
    const char* name = line != nullptr ? line->getValue() : nullptr;
    if (name != nullptr && *name != '\0') card->setSourceMute(name, mute);
}

// Null means there is no card; otherwise the record comes back even if the mixer refused the
// change.
SoundCardLevel* SoundCardCtl::setVolume(int code) {
    SoundCard* card = ensureSoundCard();
    return card != nullptr ? card->handleLevelCode(code) : nullptr;
}

// Rereads the mixer rather than trusting the record, and also returns null when the card has no
// open mixer.
SoundCardLevel* SoundCardCtl::getVolume() {
    SoundCard* card = ensureSoundCard();
    return card != nullptr ? card->refreshLevel() : nullptr;
}

bool SoundCardCtl::setMute(bool mute) {
    SoundCard* card = ensureSoundCard();
    return card != nullptr && card->setMute(mute);
}

bool SoundCardCtl::getMute() {
    SoundCard* card = ensureSoundCard();
    return card != nullptr && card->getMute();
}
