// A second process for the store's tests: runs the commands of its arguments against the store library
// and prints one "name=value" line per answer.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TunerCom.h"
#include "TvSystem.h"
#include "win/files.h"

namespace {

// Treats the program's arguments as a small command language, run from left to right in one
// process. main takes a command word, checks that enough arguments remain and lets the handler
// consume them through the one cursor kept here; taking a word or number does not check the end
// itself, so the check must come first. Handlers fetch the property objects anew for each command
// instead of keeping pointers. When such an object is null, a query prints null or -7 and a
// setting command does nothing. An unknown command, or one with too few arguments, ends the run
// with status 2.
struct Args {
    int argc;
    char** argv;
    int next = 1;
    bool has(int n) const { return next + n <= argc; }
    const char* word() { return argv[next++]; }
    int number() { return std::atoi(argv[next++]); }
};

// Both names of every export are one function.
bool aliasesMatch() {
    const char* names[] = {"tunerCom_selectHardware",
                           "tunerCom_saveHardwareProp",
                           "tunerCom_getSelectHardwareId",
                           "tunerCom_getVideoProp",
                           "tunerCom_getAudioProp",
                           "tunerCom_getMtsProp",
                           "tunerCom_getHardwareProp",
                           "tunerCom_getTunerSysManager",
                           "tunerCom_getCurrentCountrySetttingProp",
                           "tunerCom_getChannelProp",
                           "tunerCom_getKivoProp",
                           "tunerCom_getGlobalParameter",
                           "tunerCom_getGlobalStatus",
                           "tunerCom_setGlobalParameter",
                           "tunerCom_setDsPostMessageHandle",
                           "tunerCom_getDsPostMessageHandle"};
    for (const char* name : names) {
        void* plain = dlsym(RTLD_DEFAULT, name);
        void* underscored = dlsym(RTLD_DEFAULT, (std::string("_") + name).c_str());
        // The null test is needed because two missing names would both give null and count as
        // equal.
        if (plain == nullptr || plain != underscored) return false;
    }
    return true;
}

void printVideo(int input) {
    IVideoProp* video = tunerCom_getVideoProp();
    // Brightness stands in for all nine settings: for an unknown input each of the getters returns
    // null, as the tests of VideoProp check.
    if (video == nullptr || video->getBrightnessSetting(input) == nullptr) {
        std::printf("video.%d=null\n", input);
        return;
    }
    std::printf(
        "video.%d=%d %d %d %d %d %d %d %d %d\n", input, video->getBrightnessSetting(input)->getValue(),
        video->getSaturationSetting(input)->getValue(), video->getContrastSetting(input)->getValue(),
        video->getHueSetting(input)->getValue(), video->getSharpnessSetting(input)->getValue(),
        video->getGammaSetting(input)->getValue(), video->getSourceTypeSetting(input)->getSelectedKey(),
        video->getColorAdjSetting(input)->getValue(), video->getVideoFormatSetting(input)->getSelectedKey());
}

// Takes nine numbers in the order printVideo prints them, so a printed line can be fed back as
// arguments.
void setVideo(int input, Args& a) {
    IVideoProp* video = tunerCom_getVideoProp();
    int v[9];
    // All nine are consumed before the null check. Returning earlier would leave them in the
    // argument list, and main would take the first one for a command.
    for (int& x : v) x = a.number();
    if (video == nullptr || video->getBrightnessSetting(input) == nullptr) return;
    video->getBrightnessSetting(input)->setValue(v[0]);
    video->getSaturationSetting(input)->setValue(v[1]);
    video->getContrastSetting(input)->setValue(v[2]);
    video->getHueSetting(input)->setValue(v[3]);
    video->getSharpnessSetting(input)->setValue(v[4]);
    video->getGammaSetting(input)->setValue(v[5]);
    video->getSourceTypeSetting(input)->selectKey(v[6]);
    video->getColorAdjSetting(input)->setValue(v[7]);
    video->getVideoFormatSetting(input)->selectKey(v[8]);
}

// The index fixes the order of the numbers in both audio commands: treble, bass, balance, volume,
// mute.
ISetting* audioSetting(IAudioProp* audio, int i) {
    switch (i) {
        case 0:
            return audio->getTrebleSetting();
        case 1:
            return audio->getBassSetting();
        case 2:
            return audio->getBalanceSetting();
        case 3:
            return audio->getVolumeSetting();
        // Every index other than 0 to 3 ends here, so callers must keep to 0 to 4.
        default:
            return audio->getMuteSetting();
    }
}

// An unknown name gives null, the same as missing hardware: choice then prints null and
// select-choice changes nothing, and neither ends the run.
ISettingData* hardwareChoice(IHardwareProp* hw, const std::string& name) {
    if (name == "crystal") return hw->getCrystalFreqSetting();
    if (name == "decoder") return hw->getVideoDecoderChipSetting();
    if (name == "sampling") return hw->getAudioSamplingRateSetting();
    if (name == "memory") return hw->getOnBoardMemorySetting();
    if (name == "uitype") return hw->getUiTypeSetting();
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    Args a{argc, argv};
    // The cursor starts at 1, past the program name. With no arguments the loop is skipped and the
    // status is 0.
    while (a.has(1)) {
        // The word is consumed before the tests below, so has counts only what follows it. A known
        // command with too few arguments matches no branch and falls through to the last one.
        std::string cmd = a.word();
        if (cmd == "programdir" && a.has(1)) {
            // Before any table exists: the DVB-T and FM tables keep their files in the program folder.
            kivo::win::testing::setProgramDirectory(a.word());
        } else if (cmd == "select" && a.has(2)) {
            // Separate declarators are evaluated in order, so h gets the first number. Two
            // number() calls as arguments of one function call would have no fixed order.
            int h = a.number(), s = a.number();
            std::printf("select=%d\n", tunerCom_selectHardware(h, s) ? 1 : 0);
        } else if (cmd == "save" && a.has(3)) {
            int h = a.number(), s = a.number(), m = a.number();
            std::printf("save=%d\n", tunerCom_saveHardwareProp(h, s, m) ? 1 : 0);
        } else if (cmd == "ids") {
            // Starting at -7 shows whether the call filled the values in: if it returns false and
            // leaves them alone, the line reads "ids=0 -7 -7".
            int h = -7, s = -7;
            int rc = tunerCom_getSelectHardwareId(&h, &s) ? 1 : 0;
            std::printf("ids=%d %d %d\n", rc, h, s);
        } else if (cmd == "hwparam" && a.has(1)) {
            int id = a.number();
            IHardwareProp* hw = tunerCom_getHardwareProp();
            if (hw)
                std::printf("hwparam.%d=%d\n", id, hw->getParam(id));
            else
                std::printf("hwparam.%d=null\n", id);
        } else if (cmd == "set-hwparam" && a.has(2)) {
            // Both numbers are consumed before the hardware is looked up, so the next command is
            // found even when there is none.
            int id = a.number(), v = a.number();
            if (IHardwareProp* hw = tunerCom_getHardwareProp()) hw->setParam(id, v);
        } else if (cmd == "hwtext" && a.has(1)) {
            int id = a.number();
            IHardwareProp* hw = tunerCom_getHardwareProp();
            IStringSetting* text = hw ? hw->getStringSetting(id) : nullptr;
            // A missing hardware object, a missing setting and a setting without a value all print
            // the same null.
            std::printf("hwtext.%d=%s\n", id, text && text->getValue() ? text->getValue() : "null");
        } else if (cmd == "choice" && a.has(1)) {
            std::string name = a.word();
            IHardwareProp* hw = tunerCom_getHardwareProp();
            ISettingData* setting = hw ? hardwareChoice(hw, name) : nullptr;
            if (setting)
                std::printf("choice.%s=%d\n", name.c_str(), setting->getSelectedKey());
            else
                std::printf("choice.%s=null\n", name.c_str());
        } else if (cmd == "select-choice" && a.has(2)) {
            std::string name = a.word();
            int key = a.number();
            IHardwareProp* hw = tunerCom_getHardwareProp();
            if (ISettingData* setting = hw ? hardwareChoice(hw, name) : nullptr) setting->selectKey(key);
        } else if (cmd == "tvout") {
            IHardwareProp* hw = tunerCom_getHardwareProp();
            // Three answers are possible: 1, 0, or null without hardware.
            std::printf("tvout=%s\n", hw ? (hw->isTvOutput() ? "1" : "0") : "null");
        } else if (cmd == "set-tvout" && a.has(1)) {
            int on = a.number();
            if (IHardwareProp* hw = tunerCom_getHardwareProp()) hw->setTvOutput(on != 0);
        } else if (cmd == "video" && a.has(1)) {
            printVideo(a.number());
        } else if (cmd == "set-video" && a.has(10)) {
            // The ten arguments are the input and nine settings; the input is taken here, and
            // setVideo takes the rest from the same cursor.
            int input = a.number();
            setVideo(input, a);
        } else if (cmd == "videosource") {
            IVideoProp* video = tunerCom_getVideoProp();
            std::printf("videosource=%d\n", video ? video->getVideoSourceSetting()->getSelectedKey() : -7);
        } else if (cmd == "set-videosource" && a.has(1)) {
            int key = a.number();
            if (IVideoProp* video = tunerCom_getVideoProp()) video->getVideoSourceSetting()->selectKey(key);
        } else if (cmd == "audio") {
            IAudioProp* audio = tunerCom_getAudioProp();
            if (audio == nullptr) {
                std::printf("audio=null\n");
            } else {
                std::printf("audio=%d %d %d %d %d\n", audioSetting(audio, 0)->getValue(),
                            audioSetting(audio, 1)->getValue(), audioSetting(audio, 2)->getValue(),
                            audioSetting(audio, 3)->getValue(), audioSetting(audio, 4)->getValue());
            }
        } else if (cmd == "set-audio" && a.has(5)) {
            int v[5];
            // Reads all five first, so the cursor moves on even without an audio object.
            for (int& x : v) x = a.number();
            if (IAudioProp* audio = tunerCom_getAudioProp())
                for (int i = 0; i < 5; ++i) audioSetting(audio, i)->setValue(v[i]);
        } else if (cmd == "tuner") {
            ITunerSysManager* tuner = tunerCom_getTunerSysManager();
            if (tuner == nullptr) {
                std::printf("tuner=null\n");
            } else {
                int maker = 0, module = 0, cable = 0, air = 0;
                tuner->getTunerModal(&maker, &module, &cable, &air);
                // The maker is fetched because the call fills four values, but it is not printed.
                // The line holds source, module, cable, air and country.
                std::printf("tuner=%d %d %d %d %d\n", tuner->getTunerSource(), module, cable, air,
                            tuner->getHwCountryId());
            }
        } else if (cmd == "set-tuner" && a.has(3)) {
            int source = a.number(), module = a.number(), country = a.number();
            if (ITunerSysManager* tuner = tunerCom_getTunerSysManager()) {
                tuner->setTunerSource(source);
                // Only the module comes from the arguments; both TV systems are fixed, so this
                // command cannot set others.
                tuner->setTunerModal(module, TV_SYS_NTSC_M, TV_SYS_NTSC_M);
                tuner->setHwCountryId(country);
            }
        } else if (cmd == "chsys" && a.has(1)) {
            int source = a.number();
            ITunerSysManager* tuner = tunerCom_getTunerSysManager();
            // Without a tuner object the answer is -7, as for videosource, and not the word null
            // that the tuner command prints.
            std::printf("chsys.%d=%d\n", source, tuner ? tuner->getChSys(source) : -7);
        } else if (cmd == "global" && a.has(1)) {
            int id = a.number();
            std::printf("global.%d=%d\n", id, tunerCom_getGlobalParameter(id));
        } else if (cmd == "set-global" && a.has(2)) {
            int id = a.number(), v = a.number();
            tunerCom_setGlobalParameter(id, v);
        } else if (cmd == "aliases") {
            std::printf("aliases=%d\n", aliasesMatch() ? 1 : 0);
        } else {
            // Goes to stderr, which keeps stdout to answer lines. Commands before this one have
            // already taken effect, and those after it are not run.
            std::fprintf(stderr, "unknown command %s\n", cmd.c_str());
            return 2;
        }
    }
    return 0;
}
