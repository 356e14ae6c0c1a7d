// Crossfade: source and target are mixed while both levels ramp over the fade length, then at
// their end levels.
#include "edit/edit_stream.h"
#include "edit/paste_job.h"

namespace klv::edit {
namespace {

// An explicit length wins, then the target's selection, then the whole pasted range.
uint32_t fade_length(const PASTEPARAMS& params, uint32_t frames) {
    if (params.crossfadeLength != 0) {
        return params.crossfadeLength;
    }
    const PCM& target = *params.target;
    // A negative selEnd means no selection. A selection from 100 to 300 gives 200 frames; a
    // reversed one gives 0, so the end levels apply from the first frame.
    if (target.selEnd >= 0) {
        return static_cast<uint32_t>(
            std::max<int64_t>(0, int64_t{target.selEnd} - target.selStart));
    }
    return frames;
}

} // namespace

// Mixes n frames that begin offset frames into the slot's blocks. The result replaces the source
// block's samples.
void mix_at_levels(PasteJob& job, uint32_t slot, uint32_t n, uint32_t offset, int32_t sourceLevel,
                   int32_t targetLevel) {
    // The offset counts frames while subspan counts samples: 100 stereo frames skip 200 samples.
    const size_t skipped = size_t{offset} * job.target_channels();
    const std::span<int16_t> source =
        job.samples(PasteJob::source_index(slot), offset + n).subspan(skipped);
    const std::span<int16_t> target =
        job.samples(PasteJob::target_index(slot), offset + n).subspan(skipped);
    if (job.receive() == Receive::all) {
        MixLevels16(source, target, sourceLevel, targetLevel);
    } else {
        MixLevelsOneChannel16(source, target, sourceLevel, targetLevel,
                              job.receive() == Receive::second ? 1 : 0);
    }
}

int32_t PasteCrossfade(PasteJob& job) {
    const PASTEPARAMS& p = job.params();
    const uint32_t frames = job.frames();
    const uint32_t start = job.start();
    const uint32_t fade = fade_length(p, frames);
    // The order follows CrossfadeState: target ramp first, then source. A target going from 10,000
    // to 0 starts at 838,860,000 with a step of -838,860,000.
    CrossfadeState state{ramp_units(p.targetStartLevel),
                         ramp_step(p.targetStartLevel, p.targetEndLevel),
                         ramp_units(p.sourceStartLevel),
                         ramp_step(p.sourceStartLevel, p.sourceEndLevel),
                         0,
                         fade,
                         job.target_channels(),
                         job.receive()};
    if (const int32_t result = job.progress_total(job.source_blocks()); result != 0) {
        return result;
    }
    return combine_blocks(
        job, start, TargetBlock::orSilence, [&](uint32_t n, uint32_t slot, uint32_t done) {
            // A block's place in the fade follows from the frames before it.
            CrossfadeState blockState = state;
            // Capped at fade so that the subtraction below cannot wrap. With fade 1,000, done 900
            // and n 400, t is 900, 100 frames are ramped and 300 are mixed at the end levels.
            blockState.t = std::min(done, fade);
            const uint32_t ramped = std::min(n, fade - blockState.t);
            CrossfadeBlock16(blockState, job.samples(PasteJob::source_index(slot), ramped),
                             job.samples(PasteJob::target_index(slot), ramped));
            if (ramped < n) {
                // The levels are clamped as ramp_units clamps them; otherwise an out-of-range end
                // level would jump where the ramp stops.
                mix_at_levels(job, slot, n - ramped, ramped, ramp_level(p.sourceEndLevel),
                              ramp_level(p.targetEndLevel));
            }
        });
}

} // namespace klv::edit
