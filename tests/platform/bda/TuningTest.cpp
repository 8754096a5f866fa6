// Tuning spaces kept in the registry, DVB-T locators and tune requests, and the network provider tuning a
// tuner filter connected behind it.
#include <gtest/gtest.h>

#include <string>

#include "DemuxTestFilters.h"
#include "bda/bdaclasses.h"
#include "win/registry.h"

namespace kivo::bdatest {
namespace {

using namespace kivo::demuxtest;

KIVO_DEFINE_GUID_TEXT(CLSID_TestTuner, "{6B1F3D22-0C4E-4C55-9E61-3A7C2B9D0A11}");

// Owns a string handed out by a getter. The getter writes over s without freeing it, so each call
// needs a fresh object. The length is taken from the BSTR and not from a terminator; a null one
// reads as empty.
struct BstrText {
    BSTR s = nullptr;
    ~BstrText() { SysFreeString(s); }
    std::wstring text() const { return s ? std::wstring(s, SysStringLen(s)) : L""; }
};
// The caller frees the result, or hands it to a VARIANT that does.
BSTR bstr(const wchar_t* t) {
    return SysAllocString(t);
}

ComPtr<IDVBTLocator> newLocator() {
    ComPtr<IDVBTLocator> loc;
    EXPECT_EQ(CoCreateInstance(CLSID_DVBTLocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&loc)), S_OK);
    return loc;
}

// A complete DVB-T space, ready to be added to a container. The default carrier is in kHz, so
// 557000 is 557 MHz. Only the unique name and the carrier vary between callers.
ComPtr<IDVBTuningSpace> newSpace(const wchar_t* unique, LONG carrier = 557000) {
    ComPtr<IDVBTuningSpace> space;
    EXPECT_EQ(CoCreateInstance(CLSID_DVBTuningSpace, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&space)), S_OK);
    BSTR u = bstr(unique), f = bstr(L"KIVO_DVBT"), m = bstr(L"-1"), n = bstr(KIVO_DVBT_NETWORK_TYPE);
    EXPECT_EQ(space->put_UniqueName(u), S_OK);
    EXPECT_EQ(space->put_FriendlyName(f), S_OK);
    EXPECT_EQ(space->put_FrequencyMapping(m), S_OK);
    EXPECT_EQ(space->put_SystemType(DVB_Terrestrial), S_OK);
    EXPECT_EQ(space->put_NetworkType(n), S_OK);
    // Input strings stay the caller's under COM rules, so they are freed once the setters have
    // returned.
    for (BSTR b : {u, f, m, n}) SysFreeString(b);
    // Only the carrier is set; the other locator fields keep their unset value, and a test below
    // looks for that after storage.
    auto loc = newLocator();
    loc->put_CarrierFrequency(carrier);
    EXPECT_EQ(space->put_DefaultLocator(loc.get()), S_OK);
    return space;
}

// Creates a new object at each call, so whatever one call finds from an earlier one must have come
// through the store.
ComPtr<ITuningSpaceContainer> container() {
    ComPtr<ITuningSpaceContainer> c;
    EXPECT_EQ(CoCreateInstance(CLSID_SystemTuningSpaces, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&c)),
              S_OK);
    return c;
}

// Unique names of the stored spaces in enumeration order. The enumerator has to give exactly as
// many as get_Count says.
std::vector<std::wstring> storedNames() {
    auto c = container();
    long count = 0;
    EXPECT_EQ(c->get_Count(&count), S_OK);
    ComPtr<IEnumTuningSpaces> en;
    EXPECT_EQ(c->get_EnumTuningSpaces(&en), S_OK);
    // One slot more than needed, so that there is a valid array to pass even when the count is 0.
    std::vector<ITuningSpace*> spaces(size_t(count) + 1, nullptr);
    ULONG got = 0;
    en->Next(ULONG(count), spaces.data(), &got);
    EXPECT_EQ(long(got), count);
    std::vector<std::wstring> names;
    for (ULONG i = 0; i < got; ++i) {
        BstrText n;
        spaces[i]->get_UniqueName(&n.s);
        names.push_back(n.text());
        // Next hands over a counted reference for each space, and these are raw pointers, so each
        // is released by hand once its name is read.
        spaces[i]->Release();
    }
    return names;
}

