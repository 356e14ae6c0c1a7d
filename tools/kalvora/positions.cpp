#include "positions.h"

#include "klv_position.h"

namespace kalvora {

void set_position_format(PCM* pcm, uint32_t code) {
    pcm->positionFormat = code;
    if (pcm->tempo <= 0) {
        pcm->tempo = 120.0;
    }
    if ((pcm->timeSignature >> 16) == 0) {
        pcm->timeSignature = 4u << 16 | 4u;
    }
    if (pcm->framesPerSecond <= 0) {
        pcm->framesPerSecond = 30.0f;
    }
}

Status parse_position(const PCM* pcm, const std::string& option, const std::string& text,
                      uint32_t& frame) {
    PosFmt format{};
    KvPcmFillPosFmt(pcm, &format);
    const int32_t stop = ParsePositionStringEx(text.c_str(), &format, &frame, 0);
    if (stop == 0) {
        return {};
    }
    std::string reason =
        option + " '" + text + "' is not a position in format " + std::to_string(format.code);
    if (stop == -1) {
        reason += ": it lies before the first beat";
    } else {
        reason += ": the reading stops at '" + std::string(1, static_cast<char>(stop)) + "'";
    }
    return failure(kExitUsage, {}, reason);
}

std::string format_position(const PCM* pcm, uint32_t frame) {
    char text[KV_POSITION_TEXT_MAX];
    KvFormatStatusStringEx(pcm, text, frame, -1, 0, 0);
    return text;
}

std::optional<uint32_t> position_format_code(const std::string& text) {
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') {
        return static_cast<uint32_t>(text[0] - '0');
    }
    return std::nullopt;
}

} // namespace kalvora
