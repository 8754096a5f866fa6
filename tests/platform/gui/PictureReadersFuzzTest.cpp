// The picture readers under seeded mutations of valid files that ffmpeg and the bitmap list write: a
// BMP of each depth, JPEGs of two chroma samplings, a bitmap list. Each loads or is refused with
// the class library's exception, without a crash (ASan watches).
#include <gtest/gtest.h>

#include "GuiTestUtil.h"
#include "gui/skinctrls.h"
#include "kivotest/Mutator.h"
#include "vcl.h"

namespace {

constexpr int kCases = 2000;

template <class Picture>
void loadEach(const std::string& valid, uint64_t seed) {
    kivo::test::Mutator m(seed);
    int loaded = 0;
    for (int i = 0; i < kCases; ++i) {
        const std::string data = m.mutate(valid);
        TMemoryStream in;
        in.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
        in.setPosition(0);
        Picture p;
        try {
            p.LoadFromStream(&in);
            ++loaded;
        } catch (const kivo::vcl::Exception&) {
        }
    }
    EXPECT_LT(loaded, kCases);  // the mutations did reach the reader's refusals
}

TEST(PictureReadersFuzz, BmpFilesOfEveryDepth) {
    const std::string dir = kivo::test::freshDir("fuzz-bmp");
    ASSERT_TRUE(guitest::ffmpeg("-f lavfi -i testsrc2=size=21x13:rate=1 -frames:v 1 '" + dir + "/src.png'"));
    uint64_t seed = 10;
    for (const char* format : {"bgra", "bgr24", "rgb565le", "pal8", "monob"}) {
        SCOPED_TRACE(format);
        const std::string bmp = dir + "/" + format + ".bmp";
        ASSERT_TRUE(guitest::ffmpeg("-i '" + dir + "/src.png' -pix_fmt " + format + " '" + bmp + "'"));
        loadEach<TBitmap>(kivo::test::readFile(bmp), ++seed);
    }
}

TEST(PictureReadersFuzz, JpegsOfTwoChromaSamplings) {
    const std::string dir = kivo::test::freshDir("fuzz-jpeg");
    ASSERT_TRUE(
        guitest::ffmpeg("-f lavfi -i testsrc2=size=33x17:rate=1 -frames:v 1 '" + dir + "/plain.jpg'"));
    ASSERT_TRUE(guitest::ffmpeg("-f lavfi -i testsrc2=size=33x17:rate=1 -frames:v 1 -pix_fmt yuvj444p '" +
                                dir + "/full.jpg'"));
    loadEach<TJPEGImage>(kivo::test::readFile(dir + "/plain.jpg"), 20);
    loadEach<TJPEGImage>(kivo::test::readFile(dir + "/full.jpg"), 21);
}

TEST(PictureReadersFuzz, BitmapLists) {
    const std::string dir = kivo::test::freshDir("fuzz-bml");
    TMMBitmapList list(nullptr);
    for (int width : {4, 9}) {
        TBitmap b;
        b.setPixelFormat(pf24bit);
        b.SetSize(width, 3);
        list.Add(&b);
    }
    list.SaveToFile(dir + "/valid.bml");
    const std::string valid = kivo::test::readFile(dir + "/valid.bml");
    kivo::test::Mutator m(30);
    for (int i = 0; i < kCases / 4; ++i) {
        kivo::test::writeFile(dir + "/case.bml", m.mutate(valid));
        TMMBitmapList back(nullptr);
        try {
            back.LoadFromFile(dir + "/case.bml");
        } catch (const kivo::vcl::Exception&) {
        }
    }
}

}  // namespace
