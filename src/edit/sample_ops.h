// The per-sample operations of SampleModify on 16-bit sample buffers.
#pragma once

#include <cstdint>
#include <span>

namespace klv::edit {

// Applies operation (the SampleModify codes) to the samples at 0, stride, 2 * stride, ... of
// samples. a and b are the operation's parameters; for the dynamics operation a is the address of
// its SAMPLEDYNAMICS record (a null record changes nothing). Unknown codes change nothing.
void SampleOp16(int32_t operation, std::span<int16_t> samples, uint32_t stride, intptr_t a,
                int32_t b);

} // namespace klv::edit
