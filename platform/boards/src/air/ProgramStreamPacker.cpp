// Packs of 2048 bytes for each packet as it is encoded: pack header, the system header where the
// stream needs it, PES packets with the encoder's time stamps, padding up to the pack's end.
#include "ProgramStreamPacker.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace kivo::boards {

namespace {

constexpr int kVideoBuffer = 230 * 1024;  // the P-STD buffers the boards' streams declare
constexpr int kAudioBuffer = 4 * 1024;    // at least
constexpr int64_t kUnitSpacing = 36000;   // a video object unit starts at an I picture 0.4 s on
constexpr int kMinPadding = 8;            // less room than this is stuffing in the PES header

int64_t ceilDiv(int64_t a, int64_t b) {
    return (a + b - 1) / b;
}

void put16(std::vector<uint8_t>& o, unsigned v) {
    o.push_back(static_cast<uint8_t>(v >> 8));
    o.push_back(static_cast<uint8_t>(v));
}

void putStartCode(std::vector<uint8_t>& o, uint8_t id) {
    o.insert(o.end(), {0x00, 0x00, 0x01, id});
}

void putTimeStamp(std::vector<uint8_t>& o, int prefix, int64_t ts) {
    ts &= (int64_t{1} << 33) - 1;
    o.push_back(static_cast<uint8_t>(prefix << 4 | ((ts >> 30) & 7) << 1 | 1));
    put16(o, static_cast<unsigned>(((ts >> 15) & 0x7FFF) << 1 | 1));
    put16(o, static_cast<unsigned>((ts & 0x7FFF) << 1 | 1));
}

// 22 bits in units of 50 bytes per second, between marker bits.
void putRate(std::vector<uint8_t>& o, int64_t muxRate) {
    auto r = static_cast<uint32_t>(muxRate / 400);
    o.push_back(static_cast<uint8_t>(0x80 | (r >> 15)));
    o.push_back(static_cast<uint8_t>(r >> 7));
    o.push_back(static_cast<uint8_t>((r & 0x7F) << 1 | 1));
}

void putBufferBound(std::vector<uint8_t>& o, uint8_t id, bool kilobytes, int bytes) {
    int size = kilobytes ? bytes / 1024 : bytes / 128;
    o.push_back(id);
    o.push_back(static_cast<uint8_t>(0xC0 | (kilobytes ? 0x20 : 0) | (size >> 8)));
    o.push_back(static_cast<uint8_t>(size));
}

}  // namespace

bool ProgramStreamPacker::addStream(const AVCodecContext* encoder) {
    Stream s;
    int same = 0;
    for (const Stream& o : streams_) same += o.video == (encoder->codec_type == AVMEDIA_TYPE_VIDEO);
    s.timeBase = encoder->time_base;
    if (encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
        s.video = true;
        s.id = static_cast<uint8_t>(0xE0 + same);
        s.bufferBytes = kVideoBuffer;
        AVRational rate = encoder->framerate.num > 0 ? encoder->framerate : av_inv_q(encoder->time_base);
        s.frameRate = ceilDiv(rate.num, rate.den);
        s.period = ceilDiv(int64_t{90000} * rate.den, rate.num);
        s.bitRate = std::max(encoder->rc_max_rate, encoder->bit_rate);
        s.bufferBits = encoder->rc_buffer_size;
        // With B pictures, a picture leaves the encoder B + 1 periods after its decoding time.
        if (encoder->max_b_frames > 0)
            s.delay = av_rescale_q(encoder->max_b_frames + 1, av_inv_q(rate), {1, 90000});
    } else if (encoder->codec_type == AVMEDIA_TYPE_AUDIO && encoder->frame_size > 0) {
        s.id = static_cast<uint8_t>(0xC0 + same);
        s.bufferBytes = kAudioBuffer;
        s.frameRate = ceilDiv(encoder->sample_rate, encoder->frame_size);
        s.bitRate = encoder->bit_rate;
        // A sound frame leaves the encoder once its last sample is in, its stamp less the padding.
        s.delay = av_rescale(encoder->frame_size + encoder->initial_padding, 90000, encoder->sample_rate);
    } else {
        return false;
    }
    streams_.push_back(s);
    return true;
}

