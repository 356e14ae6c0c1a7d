// Replace: source frames overwrite the target; a single-channel map keeps the target's other
// channel.
#include "edit/edit_stream.h"
#include "edit/paste_job.h"
#include "klv_buffers.h"

namespace klv::edit {

int32_t PasteReplace(PasteJob& job) {
    const uint32_t start = job.start();
    const Receive receive = job.receive();
    if (const int32_t result = job.progress_total(job.source_blocks()); result != 0) {
        return result;
    }
    if (receive == Receive::all) {
        return combine_blocks(job, start, TargetBlock::none, [](uint32_t, uint32_t, uint32_t) {});
    }
    // Silence the receiving channel of the target frames and add what is left.
    return combine_blocks(job, start, TargetBlock::whole, [&](uint32_t n, uint32_t slot, uint32_t) {
        SingleChannelBlank16(job.buffer(PasteJob::target_index(slot)),
                             receive == Receive::first ? 1 : 0, n * 2);
        MixAdd16(job.samples(PasteJob::source_index(slot), n),
                 job.samples(PasteJob::target_index(slot), n));
    });
}

} // namespace klv::edit
