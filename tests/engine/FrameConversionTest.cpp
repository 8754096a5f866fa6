// Frame conversion: frames made by ffmpeg in each layout, converted beside libswscale doing the same
// conversion (BT.601, full range, nearest chroma); the picture saved as BMP and read back by ffmpeg.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FrameConversion.h"
#include "kivotest/TestEnv.h"
#include "vcl.h"

using kivo::test::freshDir;
using kivo::test::readFile;
using kivo::test::runCommand;

namespace {

// One frame of ffmpeg's test picture in a raw layout.
std::vector<uint8_t> ffmpegFrame(const std::string& dir, const char* pixFmt, int w, int h) {
    // The directory and file name separate the frames by pixel format and width only, so two
    // heights of the same format in one directory would overwrite each other.
    std::string path = dir + "/" + pixFmt + std::to_string(w) + ".raw";
    std::string cmd = "ffmpeg -v quiet -y -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" +
                      std::to_string(h) + ":rate=1 -frames:v 1 -pix_fmt " + pixFmt + " -f rawvideo '" + path +
                      "'";
    // A failed command is recorded but does not stop the helper. The caller has to check for an
    // empty frame before it computes plane offsets from it.
    EXPECT_EQ(runCommand(cmd), 0) << cmd;
    std::string bytes = readFile(path);
    return {bytes.begin(), bytes.end()};
}

// libswscale's BGR24 of the same frame.
std::vector<uint8_t> swscaleBgr(const std::vector<uint8_t>& frame, AVPixelFormat fmt, int w, int h) {
    // SWS_POINT takes the nearest chroma sample instead of blending neighbours. An interpolating
    // scaler would differ at colour edges by far more than the tolerance the comparison allows.
    SwsContext* ctx = sws_getContext(w, h, fmt, w, h, AV_PIX_FMT_BGR24, SWS_POINT | SWS_ACCURATE_RND, nullptr,
                                     nullptr, nullptr);
    EXPECT_NE(ctx, nullptr);
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    // Both range flags are 1, so luma 0 to 255 maps straight through on input and output. With a
    // limited-range source, Y 16 would become black and the whole reference would shift.
    // Brightness 0 and 1 << 16 (1.0 in 16.16 fixed point) for contrast and saturation leave the
    // values unadjusted.
    sws_setColorspaceDetails(ctx, bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);
    const uint8_t* src[4] = {frame.data(), nullptr, nullptr, nullptr};
    int srcStride[4] = {0, 0, 0, 0};
    if (fmt == AV_PIX_FMT_YUV420P) {
        // The planes lie back to back without padding. For 720x576, U starts at 414720 and V a
        // quarter of that later, at 518400, each chroma row being 360 bytes.
        src[1] = frame.data() + w * h;
        src[2] = src[1] + w * h / 4;
        srcStride[0] = w;
        srcStride[1] = srcStride[2] = w / 2;
    } else if (fmt == AV_PIX_FMT_NV12) {
        // NV12 has a single chroma plane of interleaved pairs. Half as many pairs at two bytes
        // each make its rows as long as the luma rows.
        src[1] = frame.data() + w * h;
        srcStride[0] = srcStride[1] = w;
    } else {
        srcStride[0] = 2 * w;
    }
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
    uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {3 * w, 0, 0, 0};
    sws_scale(ctx, src, srcStride, 0, h, dst, dstStride);
    sws_freeContext(ctx);
    return out;
}

// The frame's rows laid `pad` bytes apart further (chroma rows of the half-width planes half as far).
std::vector<uint8_t> padded(const std::vector<uint8_t>& frame, int code, int w, int h, int pad,
                            int* lineBytes) {
    // Planar layouts have one luma byte per pixel in the first plane, while the packed 4:2:2 ones
    // take two bytes per pixel in their only plane.
    bool planar = code == FRAME_FORMAT_YV12 || code == FRAME_FORMAT_IYUV || code == FRAME_FORMAT_NV12;
    int row = planar ? w : 2 * w;
    *lineBytes = row + pad;
    std::vector<uint8_t> out;
    // Copies tightly packed rows and fills each up to the stride with 0xEE, so a converter that
    // ignores the line length reads filler as picture and misses the reference. The stride must
    // not be smaller than the row, or the unsigned fill count would become huge.
    auto copyRows = [&](const uint8_t* src, int rows, int rowBytes, int stride) {
        for (int i = 0; i < rows; ++i) {
            out.insert(out.end(), src + i * rowBytes, src + (i + 1) * rowBytes);
            out.insert(out.end(), static_cast<size_t>(stride - rowBytes), 0xEE);
        }
    };
    copyRows(frame.data(), h, row, *lineBytes);
    if (code == FRAME_FORMAT_NV12) copyRows(frame.data() + w * h, h / 2, w, *lineBytes);
    // The source frame is always U then V, as ffmpeg writes yuv420p, so only the copy order makes
    // the difference between the two codes.
    if (code == FRAME_FORMAT_YV12 || code == FRAME_FORMAT_IYUV) {
        const uint8_t* u = frame.data() + w * h;
        const uint8_t* v = u + w * h / 4;
        // YV12 stores V before U.
        copyRows(code == FRAME_FORMAT_YV12 ? v : u, h / 2, w / 2, *lineBytes / 2);
        // Chroma strides are half the luma stride, so the padding must be even. With width 720 and
        // pad 48, luma rows take 768 bytes and chroma rows 384, of which 360 are picture.
        copyRows(code == FRAME_FORMAT_YV12 ? u : v, h / 2, w / 2, *lineBytes / 2);
    }
    return out;
}

// Collects the rows from the top down as tight B, G, R triples, the same arrangement as the
// swscale output. Taking 3 * width bytes per row leaves out any alignment bytes of the bitmap.
std::vector<uint8_t> pixelsOf(TBitmap& b) {
    std::vector<uint8_t> out;
    for (int y = 0; y < b.Height(); ++y) {
        auto* row = static_cast<uint8_t*>(b.ScanLine(y));
        out.insert(out.end(), row, row + 3 * b.Width());
    }
    return out;
}

// The two format fields must describe the same bytes, since one generates the frame and the other
// tells swscale how to read it. The pad is in bytes per row of the first plane.
struct FrameCase {
    const char* name;
    int code;
    const char* ffmpegFormat;
    AVPixelFormat swsFormat;
    int width, height, pad;
};

class FrameConversion : public ::testing::TestWithParam<FrameCase> {};

}  // namespace