bool ProgramStreamPacker::start(int64_t muxRate) {
    if (streams_.empty()) return false;
    // Each packet ends its last pack with padding: a sound frame takes whole packs, a picture its
    // bytes and one more pack.
    constexpr int64_t packBits = kPackSize * 8;
    const int64_t payload = kPackSize - 64;  // the least a pack carries, with every header in it
    int64_t need = 0, sound = 0;
    for (const Stream& s : streams_) {
        if (s.video) {
            need += s.bitRate * kPackSize / payload + s.frameRate * packBits;
        } else {
            int64_t packs = ceilDiv(ceilDiv(s.bitRate, s.frameRate * 8), payload);
            sound += s.frameRate * packs * packBits;
        }
    }
    need += sound;
    if (muxRate <= 0) muxRate = need + need / 20 + 10000;  // headroom as the codec library's muxer keeps
    muxRate_ = ceilDiv(muxRate, 400) * 400;
    packTime_ = ceilDiv(packBits * kClock, muxRate_);
    if (!mpeg2_) packTime_ = ceilDiv(packTime_, 300) * 300;  // an MPEG-1 SCR counts at 90 kHz
    // A picture is never larger than the video buffer, and what is queued in front of it drains at
    // the mux rate less what the sound's packs take. The stamps lead the system clock by the longest
    // encoding delay (sound waits up to a picture period more behind the picture decoded after it)
    // plus that drain time, so no packet's last pack arrives after its decoding time.
    int64_t buffered = 0, delay = 0;
    for (const Stream& s : streams_) {
        if (s.video) {
            buffered = std::max(buffered, s.bufferBits > 0 ? s.bufferBits : int64_t{kVideoBuffer} * 8);
            delay = std::max(delay, s.delay + s.period);
        } else {
            delay = std::max(delay, s.delay);
        }
    }
    int64_t drainRate = std::max(muxRate_ - sound, muxRate_ / 2);
    lead_ = delay + ceilDiv((buffered + 2 * packBits) * 90000, drainRate);
    // Sound waits in its buffer for up to the lead, and a frame more: the buffer declared holds that.
    for (Stream& s : streams_)
        if (!s.video) {
            const int64_t bytes =
                ceilDiv(lead_ * s.bitRate, int64_t{8} * 90000) + 2 * ceilDiv(s.bitRate, s.frameRate * 8);
            s.bufferBytes = static_cast<int>(std::max<int64_t>(kAudioBuffer, ceilDiv(bytes, 128) * 128));
        }
    systemHeaderEvery_ = std::max<int64_t>(1, 10 * muxRate_ / packBits);  // every ten seconds of packs
    return true;
}

int64_t ProgramStreamPacker::nextScr() {
    int64_t scr = std::max(mpeg2_ ? now_ : ceilDiv(now_, 300) * 300, free_);
    free_ = scr + packTime_;
    return scr;
}

