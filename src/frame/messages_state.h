// State shared by the message-box, text-setter and alert calls.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <span>
#include <string_view>

#include "klv_base.h"
#include "klv_messages.h"

namespace klv::frame {

inline constexpr const char* kDefaultCaption = "Kalvora";
inline constexpr uint32_t kLowMemoryStyle = 0x1010;
inline constexpr uint32_t kLowMemoryText = 5000;

struct MessageState {
    KLVHWND mainWindow = 0;
    KVMSGBOXHOOK hook = nullptr;
    void* hookContext = nullptr;
    KLVHANDLE centringHook = 0;
    const char* centringCaption = nullptr;
    char loaded[512] = {};     // texts from the string table
    char formatted[1024] = {}; // formatted output
    char lowMemory[1024] = {}; // the specific text of ShowLowMemory
};

MessageState& message_state();

// Formats into out, cut to fit; returns the length of the text in out.
uint32_t format_text(std::span<char> out, const char* format, va_list args);
// The text of format: formatted into the shared buffer when it holds a '%', else format itself
// ("" for null). Its data is zero-terminated.
std::string_view expand_text(const char* format, va_list args);
// KvMsgBox with its arguments as a va_list.
int32_t show_message(KLVHWND owner, uint32_t style, const char* format, va_list args);
// Loads string id of module (0 = the kernel) into the shared 512-byte buffer; its length.
uint32_t load_message(KLVHMODULE module, uint32_t id);

} // namespace klv::frame
