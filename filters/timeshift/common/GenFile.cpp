// The synthetic MPEG stream: pack and system header, still-picture video and silent audio packets.
#include "GenFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include "Encode_Out_Setting.h"
#include "TdCommon.h"
#include "win/module.h"

namespace timeshift {
namespace {

// Generates an MPEG program stream from the encoder's settings: a start header at position 0, then
// units of a still-picture packet and a silent audio packet, repeated until the caller's buffer is
// full. The constructor turns status codes into rates, an audio frame header and a pointer into a
// shared picture cache. fill() sets its output cursor and clocks anew from its arguments, so calls
// need no order, but two threads must not fill through one object. put() clips at the buffer's
// end, which spares the packet code its bounds checks. Clocks count 90 kHz ticks and wrap at this
// 33-bit mask.
constexpr uint64_t kTimeMask = (uint64_t{1} << 33) - 1;
// A video packet's length field must hold the picture data and the header's rest.
constexpr size_t kMaxVideoBytes = 0xFFFF - 14;

const uint8_t kMpeg1Header525[] = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0xF6, 0xE1, 0x80, 0x17, 0x83,
                                   0x00, 0x00, 0x01, 0xBB, 0x00, 0x12, 0x80, 0x17, 0x83, 0x06, 0xE1, 0xFF,
                                   0xE0, 0xE0, 0x2D, 0xC0, 0xC0, 0x20, 0xBE, 0xC0, 0x00, 0xBD, 0xC0, 0x00};
const uint8_t kMpeg1Header625[] = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x03, 0x39, 0x19, 0x80, 0x18, 0x23,
                                   0x00, 0x00, 0x01, 0xBB, 0x00, 0x12, 0x80, 0x18, 0x23, 0x06, 0xE1, 0xFF,
                                   0xE0, 0xE0, 0x2D, 0xC0, 0xC0, 0x20, 0xBE, 0xC0, 0x00, 0xBD, 0xC0, 0x00};
const uint8_t kMpeg2Header525[] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x0C, 0x84, 0x01, 0x00,
                                   0x30, 0x6B, 0xF8, 0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0x18,
                                   0x35, 0x06, 0xE1, 0x7F, 0xE0, 0xE0, 0xE0, 0xC0, 0xC0, 0x54};
const uint8_t kMpeg2Header625[] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x0C, 0x84, 0x01, 0x00,
                                   0x30, 0x57, 0xF8, 0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0x18,
                                   0x2B, 0x06, 0xE1, 0x7F, 0xE0, 0xE0, 0xE0, 0xC0, 0xC0, 0x54};
const uint8_t kMpeg2Header525D1[] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x07, 0xCE, 0x64, 0x01, 0x00,
                                     0x30, 0x47, 0xF8, 0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0x18,
                                     0x23, 0x06, 0xE1, 0x7F, 0xE0, 0xE0, 0xE0, 0xC0, 0xC0, 0x54};
const uint8_t kMpeg2Header625D1[] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x0C, 0xBE, 0xE4, 0x01, 0x00,
                                     0x30, 0x47, 0xF8, 0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0x18,
                                     0x23, 0x06, 0xE1, 0x7F, 0xE0, 0xE0, 0xE0, 0xC0, 0xC0, 0x54};

// The code is width and height written together, so 720480 and 720576 both give 3. The index picks
// the MPEG-2 picture file, and 3 also picks the D1 headers; an unlisted code falls back to 0.
int resolutionIndexOf(int resolution) {
    switch (resolution) {
        case 480480:
        case 480576:
            return 1;
        case 640480:
        case 640576:
            return 2;
        case 720480:
        case 720576:
            return 3;
        default:
            return 0;  // 352480, 352576
    }
}

// The still-picture streams, read once per file and kept for the life of the module.
const std::vector<uint8_t>* loadVideo(const std::string& path) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<std::vector<uint8_t>>> cache;
    std::lock_guard<std::mutex> g(lock);
    auto& slot = cache[path];
    // An entry is made once per path even when the file cannot be read: the empty vector stays
    // cached, so later calls neither reopen the file nor log again. The vector sits behind a
    // pointer that is not replaced, which keeps handed-out addresses valid while the map grows.
    if (!slot) {
        slot = std::make_unique<std::vector<uint8_t>>();
        std::ifstream in(path, std::ios::binary);
        if (in) slot->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (slot->empty()) {
            logText(("GenFile: no picture stream " + path).c_str());
        } else if (slot->size() > kMaxVideoBytes) {
            logText(("GenFile: picture stream too large for one packet " + path).c_str());
            // An oversized picture is treated like a missing one, and units then carry audio
            // alone. The limit is 65521 bytes, as the packet's length field has 16 bits.
            slot->clear();
        }
    }
    return slot.get();
}

}  // namespace