TEST(TuningSpaces, AddedSpaceIsStoredAndReadBackByANewContainer) {
    ComScope com;
    // The test needs a registry without tuning spaces at its start; the index 1 and the key
    // 00000001 below depend on it.
    EXPECT_TRUE(storedNames().empty());
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = 1;
    ASSERT_EQ(container()->Add(newSpace(L"KivoDVBT").get(), &index), S_OK);
    EXPECT_EQ(index.vt, VT_I4);
    EXPECT_EQ(index.lVal, 1);

    // A second run: a fresh container finds it with every field.
    auto c = container();
    VARIANT byName;
    VariantInit(&byName);
    byName.vt = VT_BSTR;
    // The VARIANT owns this string, and VariantClear frees it after the lookup.
    byName.bstrVal = bstr(L"KivoDVBT");
    ComPtr<ITuningSpace> found;
    ASSERT_EQ(c->get_Item(byName, &found), S_OK);
    VariantClear(&byName);
    ComPtr<IDVBTuningSpace> dvb;
    ASSERT_EQ(found->QueryInterface(&dvb), S_OK);
    // Starts as a value other than the expected one, so a getter that writes nothing is noticed.
    DVBSystemType type = DVB_Cable;
    EXPECT_EQ(dvb->get_SystemType(&type), S_OK);
    EXPECT_EQ(type, DVB_Terrestrial);
    BstrText friendly, mapping, network;
    dvb->get_FriendlyName(&friendly.s);
    dvb->get_FrequencyMapping(&mapping.s);
    dvb->get_NetworkType(&network.s);
    EXPECT_EQ(friendly.text(), L"KIVO_DVBT");
    EXPECT_EQ(mapping.text(), L"-1");
    CLSID provider;
    // The network type is the text form of a class id, and it must name the provider that can tune
    // this space.
    ASSERT_EQ(CLSIDFromString(network.s, &provider), S_OK);
    EXPECT_EQ(provider, CLSID_DVBTNetworkProvider);
    ComPtr<ILocator> loc;
    ASSERT_EQ(dvb->get_DefaultLocator(&loc), S_OK);
    LONG carrier = 0, rate = 0;
    loc->get_CarrierFrequency(&carrier);
    loc->get_SymbolRate(&rate);
    EXPECT_EQ(carrier, 557000);
    // newSpace set no symbol rate, so the unset value -1 must also survive being stored.
    EXPECT_EQ(rate, -1);

    // It lives in the registry, as the system's spaces do.
    HKEY k = nullptr;
    // The subkey is the space's index as eight digits: index 1 is 00000001.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(bda::kTuningSpacesKey) + "\\00000001").c_str(),
                            0, KEY_READ, &k),
              ERROR_SUCCESS);
    char name[64] = {};
    // Goes in as the room in the buffer and comes back as the bytes stored.
    DWORD size = sizeof name, t = 0;
    EXPECT_EQ(RegQueryValueExA(k, "UniqueName", nullptr, &t, reinterpret_cast<BYTE*>(name), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "KivoDVBT");
    RegCloseKey(k);
}