// The converter gets the padded copy and swscale the tight original, so errors in stride or plane
// position show up as pixel differences. The small tolerance leaves room for different rounding.
TEST_P(FrameConversion, MatchesSwscaleWithinTwoPerChannel) {
    const FrameCase& c = GetParam();
    std::string dir = freshDir(c.name);
    std::vector<uint8_t> frame = ffmpegFrame(dir, c.ffmpegFormat, c.width, c.height);
    ASSERT_FALSE(frame.empty());
    int lineBytes = 0;
    std::vector<uint8_t> source = padded(frame, c.code, c.width, c.height, c.pad, &lineBytes);
    TBitmap picture;
    ASSERT_TRUE(convertFrameToBitmap(c.code, source.data(), c.width, c.height, lineBytes, &picture));
    EXPECT_EQ(picture.Width(), c.width);
    EXPECT_EQ(picture.Height(), c.height);
    EXPECT_EQ(picture.PixelFormat(), pf24bit);
    std::vector<uint8_t> ours = pixelsOf(picture);
    std::vector<uint8_t> reference = swscaleBgr(frame, c.swsFormat, c.width, c.height);
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        int d = std::abs(ours[i] - reference[i]);
        if (d > worst) {
            worst = d;
            worstAt = i;
        }
    }
    // The byte index is turned back into a position. At width 176, index 1600 is pixel 533, which
    // is column 5 of row 3, and channel 1, green.
    EXPECT_LE(worst, 2) << "pixel " << worstAt / 3 % c.width << "," << worstAt / 3 / c.width << " channel "
                        << worstAt % 3;

    // The picture as a BMP file, decoded by ffmpeg, holds the same pixels.
    std::string bmp = dir + "/still.bmp";
    picture.SaveToFile(bmp);
    std::string info;
    runCommand(
        "ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt -of csv=p=0 '" + bmp + "'",
        &info);
    EXPECT_EQ(info, "bmp," + std::to_string(c.width) + "," + std::to_string(c.height) + ",bgr24\n");
    ASSERT_EQ(
        runCommand("ffmpeg -v quiet -y -i '" + bmp + "' -f rawvideo -pix_fmt bgr24 '" + dir + "/back.raw'"),
        0);
    // Both sides are 24-bit BGR, so no colour conversion takes place and the bytes must match
    // exactly, rows in top-down order included.
    std::string back = readFile(dir + "/back.raw");
    EXPECT_TRUE(back == std::string(ours.begin(), ours.end()));
}

// The names become test names and directories, so they must be unique and hold only letters,
// digits or underscores. Both padded and unpadded rows occur among the packed layouts.
INSTANTIATE_TEST_SUITE_P(
    Layouts, FrameConversion,
    ::testing::Values(FrameCase{"yuy2", FRAME_FORMAT_YUY2, "yuyv422", AV_PIX_FMT_YUYV422, 176, 144, 0},
                      FrameCase{"yuyv", FRAME_FORMAT_YUYV, "yuyv422", AV_PIX_FMT_YUYV422, 176, 144, 64},
                      FrameCase{"uyvy", FRAME_FORMAT_UYVY, "uyvy422", AV_PIX_FMT_UYVY422, 176, 144, 64},
                      FrameCase{"uyvy855", FRAME_FORMAT_UYVY_855, "uyvy422", AV_PIX_FMT_UYVY422, 176, 144, 0},
                      FrameCase{"yvyu", FRAME_FORMAT_YVYU, "yvyu422", AV_PIX_FMT_YVYU422, 176, 144, 64},
                      FrameCase{"yv12", FRAME_FORMAT_YV12, "yuv420p", AV_PIX_FMT_YUV420P, 720, 576, 48},
                      FrameCase{"iyuv", FRAME_FORMAT_IYUV, "yuv420p", AV_PIX_FMT_YUV420P, 176, 144, 16},
                      FrameCase{"nv12", FRAME_FORMAT_NV12, "nv12", AV_PIX_FMT_NV12, 720, 480, 48}),
    [](const auto& info) { return std::string(info.param.name); });