GenFile::GenFile(const EncoderChipStatus& status, std::string videoFolder) {
    isMpeg2_ = status.format != OUTPUT_TYPE_VCD && status.format != OUTPUT_TYPE_MPEG1;
    isPal_ = status.palFlag != 0;
    audioKbps_ = status.audioBitRate == 10 ? 192 : status.audioBitRate == 11 ? 224 : 384;
    // Codes other than 0..2 are never configured; 48 kHz keeps the stream well formed.
    sampleRate_ = status.audioSampleRate == 0 ? 44100 : status.audioSampleRate == 2 ? 32000 : 48000;
    resolution_ = resolutionIndexOf(status.resolution);
    // The division comes before the last factor, so the result is a multiple of 1024: a rate of
    // 4000 gives 1280 * 1024 = 1310720, and a rate of 0 to 3 gives 0, which fill() has to allow
    // for.
    bytesPerSecond_ = (int64_t{status.videoBitRate} * 128 / 400) * 1024;

    uint8_t rateBits = audioKbps_ == 192 ? 0xA0 : audioKbps_ == 224 ? 0xB0 : 0xE0;
    // For 44100 the frequency bits are zero and 0x02 is the padding bit, which goes with the extra
    // byte in frameSize_; the two must change together.
    uint8_t freqBits = sampleRate_ == 32000 ? 0x08 : sampleRate_ == 48000 ? 0x04 : 0x02;
    audioHeader_[0] = 0xFF;
    audioHeader_[1] = 0xFD;
    audioHeader_[2] = rateBits | freqBits;
    audioHeader_[3] = 0x00;
    // Bytes in one Layer II frame: 224 kbit/s at 48000 Hz gives 672, and at 44100 Hz 731 plus the
    // padding byte, 732.
    frameSize_ = audioKbps_ * 144000 / sampleRate_ + (sampleRate_ == 44100 ? 1 : 0);

    if (videoFolder.empty()) videoFolder = defaultVideoFolder();
    if (!videoFolder.empty() && videoFolder.back() != '/') videoFolder += '/';
    // The pointer is not null even when the file is missing, so video_ is dereferenced unchecked;
    // emptiness is what tells that there is no picture.
    video_ = loadVideo(videoFolder + videoFileName(isMpeg2_, isPal_, resolution_));
}

std::string GenFile::defaultVideoFolder() {
    // The address of a function in this file finds the module that holds this code, rather than
    // the host program.
    std::string path = kivo::win::modulePathOf(reinterpret_cast<const void*>(&resolutionIndexOf));
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string GenFile::videoFileName(bool mpeg2, bool pal, int resolution) {
    // MPEG-1 has one picture per line standard, so the resolution index counts for MPEG-2 alone:
    // 525 lines with index 3 give genfile_mpeg2_525_r3.m2v.
    if (!mpeg2) return pal ? "genfile_mpeg1_625.m1v" : "genfile_mpeg1_525.m1v";
    return std::string("genfile_mpeg2_") + (pal ? "625" : "525") + "_r" + std::to_string(resolution) + ".m2v";
}

int GenFile::audioFramesPerUnit() const {
    int d = isMpeg2_ ? (isPal_ ? 600 : 500) : (isPal_ ? 240 : 200);
    return d * 1152 / sampleRate_;
}

uint32_t GenFile::timeStep() const {
    // The step is in 90 kHz ticks: 54000 is 600 ms and 21600 is 240 ms. Video and audio clocks
    // advance by the same step, which keeps their distance constant from unit to unit.
    if (isMpeg2_) return isPal_ ? 54000 : 45040;
    return isPal_ ? 21600 : 18020;
}

std::vector<uint8_t> GenFile::streamHeader() const {
    const uint8_t* b;
    size_t n;
    if (!isMpeg2_) {
        b = isPal_ ? kMpeg1Header625 : kMpeg1Header525;
        // The 525-line table's size serves for both line standards, here and in the branches
        // below, so the two tables of a pair must stay equally long.
        n = sizeof(kMpeg1Header525);
    } else if (resolution_ == 3) {
        b = isPal_ ? kMpeg2Header625D1 : kMpeg2Header525D1;
        n = sizeof(kMpeg2Header525D1);
    } else {
        b = isPal_ ? kMpeg2Header625 : kMpeg2Header525;
        n = sizeof(kMpeg2Header525);
    }
    return std::vector<uint8_t>(b, b + n);
}

void GenFile::writeTimeStamp(uint8_t* out, int prefix, uint64_t t) {
    t &= kTimeMask;
    // The 33 bits are split into 3, 15 and 15, each group closed by a marker bit of 1. With prefix
    // 3, t = 45000 becomes 31 00 03 5F 91 in hex.
    out[0] = static_cast<uint8_t>((prefix << 4) | (((t >> 30) & 0x07) << 1) | 1);
    out[1] = static_cast<uint8_t>(t >> 22);
    out[2] = static_cast<uint8_t>((((t >> 15) & 0x7F) << 1) | 1);
    out[3] = static_cast<uint8_t>(t >> 7);
    out[4] = static_cast<uint8_t>(((t & 0x7F) << 1) | 1);
}

uint64_t GenFile::readTimeStamp(const uint8_t* in) {
    auto b = [in](int i) { return static_cast<uint64_t>(in[i]); };
    // Undoes writeTimeStamp, dropping prefix and marker bits without checking them. The bytes are
    // widened to 64 bits first, since the top group shifted by 30 would not fit an int.
    return (((b(0) >> 1) & 0x07) << 30) | (b(1) << 22) | ((b(2) >> 1) << 15) | (b(3) << 7) | (b(4) >> 1);
}

void GenFile::put(const uint8_t* data, size_t size) {
    // What does not fit is dropped, so the last packet of a fill may be cut anywhere, even inside
    // its header.
    size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), capacity_ - written_));
    std::memcpy(dst_ + written_, data, n);
    written_ += static_cast<int64_t>(n);
}

