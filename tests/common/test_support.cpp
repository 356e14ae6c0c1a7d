/*
 * Gives tests scratch directories, whole-file reads and writes, and the text of an ALSA
 * configuration. A TempDir makes its directory in the constructor and removes the tree in the
 * destructor, so files under its path last only as long as the object. The readers return empty
 * content for a file that cannot be opened, so a test cannot tell that from an empty file.
 */
#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace klv::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // Unset and empty TMPDIR both fall back to /tmp. mkdtemp replaces the X characters in place,
    // so the pattern has to be a writable string.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/klvtest-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const {
    return path_ + "/" + name;
}

std::vector<uint8_t> read_file_bytes(const std::string& path) {
    // Read in one piece: character iterators are slow in Debug builds on large sample files.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return {};
    }
    // Opened at the end, tellg gives the file size; its -1 on failure becomes an empty buffer.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Keeps only the bytes really read.
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

void write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::string read_file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string alsa_file_devices(const std::string& played, const std::string& fed) {
    return "pcm.klvplay {\n"
           "    type file\n"
           "    slave.pcm { type null }\n"
           "    file \"" +
           played +
           "\"\n"
           "    format \"raw\"\n"
           "}\n"
           "pcm.klvrec {\n"
           "    type file\n"
           "    slave.pcm { type null }\n"
           "    file \"/dev/null\"\n"
           "    infile \"" +
           fed +
           "\"\n"
           "    format \"raw\"\n"
           "}\n";
}

} // namespace klv::test
