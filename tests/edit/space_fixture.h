// A document for the space-operation tests: the stream tests' document with a cut file path and
// a frame window, a progress recorder, and the expected data computed from the old samples.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "../document/stream_fixture.h"
#include "edit/cut_file.h"
#include "edit_fixture.h"
#include "klv_edit.h"
#include "klv_host.h"

namespace klv::test {

// What the progress callback was told, and when it answers 0 (stop).
struct ProgressLog {
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    size_t stopAt = SIZE_MAX; // index of the call that answers 0
};
ProgressLog& progress_log();
uint32_t record_progress(uint32_t stage, uint32_t value);

// The stream tests' generated document with a cut file path and a frame window (documents of
// given samples are EditDocument, edit_document.h).
struct SpaceDocument : Document {
    KLVHWND frame = 0;
    std::vector<int16_t> before;

    explicit SpaceDocument(uint32_t frames, uint32_t channels = 2);
    ~SpaceDocument();
    SpaceDocument(const SpaceDocument&) = delete;
    SpaceDocument& operator=(const SpaceDocument&) = delete;

    [[nodiscard]] std::string cut_path() const { return pcm.cutPath; }
    [[nodiscard]] size_t bytes_on_disk() const;
    // The frames the document shows (pcm.frames of them), read from its file.
    [[nodiscard]] std::vector<int16_t> samples() const;
    // Frames first .. first + count - 1 of the old data.
    [[nodiscard]] std::vector<int16_t> old_frames(uint32_t first, uint32_t count) const;
    // Number of cut-file notifications waiting in the queue (removed).
    uint32_t take_cut_notifications();
};

std::vector<int16_t> silence(uint32_t frames, uint32_t channels);
std::vector<int16_t> concat(std::initializer_list<std::vector<int16_t>> parts);

// The cut file read back: its header fields and samples.
struct CutFileContents {
    edit::CutHeader header;
    bool otherHeaderBytesZero = false;
    std::vector<int16_t> data;
    size_t fileBytes = 0;
};
CutFileContents read_cut_file(const std::string& path);

// Open file descriptors of the process.
size_t open_descriptors();

} // namespace klv::test
