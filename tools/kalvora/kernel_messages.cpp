#include "kernel_messages.h"

#include <cstdio>

#include "klv_host.h"
#include "klv_messages.h"

namespace kalvora {
namespace {

// Keeps a message's text on one line: its line breaks and runs of blanks become one blank.
void keep_text(std::string& texts, const char* text) {
    std::string line;
    for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
        const bool blank = *c == '\n' || *c == '\r' || *c == '\t' || *c == ' ';
        if (!blank) {
            line += *c;
        } else if (!line.empty() && line.back() != ' ') {
            line += ' ';
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    if (!texts.empty()) {
        texts += " / ";
    }
    texts += line;
}

// The kernel's message hook sees its message boxes first.
int32_t catch_message(void* context, KLVHWND /*owner*/, const char* text, const char* /*caption*/,
                      uint32_t style) {
    keep_text(*static_cast<std::string*>(context), text);
    return KlvHost_DefaultButton(style);
}

// The presenter sees what reaches the window model all the same; sounds are not made.
int32_t present(void* context, const KLVHOSTEVENT* event) {
    if (event->kind != KLV_EVENT_MESSAGEBOX) {
        return 0;
    }
    keep_text(*static_cast<std::string*>(context), event->text);
    return KlvHost_DefaultButton(event->style);
}

} // namespace

KernelMessages::KernelMessages() {
    KvMsgBoxSetHook(catch_message, &texts_);
    KlvHost_SetPresenter(present, &texts_);
}

KernelMessages::~KernelMessages() {
    KvMsgBoxSetHook(nullptr, nullptr);
    KlvHost_SetPresenter(nullptr, nullptr);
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