bool ProgramStreamPacker::write(int index, const AVPacket* packet) {
    if (index < 0 || index >= static_cast<int>(streams_.size()) || !muxRate_) return false;
    const Stream& s = streams_[static_cast<size_t>(index)];
    if (packet->pts == AV_NOPTS_VALUE) return false;
    int64_t pts = av_rescale_q(packet->pts, s.timeBase, {1, 90000}) + lead_;
    int64_t dts =
        packet->dts == AV_NOPTS_VALUE ? pts : av_rescale_q(packet->dts, s.timeBase, {1, 90000}) + lead_;
    bool key = packet->flags & AV_PKT_FLAG_KEY;
    // The pictures leave the encoder a reorder delay after their decoding time, the sound at once. Sound
    // goes out beside the picture decoded at its time, and the stream starts with its first picture: a
    // reader then takes no more sound than the picture it decodes needs, and the sound's small buffer
    // does not fill for the reorder delay.
    bool anyVideo = std::any_of(streams_.begin(), streams_.end(), [](const Stream& x) { return x.video; });
    if (!s.video && anyVideo && (!held_.empty() || pts > pictureDts_)) {
        held_.push_back(
            {index, std::vector<uint8_t>(packet->data, packet->data + packet->size), pts, dts, key});
        return true;
    }
    out_.clear();
    pack(index, packet->data, static_cast<size_t>(packet->size), pts, dts, key);
    if (s.video) {
        pictureDts_ = std::max(pictureDts_, dts);
        size_t sent = 0;
        for (; sent < held_.size() && held_[sent].pts <= pictureDts_; ++sent) {
            const Held& h = held_[sent];
            pack(h.index, h.data.data(), h.data.size(), h.pts, h.dts, h.key);
        }
        held_.erase(held_.begin(), held_.begin() + static_cast<ptrdiff_t>(sent));
    }
    if (sink_ && !out_.empty()) sink_(out_.data(), out_.size());
    return true;
}

void ProgramStreamPacker::finish() {
    out_.clear();
    for (const Held& h : held_) pack(h.index, h.data.data(), h.data.size(), h.pts, h.dts, h.key);
    held_.clear();
    if (sink_ && !out_.empty()) sink_(out_.data(), out_.size());
}

void ProgramStreamPacker::pack(int index, const uint8_t* data, size_t size, int64_t pts, int64_t dts,
                               bool key) {
    Stream& s = streams_[static_cast<size_t>(index)];
    bool unit = s.video && key && (unitStart_ == INT64_MIN || pts - unitStart_ >= kUnitSpacing);
    if (mpeg2_ && (packs_ == 0 || unit)) {
        navigationPack(nextScr());
        if (s.video && key) unitStart_ = pts;
    }
    bool stamps = true;
    size_t left = size;
    while (stamps || left > 0) {
        size_t packStart = out_.size();
        packHeader(nextScr());
        if (!mpeg2_ && packs_ % systemHeaderEvery_ == 0) systemHeader();
        ++packs_;
        int room = kPackSize - static_cast<int>(out_.size() - packStart) - 6;
        int header;
        if (mpeg2_) {
            header = 3 + (s.first ? 3 : 0) + 1 + (stamps ? (dts != pts ? 10 : 5) : 0);
        } else {
            header = stamps ? (dts != pts ? 10 : 5) : 1;
        }
        int payload = static_cast<int>(std::min<size_t>(left, static_cast<size_t>(room - header)));
        int rest = room - header - payload;
        int stuffing = rest < kMinPadding ? rest : 0;
        putStartCode(out_, s.id);
        put16(out_, static_cast<unsigned>(header + stuffing + payload));
        if (mpeg2_) {
            out_.push_back(0x80);
            out_.push_back(static_cast<uint8_t>((stamps ? 0x80 : 0) | (stamps && dts != pts ? 0x40 : 0) |
                                                (s.first ? 0x01 : 0)));
            out_.push_back(static_cast<uint8_t>(header - 3 + stuffing));
            if (stamps) putTimeStamp(out_, dts != pts ? 3 : 2, pts);
            if (stamps && dts != pts) putTimeStamp(out_, 1, dts);
            if (s.first) {
                out_.push_back(0x10);  // P-STD buffer size follows
                put16(out_, s.video ? 0x6000u | static_cast<unsigned>(s.bufferBytes / 1024)
                                    : 0x4000u | static_cast<unsigned>(s.bufferBytes / 128));
            }
            out_.insert(out_.end(), static_cast<size_t>(1 + stuffing), 0xFF);  // no start code by chance
        } else {
            out_.insert(out_.end(), static_cast<size_t>(stuffing), 0xFF);
            if (stamps && dts != pts) {
                putTimeStamp(out_, 3, pts);
                putTimeStamp(out_, 1, dts);
            } else if (stamps) {
                putTimeStamp(out_, 2, pts);
            } else {
                out_.push_back(0x0F);
            }
        }
        const uint8_t* from = data + (size - left);
        out_.insert(out_.end(), from, from + payload);
        left -= static_cast<size_t>(payload);
        if (rest >= kMinPadding) padding(rest);
        s.first = stamps = false;
    }
}

