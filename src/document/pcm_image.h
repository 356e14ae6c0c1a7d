// The image of a document record in its 32-bit layout (2,536 bytes, little-endian), as stored in
// the headers of cut files. Addresses have no meaning in a file: pointer fields are written as 0
// and read back as null.
#pragma once

#include <cstdint>
#include <span>

#include "klv_records.h"

namespace klv::document {

using PcmImage = std::span<uint8_t, KV_PCM_IMAGE_SIZE>;
using ConstPcmImage = std::span<const uint8_t, KV_PCM_IMAGE_SIZE>;

void pcm_image_write(const PCM& pcm, PcmImage image);
void pcm_image_read(ConstPcmImage image, PCM& pcm);

} // namespace klv::document
