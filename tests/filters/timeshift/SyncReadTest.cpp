// The pull reader's unaligned read while time-shifting: the synthetic stream of the encoder settings.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "ICAsyncIo.h"
#include "StatusKivoProp.h"
#include "TimeShiftInterfaces.h"
#include "TimeShiftTestSupport.h"
#include "kivotest/TestEnv.h"

using tstest::ComPtr;

// Opens the ring buffer from fake encoder settings, then reads the start of the stream through the
// pull source's IAsyncReader and checks its header bytes. The settings are complete before
// openFromSettings runs, and the buffer is open before the reader is asked for data.
TEST(PullTimeShift, SyncReadWhileTimeShiftingAnswersTheSyntheticStream) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    tstest::loadAndRegister("lagfeedpull");
    void* lib = dlopen((kivo::test::binDir() + "/libringio2.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    auto fn = reinterpret_cast<ringio2::TdGetISyncIoFn>(dlsym(lib, "Td_get_ISyncIo"));
    ASSERT_TRUE(fn);
    ringio2::ICAsyncIo* buffer = fn();

    StatusKivoProp prop;
    prop.pauseFile.setValue((kivo::test::freshDir("ring") + "/pause.dat").c_str());
    prop.pauseMB = 8;
    prop.status.format = 5;  // DVD
    prop.status.palFlag = 1;
    prop.status.resolution = 720576;
    prop.status.audioBitRate = 12;
    prop.status.audioSampleRate = 1;
    prop.status.videoBitRate = 2400;
    buffer->openFromSettings(&prop, 0);
    ASSERT_TRUE(buffer->isOpened());

    ComPtr<IBaseFilter> source = tstest::createFilter(CLSID_KivoPullSource);
    ComPtr<IAsyncReader> reader;
    for (auto& pin : kivo::dshow::filterPins(source.get()))
        if (kivo::dshow::pinDirection(pin.get()) == PINDIR_OUTPUT)
            pin->QueryInterface(IID_IAsyncReader, &reader);
    ASSERT_TRUE(reader);
    // The 0xAA fill shows how far the read wrote: 4000 bytes are asked for, so head[4000] must
    // still hold it, and a read rounded up to 4096 would fail the last check.
    std::vector<BYTE> head(4096, 0xAA);
    EXPECT_EQ(S_OK, reader->SyncRead(0, 4000, head.data()));
    const BYTE pack[] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x0C, 0xBE};
    EXPECT_EQ(0, memcmp(pack, head.data(), sizeof(pack)));
    // The video packet after the 32-byte header carries the D1 PAL picture stream.
    EXPECT_EQ(0xE0, head[32 + 3]);
    EXPECT_EQ(0xAA, head[4000]);
    // The reader and its filter go before the buffer closes, so the test holds no reader on a
    // closed ring.
    reader.reset();
    source.reset();
    buffer->close();
}
