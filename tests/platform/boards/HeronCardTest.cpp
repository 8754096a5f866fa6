// The heron cards' driver: the heron encoder set of the multiplexer (support bits, versions, sizes) and
// the GPIO set of the capture filter (get support for every request, the request layouts, refusals).
#include <gtest/gtest.h>

#include <dshow.h>
#include <windows.h>

#include <cstring>

#include "boards/Machine.h"
#include "boards/i2c/Bus.h"
#include "boards/i2c/ChipMap.h"
#include "dshow/analog.h"

namespace bt = kivo::boards::testing;
using kivo::com::ComPtr;

namespace {

KIVO_DEFINE_GUID_TEXT(kHeronProperties, "{9D12BF07-3548-4EAC-9344-830CFA79B92F}");
KIVO_DEFINE_GUID_TEXT(kHeronGpio, "{3D23B637-97FE-422A-9DB1-244210BD72F6}");

// Returns the property set of the category's first filter, or an empty pointer if there is no
// device, the bind fails or the filter lacks the interface. The local filter pointer may go at the
// end, because the returned interface holds its own reference to the object.
ComPtr<IKsPropertySet> propsOf(const GUID& category) {
    ComPtr<ICreateDevEnum> devEnum;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, &devEnum);
    ComPtr<IEnumMoniker> en;
    ComPtr<IBaseFilter> f;
    ComPtr<IKsPropertySet> props;
    if (!devEnum || devEnum->CreateClassEnumerator(category, &en, 0) != S_OK) return props;
    IMoniker* m = nullptr;
    if (en->Next(1, &m, nullptr) == S_OK) {
        m->BindToObject(nullptr, nullptr, IID_IBaseFilter, &f);
        m->Release();
    }
    if (f) f->QueryInterface(IID_IKsPropertySet, &props);
    return props;
}

class HeronCard : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitialize(nullptr);
        // The driver version and firmware given here are the numbers the encoder test expects back
        // from property 0.
        bt::useBoards("[card]\nkind=602\ndriverversion=3.1.4.1\nfirmware=0x2a\n");
        encoder = propsOf(KSCATEGORY_MULTIPLEXER);
        gpio = propsOf(CLSID_VideoInputDeviceCategory);
        // A failed ASSERT in SetUp keeps the test body from running, so the tests use both
        // pointers unchecked.
        ASSERT_TRUE(encoder && gpio);
    }
    // The interfaces are released by hand because the members would otherwise live until the
    // fixture is destroyed, after CoUninitialize.
    void TearDown() override {
        encoder.reset();
        gpio.reset();
        CoUninitialize();
    }
    ComPtr<IKsPropertySet> encoder, gpio;
};

}  // namespace

TEST_F(HeronCard, EncoderSetAnswersVersionsAndKeepsWhatIsSet) {
    struct Case {
        DWORD id, support;
    } cases[] = {{0, KSPROPERTY_SUPPORT_GET},
                 {9, KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET},
                 {10, KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET},
                 {11, KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET},
                 {12, 0}};
    for (const Case& c : cases) {
        // The 99 shows whether the call wrote anything: for the unsupported id 12 the driver has
        // to store 0 itself.
        DWORD support = 99;
        encoder->QuerySupported(kHeronProperties, c.id, &support);
        EXPECT_EQ(c.support, support) << c.id;
    }
    int32_t v[5] = {};
    DWORD got = 0;
    ASSERT_EQ(S_OK, encoder->Get(kHeronProperties, 0, v, sizeof v, v, sizeof v, &got));
    EXPECT_EQ((std::vector<int32_t>{0x2a, 3, 1, 4, 1}), std::vector<int32_t>(v, v + 5));
    uint8_t preset[20] = {3, 0, 0, 0, 1};
    EXPECT_EQ(S_OK, encoder->Set(kHeronProperties, 10, preset, sizeof preset, preset, sizeof preset));
    // One byte short of the 20 is refused. The read that follows comes after this refusal, so the
    // earlier value must still be in place.
    EXPECT_EQ(E_INVALIDARG, encoder->Set(kHeronProperties, 10, preset, 19, preset, 19));
    uint8_t back[20] = {};
    ASSERT_EQ(S_OK, encoder->Get(kHeronProperties, 10, back, sizeof back, back, sizeof back, &got));
    EXPECT_EQ(0, std::memcmp(preset, back, sizeof back));
}

TEST_F(HeronCard, GpioRequestsBecomeBusTransfersWithinTheirLayouts) {
    for (DWORD id : {0u, 1u, 2u}) {
        DWORD support = 0;
        gpio->QuerySupported(kHeronGpio, id, &support);
        EXPECT_TRUE(support & KSPROPERTY_SUPPORT_GET) << id;
    }
    DWORD got = 0;
    // Address-only read of the tuner (0x60 x 2) and of an address nobody answers.
    uint8_t probe[18] = {0xC0, 1};
    EXPECT_EQ(S_OK, gpio->Get(kHeronGpio, 1, probe, sizeof probe, probe, sizeof probe, &got));
    // 0xC6 is twice 0x63, where no chip answers, so the request is well formed and the failure
    // comes from the bus.
    uint8_t absent[18] = {0xC6, 1};
    EXPECT_NE(S_OK, gpio->Get(kHeronGpio, 1, absent, sizeof absent, absent, sizeof absent, &got));
    // More than the eight bytes of the write area, or a short request, is refused before the bus.
    uint8_t tooMany[27] = {0xC0, 9};
    EXPECT_EQ(E_INVALIDARG, gpio->Set(kHeronGpio, 2, tooMany, sizeof tooMany, tooMany, sizeof tooMany));
    // 17 is one less than the 18 bytes that passed above.
    EXPECT_EQ(E_INVALIDARG, gpio->Get(kHeronGpio, 0, probe, 17, probe, 17, &got));
    // A one-byte write of the decoder at 33 goes over the bus as sub-address and value.
    auto bus = kivo::boards::i2c::boardBus(*kivo::boards::Machine::instance().board("card"));
    // The probes above went over the same bus; clearing the log lets the size check below count
    // this write alone.
    bus->clearLog();
    // 66 is twice the address 33, 2 is the count, and then come sub-address 0x0A and value 0x5C.
    // Although it writes to the chip, the request is sent through Get.
    uint8_t write[18] = {66, 2, 0x0A, 0x5C};
    ASSERT_EQ(S_OK, gpio->Get(kHeronGpio, 0, write, sizeof write, write, sizeof write, &got));
    const auto log = bus->log();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(33, log[0].transaction.address);
    EXPECT_EQ((std::vector<uint8_t>{0x0A, 0x5C}), log[0].transaction.segments[0].bytes);
}