// Full-range luma: Y 16 with neutral chroma stays 16; extremes saturate.
TEST(FrameConversionValues, FullRangeLumaAndSaturation) {
    // The third case works out as R = 255 + 1.402 * 127, clamped to 255, and G = 255 - 0.714 *
    // 127, about 164. In the fourth, U 0 pushes blue below zero, clamped to 0, and raises green by
    // 0.344 * 128, about 44.
    struct {
        uint8_t y, u, v;
        uint8_t b, g, r;
    } cases[] = {{16, 128, 128, 16, 16, 16},
                 {128, 128, 128, 128, 128, 128},
                 {255, 128, 255, 255, 164, 255},
                 {0, 0, 128, 0, 44, 0},
                 {235, 128, 128, 235, 235, 235}};
    for (const auto& c : cases) {
        // One four-byte group holds two pixels that share a U and V pair, the smallest frame this
        // layout can express.
        const uint8_t yuy2[4] = {c.y, c.u, c.y, c.v};
        TBitmap picture;
        ASSERT_TRUE(convertFrameToBitmap(FRAME_FORMAT_YUY2, yuy2, 2, 1, 4, &picture));
        auto* p = static_cast<uint8_t*>(picture.ScanLine(0));
        EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{c.b, c.g, c.r}))
            << int(c.y) << "," << int(c.u) << "," << int(c.v);
    }
}

TEST(FrameConversionValues, RgbIsCopiedAndUnreadableFramesAreRefused) {
    // Two rows, bottom row first in memory.
    const uint8_t rgb32[16] = {1, 2, 3, 99, 4, 5, 6, 99, 11, 12, 13, 99, 14, 15, 16, 99};
    TBitmap picture;
    ASSERT_TRUE(convertFrameToBitmap(FRAME_FORMAT_RGB32, rgb32, 2, 2, 8, &picture));
    auto* top = static_cast<uint8_t*>(picture.ScanLine(0));
    auto* bottom = static_cast<uint8_t*>(picture.ScanLine(1));
    // The second row in memory comes out on top, and the fourth byte of each pixel, 99, is
    // dropped.
    EXPECT_EQ(std::vector<uint8_t>(top, top + 6), (std::vector<uint8_t>{11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(std::vector<uint8_t>(bottom, bottom + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    // Each row is six bytes of pixels and two of padding, which the line length of 8 must skip.
    const uint8_t rgb24[16] = {9, 8, 7, 6, 5, 4, 0, 0, 19, 18, 17, 16, 15, 14, 0, 0};
    ASSERT_TRUE(convertFrameToBitmap(FRAME_FORMAT_RGB24, rgb24, 2, 2, 8, &picture));
    top = static_cast<uint8_t*>(picture.ScanLine(0));
    EXPECT_EQ(std::vector<uint8_t>(top, top + 6), (std::vector<uint8_t>{19, 18, 17, 16, 15, 14}));

    // The buffer is larger than any of the listed frames needs, so the refusals have to come from
    // the arguments alone.
    std::vector<uint8_t> frame(64 * 64 * 4, 128);
    // The cases cover two codes that are not converted, an odd width for 4:2:2, an odd height for
    // 4:2:0, and line lengths shorter than a row: 30 where YUY2 needs 32, 60 where RGB32 needs 64,
    // and 8 where NV12 needs 16.
    struct {
        int code, width, height, lineBytes;
    } refused[] = {{FRAME_FORMAT_OVERLAY, 16, 16, 32}, {1, 16, 16, 32},
                   {FRAME_FORMAT_YUY2, 15, 16, 32},    {FRAME_FORMAT_YUY2, 16, 16, 30},
                   {FRAME_FORMAT_YV12, 16, 15, 16},    {FRAME_FORMAT_RGB32, 16, 16, 60},
                   {FRAME_FORMAT_NV12, 16, 16, 8}};
    for (const auto& r : refused) {
        TBitmap untouched;
        // A size that no case uses shows whether a refused call had already resized the caller's
        // bitmap.
        untouched.SetSize(3, 3);
        EXPECT_FALSE(convertFrameToBitmap(r.code, frame.data(), r.width, r.height, r.lineBytes, &untouched))
            << r.code << " " << r.width << "x" << r.height << " / " << r.lineBytes;
        EXPECT_EQ(untouched.Width(), 3);
    }
}
