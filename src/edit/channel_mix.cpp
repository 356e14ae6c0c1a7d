// KvMonoToMonoMix and KvStereoToStereoMix: a gain or a channel matrix over the second selection.
#include "edit/channel_kernels.h"
#include "edit/frame_blocks.h"
#include "edit/sample_math.h"
#include "edit/sample_ops.h"
#include "klv_sampleops.h"

namespace klv::edit {
namespace {

// Frames of the second selection (inclusive bounds): 0 with count 0 when there is none, -10 when
// it is not a range inside the document.
int32_t second_selection(const PCM* pcm, uint32_t& first, uint32_t& count) {
    first = 0;
    count = 0;
    // Both ends must be -1 to mean no selection. With just one of them -1 the next test refuses
    // it: -1 to 5 has a negative start, and 5 to -1 ends before it starts.
    if (pcm->sel2Start == -1 && pcm->sel2End == -1) {
        return 0;
    }
    if (pcm->sel2Start < 0 || pcm->sel2End < pcm->sel2Start) {
        return KVERR_RANGE;
    }
    first = static_cast<uint32_t>(pcm->sel2Start);
    // The end frame belongs to the selection, so 100 to 149 is 50 frames.
    count = static_cast<uint32_t>(pcm->sel2End) - first + 1;
    return check_frame_range(pcm, first, count);
}

template <typename Apply>
int32_t mix_second_selection(PCM* pcm, uint32_t channels, ProgressProc progress,
                             const Apply& apply) {
    if (pcm == nullptr || pcm->channels != channels) {
        return KVERR_UNSUPPORTED;
    }
    uint32_t first = 0;
    uint32_t count = 0;
    // Without a selection this returns 0 before any stream work, so having nothing to mix counts
    // as success.
    if (const int32_t refused = second_selection(pcm, first, count); refused != 0 || count == 0) {
        return refused;
    }
    // The lambda captures nothing and gets the callable back from the context pointer, so its cast
    // must name the same type as &apply. The operation only borrows apply, which lives until the
    // caller's return statement is done.
    const BlockOperation operation{[](const void* context, std::span<int16_t> samples, uint32_t) {
                                       (*static_cast<const Apply*>(context))(samples);
                                   },
                                   &apply};
    return ModifyFrameBlocks(pcm, first, count, progress, operation);
}

} // namespace
} // namespace klv::edit

using namespace klv::edit;

extern "C" {

KLVAPI int32_t KvMonoToMonoMix(PCM* pcm, int32_t level, ProgressProc progress) noexcept {
    return mix_second_selection(pcm, 1, progress, [level](std::span<int16_t> samples) {
        SampleOp16(KV_SAMPLEOP_SCALE, samples, 1, level, kUnityLevel);
    });
}

KLVAPI int32_t KvStereoToStereoMix(PCM* pcm, int32_t leftToLeft, int32_t rightToLeft,
                                   int32_t leftToRight, int32_t rightToRight,
                                   ProgressProc progress) noexcept {
    const ChannelMatrix matrix{leftToLeft, rightToLeft, leftToRight, rightToRight};
    // The matrix is captured by reference to this function's local, so no block may still be
    // processed after the call returns. Levels 0, 10000, 10000, 0 swap the two channels.
    return mix_second_selection(pcm, 2, progress, [&matrix](std::span<int16_t> frames) {
        mix_channel_matrix(frames, matrix);
    });
}

} // extern "C"
