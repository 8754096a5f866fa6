// The frame of every device strategy: guards, graph kind, encoder record rewrites and the sound-card line.
#include "DsHwCtl.h"

#include "BoardFamilies.h"

#include "EncoderChipStatus.h"
#include "Encode_Out_Setting.h"
#include "IGlobalStatus.h"
#include "IHardwareProp.h"
#include "IHwControlBase.h"
#include "IKivoProp.h"
#include "ISoundCardCtl.h"
#include "ProductTable.h"
#include "RegData.h"

// Puts the same frame around the hooks of every family: check the needed objects, recompute the
// graph kind, call the hook and, after a successful start or stop, set the sound card's capture
// line. A preview start also rewrites the encoder record between the kind and the hook, as the
// hook's builds read that record. The pair for recording on a preview works differently: it needs
// a built graph that is not running and updates the status itself.
DsHwCtl_ImpBase::DsHwCtl_ImpBase(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IMyMediaControl** mediaCtl,
                                 IHwControlBase* hw, IKivoProp* prop, IGlobalStatus* status,
                                 ISoundCardCtl* soundCard, IStreamFilterList* filterList,
                                 CmdParamRecord* param)
    : graph_(graph),
      sinkGraph_(sinkGraph),
      mediaCtl_(mediaCtl),
      hw_(hw),
      prop_(prop),
      status_(status),
      soundCard_(soundCard),
      filterList_(filterList),
      param_(param) {
    if (status_ != nullptr) {
        hasTimeShiftGraph_ = status_->hasTimeShiftGraph();
        tvOutput_ = status_->isTvOutput();
    }
}

void DsHwCtl_ImpBase::takeGraphKind() {
    graphKind = status_ != nullptr ? status_->computeGraphType() : 0;
}

void DsHwCtl_ImpBase::adjustEncoderRecord() {
    EncoderChipStatus* rec = prop_ != nullptr ? prop_->getEncoderChipStatus() : nullptr;
    if (rec == nullptr) return;
    // Only these three kinds force the record; for any other kind the settings stay as they are.
    if (graphKind != GRAPH_KIND_CX_RAW && graphKind != GRAPH_KIND_CX_DEMUX_RAW &&
        graphKind != GRAPH_KIND_CX_ENCODE)
        return;
    rec->format = OUTPUT_TYPE_DVD;
    // The number is width and height written side by side: palFlag 1 gives 720 by 576, any other
    // value 720 by 480.
    rec->resolution = rec->palFlag == 1 ? 720576 : 720480;
    // This kind takes only the format and the size; its bit rate mode and rate are left untouched.
    if (graphKind == GRAPH_KIND_CX_RAW) return;
    rec->bitRateMode = 0;
    rec->videoBitRate = 3600;
    ISetting* usbSpeed = prop_->getUsbSpeedSetting();
    // The lower rate needs both a USB board and a setting that reads 11. A USB board without the
    // setting object keeps 3600.
    if (isUsbHardware(prop_->getHardwareId()) && usbSpeed != nullptr && usbSpeed->getValue() == 11)
        rec->videoBitRate = 1600;
}

bool DsHwCtl_ImpBase::startRadio(int channel, int* err) {
    if (hw_ == nullptr) return false;
    takeGraphKind();
    bool r = doRadio(channel, err);
    if (r) afterStart();
    return r;
}

bool DsHwCtl_ImpBase::startPreview(int source, int channel, int* err) {
    if (hw_ == nullptr) return false;
    takeGraphKind();
    // Must follow takeGraphKind, since it decides by graphKind, and precede the hook. The other
    // starts leave the record alone.
    adjustEncoderRecord();
    bool r = doPreview(source, channel, err);
    if (r) afterStart();
    return r;
}

bool DsHwCtl_ImpBase::startRecord(int source, int channel, int* err) {
    if (hw_ == nullptr) return false;
    takeGraphKind();
    bool r = doRecord(source, channel, err);
    if (r) afterStart();
    return r;
}

bool DsHwCtl_ImpBase::startPreviewRecord(int source, int channel, int* err) {
    if (hw_ == nullptr) return false;
    takeGraphKind();
    bool r = doPreviewRecord(source, channel, err);
    if (r) afterStart();
    return r;
}

bool DsHwCtl_ImpBase::restartPreviewRecord(int source, int channel, int* err) {
    if (hw_ == nullptr) return false;
    takeGraphKind();
    bool r = doRestartPreviewRecord(source, channel, err);
    if (r) afterStart();
    return r;
}

bool DsHwCtl_ImpBase::restartPreview(int source, int channel, int* err) {
    if (hw_ == nullptr) return false;
    takeGraphKind();
    bool r = doRestartPreview(source, channel, err);
    if (r) afterStart();
    return r;
}

bool DsHwCtl_ImpBase::playFileWithDevice(int value) {
    if (hw_ == nullptr) return false;
    takeGraphKind();
    return doPlayFileWithDevice(value);
}

// No test of hw_, so a file can be played without a device; prepareDeviceForGraph copes with the
// null.
bool DsHwCtl_ImpBase::playFile(int value) {
    takeGraphKind();
    return doPlayFile(value);
}

bool DsHwCtl_ImpBase::stop(bool keepGraph) {
    bool r = doStop(keepGraph);
    // Also reached when keepGraph is true, because the default stop then returns true.
    if (r) afterStop();
    return r;
}

bool DsHwCtl_ImpBase::startRecordOnPreview() {
    if (hw_ == nullptr || status_ == nullptr) return false;
    if (!status_->isGraphBuilt() || status_->isGraphRunning()) return false;
    takeGraphKind();
    // The result is ignored: the status changes and true is returned even if the hook did nothing.
    doRecordOnPreview();
    status_->setGraphBuiltPreviewRecord();
    return true;
}

bool DsHwCtl_ImpBase::stopRecordOnPreview() {
    if (hw_ == nullptr || status_ == nullptr) return false;
    if (!status_->isGraphBuilt() || status_->isGraphRunning()) return false;
    takeGraphKind();
    doStopRecordOnPreview();
    status_->setGraphBuiltPreviewOnly();
    return true;
}

void DsHwCtl_ImpBase::setCaptureLine(bool mute) {
    if (soundCard_ == nullptr || prop_ == nullptr) return;
    if (!boardFamilyRow(prop_->getHardwareId()).captureLine) return;
    IHardwareProp* hwProp = prop_->getHardwareProp();
    // A nonzero parameter, like missing hardware properties, leaves the capture line as it is.
    if (hwProp == nullptr || hwProp->getParam(HWPARAM_PCI_USB_AUDIO) != 0) return;
    soundCard_->selectCaptureLine(mute);
}

void DsHwCtl_ImpBase::afterStart() {
    if (prop_ == nullptr) return;
    // The line is muted after a start only while the time-shift parameter is 1; any other value
    // unmutes it.
    setCaptureLine(prop_->getParam(KIVOPARAM_TIME_SHIFT_ON_OFF) == 1);
}

void DsHwCtl_ImpBase::afterStop() {
    setCaptureLine(true);
}
