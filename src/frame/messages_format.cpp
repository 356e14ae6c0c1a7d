// Formatted message boxes, message boxes from the string table, and the low-memory alert.
#include <cstring>

#include "format/locale_table.h"
#include "frame/messages_state.h"
#include "klv_messages.h"
#include "platform/string_table.h"

namespace klv::frame {

// The cast is for callers that return the length as an unsigned number. The length is that of the
// text kept in out, after any cut.
uint32_t format_text(std::span<char> out, const char* format, va_list args) {
    return static_cast<uint32_t>(format::vprint_to(out, format, args));
}

std::string_view expand_text(const char* format, va_list args) {
    const char* text = format ? format : "";
    // Text without a '%' is handed back through the caller's own pointer, so it is neither copied
    // nor cut to the 1024 bytes of the shared buffer. "100%%" takes the other path and becomes
    // "100%", in a view that lasts only until the next call that formats.
    if (std::strchr(text, '%') == nullptr) {
        return text;
    }
    MessageState& s = message_state();
    return {s.formatted, format_text(s.formatted, text, args)};
}

int32_t show_message(KLVHWND owner, uint32_t style, const char* format, va_list args) {
    // The null caption reaches the host's hook as null; KvMessageBox puts in kDefaultCaption only
    // when the hook answers -1 or there is none.
    return KvMessageBox(owner, expand_text(format, args).data(), nullptr, style);
}

uint32_t load_message(KLVHMODULE module, uint32_t id) {
    MessageState& s = message_state();
    return platform::load_string(module ? module : KLV_MODULE_KERNEL, id, s.loaded);
}

namespace {

// Turns two ready texts into the va_list that show_message needs. They travel as "%s" arguments,
// so a '%' inside either is shown as it stands.
int32_t show_loaded(KLVHWND owner, uint32_t style, ...) {
    va_list args;
    va_start(args, style);
    const int32_t answer = show_message(owner, style, "%s\n\n%s", args);
    va_end(args);
    return answer;
}

} // namespace

} // namespace klv::frame

using namespace klv::frame;

extern "C" {

KLVAPI int32_t KvMsgBox(KLVHWND owner, uint32_t style, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    const int32_t answer = show_message(owner, style, format, args);
    va_end(args);
    return answer;
}

KLVAPI int32_t KvMsgBoxId(KLVHMODULE module, KLVHWND owner, uint32_t style, uint32_t stringId,
                          ...) noexcept {
    // A string of length 0 ends the call with 0 and no box is shown.
    if (load_message(module, stringId) == 0) {
        return 0;
    }
    va_list args;
    va_start(args, stringId);
    // The loaded text is itself the format, so the caller's arguments must match the conversions
    // in that string.
    const int32_t answer = show_message(owner, style, message_state().loaded, args);
    va_end(args);
    return answer;
}

KLVAPI int32_t ShowLowMemory(KLVHMODULE module, uint32_t stringId) noexcept {
    if (stringId == 0) {
        return KvMsgBoxId(KLV_MODULE_KERNEL, 0, kLowMemoryStyle, kLowMemoryText);
    }
    MessageState& s = message_state();
    // The two texts must exist side by side until they are formatted, hence separate buffers: with
    // stringId 5090 the box shows text 5090, a blank line, then text 5000.
    load_message(KLV_MODULE_KERNEL, kLowMemoryText);
    klv::platform::load_string(module ? module : KLV_MODULE_KERNEL, stringId, s.lowMemory);
    return show_loaded(0, kLowMemoryStyle, s.lowMemory, s.loaded);
}

} // extern "C"
