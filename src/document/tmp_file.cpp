// The check that a document's temporary sample file still matches the document.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "document/stream_internal.h"
#include "klv_cache.h"
#include "klv_document.h"
#include "platform/files.h"

namespace pf = klv::platform;

extern "C" {

KLVAPI int32_t ValidateTmpFile(PCM* pcm) noexcept {
    if (pcm == nullptr) {
        return KVERR_UNSUPPORTED;
    }
    // A missing file and one that exists but cannot be opened get different codes, KVERR_OPEN and
    // KVERR_WRITE.
    if (!pf::file_exists(pcm->tempPath)) {
        return KVERR_OPEN;
    }
    const pf::File file(pf::file_open(pcm->tempPath, pf::kRead));
    if (!file) {
        return KVERR_WRITE;
    }
    const int64_t size = pf::file_size(file.get());
    if (size < 0) {
        return KVERR_WRITE;
    }
    const int64_t available = size - int64_t{pcm->dataOffset};
    // Two bytes a sample, in 64-bit arithmetic: 1000 stereo frames need 4000 bytes after the data
    // offset. A longer file passes.
    const uint64_t needed = uint64_t{pcm->frames} * pcm->channels * 2;
    if (available < 0 || needed > static_cast<uint64_t>(available)) {
        // The document keeps what the file holds, in whole frames whose samples its 32-bit count
        // can still hold.
        const uint64_t samples = available > 0 ? static_cast<uint64_t>(available) / 2 : 0;
        // With 4006 bytes available, 2003 samples make 1001 stereo frames and the odd sample is
        // dropped.
        const uint64_t frames = pcm->channels != 0 ? samples / pcm->channels : 0;
        const uint64_t limit = klv::document::frames_limit(pcm, pcm->channels);
        // The check changes the document here. Including pcm->frames in the minimum means it can
        // shorten the document but not lengthen it.
        KvAudio_SetChannelLength(
            pcm, static_cast<uint32_t>(std::min<uint64_t>({frames, pcm->frames, limit})));
        return KVERR_READ;
    }
    std::array<std::byte, 12> header{};
    if (pf::file_read_at(file.get(), header, 0) != int64_t{header.size()}) {
        return KVERR_SHORT;
    }
    const bool userFile = pcm->readOnly != 0 || pcm->direct != 0;
    const char* form = userFile ? "WAVE" : "STMP";
    // Compares bytes 0 to 3 and 8 to 11; the four between them are not checked.
    if (std::memcmp(header.data(), "RIFF", 4) != 0 ||
        std::memcmp(header.data() + 8, form, 4) != 0) {
        return KVERR_FORMAT;
    }
    return 0;
}

} // extern "C"
