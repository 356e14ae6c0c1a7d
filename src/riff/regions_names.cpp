// Default names of markers and regions: the type and the position text of their ends.
#include "riff/regions_names.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "riff/info_list.h"

namespace klv::riff {
namespace {

// Builds default names for markers and regions, and tells whether an entry still carries one.
// default_name assembles the type word and position texts through TextOut, which cuts whatever
// does not fit the buffer. The reverse test rebuilds the name in each of the format codes 0 to 9
// and compares, because the entry is not asked which format its name was made in.
constexpr int32_t kFormatCodes = 10;

// Appends text to a caller's buffer. The buffer must hold at least one byte, because the room is
// worked out as its size minus 1.
class TextOut {
public:
    explicit TextOut(std::span<char> out) : out_(out) {}
    void put(std::string_view text) {
        // One byte stays reserved for the terminator: after "Marker " (7 characters) a 10-byte
        // buffer has room for 2 more.
        const size_t room = out_.size() - 1 - at_;
        const size_t n = std::min(text.size(), room);
        std::memcpy(out_.data() + at_, text.data(), n);
        at_ += n;
        out_[at_] = '\0';
    }
    void put_position(const PCM& pcm, int32_t position, int32_t code) {
        std::array<char, KV_POSITION_TEXT_MAX> text{};
        KvFormatStatusStringEx(&pcm, text.data(), static_cast<uint32_t>(position), code, 0, 0);
        // The length search stops at the end of the array, so it stays in bounds even without a
        // terminator.
        put(std::string_view(text.data(), strnlen(text.data(), text.size())));
    }
    [[nodiscard]] size_t length() const { return at_; }

private:
    std::span<char> out_;
    size_t at_ = 0;
};

} // namespace

size_t default_name(const PCM& pcm, const INFOITEM& entry, int32_t code, std::span<char> out) {
    TextOut text(out);
    // Every type other than KV_EDL_MARKER is named as a region with two ends.
    const bool marker = entry.word[KV_INFO_TYPE] == KV_EDL_MARKER;
    text.put(marker ? "Marker " : "Region ");
    text.put_position(pcm, entry.word[KV_INFO_START], code);
    if (!marker) {
        text.put(" to ");
        text.put_position(pcm, entry.word[KV_INFO_END], code);
    }
    return text.length();
}

bool has_default_name(const PCM& pcm, const INFOITEM& entry) {
    const auto name = item_name(&entry);
    if (!name) {
        return false;
    }
    // The same size as the buffer in KvCreateRegMarkName, so a name that was cut there is cut
    // alike here and still matches.
    std::array<char, KV_REGMARK_NAME_MAX> candidate{};
    for (int32_t code = 0; code < kFormatCodes; ++code) {
        const size_t length = default_name(pcm, entry, code, candidate);
        if (*name == std::string_view(candidate.data(), length)) {
            return true;
        }
    }
    return false;
}

} // namespace klv::riff

extern "C" {

KLVAPI char* KvCreateRegMarkName(const PCM* pcm, char* destination,
                                 const INFOITEM* entry) noexcept {
    if (destination == nullptr) {
        return nullptr;
    }
    // The length of destination cannot be checked; the caller must provide KV_REGMARK_NAME_MAX
    // bytes.
    const std::span<char> out(destination, KV_REGMARK_NAME_MAX);
    if (pcm == nullptr || entry == nullptr) {
        out[0] = '\0';
        return destination;
    }
    klv::riff::default_name(*pcm, *entry, -1, out);
    return destination;
}

KLVAPI int32_t KvIsRegMarkDefName(const PCM* pcm, const INFOITEM* entry) noexcept {
    if (pcm == nullptr || entry == nullptr) {
        return 0;
    }
    return klv::riff::has_default_name(*pcm, *entry) ? 1 : 0;
}

} // extern "C"
