#include "kernel_messages.h"

#include <cstdio>

#include "klv_host.h"
#include "klv_messages.h"

namespace kalvora {
namespace {

int32_t catch_message(void* context, KLVHWND /*owner*/, const char* text, const char* /*caption*/,
                      uint32_t style) {
    std::string& texts = *static_cast<std::string*>(context);
    std::string line = text != nullptr ? text : "";
    for (char& c : line) {
        if (c == '\n' || c == '\r' || c == '\t') {
            c = ' ';
        }
    }
    if (!texts.empty()) {
        texts += " / ";
    }
    texts += line;
    return KlvHost_DefaultButton(style);
}

} // namespace

KernelMessages::KernelMessages() {
    KvMsgBoxSetHook(catch_message, &texts_);
}

KernelMessages::~KernelMessages() {
    KvMsgBoxSetHook(nullptr, nullptr);
}

std::string KernelMessages::take() {
    std::string texts;
    texts.swap(texts_);
    return texts;
}

std::string kernel_failure(const char* call, int code, KernelMessages& messages) {
    char text[96];
    std::snprintf(text, sizeof text, "%s failed with code %d", call, code);
    const std::string shown = messages.take();
    return shown.empty() ? std::string(text) : std::string(text) + ": " + shown;
}

} // namespace kalvora
