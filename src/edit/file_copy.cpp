// Byte-level file copies for the host: fcpy, fcpyChannel and KvFileCopy.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>

#include "edit/progress.h"
#include "klv_tmpfiles.h"
#include "platform/files.h"
#include "platform/heap.h"

namespace klv::edit {
namespace {

namespace pf = klv::platform;

constexpr uint32_t kChunkBytes = 524288;
constexpr uint32_t kRangeChunkBytes = 131072;

// A block of the movable global heap, locked for its whole life.
class GlobalBuffer {
public:
    explicit GlobalBuffer(size_t size)
        : data_(static_cast<std::byte*>(pf::global_alloc_locked(size))), size_(size) {}
    GlobalBuffer(const GlobalBuffer&) = delete;
    GlobalBuffer& operator=(const GlobalBuffer&) = delete;
    ~GlobalBuffer() { pf::global_free_locked(data_); }
    explicit operator bool() const { return data_ != nullptr; }
    [[nodiscard]] std::span<std::byte> first(size_t bytes) const {
        return {data_, std::min(bytes, size_)};
    }

private:
    std::byte* data_;
    size_t size_;
};

int64_t read_bytes(KLVHFILE file, std::span<std::byte> into) {
    return pf::file_read(file, into);
}
bool write_all(KLVHFILE file, std::span<const std::byte> data) {
    return pf::file_write(file, data) == static_cast<int64_t>(data.size());
}

// The chunk loop of fcpy and fcpyChannel: up to byteCount bytes are read from src in chunks of
// the buffer's size; progress is told (0, byteCount / 524288), then (1, bytes remaining) after
// each read; a source that ends (a read of 0 bytes) ends the loop with 0, a short read gives -2.
// Each whole chunk goes to use(chunk), whose nonzero result stops the loop.
template <typename Use>
int32_t for_each_chunk(KLVHFILE src, const GlobalBuffer& buffer, int32_t byteCount,
                       const Progress& progress, Use use) {
    const auto total = static_cast<uint32_t>(std::max(byteCount, 0));
    if (!progress.start(total / kChunkBytes)) {
        return KVERR_CANCELLED;
    }
    for (uint32_t remaining = total; remaining > 0;) {
        const auto chunk = buffer.first(std::min(remaining, kChunkBytes));
        const int64_t got = read_bytes(src, chunk);
        if (got == 0) {
            return 0;
        }
        if (!progress.step(remaining)) {
            return KVERR_CANCELLED;
        }
        if (got < static_cast<int64_t>(chunk.size())) {
            return KVERR_READ;
        }
        if (const int32_t result = use(chunk); result != 0) {
            return result;
        }
        remaining -= static_cast<uint32_t>(chunk.size());
    }
    return 0;
}

int32_t copy_stream(KLVHFILE dst, KLVHFILE src, int32_t byteCount, const Progress& progress) {
    GlobalBuffer buffer(kChunkBytes);
    if (!buffer) {
        return -1;
    }
    return for_each_chunk(src, buffer, byteCount, progress, [&](std::span<std::byte> chunk) {
        return write_all(dst, chunk) ? 0 : KVERR_SHORT;
    });
}

void store_channel(std::span<std::byte> stereo, std::span<const std::byte> mono, uint32_t channel) {
    for (size_t frame = 0; frame < mono.size() / 2; ++frame) {
        std::memcpy(stereo.data() + frame * 4 + size_t{channel} * 2, mono.data() + frame * 2, 2);
    }
}

// One half of a chunk: frames stereo frames at the file position get the mono samples.
int32_t merge_half(KLVHFILE stereoFile, std::span<std::byte> stereo,
                   std::span<const std::byte> mono, uint32_t channel) {
    const int64_t at = pf::file_seek(stereoFile, 0, pf::SeekFrom::current);
    if (at < 0 || read_bytes(stereoFile, stereo) != static_cast<int64_t>(stereo.size())) {
        return KVERR_FORMAT;
    }
    store_channel(stereo, mono, channel);
    if (pf::file_seek(stereoFile, at, pf::SeekFrom::begin) != at ||
        !write_all(stereoFile, stereo)) {
        return KVERR_SHORT;
    }
    return 0;
}

int32_t copy_channel(KLVHFILE stereoFile, KLVHFILE monoFile, int32_t byteCount, uint32_t channel,
                     const Progress& progress) {
    GlobalBuffer monoBuffer(kChunkBytes);
    if (!monoBuffer) {
        return -1;
    }
    GlobalBuffer stereoBuffer(kChunkBytes);
    if (!stereoBuffer) {
        return -1;
    }
    const uint32_t slot = channel == 0 ? 0 : 1;
    return for_each_chunk(
        monoFile, monoBuffer, byteCount, progress, [&](std::span<std::byte> mono) {
            // B mono bytes fill B / 2 stereo frames (2 x B bytes), merged in
            // two halves of whole frames through the B-byte stereo buffer.
            const size_t halfFrames = mono.size() / 4;
            for (size_t half = 0; half < 2 && halfFrames > 0; ++half) {
                const int32_t result =
                    merge_half(stereoFile, stereoBuffer.first(halfFrames * 4),
                               mono.subspan(half * halfFrames * 2, halfFrames * 2), slot);
                if (result != 0) {
                    return result;
                }
            }
            return 0;
        });
}

// Opens both files, positions them and copies byteCount (at least 1) bytes through buffer.
int32_t CopyFileRange(std::span<std::byte> buffer, const char* srcPath, int32_t srcOffset,
                      const char* dstPath, int32_t dstOffset, int32_t byteCount,
                      const Progress& progress) {
    pf::File src(pf::file_open(srcPath, pf::kRead));
    pf::File dst(pf::file_open(dstPath, pf::kWrite));
    if (!src || !dst || srcOffset < 0 || dstOffset < 0 ||
        pf::file_seek(src.get(), srcOffset, pf::SeekFrom::begin) != srcOffset ||
        pf::file_seek(dst.get(), dstOffset, pf::SeekFrom::begin) != dstOffset) {
        return -1;
    }
    const auto total = static_cast<uint32_t>(byteCount);
    if (!progress.start(total)) {
        return KVERR_CANCELLED;
    }
    uint32_t copied = 0;
    while (copied < total) {
        const auto chunk = buffer.first(std::min<size_t>(total - copied, buffer.size()));
        if (read_bytes(src.get(), chunk) != static_cast<int64_t>(chunk.size()) ||
            !write_all(dst.get(), chunk)) {
            return -1;
        }
        if (!progress.step(copied)) {
            return KVERR_CANCELLED;
        }
        copied += static_cast<uint32_t>(chunk.size());
    }
    return 0;
}

} // namespace
} // namespace klv::edit

