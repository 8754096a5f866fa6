// The one table of the BDA classes this layer provides.
#include "bda/bdaclasses.h"

namespace kivo::bda {

namespace {

const com::ClassEntry kBdaClasses[] = {
    {CLSID_SystemTuningSpaces, "System Tuning Spaces", createTuningSpaceContainer},
    {CLSID_DVBTuningSpace, "DVB Tuning Space", createDvbTuningSpace},
    {CLSID_DVBTLocator, "DVB-T Locator", createDvbtLocator},
    {CLSID_DVBTuneRequest, "DVB Tune Request", createDvbTuneRequest},
    {CLSID_DVBTNetworkProvider, "DVB-T Network Provider", createDvbtNetworkProvider},
    {CLSID_MPEG2TransportInformationFilter, "BDA MPEG2 Transport Information Filter",
     createTransportInformationFilter},
    {CLSID_Mpeg2Data, "MPEG-2 Sections and Tables", createSectionsAndTablesFilter},
};

// The table joins the process's class lookup once, when the library loads.
struct BdaRegistration {
    BdaRegistration() { com::addClassTable(kBdaClasses); }
} const kBdaRegistration;

}  // namespace

}  // namespace kivo::bda
