// Sampler loops and the sampler-specific data block.
#include "riff/loops.h"

#include "platform/heap.h"
#include "riff/document_lists.h"
#include "riff/global_block.h"

namespace {

namespace riff = klv::riff;
namespace platform = klv::platform;

} // namespace

extern "C" {

KLVAPI SAMPLERLOOP* GetPcmRiffLoop(PCM* pcm) noexcept {
    SAMPLER* sampler = riff::sampler_of(pcm);
    return sampler != nullptr ? sampler->loop : nullptr;
}

// Returns 1 when the loop count or a loop position had to be lowered, and 0 when nothing changed
// or there are no loops.
KLVAPI int32_t samplerValidate(PCM* pcm) noexcept {
    SAMPLER* sampler = riff::sampler_of(pcm);
    if (sampler == nullptr || sampler->loopCount == 0) {
        return 0;
    }
    bool changed = false;
    if (sampler->loopCount > KV_SAMPLER_MAX_LOOPS) {
        sampler->loopCount = KV_SAMPLER_MAX_LOOPS;
        changed = true;
    }
    for (SAMPLERLOOP& loop : riff::loops_of(pcm)) {
        // The call stands to the left of the ||, so it runs even when changed is already true. The
        // other way round, positions after the first correction would be skipped.
        changed = riff::limit_to_last_frame(loop.start, pcm->frames) || changed;
        changed = riff::limit_to_last_frame(loop.end, pcm->frames) || changed;
    }
    return changed ? 1 : 0;
}

KLVAPI int32_t SamplerSpecificReAlloc(PCM* pcm, uint32_t size) noexcept {
    if (pcm == nullptr) {
        return -1;
    }
    void* block = pcm->samplerData;
    // A pointer without a global handle cannot be resized or freed here, so it is refused before
    // anything changes.
    if (block != nullptr && platform::global_handle(block) == nullptr) {
        return -1;
    }
    const size_t current = platform::global_size(platform::global_handle(block));
    if (size != current) {
        if (size == 0) {
            // This also nulls the local pointer, which is then stored in the document.
            riff::free_block(block);
        } else {
            void* resized = block != nullptr ? riff::resize_locked_block(block, size)
                                             : platform::global_alloc_locked(size);
            if (resized == nullptr) {
                return -1;
            }
            block = resized;
        }
        pcm->samplerData = block;
    }
    if (SAMPLER* sampler = riff::sampler_of(pcm)) {
        // Recorded even when the block already had this size, so that the field and the block
        // agree.
        sampler->samplerDataSize = size;
    }
    return 0;
}

} // extern "C"
