/*
 * Checks how the result of a multiple file selection is taken apart into a directory, a count and
 * full paths. The zero-separated form needs the offset of the first name, while the
 * space-separated form is addressed by index alone. Path builders report the full length even when
 * the destination is too small, so a caller can measure first with a null buffer. A last test
 * walks tab-separated fields by feeding the returned pointer back in.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "guarded_buffer.h"
#include "klv_paths.h"

namespace {

using namespace std::string_literals;

using Buffer = klv::test::GuardedBuffer<64>;

// New form: directory, zero, names each followed by a zero, and a final zero.
const std::string kDriveSelection = "D:\\DIR\0A.WAV\0B.WAV\0\0"s;
// The s suffix keeps the embedded zeros, which a plain C string would end at. A root directory
// keeps its backslash, so its first name starts at 4: three characters and a zero.
const std::string kRootSelection = "D:\\\0A.WAV\0\0"s;
const std::string kLinuxSelection = "/home/u\0a.wav\0b.wav\0c.wav\0\0"s;

TEST(OpenSelection, NewFormDirectoryAndCount) {
    Buffer dir;
    EXPECT_EQ(GetW95PathName(kDriveSelection.c_str(), 7, dir.data(), 64), 2u);
    EXPECT_EQ(dir.text(), "D:\\DIR");
    EXPECT_EQ(GetW95PathName(kLinuxSelection.c_str(), 8, nullptr, 0), 3u);
    EXPECT_EQ(GetW95PathName(kRootSelection.c_str(), 4, nullptr, 0), 1u);

    Buffer small;
    // Four bytes hold "D:\" and the terminator. The count of names is still 2, since it does not
    // depend on the space for the directory.
    EXPECT_EQ(GetW95PathName(kDriveSelection.c_str(), 7, small.data(), 4), 2u);
    EXPECT_EQ(small.text(), "D:\\");
    EXPECT_TRUE(small.untouched_from(4));

    Buffer bad;
    EXPECT_EQ(GetW95PathName(kDriveSelection.c_str(), 0, bad.data(), 64), 0u);
    EXPECT_EQ(bad.text(), "");
    EXPECT_EQ(GetW95PathName(kDriveSelection.c_str(), 8, bad.data(), 64), 0u)
        << "an offset past the directory's terminator";
    EXPECT_EQ(GetW95PathName(nullptr, 7, bad.data(), 64), 0u);
}

TEST(OpenSelection, NewFormFileNames) {
    struct Case {
        const std::string* selection;
        uint32_t offset;
        uint32_t index;
        const char* path;
    };
    const Case cases[] = {
        {&kDriveSelection, 7, 0, "D:\\DIR\\A.WAV"},
        {&kDriveSelection, 7, 1, "D:\\DIR\\B.WAV"},
        {&kRootSelection, 4, 0, "D:\\A.WAV"},
        {&kLinuxSelection, 8, 2, "/home/u/c.wav"},
        {&kDriveSelection, 7, 2, ""},
        {&kLinuxSelection, 8, 99, ""},
    };
    for (const Case& c : cases) {
        Buffer out;
        EXPECT_EQ(GetW95FileName(c.selection->c_str(), c.offset, c.index, out.data(), 64),
                  std::strlen(c.path))
            << c.path;
        EXPECT_EQ(out.text(), c.path);
    }
    Buffer small;
    // "D:\DIR" (6), a separator (1) and "B.WAV" (5) make 12, while five bytes can store four
    // characters and the terminator.
    EXPECT_EQ(GetW95FileName(kDriveSelection.c_str(), 7, 1, small.data(), 5), 12u)
        << "the full length, whatever was stored";
    EXPECT_EQ(small.text(), "D:\\D");
    EXPECT_TRUE(small.untouched_from(5));
    EXPECT_EQ(GetW95FileName(kDriveSelection.c_str(), 7, 0, nullptr, 0), 12u);
}

TEST(OpenSelection, OldForm) {
    const char* drive = "D:\\DIR A.WAV B.WAV";
    struct Case {
        const char* selection;
        int32_t index;
        int32_t result;
        const char* path;
    };
    // Index -1 asks for the count, and an index from 0 up asks for a path and answers its length.
    // A selection without a space is one complete path. The joining separator follows the
    // directory's style and is not doubled when the directory already ends in one.
    const Case cases[] = {
        {drive, -1, 2, ""},
        {drive, 0, 12, "D:\\DIR\\A.WAV"},
        {drive, 1, 12, "D:\\DIR\\B.WAV"},
        {drive, 2, 0, ""},
        {drive, -2, 0, ""},
        {"D:\\DIR\\ A.WAV", 0, 12, "D:\\DIR\\A.WAV"},
        {"/home/u a.wav b.wav", 1, 13, "/home/u/b.wav"},
        {"D:\\X.WAV", -1, 1, ""},
        {"D:\\X.WAV", 0, 8, "D:\\X.WAV"},
        {"D:\\X.WAV", 1, 0, ""},
        {"", -1, 0, ""},
        {"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        Buffer out;
        // Starts as an empty string, so cases that expect no path hold even if the call leaves the
        // buffer alone.
        out.bytes[0] = '\0';
        EXPECT_EQ(GetSinglePathName(c.selection, c.index, out.data(), 64), c.result)
            << c.selection << " " << c.index;
        EXPECT_EQ(out.text(), c.path) << c.selection << " " << c.index;
    }
    Buffer small;
    EXPECT_EQ(GetSinglePathName(drive, 1, small.data(), 4), 12);
    EXPECT_EQ(small.text(), "D:\\");
    EXPECT_TRUE(small.untouched_from(4));
    EXPECT_EQ(GetSinglePathName(drive, 0, nullptr, 0), 12);
    EXPECT_EQ(GetSinglePathName(nullptr, -1, nullptr, 0), 0);
}

TEST(OpenSelection, TabSeparatedFields) {
    const char* text = "name\t44100\t\tlast";
    const char* expected[] = {"name", "44100", "", "last"};
    const char* at = text;
    for (const char* field : expected) {
        Buffer out;
        at = GetTabSeparatedField(at, out.data());
        EXPECT_EQ(out.text(), field);
    }
    EXPECT_EQ(at, text + std::strlen(text)) << "the last field ends at the terminator";
    Buffer out;
    // At the terminator the pointer no longer advances, so a loop over fields has to compare it
    // with the end of the text to stop.
    EXPECT_EQ(GetTabSeparatedField(at, out.data()), at);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(GetTabSeparatedField(text, nullptr), text + 5);
    EXPECT_EQ(GetTabSeparatedField(nullptr, out.data()), nullptr);
}

} // namespace
