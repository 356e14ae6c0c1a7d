// Presentation in the user-interface model: message boxes, the speaker and named sounds go to a
// presenter that the host can replace; the screen, the desktop and the cursor.
#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "platform/ui_model.h"
#include "platform/ui_state.h"

namespace klv::platform::ui {

namespace {

// Turns message boxes, beeps and sounds into host events and hands them to the installed
// presenter, or to a built-in one that prints boxes to stderr and answers with their default
// button. A message box is also a real window in the model, created before the event is presented
// and destroyed once the answer is back. Screen, desktop and cursor are plain values in the shared
// model, read and written under its mutex. Resetting the model also removes the presenter, so the
// built-in one answers again.
int32_t default_presenter(const KLVHOSTEVENT& event) {
    if (event.kind != KLV_EVENT_MESSAGEBOX) {
        return 0; // no speaker and no sound device here
    }
    std::fprintf(stderr, "%s: %s\n", event.caption ? event.caption : "",
                 event.text ? event.text : "");
    return default_button(event.style);
}

// The presenter and its context are copied together under the lock, which is released before the
// call, so a presenter can call back into the model.
int32_t present(const KLVHOSTEVENT& event) {
    KLVPRESENTER presenter = nullptr;
    void* context = nullptr;
    {
        Model& m = model();
        std::lock_guard lock(m.mutex);
        presenter = m.presenter;
        context = m.presenterContext;
    }
    return presenter ? presenter(context, &event) : default_presenter(event);
}

// A box big enough for its text, centred on the screen.
KLVRECT box_rect(std::string_view text) {
    int32_t lines = 1;
    int32_t longest = 0;
    int32_t current = 0;
    for (char c : text) {
        if (c == '\n') {
            ++lines;
            current = 0;
        } else {
            longest = std::max(longest, ++current);
        }
    }
    const KLVRECT screen = screen_rect();
    const int32_t screenWidth = screen.right - screen.left;
    const int32_t screenHeight = screen.bottom - screen.top;
    // std::clamp requires its upper bound not to be below the lower one, so the inner max keeps
    // the call valid on a screen narrower than 240.
    const int32_t width = std::clamp(longest * 7 + 80, 240, std::max(240, screenWidth));
    const int32_t height = std::clamp(lines * 16 + 110, 120, std::max(120, screenHeight));
    const int32_t x = screen.left + (screenWidth - width) / 2;
    const int32_t y = screen.top + (screenHeight - height) / 2;
    return KLVRECT{x, y, x + width, y + height};
}

} // namespace

// The low four bits of style pick the row and bits 8 to 11 the column. Style 0x103 gives row 3,
// column 1, so KLV_IDNO; 0x100 hits an empty slot in row 0 and falls back to KLV_IDOK.
int32_t default_button(uint32_t style) {
    static constexpr int32_t kButtons[][3] = {
        {KLV_IDOK, 0, 0},
        {KLV_IDOK, KLV_IDCANCEL, 0},
        {KLV_IDABORT, KLV_IDRETRY, KLV_IDIGNORE},
        {KLV_IDYES, KLV_IDNO, KLV_IDCANCEL},
        {KLV_IDYES, KLV_IDNO, 0},
        {KLV_IDRETRY, KLV_IDCANCEL, 0},
        {KLV_IDCANCEL, 10, 11}, // cancel, try again, continue
    };
    const uint32_t type = style & 0xFu;
    if (type >= std::size(kButtons)) {
        return KLV_IDOK;
    }
    const uint32_t choice = (style >> 8) & 0xFu;
    // Columns past the third are turned into 0 before indexing, so they too fall back to the row's
    // first button.
    const int32_t button = choice < 3 ? kButtons[type][choice] : 0;
    return button ? button : kButtons[type][0];
}

int32_t message_box(KLVHWND owner, const char* text, const char* caption, uint32_t style) {
    const char* shownText = text ? text : "";
    KLVWINDOWDESC desc{};
    desc.className = "#32770";
    desc.title = caption;
    desc.rect = box_rect(shownText);
    // An owner that is not a window is replaced by 0, and the event below reports this checked
    // value, not the argument.
    desc.owner = is_window(owner) ? owner : 0;
    const KLVHWND box = create_window(desc);
    KLVHOSTEVENT event{};
    event.kind = KLV_EVENT_MESSAGEBOX;
    event.box = box;
    event.owner = desc.owner;
    // The event borrows the caller's strings, so a presenter that needs them after returning must
    // copy them.
    event.text = shownText;
    event.caption = caption ? caption : "";
    event.style = style;
    const int32_t answer = present(event);
    destroy_window(box);
    return answer;
}

int32_t beep(uint32_t frequency, uint32_t duration) {
    KLVHOSTEVENT event{};
    event.kind = KLV_EVENT_BEEP;
    event.frequency = frequency;
    event.duration = duration;
    return present(event);
}

int32_t play_sound(const char* name, uint32_t flags) {
    KLVHOSTEVENT event{};
    event.kind = KLV_EVENT_SOUND;
    // Sounds reuse the message box fields: the name travels in text and the flags in style.
    event.text = name ? name : "";
    event.style = flags;
    return present(event);
}

void set_presenter(KLVPRESENTER presenter, void* context) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    m.presenter = presenter;
    // Removing the presenter also drops its context, so no stale pointer stays in the model.
    m.presenterContext = presenter ? context : nullptr;
}

KLVRECT screen_rect() {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    return m.screen;
}

KLVRECT desktop_rect() {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    return m.desktop;
}

void set_screen(const KLVRECT& screen, const KLVRECT& desktop) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    m.screen = screen;
    m.desktop = desktop;
}

KLVPOINT cursor_pos() {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    return m.cursor;
}

void set_cursor_pos(KLVPOINT point) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    m.cursor = point;
}

uint32_t set_cursor(uint32_t shape) {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    return std::exchange(m.cursorShape, shape);
}

uint32_t cursor_shape() {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    return m.cursorShape;
}

void reset() {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    m.windows.clear();
    m.menus.clear();
    m.queues.clear();
    m.hooks.clear();
    m.focus = 0;
    m.screen = KLVRECT{0, 0, 1024, 768};
    // Copies the screen just set above, so the desktop starts out covering all of it.
    m.desktop = m.screen;
    m.cursor = KLVPOINT{0, 0};
    m.cursorShape = kCursorArrow;
    m.presenter = nullptr;
    m.presenterContext = nullptr;
}

} // namespace klv::platform::ui