void GenFile::putZeros(size_t size) {
    size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), capacity_ - written_));
    std::memset(dst_ + written_, 0, n);
    written_ += static_cast<int64_t>(n);
}

void GenFile::fill(int64_t position, uint8_t* dst, int32_t length) {
    dst_ = dst;
    // A negative length counts as 0, so full() holds at once and nothing is written.
    capacity_ = std::max<int32_t>(length, 0);
    written_ = 0;
    if (position == 0) {
        auto header = streamHeader();
        put(header.data(), header.size());
    }
    // A bit-rate code that gives no bytes per second is never configured; such a stream starts at time 0.
    uint64_t base = bytesPerSecond_ > 0 ? static_cast<uint64_t>(position / bytesPerSecond_) * 90000 : 0;
    // The base is in whole seconds: at 1310720 bytes per second, position 3000000 lies in second
    // 2, so base is 180000 and the first picture is shown at 225000. Decoding is stamped 9018
    // ticks, about 100 ms, earlier.
    videoPts_ = base + 45000;
    videoDts_ = base + 35982;
    audioPts_ = base + 38424;

    const std::vector<uint8_t>& video = *video_;
    const size_t audioPayload = static_cast<size_t>(audioFramesPerUnit()) * static_cast<size_t>(frameSize_);
    std::vector<uint8_t> audio(audioPayload, 0);
    for (size_t i = 0; i + 4 <= audioPayload; i += 2 * static_cast<size_t>(frameSize_))
        std::memcpy(audio.data() + i, audioHeader_, 4);
    // Without a picture stream or any audio a unit would add nothing; stop rather than loop.
    if (video.empty() && audioPayload == 0) return;

    while (!full()) {
        // The longest header fills this exactly: the MPEG-2 video one takes 6 + 3 + 10 + 1 = 20
        // bytes. A further header byte needs a larger array.
        uint8_t h[20];
        size_t n = 0;
        if (!video.empty()) {
            // The length counts what follows its own field: the picture plus two 5-byte stamps,
            // and for MPEG-2 also three flag bytes and one filler byte. kMaxVideoBytes relies on
            // the larger figure, 14.
            size_t len = video.size() + (isMpeg2_ ? 14 : 10);
            h[n++] = 0x00, h[n++] = 0x00, h[n++] = 0x01, h[n++] = 0xE0;
            h[n++] = static_cast<uint8_t>(len >> 8), h[n++] = static_cast<uint8_t>(len);
            if (isMpeg2_) h[n++] = 0x85, h[n++] = 0xC0, h[n++] = 0x0B;
            writeTimeStamp(h + n, 0x3, videoPts_);
            writeTimeStamp(h + n + 5, 0x1, videoDts_);
            n += 10;
            if (isMpeg2_) h[n++] = 0xFF;
            put(h, n);
            put(video.data(), video.size());
        }
        videoPts_ = (videoPts_ + timeStep()) & kTimeMask;
        videoDts_ = (videoDts_ + timeStep()) & kTimeMask;

        uint64_t pts = audioPts_;
        audioPts_ = (audioPts_ + timeStep()) & kTimeMask;
        // The sum fits the 16-bit field in each setting: the largest payload is 21 frames of 1728
        // bytes, 36288, at 384 kbit/s and 32000 Hz.
        size_t len = audioPayload + (isMpeg2_ ? 10 : 6);
        n = 0;
        h[n++] = 0x00, h[n++] = 0x00, h[n++] = 0x01, h[n++] = 0xC0;
        h[n++] = static_cast<uint8_t>(len >> 8), h[n++] = static_cast<uint8_t>(len);
        if (isMpeg2_)
            h[n++] = 0x85, h[n++] = 0x80, h[n++] = 0x07;
        else
            h[n++] = 0xFF;
        writeTimeStamp(h + n, 0x2, pts);
        n += 5;
        if (isMpeg2_) h[n++] = 0xFF, h[n++] = 0xFF;
        put(h, n);
        put(audio.data(), audio.size());
    }
}

}  // namespace timeshift
