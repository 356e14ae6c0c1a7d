/*
 * Builds a document with a cut file path and a frame window, then offers ways to look at what an
 * operation left behind: samples on disk, the cut file's header and data, queued notifications and
 * open descriptors. The constructor keeps a copy of the original samples, from which tests
 * assemble their expected results. The progress log is one object shared by the whole process, and
 * constructing a SpaceDocument clears it.
 */
#include "space_fixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace klv::test {

ProgressLog& progress_log() {
    static ProgressLog log;
    return log;
}

// Logs the call before deciding, so size - 1 is the index of the current call. With the default
// stopAt of SIZE_MAX the answer stays 1.
uint32_t record_progress(uint32_t stage, uint32_t value) {
    ProgressLog& log = progress_log();
    log.calls.emplace_back(stage, value);
    return log.calls.size() - 1 == log.stopAt ? 0 : 1;
}

SpaceDocument::SpaceDocument(uint32_t frames, uint32_t channels) : Document(frames, channels) {
    const std::string cut = dir.file("KALVOCUT.TMP");
    std::snprintf(pcm.cutPath, sizeof pcm.cutPath, "%s", cut.c_str());
    KLVWINDOWDESC desc{};
    desc.className = "KalvoraFrame";
    desc.title = "frame";
    frame = KlvHost_CreateWindow(&desc);
    pcm.frameWindow = frame;
    // Read once the base class has created the file, and before a test can change it. Resetting
    // the log afterwards means that a second document in the same test discards the first one's
    // calls.
    before = samples();
    progress_log() = ProgressLog{};
}

SpaceDocument::~SpaceDocument() {
    KlvHost_DestroyWindow(frame);
}

size_t SpaceDocument::bytes_on_disk() const {
    return static_cast<size_t>(std::filesystem::file_size(path));
}

std::vector<int16_t> SpaceDocument::samples() const {
    const std::vector<uint8_t> bytes = read_file_bytes(path);
    // The smaller of what the file holds and what the record claims is read, so data left beyond
    // pcm.frames is ignored and a file that is too short yields a shorter vector, which then fails
    // the comparison.
    const size_t have = bytes.size() > kDataOffset ? (bytes.size() - kDataOffset) / 2 : 0;
    std::vector<int16_t> all(std::min(have, size_t{pcm.frames} * pcm.channels));
    if (!all.empty()) {
        std::memcpy(all.data(), bytes.data() + kDataOffset, all.size() * 2);
    }
    return all;
}

std::vector<int16_t> SpaceDocument::old_frames(uint32_t first, uint32_t count) const {
    const size_t ch = pcm.channels;
    return {before.begin() + static_cast<ptrdiff_t>(first * ch),
            before.begin() + static_cast<ptrdiff_t>((first + count) * ch)};
}

// Counts and removes the waiting messages, so a second call reports only newer ones. Each must
// carry wParam 1 and lParam 0.
uint32_t SpaceDocument::take_cut_notifications() {
    uint32_t n = 0;
    KLVMSG msg{};
    while (KlvHost_PeekMessage(&msg, frame, KV_MSG_CUT_FILE_CHANGED, KV_MSG_CUT_FILE_CHANGED, 1) !=
           0) {
        EXPECT_EQ(msg.wParam, 1u);
        EXPECT_EQ(msg.lParam, 0);
        ++n;
    }
    return n;
}

std::vector<int16_t> silence(uint32_t frames, uint32_t channels) {
    return std::vector<int16_t>(size_t{frames} * channels, 0);
}

std::vector<int16_t> concat(std::initializer_list<std::vector<int16_t>> parts) {
    std::vector<int16_t> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

CutFileContents read_cut_file(const std::string& path) {
    const std::vector<uint8_t> bytes = read_file_bytes(path);
    CutFileContents c;
    c.fileBytes = bytes.size();
    // Too short for a header: only fileBytes is filled in and the other fields keep their
    // defaults.
    if (bytes.size() < KV_CUT_HEADER_BYTES) {
        return c;
    }
    auto u32 = [&](size_t at) {
        // Little-endian; the top byte is widened to unsigned first, as shifting it by 24 as an int
        // could reach the sign bit.
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
               static_cast<uint32_t>(bytes[at + 3]) << 24;
    };
    c.header.rate = u32(40);
    c.header.channels = u32(44);
    c.header.bits = u32(48);
    c.header.samples = u32(56);
    c.header.frames = u32(60);
    c.otherHeaderBytesZero = true;
    for (size_t i = 0; i < KV_CUT_HEADER_BYTES; ++i) {
        // Bytes 40 .. 51 and 56 .. 63 hold the five fields read above. The gap 52 .. 55 belongs to
        // the bytes that must be zero.
        const bool field = (i >= 40 && i < 52) || (i >= 56 && i < 64);
        if (!field && bytes[i] != 0) {
            c.otherHeaderBytesZero = false;
        }
    }
    c.data.resize((bytes.size() - KV_CUT_HEADER_BYTES) / 2);
    if (!c.data.empty()) {
        std::memcpy(c.data.data(), bytes.data() + KV_CUT_HEADER_BYTES, c.data.size() * 2);
    }
    return c;
}

// The count includes the descriptor the directory iterator itself holds, so only the difference
// between two calls is meaningful.
size_t open_descriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

} // namespace klv::test
