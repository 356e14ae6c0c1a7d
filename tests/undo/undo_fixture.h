// A document with an undo state, an Edit menu, metadata of every kind undo keeps, a view
// handler, and a snapshot of everything an undo must bring back.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "klv_details.h"
#include "klv_document.h"
#include "klv_host.h"
#include "klv_messages.h"
#include "klv_regions.h"
#include "klv_undo.h"
#include "test_support.h"

namespace klv::test {

// The eight view values the test host keeps for every window.
struct ViewStore {
    std::array<uint32_t, KLV_VIEW_VALUES> values{};
    uint32_t restored = 0;
};
ViewStore& view_store();

// Everything of a document that an undo restores.
struct Snapshot {
    uint32_t rate = 0, channels = 0, bits = 0, frames = 0;
    std::vector<int16_t> samples;
    std::vector<std::vector<int32_t>> regions, playlist; // fifteen words, then the text bytes
    std::vector<std::string> details;
    std::vector<uint8_t> display, sampler, samplerData, attachment;
    bool operator==(const Snapshot&) const = default;
};

struct UndoDocument {
    TempDir dir;
    PCM pcm{};
    KLVHWND frame = 0;
    KLVHMENU bar = 0;
    KLVHMENU edit = 0;
    UNDOATTACHMENT attachment{};

    // frames frames of a repeatable signal; with metadata the regions list, playlist, details,
    // display bitmap, sampler record and data, and attachment are filled too.
    explicit UndoDocument(uint32_t frames, uint32_t channels = 2, bool metadata = true,
                          bool menu = true);
    ~UndoDocument();
    UndoDocument(const UndoDocument&) = delete;
    UndoDocument& operator=(const UndoDocument&) = delete;

    [[nodiscard]] UNDOSTATE& state() const { return *static_cast<UNDOSTATE*>(pcm.undo); }
    [[nodiscard]] Snapshot snapshot() const;
    [[nodiscard]] std::vector<int16_t> samples() const;
    [[nodiscard]] std::string item_text(uint32_t command) const;
    [[nodiscard]] bool item_grey(uint32_t command) const;
    [[nodiscard]] std::string slot_file(bool redo, int32_t slot) const;
    // Old-style operation shortcuts.
    int32_t op(uint32_t code, uint32_t value = 0, uint32_t count = 0);
    [[nodiscard]] uint32_t ch() const { return pcm.channels; }
};

// Bytes of a file, and the records of an undo file after its header.
constexpr size_t kDescriptionBytes = 400;
std::vector<UNDOREC> file_records(const std::string& path);
UNDOHEADER file_header(const std::string& path);

// Setting a metric in the settings file for the next KvUndoInit.
void set_metric(uint32_t index, int32_t value);

} // namespace klv::test

namespace klv::test {

// Answers every message box the kernel shows with `answer` and keeps their texts and styles.
class Answering {
public:
    explicit Answering(int32_t answer) : answer_(answer) { KvMsgBoxSetHook(record, this); }
    Answering(const Answering&) = delete;
    Answering& operator=(const Answering&) = delete;
    ~Answering() { KvMsgBoxSetHook(nullptr, nullptr); }
    std::vector<std::string> texts;
    std::vector<uint32_t> styles;

private:
    static int32_t record(void* context, KLVHWND, const char* text, const char*, uint32_t style) {
        auto* self = static_cast<Answering*>(context);
        self->texts.emplace_back(text != nullptr ? text : "");
        self->styles.push_back(style);
        return self->answer_;
    }
    int32_t answer_;
};

} // namespace klv::test

namespace klv::test {
// Inverts frames first .. first + count - 1 of every channel.
int32_t SampleModifyForTest(UndoDocument& d, uint32_t first, uint32_t count);
} // namespace klv::test

namespace klv::test {
// Opens a gap of count frames at frame first.
int32_t InsertSpaceForTest(UndoDocument& d, uint32_t first, uint32_t count);
} // namespace klv::test
