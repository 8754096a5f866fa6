// The DVB-T tuning space found or created by name, its network provider, locators and tune requests.
#include <gtest/gtest.h>

#include <bda/bdaclasses.h>
#include <win/msgbox.h>

#include "ToolTestFilters.h"
#include "TuningSpaceTools.h"

using kivo::com::Bstr;
using kivo::com::ComPtr;

namespace {

// Exercises the DVB-T helpers from the system container of tuning spaces through to a finished
// tune request. Setup looks a space up by its unique name, creates it if absent, builds a network
// provider for it and submits a first request made from the locator. The container is shared
// state, so its count shows whether a call created a space or reused one. Other tests check
// locator defaults, channel values carried into a request, and the error codes and message boxes
// on failure.
long spaceCount() {
    ComPtr<ITuningSpaceContainer> c;
    EXPECT_EQ(CoCreateInstance(CLSID_SystemTuningSpaces, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ITuningSpaceContainer, &c),
              S_OK);
    // Stays at -1 if the container could not be created, which keeps that case apart from an empty
    // container.
    long n = -1;
    if (c) c->get_Count(&n);
    return n;
}

// The getter is passed as a member pointer, so one helper reads each of the string properties; the
// Bstr owns the returned string and frees it.
std::string text(ITuningSpace* s, HRESULT (STDMETHODCALLTYPE ITuningSpace::*get)(BSTR*)) {
    Bstr b;
    EXPECT_EQ((s->*get)(b.out()), S_OK);
    return b.utf8();
}

CLSID classOf(IBaseFilter* f) {
    // A failed GetClassID leaves GUID_NULL, which then fails the comparison in the test.
    CLSID c = GUID_NULL;
    f->GetClassID(&c);
    return c;
}

}  // namespace

TEST(TuningSpaceTools, FirstSetupCreatesTheSpaceAndLaterOnesFindIt) {
    // The later counts only mean something if no space exists at the start.
    ASSERT_EQ(spaceCount(), 0);
    ComPtr<IDVBTLocator> locator;
    ASSERT_EQ(createDvbtLocator(&locator), S_OK);
    ComPtr<IBaseFilter> provider;
    ComPtr<IDVBTuningSpace> space;
    ASSERT_EQ(setupDvbtNetworkProvider(&provider, &space, locator.get()), S_OK);
    ASSERT_TRUE(provider && space);
    EXPECT_EQ(spaceCount(), 1);
    EXPECT_EQ(classOf(provider.get()), CLSID_DVBTNetworkProvider);
    EXPECT_EQ(text(space.get(), &ITuningSpace::get_UniqueName), "KivoDVBT");
    EXPECT_EQ(text(space.get(), &ITuningSpace::get_FriendlyName), "KIVO_DVBT");
    EXPECT_EQ(text(space.get(), &ITuningSpace::get_FrequencyMapping), "-1");
    GUID network{};
    // The network type comes back as text and is parsed, so the comparison does not depend on how
    // the GUID is written, such as letter case.
    ASSERT_TRUE(kivo::com::stringToGuid(text(space.get(), &ITuningSpace::get_NetworkType), &network));
    EXPECT_EQ(network, CLSID_DVBTNetworkProvider);
    // Starts with a different system type, so a getter that wrote nothing would fail the check.
    DVBSystemType type = DVB_Cable;
    EXPECT_EQ(space->get_SystemType(&type), S_OK);
    EXPECT_EQ(type, DVB_Terrestrial);
    ComPtr<ILocator> defaultLocator;
    ASSERT_EQ(space->get_DefaultLocator(&defaultLocator), S_OK);
    LONG carrier = 0;
    defaultLocator->get_CarrierFrequency(&carrier);
    // This is the carrier a new locator starts with, here read back through the default locator of
    // the space.
    EXPECT_EQ(carrier, 557000);
    // The provider was given the first request.
    ComPtr<ITuner> tuner;
    ASSERT_EQ(provider->QueryInterface(IID_ITuner, &tuner), S_OK);
    ComPtr<ITuneRequest> first;
    EXPECT_EQ(tuner->get_TuneRequest(&first), S_OK);
    EXPECT_TRUE(first);

    ComPtr<IDVBTuningSpace> again;
    // The search goes by the unique name; the friendly name of this space is spelled differently.
    EXPECT_EQ(findTuningSpace("KivoDVBT", &again), S_OK);
    ComPtr<IBaseFilter> provider2;
    ComPtr<IDVBTuningSpace> space2;
    EXPECT_EQ(setupDvbtNetworkProvider(&provider2, &space2, locator.get()), S_OK);
    // The second setup found the existing space, otherwise the count would be 2.
    EXPECT_EQ(spaceCount(), 1);
    EXPECT_TRUE(kivo::win::testing::messageBoxLog().empty());
}

