// A kernel stream (on a document or a file), closed at the end of its scope.
#pragma once

#include "klv_stream.h"

namespace kalvora {

// Bytes moved per stream transfer: one pass of the kernel's conversion buffer.
inline constexpr uint32_t kBlockBytes = 0x20000;

inline constexpr uint32_t kStreamRead = 0;
inline constexpr uint32_t kStreamReadWrite = 2;

class Stream {
public:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() {
        if (stream_ != nullptr) {
            KvAudioStream_Close(stream_);
        }
    }
    AUDIOSTREAM** out() { return &stream_; }
    [[nodiscard]] AUDIOSTREAM* get() const { return stream_; }

private:
    AUDIOSTREAM* stream_ = nullptr;
};

} // namespace kalvora
