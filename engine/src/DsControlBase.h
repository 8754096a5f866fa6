// The objects that one run of the graph controller borrows from the engine.
#pragma once

#include "IDsControl.h"

class IKivoProp;
class IMyMediaControl;
class IHwControlBase;
class IGlobalStatus;
class IStreamFilterList;
class ISoundCardCtl;

class DsControlBase : public IDsControl {
  public:
    DsControlBase(IKivoProp* prop, ISoundCardCtl* soundCard, IHwControlBase* hw, IGlobalStatus* status,
                  IStreamFilterList* filterList)
        : prop_(prop), hw_(hw), status_(status), filterList_(filterList), soundCard_(soundCard) {}
    ~DsControlBase() override = default;
    DsControlBase(const DsControlBase&) = delete;
    DsControlBase& operator=(const DsControlBase&) = delete;

  protected:
    IKivoProp* prop_;
    // Filled by the device strategy, deleted only by the teardown.
    IMyMediaControl* mediaCtl_ = nullptr;
    IHwControlBase* hw_;  // null without a device
    IGlobalStatus* status_;
    IStreamFilterList* filterList_;
    ISoundCardCtl* soundCard_;  // null when the engine made none
};