TEST(TuningSpaceTools, NameDifferingInCaseIsNotFound) {
    ComPtr<IDVBTuningSpace> other;
    ASSERT_EQ(createTuningSpace("kivodvbt", &other), S_OK);
    ComPtr<IDVBTuningSpace> found;
    EXPECT_EQ(findTuningSpace("KivoDVBT", &found), E_FAIL);
    EXPECT_FALSE(found);
    ComPtr<IBaseFilter> provider;
    ComPtr<IDVBTuningSpace> space;
    // Since only the lower-case space exists, the provider call creates a second one with the
    // exact name instead of taking the near match.
    EXPECT_EQ(getNetworkProvider("KivoDVBT", &provider, &space, nullptr), S_OK);
    EXPECT_EQ(spaceCount(), 2);
    EXPECT_EQ(text(space.get(), &ITuningSpace::get_UniqueName), "KivoDVBT");
}

TEST(TuningSpaceTools, NewLocatorHasTheDefaults) {
    ComPtr<IDVBTLocator> l;
    ASSERT_EQ(createDvbtLocator(&l), S_OK);
    // The starting values differ from the expected ones, so a getter that leaves its variable
    // alone is noticed.
    LONG carrier = 0, bandwidth = 0, symbolRate = 0;
    FECMethod lpFec{}, fec{}, outerFec{};
    BinaryConvolutionCodeRate lpRate{}, rate{}, outerRate{};
    HierarchyAlpha alpha{};
    GuardInterval guard{};
    TransmissionMode mode{};
    ModulationType modulation{};
    VARIANT_BOOL otherFrequency = VARIANT_TRUE;
    l->get_CarrierFrequency(&carrier);
    l->get_Bandwidth(&bandwidth);
    l->get_SymbolRate(&symbolRate);
    l->get_LPInnerFEC(&lpFec);
    l->get_InnerFEC(&fec);
    l->get_OuterFEC(&outerFec);
    l->get_LPInnerFECRate(&lpRate);
    l->get_InnerFECRate(&rate);
    l->get_OuterFECRate(&outerRate);
    l->get_HAlpha(&alpha);
    l->get_Guard(&guard);
    l->get_Mode(&mode);
    l->get_Modulation(&modulation);
    l->get_OtherFrequencyInUse(&otherFrequency);
    EXPECT_EQ(carrier, 557000);
    EXPECT_EQ(bandwidth, -1);
    EXPECT_EQ(symbolRate, -1);
    // The values have different enum types; converting them to int lets one loop compare them all
    // with -1, the mark for not set.
    for (int v : {int(lpFec), int(fec), int(outerFec), int(lpRate), int(rate), int(outerRate), int(alpha),
                  int(guard), int(mode), int(modulation)})
        EXPECT_EQ(v, -1);
    EXPECT_EQ(otherFrequency, VARIANT_FALSE);
}

TEST(TuningSpaceTools, TuneRequestCarriesTheServiceAndItsFrequencyInKilohertz) {
    ComPtr<IDVBTLocator> locator;
    ASSERT_EQ(createDvbtLocator(&locator), S_OK);
    ComPtr<IDVBTuningSpace> space;
    ASSERT_EQ(createTuningSpace("KivoDVBT", &space), S_OK);
    DVBT_PID_Data channel;
    // The frequency is given in hertz and the locator takes kilohertz: 474000008 becomes 474000,
    // and the trailing 8 is lost. The bandwidth therefore comes from BW, not from that digit.
    channel.theFreq = 474000008;  // the plan's bandwidth digit rides in the last place
    channel.BW = 8;
    channel.program_number = 0x31;
    channel.bda_ONID = 0x2001;
    channel.bda_TSID = 0x0456;
    ComPtr<ITuneRequest> request;
    ASSERT_EQ(createDvbtTuneRequest(&request, space.get(), &channel, locator.get()), S_OK);
    LONG carrier = 0, bandwidth = 0;
    // The caller's own locator is changed by the call, so anyone sharing it between requests sees
    // the new carrier and bandwidth.
    locator->get_CarrierFrequency(&carrier);
    locator->get_Bandwidth(&bandwidth);
    EXPECT_EQ(carrier, 474000);
    EXPECT_EQ(bandwidth, 8);
    // The three identifiers are only reachable through the DVB interface of the request. The
    // program number arrives as the SID.
    ComPtr<IDVBTuneRequest> dvb;
    ASSERT_EQ(request->QueryInterface(IID_IDVBTuneRequest, &dvb), S_OK);
    long onid = 0, tsid = 0, sid = 0;
    dvb->get_ONID(&onid);
    dvb->get_TSID(&tsid);
    dvb->get_SID(&sid);
    EXPECT_EQ(onid, 0x2001);
    EXPECT_EQ(tsid, 0x0456);
    EXPECT_EQ(sid, 0x31);
    // The locator inside the request is read separately, because a correct argument alone would
    // not prove that the request carries it.
    ComPtr<ILocator> inRequest;
    ASSERT_EQ(request->get_Locator(&inRequest), S_OK);
    ComPtr<IDVBTLocator> dvbtInRequest;
    ASSERT_EQ(inRequest->QueryInterface(IID_IDVBTLocator, &dvbtInRequest), S_OK);
    dvbtInRequest->get_CarrierFrequency(&carrier);
    EXPECT_EQ(carrier, 474000);

    // Without a service the bandwidth is left open.
    ASSERT_EQ(createDvbtTuneRequest(&request, space.get(), nullptr, locator.get()), S_OK);
    // The locator still held 8 from the call before, so -1 shows that the bandwidth is actively
    // reset.
    locator->get_Bandwidth(&bandwidth);
    EXPECT_EQ(bandwidth, -1);
}