using klv::edit::Progress;

KLVAPI int32_t fcpy(uint32_t /*reserved*/, KLVHFILE dstFile, KLVHFILE srcFile, int32_t byteCount,
                    ProgressProc progress) noexcept {
    return klv::edit::copy_stream(dstFile, srcFile, byteCount, Progress(progress));
}

KLVAPI int32_t fcpyChannel(uint32_t /*reserved*/, KLVHFILE stereoFile, KLVHFILE monoFile,
                           int32_t byteCount, uint32_t channel, ProgressProc progress) noexcept {
    return klv::edit::copy_channel(stereoFile, monoFile, byteCount, channel, Progress(progress));
}

KLVAPI int32_t KvFileCopy(const char* srcPath, int32_t srcOffset, const char* dstPath,
                          int32_t dstOffset, int32_t byteCount, uint32_t /*reserved*/,
                          ProgressProc progress) noexcept {
    if (byteCount < 1) {
        return 0;
    }
    klv::edit::GlobalBuffer buffer(klv::edit::kRangeChunkBytes);
    if (!buffer) {
        return -1;
    }
    return klv::edit::CopyFileRange(buffer.first(klv::edit::kRangeChunkBytes), srcPath, srcOffset,
                                    dstPath, dstOffset, byteCount, Progress(progress));
}
