// SampleModify: one per-sample operation over a frame range and a channel selection.
#include "edit/frame_blocks.h"
#include "edit/sample_ops.h"
#include "klv_document.h"
#include "klv_sampleops.h"

namespace klv::edit {
namespace {

// Runs one sample operation over part of a document. SampleModify validates the range, packs its
// arguments into a ModifyRequest and passes that with modify_block to ModifyFrameBlocks;
// modify_block then calls SampleOp16 for each selected channel of a block. The request lives on
// SampleModify's stack, so it must not be kept beyond the call.
struct ModifyRequest {
    int32_t operation;
    uint32_t mask; // channel mask: bit 0 first channel, bit 1 second
    intptr_t param1;
    int32_t param2;
};

void modify_block(const void* context, std::span<int16_t> samples, uint32_t channels) {
    const auto& request = *static_cast<const ModifyRequest*>(context);
    for (uint32_t channel = 0; channel < channels; ++channel) {
        if ((request.mask & (1u << channel)) == 0) {
            continue;
        }
        // An offset has one amount per channel: param1 for the first, param2 for the second.
        const intptr_t a = request.operation == KV_SAMPLEOP_OFFSET && channel == 1 ? request.param2
                                                                                   : request.param1;
        // Samples are interleaved, so in stereo the second channel starts at index 1 and visits 1,
        // 3, 5.
        SampleOp16(request.operation, samples.subspan(channel), channels, a, request.param2);
    }
}

} // namespace
} // namespace klv::edit

using namespace klv::edit;

extern "C" {

KLVAPI int32_t SampleModify(PCM* pcm, int32_t operation, uint32_t firstFrame, uint32_t frameCount,
                            uint32_t channelSelect, intptr_t param1, int32_t param2,
                            ProgressProc progress) noexcept {
    if (const int32_t refused = check_frame_range(pcm, firstFrame, frameCount); refused != 0) {
        return refused;
    }
    // Here param1 is a record's address; without this test SampleOp16 would leave the samples
    // unchanged and report nothing.
    if (operation == KV_SAMPLEOP_DYNAMICS && param1 == 0) {
        return KVERR_UNSUPPORTED;
    }
    const ModifyRequest request{operation, KvChannelSelectToMask(channelSelect), param1, param2};
    return ModifyFrameBlocks(pcm, firstFrame, frameCount, progress, {modify_block, &request});
}

} // extern "C"
