// A muxer of the codec library writing through callbacks, shared by the ASF writer, the MPEG
// multiplexer and the boards' multiplex.
#pragma once

#include <functional>

#include "MediaFormats.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace kivo::codecs {

class OutputContainer {
  public:
    // The bytes written, or a codec library error.
    using Write = std::function<int(const uint8_t* data, int size)>;
    // As the codec library's seek, AVSEEK_SIZE included; none for a stream that only goes forward.
    using Seek = std::function<int64_t(int64_t offset, int whence)>;

    OutputContainer() = default;
    OutputContainer(const OutputContainer&) = delete;
    OutputContainer& operator=(const OutputContainer&) = delete;
    ~OutputContainer() { close(); }

    // The muxer of format, writing through a buffer of bufferSize bytes. E_FAIL without such a
    // muxer, E_OUTOFMEMORY.
    HRESULT create(const char* format, int bufferSize, Write write, Seek seek = nullptr);
    void close();
    AVFormatContext* context() const { return fmt_; }
    // A new stream; with an encoder, its parameters and time base. id: the stream's id (0: the muxer's).
    AVStream* addStream(const AVCodecContext* encoder = nullptr, int id = 0);
    // The codec library's code.
    int writeHeader(AVDictionary** options = nullptr);
    bool headerWritten() const { return headerWritten_; }
    // A packet of stream index with times in the time base from, interleaved by time; the codec
    // library's code (an error before the header and after the end).
    int write(int index, AVPacket* packet, AVRational from);
    // The trailer and what the buffer still holds, once; the codec library's code of the trailer.
    int finish();

  private:
    static int writeThunk(void* opaque, uint8_t* data, int size);
    static int64_t seekThunk(void* opaque, int64_t offset, int whence);

    AVFormatContext* fmt_ = nullptr;
    AVIOContext* io_ = nullptr;
    Write write_;
    Seek seek_;
    bool headerWritten_ = false;
    bool finished_ = false;
};

}  // namespace kivo::codecs
