/*
 * Thin layer between the media commands and the edit commands' position code, so both read and
 * show positions alike. set_position_format prepares the document, whose format parse_position and
 * format_position then follow.
 */
#include "positions.h"

#include "edit_support.h"

namespace kalvora {

void set_position_format(PCM* pcm, uint32_t code) {
    pcm->positionFormat = code;
    if (pcm->tempo <= 0) {
        pcm->tempo = 120.0;
    }
    // Only the upper 16 bits are tested; when they are zero the whole field is replaced, lower
    // half included.
    if ((pcm->timeSignature >> 16) == 0) {
        pcm->timeSignature = 4u << 16 | 4u;
    }
    if (pcm->framesPerSecond <= 0) {
        pcm->framesPerSecond = 30.0F;
    }
}

Status parse_position(PCM* pcm, const std::string& option, const std::string& text,
                      uint32_t& frame) {
    EditSession reader;
    reader.pcm = pcm;
    Status status = read_position(reader, text, false, frame);
    if (!status.ok()) {
        status.reason = option + ": " + status.reason;
    }
    return status;
}

std::string format_position(const PCM* pcm, uint32_t frame) {
    return show_position(pcm, frame, false);
}

std::optional<uint32_t> position_format_code(const std::string& text) {
    // One digit is the code itself; longer text must match a name exactly.
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') {
        return static_cast<uint32_t>(text[0] - '0');
    }
    for (uint32_t code = 0; code < kPositionFormats; ++code) {
        if (text == kPositionFormatNames[code]) {
            return code;
        }
    }
    return std::nullopt;
}

} // namespace kalvora
