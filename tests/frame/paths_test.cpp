/*
 * Checks the path helpers on drive, network share and slash-separated paths without needing the
 * named files to exist. Tables of cases run through the calls, with guarded buffers showing that
 * no byte at or past the given size was written. The copying calls answer the length without the
 * terminator, or 0 with an empty string when the result does not fit. Qualification is tested
 * twice: as a pure function with a given current directory, then through the exported call with
 * the real one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>

#include "frame/path_syntax.h"
#include "guarded_buffer.h"
#include "klv_paths.h"
#include "platform/dirs.h"

namespace {

using Guarded = klv::test::GuardedBuffer<128>;

// A call that copies part of path into a destination of size bytes, and what it leaves there.
struct CopyCase {
    const char* path;
    uint32_t size;
    uint32_t result;
    const char* copied;
};

using PathCopy = uint32_t (*)(const char*, char*, uint32_t);

// Runs one copying function over its table. The size passed is the case's own, smaller than the
// real buffer, so untouched_from() can inspect the bytes just beyond it.
void expect_copies(PathCopy copy, std::span<const CopyCase> cases) {
    for (const CopyCase& c : cases) {
        Guarded buffer;
        EXPECT_EQ(copy(c.path, buffer.data(), c.size), c.result) << c.path << " " << c.size;
        EXPECT_STREQ(buffer.data(), c.copied) << c.path;
        EXPECT_TRUE(buffer.untouched_from(c.size)) << c.path;
    }
}

TEST(Paths, FileNamePointer) {
    struct Case {
        const char* path;
        const char* name;
    };
    // A drive colon ends the directory part just as either kind of slash does. A trailing
    // separator leaves an empty name, which points at the path's terminator.
    const Case cases[] = {
        {"D:\\A\\B.WAV", "B.WAV"}, {"/home/u/b.wav", "b.wav"},
        {"D:B.WAV", "B.WAV"},      {"B.WAV", "B.WAV"},
        {"a\\b/c", "c"},           {"dir/", ""},
        {"\\\\SRV\\VOL", "VOL"},   {"", ""},
    };
    for (const Case& c : cases) {
        const char* name = KvGetFileNamePtr(c.path);
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_EQ(name, c.path + std::strlen(c.path) - std::strlen(c.name)) << "points into path";
    }
    EXPECT_EQ(KvGetFileNamePtr(nullptr), nullptr);
}

TEST(Paths, AddSlash) {
    struct Case {
        const char* path;
        uint32_t size;
        uint32_t result;
        const char* after;
    };
    // "D:\TMP" has 6 characters, so with the slash and the terminator it needs 8 bytes; with 7 it
    // stays unchanged and the answer is 0. A path that already ends in a separator just answers
    // its length. The added separator is a backslash for "D:\TMP", but a forward slash when the
    // path has none or mixes both.
    const Case cases[] = {
        {"D:\\TMP", 7, 0, "D:\\TMP"},
        {"D:\\TMP", 8, 7, "D:\\TMP\\"},
        {"D:\\TMP\\", 8, 7, "D:\\TMP\\"},
        {"/tmp", 6, 5, "/tmp/"},
        {"/tmp", 5, 0, "/tmp"},
        {"tmp", 8, 4, "tmp/"},
        {"D:", 8, 3, "D:/"},
        {"a/b\\c", 8, 6, "a/b\\c/"},
        {"", 8, 0, ""},
    };
    for (const Case& c : cases) {
        Guarded buffer;
        std::strcpy(buffer.data(), c.path);
        EXPECT_EQ(KvAddSlashToPathName(buffer.data(), c.size), c.result) << c.path << " " << c.size;
        EXPECT_STREQ(buffer.data(), c.after) << c.path;
        EXPECT_TRUE(buffer.untouched_from(c.size));
    }
    Guarded unterminated; // no terminator inside the buffer size: nothing is appended
    std::memcpy(unterminated.data(), "abcd", 4);
    EXPECT_EQ(KvAddSlashToPathName(unterminated.data(), 4), 0u);
    EXPECT_TRUE(unterminated.untouched_from(4));
    EXPECT_EQ(KvAddSlashToPathName(nullptr, 8), 0u);
}

TEST(Paths, PathNameFromFilePath) {
    // The copied directory keeps its final separator: "D:\A\" is 5 characters and needs 6 bytes. A
    // drive letter without a separator gives nothing here, whereas the root function below answers
    // "D:/" for it.
    const CopyCase cases[] = {
        {"D:\\A\\B.WAV", 64, 5, "D:\\A\\"},
        {"D:\\A\\B.WAV", 6, 5, "D:\\A\\"},
        {"D:\\A\\B.WAV", 5, 0, ""},
        {"B.WAV", 64, 0, ""},
        {"D:B.WAV", 64, 0, ""},
        {"/home/u/b.wav", 64, 8, "/home/u/"},
        {"/b.wav", 64, 0, ""}, // a leading separator alone does not count
        {"a/b\\c.wav", 64, 4, "a/b\\"},
        {"\\\\SRV\\VOL\\X.WAV", 64, 10, "\\\\SRV\\VOL\\"},
        {"dir/", 64, 4, "dir/"},
        {"", 64, 0, ""},
    };
    expect_copies(KvGetPathNameFromFilePath, cases);
    Guarded buffer;
    // With size 0 there is no room even for a terminator, so the buffer must stay as it was.
    EXPECT_EQ(KvGetPathNameFromFilePath("D:\\A\\B.WAV", buffer.data(), 0), 0u);
    EXPECT_TRUE(buffer.untouched_from(0));
    EXPECT_EQ(KvGetPathNameFromFilePath(nullptr, buffer.data(), 8), 0u);
    EXPECT_EQ(KvGetPathNameFromFilePath("D:\\A\\B.WAV", nullptr, 8), 0u);
}

TEST(Paths, RootPathFromFilePath) {
    // A share's root is the server plus the volume, and both must be present. A missing closing
    // separator is added in the path's own style, so "\\SRV\VOL" grows to 10 characters and needs
    // 11 bytes. A relative path answers its first directory.
    const CopyCase cases[] = {
        {"\\\\SRV\\VOL\\X\\Y.WAV", 64, 10, "\\\\SRV\\VOL\\"},
        {"\\\\SRV\\VOL", 64, 10, "\\\\SRV\\VOL\\"},
        {"//srv/vol/x.wav", 64, 10, "//srv/vol/"},
        {"\\\\SRV", 64, 0, ""},
        {"\\\\SRV\\", 64, 0, ""},
        {"\\\\\\VOL", 64, 0, ""},
        {"D:\\X", 64, 3, "D:\\"},
        {"D:/X/Y.WAV", 64, 3, "D:/"},
        {"D:X.WAV", 64, 3, "D:/"},
        {"/home/u/x.wav", 64, 1, "/"},
        {"rel/x.wav", 64, 4, "rel/"},
        {"D:\\X", 4, 3, "D:\\"},
        {"D:\\X", 3, 0, ""},
        {"\\\\SRV\\VOL\\X", 10, 0, ""},
        {"", 64, 0, ""},
    };
    expect_copies(KvGetRootPathFromFilePath, cases);
    EXPECT_EQ(KvGetRootPathFromFilePath(nullptr, nullptr, 0), 0u);
}

TEST(Paths, ModulePath) {
    const std::string program = klv::platform::program_path();
    ASSERT_FALSE(program.empty());
    // Adding 1 keeps the final slash, which the function also returns.
    const std::string directory = program.substr(0, program.find_last_of('/') + 1);

    Guarded buffer;
    EXPECT_EQ(KvGetModulePath(KLV_MODULE_PROGRAM, buffer.data(), 128), directory.size());
    EXPECT_EQ(std::string(buffer.data()), directory);

    Guarded kernel;
    const uint32_t kernelLength = KvGetModulePath(KLV_MODULE_KERNEL, kernel.data(), 128);
    // Must stop the test on 0, because the next line indexes with kernelLength - 1, which would
    // wrap around. The kernel's location is not known here, so its closing slash is checked
    // instead of the full text.
    ASSERT_GT(kernelLength, 0u);
    EXPECT_EQ(kernel.data()[kernelLength - 1], '/');

    Guarded small;
    // Exactly the directory's length, which leaves no byte for the terminator.
    const auto tooSmall = static_cast<uint32_t>(directory.size());
    EXPECT_EQ(KvGetModulePath(KLV_MODULE_PROGRAM, small.data(), tooSmall), 0u);
    EXPECT_STREQ(small.data(), "");
    EXPECT_TRUE(small.untouched_from(tooSmall));

    Guarded other;
    EXPECT_EQ(KvGetModulePath(7, other.data(), 128), 0u) << "no file name for other modules";
    EXPECT_STREQ(other.data(), "");
}

TEST(Paths, QualifyFromCurrentDirectory) {
    using klv::frame::qualify_path;
    struct Case {
        const char* path;
        const char* qualified;
    };
    // Relative paths are joined to /home/u and come out with forward slashes, while drive and
    // share paths keep their own style. Empty and "." parts vanish and ".." removes the part
    // before it: "./a//b/./c/.." becomes a/b. Climbing stops at the root, which for a share
    // includes the volume, so "\\SRV\VOL\..\X" stays below VOL. A trailing separator is kept.
    const Case cases[] = {
        {"a/b.wav", "/home/u/a/b.wav"},
        {"sub\\f.wav", "/home/u/sub/f.wav"},
        {"../x", "/home/x"},
        {"./a//b/./c/..", "/home/u/a/b"},
        {".", "/home/u"},
        {"dir/", "/home/u/dir/"},
        {"../../../..", "/"},
        {"/a/../../b", "/b"},
        {"/a/b/", "/a/b/"},
        {"D:\\A\\..\\B\\.\\C.WAV", "D:\\B\\C.WAV"},
        {"D:\\..\\X", "D:\\X"},
        {"D:/a/b", "D:/a/b"},
        {"D:", "D:/"},
        {"\\\\SRV\\VOL\\..\\X", "\\\\SRV\\VOL\\X"},
        {"\\\\SRV\\VOL\\", "\\\\SRV\\VOL\\"},
        {"\\\\SRV\\VOL\\A\\\\B", "\\\\SRV\\VOL\\A\\B"},
        {"\\\\SRV", "\\\\SRV"},
        {"\\\\\\x", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qualify_path(c.path, "/home/u"), c.qualified) << c.path;
    }
    // The root already ends in a slash, so joining must not produce "//a".
    EXPECT_EQ(qualify_path("a", "/"), "/a");
    EXPECT_EQ(qualify_path("a", ""), "") << "no current directory";
}

TEST(Paths, QualifyPathFitsTheDestination) {
    const std::string expected = klv::platform::current_dir() + "/sub/x.wav";
    Guarded buffer;
    const auto exact = static_cast<uint32_t>(expected.size() + 1);
    // The input is longer than its simplified form. The size is measured against the final path,
    // so a buffer of exactly that length plus the terminator is enough.
    EXPECT_EQ(KvQualifyPath("./sub/../sub/x.wav", buffer.data(), exact), 1);
    EXPECT_EQ(std::string(buffer.data()), expected);
    EXPECT_TRUE(buffer.untouched_from(exact));

    Guarded small;
    EXPECT_EQ(KvQualifyPath("sub/x.wav", small.data(), exact - 1), 0);
    EXPECT_STREQ(small.data(), "");
    EXPECT_TRUE(small.untouched_from(exact - 1));

    Guarded none;
    EXPECT_EQ(KvQualifyPath("x", none.data(), 0), 0);
    EXPECT_TRUE(none.untouched_from(0));
    EXPECT_EQ(KvQualifyPath("", none.data(), 64), 0);
    EXPECT_EQ(KvQualifyPath(nullptr, none.data(), 64), 0);
    // A drive path is already absolute, so the result does not depend on the current directory.
    EXPECT_EQ(KvQualifyPath("D:\\A\\.\\B", none.data(), 64), 1);
    EXPECT_STREQ(none.data(), "D:\\A\\B");
}

} // namespace
