// The sampler loops of a document.
#pragma once

#include <cstdint>
#include <span>

#include "klv_regions.h"

namespace klv::riff {

inline SAMPLER* sampler_of(const PCM* pcm) {
    return pcm != nullptr ? static_cast<SAMPLER*>(pcm->sampler) : nullptr;
}

// The loops in use, at most KV_SAMPLER_MAX_LOOPS; empty without sampler data.
inline std::span<SAMPLERLOOP> loops_of(const PCM* pcm) {
    SAMPLER* sampler = sampler_of(pcm);
    if (sampler == nullptr) {
        return {};
    }
    return {sampler->loop,
            sampler->loopCount < KV_SAMPLER_MAX_LOOPS ? sampler->loopCount : KV_SAMPLER_MAX_LOOPS};
}

} // namespace klv::riff
