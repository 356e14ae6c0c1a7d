// The preview document: a copy of a source record over a sample file of its own, into which a
// range of the source's frames is copied.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "edit/tmp_dir.h"
#include "frame/settings.h"
#include "klv_cache.h"
#include "klv_preview.h"
#include "klv_tmpfiles.h"
#include "platform/files.h"
#include "platform/heap.h"

namespace {

namespace platform = klv::platform;

constexpr uint32_t kNoUndo = 0x80;

template <size_t N> void clear_word(uint8_t (&area)[N], size_t offset) {
    static_assert(N >= 4);
    std::memset(area + offset, 0, 4);
}

// The fields a preview does not share with its source. The cache fields go first: the source's
// buffer must never be taken for the preview's own.
void detach_from_source(PCM& preview) {
    preview.peak = nullptr;
    preview.cacheBuffer = nullptr;
    preview.cacheSize = 0;
    preview.cacheFirst = KV_CACHE_EMPTY;
    preview.cacheLast = KV_CACHE_EMPTY;
    preview.cacheDirty = 0;
    preview.streams = nullptr;
}

void clear_preview_fields(PCM& preview) {
    preview.samples = 0;
    preview.frames = 0;
    preview.selStart = -1;
    preview.selEnd = -1;
    preview.details = nullptr;
    preview.editList = nullptr;
    preview.playList = nullptr;
    preview.sampler = nullptr;
    preview.samplerData = nullptr;
    preview.dataOffset = 0;
    preview.cacheDirty = 0;
    preview.undoFlags = kNoUndo;
    clear_word(preview.hostArea4, sizeof preview.hostArea4 - 4);
    clear_word(preview.hostArea5, 0);
    clear_word(preview.hostArea8, 0);
}

// tempPath: KALVOPRV.TMP in the directory of the "Kalvora" setting or its fallback, made a new
// empty file. An existing one is removed first rather than truncated, so that a link of that
// name in a shared directory never leads the truncation to another file. A name that does not
// fit is left empty, and so is never created.
void make_preview_file(PCM& preview) {
    bool fromSetting = false;
    const std::string dir = klv::edit::choose_tmp_dir(preview.instance, klv::frame::kSectionKalvora,
                                                      sizeof preview.tempPath, &fromSetting);
    const int written = std::snprintf(preview.tempPath, sizeof preview.tempPath, "%s%s",
                                      dir.c_str(), KV_PREVIEW_FILE_NAME);
    if (written < 0 || static_cast<size_t>(written) >= sizeof preview.tempPath) {
        preview.tempPath[0] = '\0';
        return;
    }
    bool existed = false;
    platform::File file(platform::file_create_new(preview.tempPath, &existed));
    if (!file && existed && platform::file_delete(preview.tempPath)) {
        file = platform::File(platform::file_create_new(preview.tempPath));
    }
}

bool fits_int32(uint64_t value) {
    return value <= INT32_MAX;
}

} // namespace

extern "C" {

KLVAPI PCM* previewCreatePCM(const PCM* source) noexcept {
    if (source == nullptr) {
        return nullptr;
    }
    try {
        auto* preview = static_cast<PCM*>(platform::global_alloc_locked(sizeof(PCM)));
        if (preview == nullptr) {
            return nullptr;
        }
        std::memcpy(preview, source, sizeof(PCM));
        detach_from_source(*preview);
        if (CreateFileCache(preview, KV_PREVIEW_CACHE_BYTES) == 0) {
            platform::global_free_locked(preview);
            return nullptr;
        }
        clear_preview_fields(*preview);
        make_preview_file(*preview);
        return preview;
    } catch (...) {
        return nullptr;
    }
}

KLVAPI int32_t previewCopyData(const PCM* source, PCM* preview, uint32_t startFrame,
                               uint32_t frameCount, ProgressProc progress) noexcept {
    if (source == nullptr || preview == nullptr) {
        return KVERR_WRITE;
    }
    preview->rate = source->rate;
    preview->channels = source->channels;
    preview->bits = source->bits;
    preview->frames = frameCount;
    preview->samples = frameCount * source->channels;
    preview->cacheDirty = 0;
    if (frameCount != 0) {
        const uint64_t frameBytes = uint64_t{2} * source->channels;
        const uint64_t byteCount = frameBytes * frameCount;
        const uint64_t sourceOffset = source->dataOffset + frameBytes * startFrame;
        if (!fits_int32(byteCount) || !fits_int32(sourceOffset) ||
            !fits_int32(uint64_t{preview->dataOffset})) {
            return KVERR_RANGE;
        }
        const int32_t result =
            KvFileCopy(source->tempPath, static_cast<int32_t>(sourceOffset), preview->tempPath,
                       static_cast<int32_t>(preview->dataOffset), static_cast<int32_t>(byteCount),
                       0, progress);
        if (result != 0) {
            return result;
        }
    }
    GetSampleValue16(preview, 0, 0, 1);
    return 0;
}

KLVAPI void previewDestroyPCM(PCM* preview) noexcept {
    if (preview == nullptr) {
        return;
    }
    if (preview->tempPath[0] != '\0') {
        platform::file_delete(preview->tempPath);
    }
    FreeFileCache(preview);
    platform::global_free_locked(preview);
}

} // extern "C"
