// The cut file's header: built in and read from the kernel's one header buffer.
#pragma once

#include <cstdint>
#include <span>

#include "klv_records.h"
#include "klv_tmpfiles.h"
#include "platform/files.h"

namespace klv::edit {

using CutHeaderBytes = std::span<uint8_t, KV_CUT_HEADER_BYTES>;

// The fields of a cut-file header that the kernel writes and its readers use.
struct CutHeader {
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t bits = 0;
    uint32_t samples = 0;
    uint32_t frames = 0;
};

// The kernel-wide header buffer, shared by the cut-file writer and the paste operations.
CutHeaderBytes cut_header_buffer();

// Clears the buffer and sets the header of frames frames of channels channels copied from source
// (its rate and bits per sample).
void cut_header_build(const PCM& source, uint32_t channels, uint32_t frames);
// The header fields the buffer holds.
CutHeader cut_header_fields();

// The data of a header with these fields need this many bytes after the header.
uint64_t cut_data_bytes(const CutHeader& header);

// Writes the buffer at byte 0 of file: 0, -1 (KVERR_WRITE) when the write fails, -3 (KVERR_SHORT)
// when it comes back short.
int32_t cut_header_write(platform::FileHandle file);

// Reads the header of the cut file at path into the buffer and checks it against the file: 0 and
// *header filled; -6 (KVERR_UNAVAILABLE) when the file cannot be opened; -4 (KVERR_FORMAT) when
// the header cannot be read whole or is not one of ours (channel count 0 or above 2, a zero rate,
// or more frames than the file holds). Nothing else is read.
int32_t cut_file_read_header(const char* path, CutHeader* header);

// The same check against a file size.
int32_t cut_header_check(const CutHeader& header, uint64_t fileSize);

} // namespace klv::edit
