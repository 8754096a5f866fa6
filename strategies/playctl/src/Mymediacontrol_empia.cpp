// The USB video bridge: its sound reaches the sound card through one process-wide forwarder.
#include "IHardwareProp.h"
#include "MediaControls.h"
#include "codecs/CodecGuids.h"
#include "codecs/CodecInterfaces.h"

using kivo::codecs::IAudioForwarder;

namespace {

// Lives from the first preview start that wants it to the next Empia destructor.
IAudioForwarder* forwarder = nullptr;

void setForwarderActive(int on) {
    if (forwarder != nullptr) forwarder->setActive(on);
}

void releaseForwarder() {
    if (forwarder == nullptr) return;
    forwarder->setActive(0);
    forwarder->Release();
    forwarder = nullptr;
}

}  // namespace

MyMediaControl_Empia::MyMediaControl_Empia(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IKivoProp* prop,
                                           IGlobalStatus* status, IHwControlBase* hw)
    : MyMediaControl(graph, sinkGraph, prop, status, hw) {
    // A forwarder still held here belongs to an object that was never deleted: stop it rather than leak.
    releaseForwarder();
    IHardwareProp* hardware = prop_ != nullptr ? prop_->getHardwareProp() : nullptr;
    forwardUsbAudio_ = hardware != nullptr && hardware->getParam(HWPARAM_PCI_USB_AUDIO) != 0;
}

MyMediaControl_Empia::~MyMediaControl_Empia() {
    releaseForwarder();
}

bool MyMediaControl_Empia::hasForwarder() {
    return forwarder != nullptr;
}

int MyMediaControl_Empia::doRun() {
    chooseSyncSource(graph_);
    if (!isAsfFormat() && sourceSideKind() != 0) {
        sinkRun();
        Sleep(200);
    } else {
        if (previewing_ && forwardUsbAudio_) {
            if (forwarder == nullptr &&
                FAILED(CoCreateInstance(kivo::codecs::CLSID_AudioForwarder, nullptr, CLSCTX_INPROC_SERVER,
                                        kivo::com::uuidOf<IAudioForwarder>(),
                                        reinterpret_cast<void**>(&forwarder))))
                forwarder = nullptr;
            setForwarderActive(1);
        }
        markStart();
    }
    mainPause();
    if (FAILED(mainRun())) return 1;
    if (hw_ != nullptr) hw_->refreshTvAudio();
    return 0;
}

int MyMediaControl_Empia::doPause() {
    const HRESULT hr = mainPause();
    setForwarderActive(0);
    return hr;
}

int MyMediaControl_Empia::doResume() {
    const HRESULT hr = mainRun();
    setForwarderActive(1);
    return hr;
}

int MyMediaControl_Empia::doStop() {
    mainStop();
    const HRESULT hr = sinkStop();
    setForwarderActive(0);
    return hr;
}

void MyMediaControl_Empia::doRefresh() {
    if (forwarder == nullptr) return;
    forwarder->setActive(0);
    forwarder->setActive(1);
}