TEST(TuningSpaces, NamesAreExactSoACaseVariantIsANewSpace) {
    ComScope com;
    ASSERT_EQ(container()->Add(newSpace(L"kivodvbt").get(), nullptr), S_OK);
    // The same spelling a second time is refused and the stored space stays; only the variant in
    // the next step adds an entry.
    EXPECT_EQ(container()->Add(newSpace(L"kivodvbt").get(), nullptr),
              HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    ASSERT_EQ(container()->Add(newSpace(L"KivoDVBT").get(), nullptr), S_OK);
    EXPECT_EQ(storedNames(), (std::vector<std::wstring>{L"kivodvbt", L"KivoDVBT"}));
    VARIANT first;
    VariantInit(&first);
    // An integer VARIANT selects by index, here the space added first, so the one that differs in
    // case must remain.
    first.vt = VT_I4;
    first.lVal = 1;
    EXPECT_EQ(container()->Remove(first), S_OK);
    EXPECT_EQ(storedNames(), std::vector<std::wstring>{L"KivoDVBT"});
}

TEST(TuningSpaces, LocatorKeepsEverySettingAndClonesApart) {
    ComScope com;
    auto loc = newLocator();
    LONG l = 0;
    EXPECT_EQ(loc->get_CarrierFrequency(&l), S_OK);
    EXPECT_EQ(l, -1) << "a new locator has nothing set";
    EXPECT_EQ(loc->put_CarrierFrequency(474000), S_OK);
    EXPECT_EQ(loc->put_Bandwidth(8), S_OK);
    EXPECT_EQ(loc->put_LPInnerFEC(BDA_FEC_VITERBI), S_OK);
    EXPECT_EQ(loc->put_LPInnerFECRate(BDA_BCC_RATE_2_3), S_OK);
    EXPECT_EQ(loc->put_HAlpha(BDA_HALPHA_2), S_OK);
    EXPECT_EQ(loc->put_Guard(BDA_GUARD_1_4), S_OK);
    EXPECT_EQ(loc->put_Mode(BDA_XMIT_MODE_8K), S_OK);
    EXPECT_EQ(loc->put_OtherFrequencyInUse(VARIANT_TRUE), S_OK);
    EXPECT_EQ(loc->put_InnerFEC(BDA_FEC_VITERBI), S_OK);
    EXPECT_EQ(loc->put_InnerFECRate(BDA_BCC_RATE_3_4), S_OK);
    EXPECT_EQ(loc->put_OuterFEC(BDA_FEC_RS_204_188), S_OK);
    EXPECT_EQ(loc->put_OuterFECRate(BDA_BCC_RATE_7_8), S_OK);
    EXPECT_EQ(loc->put_Modulation(BDA_MOD_64QAM), S_OK);
    EXPECT_EQ(loc->put_SymbolRate(6900), S_OK);

    ComPtr<ILocator> copy;
    ASSERT_EQ(loc->Clone(&copy), S_OK);
    // Changes the original after cloning; the copy must still say 474000, which shows that the two
    // share no state.
    loc->put_CarrierFrequency(1);
    ComPtr<IDVBTLocator> t;
    ASSERT_EQ(copy->QueryInterface(&t), S_OK);
    LONG carrier = 0, bw = 0, rate = 0;
    // All start at zero, so a getter that leaves its argument alone cannot pass for one that
    // returns the setting.
    FECMethod lp{}, inner{}, outer{};
    BinaryConvolutionCodeRate lpRate{}, innerRate{}, outerRate{};
    HierarchyAlpha alpha{};
    GuardInterval guard{};
    TransmissionMode mode{};
    VARIANT_BOOL other = 0;
    ModulationType mod{};
    t->get_CarrierFrequency(&carrier);
    t->get_Bandwidth(&bw);
    t->get_LPInnerFEC(&lp);
    t->get_LPInnerFECRate(&lpRate);
    t->get_HAlpha(&alpha);
    t->get_Guard(&guard);
    t->get_Mode(&mode);
    t->get_OtherFrequencyInUse(&other);
    t->get_InnerFEC(&inner);
    t->get_InnerFECRate(&innerRate);
    t->get_OuterFEC(&outer);
    t->get_OuterFECRate(&outerRate);
    t->get_Modulation(&mod);
    t->get_SymbolRate(&rate);
    EXPECT_EQ(carrier, 474000);
    EXPECT_EQ(bw, 8);
    EXPECT_EQ(lp, BDA_FEC_VITERBI);
    EXPECT_EQ(lpRate, BDA_BCC_RATE_2_3);
    EXPECT_EQ(alpha, BDA_HALPHA_2);
    EXPECT_EQ(guard, BDA_GUARD_1_4);
    EXPECT_EQ(mode, BDA_XMIT_MODE_8K);
    EXPECT_EQ(other, VARIANT_TRUE);
    EXPECT_EQ(inner, BDA_FEC_VITERBI);
    EXPECT_EQ(innerRate, BDA_BCC_RATE_3_4);
    EXPECT_EQ(outer, BDA_FEC_RS_204_188);
    EXPECT_EQ(outerRate, BDA_BCC_RATE_7_8);
    EXPECT_EQ(mod, BDA_MOD_64QAM);
    EXPECT_EQ(rate, 6900);
}

TEST(TuningSpaces, TuneRequestCarriesServiceIdsAndItsOwnLocator) {
    ComScope com;
    auto space = newSpace(L"KivoDVBT");
    ComPtr<ITuneRequest> req;
    ASSERT_EQ(space->CreateTuneRequest(&req), S_OK);
    ComPtr<IDVBTuneRequest> dvb;
    ASSERT_EQ(req->QueryInterface(&dvb), S_OK);
    long v = 0;
    dvb->get_SID(&v);
    // A service id that was never set reads as -1, as a new locator's carrier does.
    EXPECT_EQ(v, -1);
    EXPECT_EQ(dvb->put_ONID(0x2233), S_OK);
    EXPECT_EQ(dvb->put_TSID(0x0456), S_OK);
    EXPECT_EQ(dvb->put_SID(0x101), S_OK);
    auto loc = newLocator();
    loc->put_CarrierFrequency(474000);
    loc->put_Bandwidth(8);
    EXPECT_EQ(dvb->put_Locator(loc.get()), S_OK);
    loc->put_CarrierFrequency(1);  // the request keeps what it was given

    // The checks read the clone, so each value must have survived both its setter and the copying.
    ComPtr<ITuneRequest> copy;
    ASSERT_EQ(dvb->Clone(&copy), S_OK);
    ComPtr<IDVBTuneRequest> c;
    ASSERT_EQ(copy->QueryInterface(&c), S_OK);
    long onid = 0, tsid = 0, sid = 0;
    c->get_ONID(&onid);
    c->get_TSID(&tsid);
    c->get_SID(&sid);
    EXPECT_EQ(onid, 0x2233);
    EXPECT_EQ(tsid, 0x0456);
    EXPECT_EQ(sid, 0x101);
    ComPtr<ILocator> l;
    ASSERT_EQ(c->get_Locator(&l), S_OK);
    LONG carrier = 0;
    l->get_CarrierFrequency(&carrier);
    EXPECT_EQ(carrier, 474000);
    ComPtr<ITuningSpace> back;
    // The request also remembers the space that created it, and the clone must lead back to the
    // same name.
    ASSERT_EQ(c->get_TuningSpace(&back), S_OK);
    BstrText name;
    back->get_UniqueName(&name.s);
    EXPECT_EQ(name.text(), L"KivoDVBT");
}

// A tuner filter that records what the network provider sets.
class TestTuner;
// The input through which the provider connects. It takes the antenna type alone and drops any
// sample, since the link only serves to reach the tuner's control interfaces.
class TunerIn final : public BaseInputPin {
  public:
    explicit TunerIn(BaseFilter* f) : BaseInputPin(f, L"Input0") {}
    HRESULT checkMediaType(const CMediaType* pmt) override {
        return pmt->majortype == KSDATAFORMAT_TYPE_BDA_ANTENNA ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT receive(IMediaSample*) override { return S_OK; }
};

// Frequency takes two steps, as in a driver with transactions: put_Frequency fills pending, and
// CommitChanges makes it current and counts the commit. Bandwidth and multiplier are stored at
// once. The fields are public so that the test can read the outcome directly.
class TestTuner final : public BaseFilter, public IBDA_FrequencyFilter, public IBDA_DeviceControl {
  public:
    // The pin is a member, so it lives exactly as long as its filter and can hold a plain pointer
    // to it.
    TestTuner() : BaseFilter(CLSID_TestTuner), in_(this) {}
    KIVO_DS_FORWARD_UNKNOWN(BaseFilter)
    int pinCount() override { return 1; }
    BasePin* pin(int i) override { return i == 0 ? &in_ : nullptr; }

    STDMETHODIMP put_Autotune(ULONG) override { return S_OK; }
    STDMETHODIMP get_Autotune(ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Frequency(ULONG f) override {
        pending = f;
        return S_OK;
    }
    STDMETHODIMP get_Frequency(ULONG* f) override {
        *f = frequency;
        return S_OK;
    }
    STDMETHODIMP put_Polarity(LONG) override { return S_OK; }
    STDMETHODIMP get_Polarity(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Range(ULONG) override { return S_OK; }
    STDMETHODIMP get_Range(ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Bandwidth(ULONG b) override {
        bandwidth = b;
        return S_OK;
    }
    STDMETHODIMP get_Bandwidth(ULONG* b) override {
        *b = bandwidth;
        return S_OK;
    }
    STDMETHODIMP put_FrequencyMultiplier(ULONG m) override {
        multiplier = m;
        return S_OK;
    }
    STDMETHODIMP get_FrequencyMultiplier(ULONG* m) override {
        *m = multiplier;
        return S_OK;
    }
    STDMETHODIMP StartChanges() override { return S_OK; }
    STDMETHODIMP CheckChanges() override { return S_OK; }
    // frequency changes nowhere else, so a provider that sets a value and does not commit leaves
    // it at its old one.
    STDMETHODIMP CommitChanges() override {
        frequency = pending;
        ++commits;
        return S_OK;
    }
    STDMETHODIMP GetChangeState(ULONG* s) override {
        *s = 0;
        return S_OK;
    }

    ULONG pending = 0, frequency = 0, bandwidth = 0, multiplier = 0;
    int commits = 0;

  protected:
    // Each interface is a separate base with its own address, hence the casts before the pointer
    // goes into a void*. Anything else goes to the base class, whose answer is returned as it is.
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override {
        if (riid == com::uuidOf<IBDA_FrequencyFilter>()) {
            *ppv = static_cast<IBDA_FrequencyFilter*>(this);
        } else if (riid == com::uuidOf<IBDA_DeviceControl>()) {
            *ppv = static_cast<IBDA_DeviceControl*>(this);
        } else {
            return BaseFilter::queryOtherInterface(riid, ppv);
        }
        // Reached only for the two interfaces above: every pointer handed out carries a reference
        // that its receiver releases.
        AddRef();
        return S_OK;
    }

  private:
    TunerIn in_;
};

// A request in the given space with a locator of its own. An mhz of -1 stands for a bandwidth left
// unset. The locator is filled before put_Locator, because the request keeps the values it has at
// that moment.
ComPtr<ITuneRequest> requestFor(IDVBTuningSpace* space, LONG khz, LONG mhz) {
    ComPtr<ITuneRequest> req;
    EXPECT_EQ(space->CreateTuneRequest(&req), S_OK);
    auto loc = newLocator();
    loc->put_CarrierFrequency(khz);
    loc->put_Bandwidth(mhz);
    EXPECT_EQ(req->put_Locator(loc.get()), S_OK);
    return req;
}

TEST(NetworkProvider, TuneRequestRetunesTheConnectedTuner) {
    ComScope com;
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)), S_OK);
    ComPtr<IBaseFilter> provider;
    ASSERT_EQ(
        CoCreateInstance(CLSID_DVBTNetworkProvider, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&provider)),
        S_OK);
    ComPtr<ITuner> tuner;
    ASSERT_EQ(provider->QueryInterface(&tuner), S_OK);
    auto space = newSpace(L"KivoDVBT");
    EXPECT_EQ(tuner->put_TuningSpace(space.get()), S_OK);

    // A request put before the tuner is connected is applied when it connects.
    EXPECT_EQ(tuner->put_TuneRequest(requestFor(space.get(), 557000, -1).get()), S_OK);
    // The test keeps its own reference beside the graph's, so that the recorded fields can be read
    // at any point.
    auto device = make<TestTuner>();
    graph->AddFilter(provider.get(), L"Network Provider");
    graph->AddFilter(device.get(), L"Tuner");
    ASSERT_EQ(
        graph->ConnectDirect(filterPins(provider.get())[0].get(), filterPins(device.get())[0].get(), nullptr),
        S_OK);
    // Since only a commit changes this field, the value shows that connecting ran the whole change
    // through to its end.
    EXPECT_EQ(device->frequency, 557000u);
    // The carrier is passed on in kHz and the multiplier turns it into Hz: 557000 times 1000 is
    // 557 MHz.
    EXPECT_EQ(device->multiplier, 1000u);

    EXPECT_EQ(tuner->put_TuneRequest(requestFor(space.get(), 474000, 8).get()), S_OK);
    // Checked straight after the call, so the tuner must be set before put_TuneRequest returns.
    EXPECT_EQ(device->frequency, 474000u);
    EXPECT_EQ(device->bandwidth, 8u);
    // One commit came from connecting and one from this request.
    EXPECT_EQ(device->commits, 2);

    ComPtr<ITuneRequest> held;
    ASSERT_EQ(tuner->get_TuneRequest(&held), S_OK);
    ComPtr<ILocator> loc;
    held->get_Locator(&loc);
    LONG carrier = 0;
    loc->get_CarrierFrequency(&carrier);
    EXPECT_EQ(carrier, 474000);

    ComPtr<ITuneRequest> bare;
    ASSERT_EQ(CoCreateInstance(CLSID_DVBTuneRequest, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&bare)),
              S_OK);
    EXPECT_EQ(tuner->put_TuneRequest(bare.get()), E_INVALIDARG) << "a request without a locator";
    EXPECT_EQ(tuner->put_TuneRequest(nullptr), E_POINTER);
    // Neither refused request may reach the tuner, so the count is still 2.
    EXPECT_EQ(device->commits, 2);
}

}  // namespace
}  // namespace kivo::bdatest