void ProgramStreamPacker::packHeader(int64_t scr) {
    int64_t base = scr / 300, ext = scr % 300;
    putStartCode(out_, 0xBA);
    if (mpeg2_) {
        out_.push_back(static_cast<uint8_t>(0x44 | ((base >> 30) & 7) << 3 | ((base >> 28) & 3)));
        out_.push_back(static_cast<uint8_t>(base >> 20));
        out_.push_back(static_cast<uint8_t>(((base >> 15) & 0x1F) << 3 | 0x04 | ((base >> 13) & 3)));
        out_.push_back(static_cast<uint8_t>(base >> 5));
        out_.push_back(static_cast<uint8_t>((base & 0x1F) << 3 | 0x04 | ((ext >> 7) & 3)));
        out_.push_back(static_cast<uint8_t>((ext & 0x7F) << 1 | 1));
        auto r = static_cast<uint32_t>(muxRate_ / 400);
        out_.push_back(static_cast<uint8_t>(r >> 14));
        out_.push_back(static_cast<uint8_t>(r >> 6));
        out_.push_back(static_cast<uint8_t>((r & 0x3F) << 2 | 3));
        out_.push_back(0xF8);  // no stuffing
    } else {
        putTimeStamp(out_, 2, base);
        putRate(out_, muxRate_);
    }
}

void ProgramStreamPacker::systemHeader() {
    size_t at = out_.size();
    putStartCode(out_, 0xBB);
    put16(out_, 0);
    putRate(out_, muxRate_);
    int audio = 0, video = 0;
    for (const Stream& s : streams_) (s.video ? video : audio)++;
    out_.push_back(static_cast<uint8_t>(audio << 2));  // neither fixed rate nor constrained
    if (mpeg2_) {
        out_.push_back(static_cast<uint8_t>(0xE0 | video));  // sound and pictures locked to the clock
        out_.push_back(0x7F);
        putBufferBound(out_, 0xB9, true, kVideoBuffer);
        int sound = kAudioBuffer;
        for (const Stream& s : streams_)
            if (!s.video) sound = std::max(sound, s.bufferBytes);
        putBufferBound(out_, 0xB8, false, sound);
        putBufferBound(out_, 0xBD, false, 0);
        putBufferBound(out_, 0xBF, true, 2048);
    } else {
        out_.push_back(static_cast<uint8_t>(0x20 | video));
        out_.push_back(0xFF);
        for (const Stream& s : streams_) putBufferBound(out_, s.id, s.video, s.bufferBytes);
    }
    size_t length = out_.size() - at - 6;
    out_[at + 4] = static_cast<uint8_t>(length >> 8);
    out_[at + 5] = static_cast<uint8_t>(length);
}

// The pack that opens a video object unit: the system header and the two navigation packets, left
// empty for an authoring program to fill in.
void ProgramStreamPacker::navigationPack(int64_t scr) {
    packHeader(scr);
    systemHeader();
    ++packs_;
    for (auto [length, substream] : {std::pair{0x3D4, 0}, std::pair{0x3FA, 1}}) {
        putStartCode(out_, 0xBF);
        put16(out_, static_cast<unsigned>(length));
        out_.push_back(static_cast<uint8_t>(substream));
        out_.insert(out_.end(), static_cast<size_t>(length - 1), 0x00);
    }
}

void ProgramStreamPacker::padding(int bytes) {
    putStartCode(out_, 0xBE);
    put16(out_, static_cast<unsigned>(bytes - 6));
    if (!mpeg2_) {
        out_.push_back(0x0F);
        --bytes;
    }
    out_.insert(out_.end(), static_cast<size_t>(bytes - 6), 0xFF);
}

}  // namespace kivo::boards
