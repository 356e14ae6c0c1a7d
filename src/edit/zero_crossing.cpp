// KvNextZeroCrossing: the nearest zero crossing of one channel, forwards or backwards.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "frame/lifecycle.h"
#include "klv_cache.h"
#include "klv_sampleops.h"

namespace klv::edit {
namespace {

// The sign of a 16-bit sample: its bit 15.
bool negative(int32_t sample) {
    return (static_cast<uint32_t>(sample) & 0x8000u) != 0;
}

struct Search {
    PCM* pcm;
    QUICKCACHE* quick; // backward search: the kernel quick cache, null to read the document cache
    int32_t channel;
    int64_t quietLevel;
    int64_t quietLeft; // ends the search when it comes down to 0
    int64_t limitLeft; // samples left to examine; unlimited when it starts at 0 or below
    bool limited;

    int32_t read(int64_t frame) const {
        if (frame < INT32_MIN || frame > INT32_MAX) {
            return 0; // outside the document, as the caches read it
        }
        const auto f = static_cast<int32_t>(frame);
        return quick != nullptr ? GetSampleValueQC(quick, f, channel)
                                : GetSampleValue16(pcm, f, channel, 0);
    }

    // Reads the sample at frame, quiet samples as 0. True when it was the quiet sample that
    // completes the quiet count.
    bool examine(int64_t frame, int32_t& sample) {
        sample = read(frame);
        if (std::abs(int64_t{sample}) <= quietLevel) {
            sample = 0;
            return --quietLeft == 0;
        }
        return false;
    }

    // Counts one examined sample against the limit; true when the limit is used up.
    bool limit_used() { return limited && --limitLeft == 0; }
};

int64_t clamp_to_document(int64_t frame, int64_t frames) {
    return frames == 0 ? 0 : std::clamp<int64_t>(frame, 0, frames - 1);
}

int32_t search_forward(Search& s, int64_t start, bool refNegative, bool withReference,
                       int64_t frames) {
    int64_t p = start;
    int32_t sample = 0;
    if (frames - p == 1) {
        return static_cast<int32_t>(frames);
    }
    if (withReference && p < frames - 1) {
        for (;;) {
            if (s.examine(p, sample)) {
                return static_cast<int32_t>(clamp_to_document(p, frames));
            }
            if (s.limit_used()) {
                return static_cast<int32_t>(start);
            }
            if (sample != 0 && negative(sample) != refNegative) {
                break;
            }
            if (++p >= frames - 1) {
                break;
            }
        }
    }
    int32_t reference = 0;
    if (s.examine(p, reference)) {
        return static_cast<int32_t>(clamp_to_document(p, frames));
    }
    int64_t result = p;
    for (int64_t at = p + 1; at < frames - 1; ++at) {
        const bool quietEnd = s.examine(at, sample);
        result = at;
        if (quietEnd) {
            break;
        }
        if (s.limit_used()) {
            return static_cast<int32_t>(start);
        }
        if (sample == 0 || negative(sample) != negative(reference)) {
            break;
        }
    }
    return static_cast<int32_t>(clamp_to_document(result, frames));
}

int32_t search_backward(Search& s, int64_t start, bool refNegative, bool withReference,
                        int64_t frames) {
    int64_t p = start;
    int32_t sample = 0;
    if (withReference) {
        for (; p >= 0; --p) {
            if (s.examine(p, sample)) {
                return static_cast<int32_t>(clamp_to_document(p, frames));
            }
            if (s.limit_used()) {
                return static_cast<int32_t>(start);
            }
            if (sample != 0 && negative(sample) == refNegative) {
                break;
            }
        }
        if (p < 0) {
            return 0;
        }
    }
    if (p < 0) {
        return static_cast<int32_t>(clamp_to_document(p, frames));
    }
    int32_t reference = 0;
    if (s.examine(p, reference)) {
        return static_cast<int32_t>(clamp_to_document(p, frames));
    }
    int64_t result = p;
    for (int64_t at = p - 1; at >= 0; --at) {
        if (s.examine(at, sample)) {
            result = at;
            break;
        }
        if (s.limit_used()) {
            return static_cast<int32_t>(start);
        }
        result = at;
        if (sample == 0 || negative(sample) != negative(reference)) {
            break;
        }
    }
    return static_cast<int32_t>(clamp_to_document(result, frames));
}

} // namespace
} // namespace klv::edit

using namespace klv::edit;

extern "C" {

KLVAPI int32_t KvNextZeroCrossing(PCM* pcm, int32_t startFrame, int32_t quietCount,
                                  int32_t quietLevel, int32_t maxMilliseconds, int32_t reference,
                                  uint32_t forward, uint32_t channel) noexcept {
    if (pcm == nullptr) {
        return startFrame;
    }
    const int64_t limit = int64_t{maxMilliseconds} * pcm->rate / 1000;
    Search s{pcm,   nullptr,  channel == 1 && pcm->channels >= 2 ? 1 : 0, quietLevel, quietCount,
             limit, limit > 0};
    const bool refNegative = negative(reference);
    const int64_t frames = pcm->frames;
    if (forward != 0) {
        return search_forward(s, startFrame, refNegative, reference != 0, frames);
    }
    // The kernel quick cache, when the kernel was initialised; else the document's own cache.
    QUICKCACHE& quick = klv::frame::kernel_state().quickCache;
    if (quick.buffer != nullptr && InitQCFromPCM(&quick, pcm, 1, 0) == 0) {
        s.quick = &quick;
    }
    return search_backward(s, startFrame, refNegative, reference != 0, frames);
}

} // extern "C"
