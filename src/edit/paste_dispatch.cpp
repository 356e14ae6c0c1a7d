// WriteCutFileToTmpFile: the common frame of the paste modes and the dispatch on the mode.
#include "edit/edit_stream.h"
#include "edit/paste_job.h"

namespace klv::edit {
namespace {

// Reported until open_source stores the source's own rate, so a paste refused before that leaves
// this value with the caller.
constexpr uint32_t kDefaultSampleRate = 44100;

using ModeFunction = int32_t (*)(PasteJob&);

// The buffers value is how many transfer buffers open_target requests. Insert moves and copies
// through one; the other modes ask for two.
struct Mode {
    ModeFunction run;
    uint32_t buffers;
};

// Indexed by PASTEPARAMS::mode, so the order of the entries is part of the interface.
constexpr Mode kModes[] = {
    {PasteInsert, 1},
    {PasteMix, 2},
    {PasteReplace, 2},
    {PasteCrossfade, 2},
};

int32_t paste(PasteJob& job, const Mode& mode) {
    PASTEPARAMS& p = job.params();
    if (p.target->readOnly != 0) {
        return KVERR_ACCESS;
    }
    if (!edit_channels_supported(p.target) ||
        (p.fromDocument != 0 && p.source != nullptr && !edit_channels_supported(p.source))) {
        return KVERR_UNSUPPORTED;
    }
    if (p.mode == KV_PASTE_MIX) {
        CheckMixFadeConditions(&p);
    }
    if (const int32_t result = job.open_source(); result != 0) {
        return result;
    }
    // Zero means the whole source, and its frame count is known only after open_source.
    if (p.mode == KV_PASTE_MIX && p.length == 0) {
        p.length = job.frames();
    }
    // Nothing to paste counts as success, and the target is never opened.
    if (job.frames() == 0) {
        return 0;
    }
    // Summed in 64 bits: 4,294,967,000 + 300 exceeds UINT32_MAX and is refused, where a 32-bit sum
    // would wrap to 4.
    if (uint64_t{p.position} + job.frames() > UINT32_MAX) {
        return KVERR_RANGE;
    }
    if (const int32_t result = job.open_target(mode.buffers); result != 0) {
        return result;
    }
    return mode.run(job);
}

} // namespace
} // namespace klv::edit

KLVAPI int32_t WriteCutFileToTmpFile(PASTEPARAMS* params) noexcept {
    using namespace klv::edit;
    if (params == nullptr || params->target == nullptr) {
        return KVERR_UNSUPPORTED;
    }
    if (params->sampleRate != nullptr) {
        *params->sampleRate = kDefaultSampleRate;
    }
    if (params->mode >= std::size(kModes)) {
        return KVERR_WRITE;
    }
    PasteJob job(*params);
    // The paste runs first; finish then closes the streams before it reports the result.
    return job.finish(paste(job, kModes[params->mode]));
}