TEST(TuningSpaceTools, TuneRequestRefusesMissingArguments) {
    ComPtr<IDVBTLocator> locator;
    ASSERT_EQ(createDvbtLocator(&locator), S_OK);
    ComPtr<IDVBTuningSpace> space;
    ASSERT_EQ(createTuningSpace("KivoDVBT", &space), S_OK);
    ComPtr<ITuneRequest> request;
    EXPECT_EQ(createDvbtTuneRequest(nullptr, space.get(), nullptr, locator.get()), E_POINTER);
    // A missing tuning space gives E_FAIL, whereas a missing result pointer or locator gives
    // E_POINTER. The service may be null, as the test above shows.
    EXPECT_EQ(createDvbtTuneRequest(&request, nullptr, nullptr, locator.get()), E_FAIL);
    EXPECT_EQ(createDvbtTuneRequest(&request, space.get(), nullptr, nullptr), E_POINTER);
    EXPECT_FALSE(request);
}

TEST(TuningSpaceTools, SetupWithoutAFirstRequestStillGivesProviderAndSpace) {
    ComPtr<IBaseFilter> provider;
    ComPtr<IDVBTuningSpace> space;
    // Without a locator no first request can be made, and S_FALSE reports that. It passes
    // SUCCEEDED, so a caller that depends on the request must compare with S_OK.
    EXPECT_EQ(setupDvbtNetworkProvider(&provider, &space, nullptr), S_FALSE);
    EXPECT_TRUE(provider);
    EXPECT_TRUE(space);
}

TEST(TuningSpaceTools, FailuresShowAnErrorBoxCaptionedWithWhatFailed) {
    // Replaces the factory of the container class, so creating the container fails with a code the
    // test can recognise.
    kivo::com::registerInProcessClass(CLSID_SystemTuningSpaces,
                                      [](IUnknown*, REFIID, void**) -> HRESULT { return E_OUTOFMEMORY; });
    ComPtr<IDVBTuningSpace> space;
    EXPECT_EQ(findTuningSpace("KivoDVBT", &space), E_OUTOFMEMORY);
    EXPECT_EQ(createTuningSpace("KivoDVBT", &space), E_OUTOFMEMORY);
    ComPtr<IBaseFilter> provider;
    // Finding and creating pass the original error on, but the provider call turns it into E_FAIL.
    EXPECT_EQ(getNetworkProvider("KivoDVBT", &provider, &space, nullptr), E_FAIL);
    auto boxes = kivo::win::testing::messageBoxLog();
    // Three calls give four boxes, so at least one of them shows more than one.
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].request.caption, "Failed to create system tuning space.");
    EXPECT_EQ(boxes[1].request.caption, "BDASample: Failed to create tuning space container");
    for (auto& b : boxes) {
        EXPECT_EQ(b.request.text, "Error");
        EXPECT_EQ(b.request.owner, nullptr);
        // The mask keeps only the button part of the flags, so an icon flag does not affect the
        // comparison.
        EXPECT_EQ(b.request.type & MB_TYPEMASK, MB_OK);
    }
}

TEST(TuningSpaceTools, TableFiltersAreTheSystemOnes) {
    ComPtr<IBaseFilter> tif, sections;
    ASSERT_EQ(createTifFilter(&tif), S_OK);
    ASSERT_EQ(createSectionsAndTablesFilter(&sections), S_OK);
    EXPECT_EQ(classOf(tif.get()), CLSID_MPEG2TransportInformationFilter);
    EXPECT_EQ(classOf(sections.get()), CLSID_Mpeg2Data);
    ComPtr<IMpeg2Data> data;
    // Reading tables needs this interface, so the class ID alone would not be enough.
    EXPECT_EQ(sections->QueryInterface(IID_IMpeg2Data, &data), S_OK);
}
