// The install and uninstall run of each board family, and the choice of the pair by product id.
#pragma once

#include "InstallThread.h"

// A run class: its kind, and the worker started once the object is whole.
#define INSTALL_RUN_CLASS(Name, Kind)                                                              \
    class Name : public InstallThread {                                                            \
      public:                                                                                      \
        Name(bool createSuspended, PcHwStatus* hardware, int* rebootNeeded, Install_IniSection* s) \
            : InstallThread(true, hardware, rebootNeeded, Kind, s) {                               \
            if (!createSuspended) Start();                                                         \
        }                                                                                          \
        ~Name() override = default;                                                                \
                                                                                                   \
      protected:                                                                                   \
        void Execute() override;                                                                   \
    }

INSTALL_RUN_CLASS(Rdx263_install, INSTALL_KIND_INSTALL);
INSTALL_RUN_CLASS(Rdx263_unInstall, INSTALL_KIND_UNINSTALL);
INSTALL_RUN_CLASS(RdxXXX_install, INSTALL_KIND_INSTALL);
INSTALL_RUN_CLASS(RdxXXX_uninstall, INSTALL_KIND_UNINSTALL);
INSTALL_RUN_CLASS(ZlwXXX_install, INSTALL_KIND_INSTALL);
INSTALL_RUN_CLASS(ZlwXXX_unInstall, INSTALL_KIND_UNINSTALL);
INSTALL_RUN_CLASS(Vn527_install, INSTALL_KIND_INSTALL);
INSTALL_RUN_CLASS(Vn527_unInstall, INSTALL_KIND_UNINSTALL);
INSTALL_RUN_CLASS(Ls629_install, INSTALL_KIND_INSTALL);
INSTALL_RUN_CLASS(Ls629_unInstall, INSTALL_KIND_UNINSTALL);
INSTALL_RUN_CLASS(Ls774_install, INSTALL_KIND_INSTALL);
INSTALL_RUN_CLASS(Ls774_unInstall, INSTALL_KIND_UNINSTALL);
INSTALL_RUN_CLASS(Ls852_install, INSTALL_KIND_INSTALL);
INSTALL_RUN_CLASS(Ls852_unInstall, INSTALL_KIND_UNINSTALL);
INSTALL_RUN_CLASS(Rdx947_install, INSTALL_KIND_INSTALL);
INSTALL_RUN_CLASS(Rdx947_unInstall, INSTALL_KIND_UNINSTALL);
INSTALL_RUN_CLASS(KelXXX_install, INSTALL_KIND_INSTALL);
INSTALL_RUN_CLASS(KelXXX_unInstall, INSTALL_KIND_UNINSTALL);
INSTALL_RUN_CLASS(Kel98X_install, INSTALL_KIND_INSTALL);
INSTALL_RUN_CLASS(Kel98X_unInstall, INSTALL_KIND_UNINSTALL);
INSTALL_RUN_CLASS(General_install, INSTALL_KIND_INSTALL);
INSTALL_RUN_CLASS(General_unInstall, INSTALL_KIND_UNINSTALL);

#undef INSTALL_RUN_CLASS

// The family's install (kind 1) or uninstall (kind 2) run of the product, started.
InstallThread* createInstallRun(int kind, PcHwStatus* hardware, int* rebootNeeded, Install_IniSection* section);
// The name of the run class the product's family uses ("ZlwXXX_install" …), for the table's users.
const char* installRunClassName(int productId, int kind);
// An uninstall.txt line as a device record: the bus from "USB", the ids after "VID_" and "PID_".
tag_HardwareID uninstallLineRecord(const std::string& line);
// The hotfix program of a system language id.
const char* hotfixProgramFor(unsigned languageId);
// "&MI_00" (or the interface of suffix) put on an id text as the video and audio steps need it,
// cut so that the whole fits the record's 128 bytes.
void setInterfaceSuffix(tag_HardwareID* id, const char* suffix);
