// The hardware property classes of the board models: the base object with each model's fixed settings.
#pragma once

#include "HardwareProp.h"
#include "RegData.h"

// A model whose only own behaviour is its fixed settings (TV-out, crystal) from the hardware table.
#define KIVO_MODEL_HARDWARE_PROP(ClassName)                                                           \
    class ClassName : public HardwareProp {                                                           \
      public:                                                                                         \
        ClassName(int hardwareId, int subHardwareId, const char* key, ITunerSysManager* tunerSystem); \
        ~ClassName() override;                                                                        \
    };

KIVO_MODEL_HARDWARE_PROP(Rdx418ProHardwareProp)
KIVO_MODEL_HARDWARE_PROP(Rdx418HardwareProp)
KIVO_MODEL_HARDWARE_PROP(Zlw527iHardwareProp)
KIVO_MODEL_HARDWARE_PROP(Rdx914HardwareProp)
KIVO_MODEL_HARDWARE_PROP(Ls774HardwareProp)
KIVO_MODEL_HARDWARE_PROP(Ls629HardwareProp)
KIVO_MODEL_HARDWARE_PROP(Nrt713HardwareProp)
KIVO_MODEL_HARDWARE_PROP(Zlw985HardwareProp)
KIVO_MODEL_HARDWARE_PROP(Rdx736HardwareProp)
KIVO_MODEL_HARDWARE_PROP(Rdx795HardwareProp)
KIVO_MODEL_HARDWARE_PROP(Rdx947HardwareProp)
KIVO_MODEL_HARDWARE_PROP(Vn795HardwareProp)
KIVO_MODEL_HARDWARE_PROP(Vn527HardwareProp)
KIVO_MODEL_HARDWARE_PROP(KV527DHardwareProp)
KIVO_MODEL_HARDWARE_PROP(VN853HardwareProp)
KIVO_MODEL_HARDWARE_PROP(Ls527HardwareProp)
KIVO_MODEL_HARDWARE_PROP(Ls852HardwareProp)
KIVO_MODEL_HARDWARE_PROP(KELxxxHardwareProp)
KIVO_MODEL_HARDWARE_PROP(KEL98xHardwareProp)
KIVO_MODEL_HARDWARE_PROP(NV_VgaHardwareProp)

#undef KIVO_MODEL_HARDWARE_PROP

// PCI models whose tuner type code 96 to 99 chooses the tuner type mask.
class Zlw381iHardwareProp : public HardwareProp {
  public:
    Zlw381iHardwareProp(int hardwareId, int subHardwareId, const char* key, ITunerSysManager* tunerSystem);
    ~Zlw381iHardwareProp() override;
    void setTunerType(int code) override;
};

class Zlw392HardwareProp : public HardwareProp {
  public:
    Zlw392HardwareProp(int hardwareId, int subHardwareId, const char* key, ITunerSysManager* tunerSystem);
    ~Zlw392HardwareProp() override;
    void setTunerType(int code) override;
};

// The tuner choice depends on the board variant (sub hardware id).
class Zlw736HardwareProp : public HardwareProp {
  public:
    Zlw736HardwareProp(int hardwareId, int subHardwareId, const char* key, ITunerSysManager* tunerSystem);
    ~Zlw736HardwareProp() override;
    void setTunerType(int code) override;
};

// The USB model with an MTS chip setting of its own.
class Rdx263HardwareProp : public HardwareProp {
  public:
    Rdx263HardwareProp(int hardwareId, int subHardwareId, const char* key, ITunerSysManager* tunerSystem);
    ~Rdx263HardwareProp() override;
    int save() override;
    int setParam(int id, int value) override;
    int getParam(int id) override;

  private:
    IntRegData rdx263Mts_;
};
