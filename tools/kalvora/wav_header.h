// The header of an output WAV file, everything before its samples: the RIFF "WAVE" header,
// the plain `fmt ` chunk, a "fact" chunk for floating point, the LIST "INFO" chunk and the
// "data" chunk's header. Built in memory through the kernel's memory RIFF calls.
#pragma once

#include <cstdint>
#include <vector>

#include "sample_format.h"
#include "status.h"
#include "wav_layout.h"

namespace kalvora {

// Fails only when the file would exceed the 4 GiB a RIFF file can describe. trailingBytes are
// the chunks that follow the (padded) data chunk, counted in the RIFF size.
Status build_wav_header(SampleFormat format, uint32_t rate, uint32_t channels, uint32_t frames,
                        const std::vector<InfoItem>& info, std::vector<uint8_t>& header,
                        uint64_t trailingBytes = 0);

// The LIST "INFO" chunk of these items on its own, for a file that carries it after its samples;
// empty without items.
std::vector<uint8_t> build_info_chunk(const std::vector<InfoItem>& info);

} // namespace kalvora
