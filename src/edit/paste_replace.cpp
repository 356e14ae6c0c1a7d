// Replace: source frames overwrite the target; a single-channel map keeps the target's other
// channel.
#include "edit/edit_stream.h"
#include "edit/paste_job.h"
#include "klv_buffers.h"

namespace klv::edit {

int32_t PasteReplace(PasteJob& job) {
    const uint32_t frames = job.frames();
    const uint32_t block = job.source_block();
    const uint32_t start = std::min(job.params().position, job.target_length());
    const Receive receive = job.receive();
    if (const int32_t result = job.progress_total(block_count(frames, block)); result != 0) {
        return result;
    }
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(frames - done, block);
        const uint32_t at = start + done;
        int32_t result = job.progress_block();
        if (result == 0) {
            result = job.read_source(0, n);
        }
        if (result == 0 && receive != Receive::all) {
            result = job.read_target(1, at, n);
            if (result == 0) {
                // Silence the receiving channel of the target frames and add what is left.
                SingleChannelBlank16(job.buffer(1), receive == Receive::first ? 1 : 0, n * 2);
                MixAdd16(job.samples(0, n), job.samples(1, n));
            }
        }
        if (result == 0) {
            result = job.write_target(0, at, n);
        }
        if (result != 0) {
            return result;
        }
        done += n;
    }
    return 0;
}

} // namespace klv::edit
