// A fresh user-interface model with a presenter that records what the kernel shows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/lifecycle.h"
#include "frame/messages_state.h"
#include "host_windows.h"
#include "klv_host.h"
#include "klv_messages.h"

namespace klv::test {

// One call of the presenter, for a box or a sound. The strings are copies, so a test can read them
// after the kernel's call has returned.
struct ShownEvent {
    uint32_t kind = 0;
    std::string text;
    std::string caption;
    uint32_t style = 0;
    KLVHWND owner = 0;
    KLVRECT boxRect{};
    uint32_t frequency = 0;
    uint32_t duration = 0;
};

class MessagesTest : public ::testing::Test {
protected:
    std::vector<ShownEvent> shown;
    // Given back by record for boxes and sounds alike, as if the user had pressed that button.
    int32_t answer = KLV_IDOK;

    void SetUp() override {
        KlvHost_Reset();
        KlvHost_SetPresenter(record, this);
        KvMsgBoxSetWindow(0);
        KvMsgBoxSetHook(nullptr, nullptr);
        klv::frame::process_attach();
        klv::frame::kernel_state().beepStyle = 0;
    }
    void TearDown() override {
        // Tests pass a log on their own stack as the hook's context, so the hook must not stay
        // installed after they end.
        KvMsgBoxSetHook(nullptr, nullptr);
        KvMsgBoxSetWindow(0);
        KlvHost_Reset();
    }

    // Static because the host takes a plain function; the fixture comes back through the context
    // pointer.
    static int32_t record(void* context, const KLVHOSTEVENT* event) {
        auto* self = static_cast<MessagesTest*>(context);
        ShownEvent e;
        e.kind = event->kind;
        e.text = event->text ? event->text : "";
        e.caption = event->caption ? event->caption : "";
        e.style = event->style;
        e.owner = event->owner;
        // Read during the event, while the box is up and centring has already moved it.
        KlvHost_GetWindowRect(event->box, &e.boxRect);
        e.frequency = event->frequency;
        e.duration = event->duration;
        self->shown.push_back(e);
        return self->answer;
    }

    static KLVHWND window(const char* cls, KLVRECT rect = {}, KLVHWND parent = 0, int32_t id = 0,
                          KLVHMODULE module = 0) {
        KLVWINDOWDESC desc{};
        desc.className = cls;
        desc.title = "old";
        desc.rect = rect;
        desc.parent = parent;
        desc.id = id;
        desc.module = module;
        return KlvHost_CreateWindow(&desc);
    }
};

} // namespace klv::test
