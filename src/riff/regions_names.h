// Default names of markers and regions.
#pragma once

#include <span>
#include <string_view>

#include "klv_regions.h"

namespace klv::riff {

// The entry's default name in position format code (-1: the document's format), written into out
// (at least KV_REGMARK_NAME_MAX bytes, always terminated); returns its length.
size_t default_name(const PCM& pcm, const INFOITEM& entry, int32_t code, std::span<char> out);

// True when the entry has a sound name equal to its default name in one of the formats 0 to 9.
bool has_default_name(const PCM& pcm, const INFOITEM& entry);

} // namespace klv::riff
