// Markers, regions, the playlist and the sampler loops of a WAV file, held in the kernel's lists
// of a document: read from and written to the file's "cue " chunk (the positions), LIST "adtl"
// chunk ("labl" names, "ltxt" region lengths), "plst" chunk (the playlist) and "smpl" chunk (the
// sampler data and loops).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "input_file.h"
#include "klvkrn32.h"
#include "status.h"

namespace kalvora {

// The regions-list entry word holding the cue point identifier of the file the entry came from.
inline constexpr int kCueIdWord = 8;
// The playlist entry word holding the times the entry is played.
inline constexpr int kPlayCountWord = 8;

// Reads the file's chunks into the document's lists (the document's length must be set), then
// lets the kernel limit them to the document. Entries without a name get the kernel's default
// name. Fails with kExitNotWave for a damaged chunk.
Status read_markers(const InputFile& input, PCM* pcm);

// Frees the document's lists and sampler data.
void free_markers(PCM* pcm);

// The chunks for the document's lists, to follow the data chunk of a WAV file: nothing for a
// document without markers, regions, playlist or sampler data.
std::vector<uint8_t> marker_chunks(const PCM* pcm);

// Lists the markers and regions, the playlist and the loops, positions in the document's format.
void print_markers(FILE* out, const PCM* pcm);

} // namespace kalvora
