// Mix: source and target are added at their own levels; the target is either brought to the
// mix target level everywhere or ducked around the range with fades.
#include <algorithm>

#include "edit/edit_stream.h"
#include "edit/fade_range.h"
#include "edit/paste_job.h"
#include "klv_sampleops.h"

namespace klv::edit {
namespace {

uint32_t channel_select(Receive receive) {
    return static_cast<uint32_t>(receive);
}

// The fade down before pos: F - 1 frames from pos - F + 1, from 10,000 towards mixTargetLevel.
// When that would begin before frame 0, frames 0 .. pos - 1 take the levels the full ramp gives
// them.
int32_t fade_in(PasteJob& job, uint32_t pos) {
    const PASTEPARAMS& p = job.params();
    const auto rampLength = static_cast<uint32_t>(p.fadeInLength);
    const int64_t first = int64_t{pos} - rampLength + 1;
    FADESTATE fade{job.target_channels(),
                   channel_select(job.receive()),
                   kUnityLevel,
                   ramp_step(kUnityLevel, p.mixTargetLevel),
                   first < 0 ? static_cast<uint32_t>(-first) : 0,
                   rampLength,
                   KV_STREAM_BUFFER_BYTES,
                   job.buffer(0)};
    const auto start = static_cast<uint32_t>(std::max<int64_t>(first, 0));
    return FadeRange(job.target(), fade, start, pos - start, nullptr);
}

// The fade up from e = pos + frames: G frames (cut at the target's end) from mixTargetLevel
// towards 10,000.
int32_t fade_out(PasteJob& job, uint32_t end) {
    const PASTEPARAMS& p = job.params();
    const uint32_t length = job.target_length();
    const uint32_t rampLength =
        std::min<uint32_t>(static_cast<uint32_t>(p.fadeOutLength), end < length ? length - end : 0);
    if (rampLength == 0) {
        return 0;
    }
    FADESTATE fade{job.target_channels(),
                   channel_select(job.receive()),
                   p.mixTargetLevel,
                   ramp_step(p.mixTargetLevel, kUnityLevel),
                   0,
                   rampLength,
                   KV_STREAM_BUFFER_BYTES,
                   job.buffer(0)};
    return FadeRange(job.target(), fade, end, rampLength, nullptr);
}

int32_t mix_range(PasteJob& job, uint32_t pos) {
    const PASTEPARAMS& p = job.params();
    return combine_blocks(
        job, pos, TargetBlock::orSilence, [&](uint32_t n, uint32_t slot, uint32_t done) {
            if (p.fadeTarget == 0) {
                mix_at_levels(job, slot, n, 0, p.mixSourceLevel, p.mixTargetLevel);
                return;
            }
            // The target is held at the mix level for holdLength frames, then at full level.
            const uint32_t held = done < p.holdLength ? std::min(n, p.holdLength - done) : 0;
            mix_at_levels(job, slot, held, 0, p.mixSourceLevel, p.mixTargetLevel);
            mix_at_levels(job, slot, n - held, held, p.mixSourceLevel, kUnityLevel);
        });
}

// Without fades the target outside [pos, end) is scaled to mixTargetLevel.
int32_t level_outside(PASTEPARAMS& p, uint32_t select, uint32_t pos, uint32_t end) {
    PCM* target = p.target;
    int32_t result = 0;
    if (pos != 0) {
        result = SampleModify(target, KV_SAMPLEOP_SCALE, 0, pos, select, p.mixTargetLevel, 0,
                              p.progress);
    }
    if (result == 0 && target->frames > end) {
        result = SampleModify(target, KV_SAMPLEOP_SCALE, end, target->frames - end, select,
                              p.mixTargetLevel, 0, p.progress);
    }
    return result;
}

} // namespace

int32_t PasteMix(PasteJob& job) {
    PASTEPARAMS& p = job.params();
    const uint32_t pos = job.start();
    const uint32_t end = pos + job.frames();
    // The fade before the range reports no progress, so the total comes first: a stop at stage 0
    // leaves the target untouched.
    int32_t result = job.progress_total(job.source_blocks());
    if (result == 0 && p.fadeInLength > 1) {
        result = fade_in(job, pos);
    }
    if (result == 0) {
        result = mix_range(job, pos);
    }
    if (result == 0 && p.fadeOutLength > 0) {
        result = fade_out(job, end);
    }
    if (result == 0 && p.fadeTarget == 0 && p.mixTargetLevel != kUnityLevel) {
        const uint32_t select = channel_select(job.receive());
        job.finish(0);
        result = level_outside(p, select, pos, end);
    }
    return result;
}

} // namespace klv::edit
