// Running the kalvora program and the outside tools (sox, ffmpeg, python3) from the tests, and
// reading WAV files independently of the program.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kalvora_test {

struct Outcome {
    int exit = -1;
    std::string out;
    std::string err;
};

// Single-quotes a word for the shell.
std::string quote(const std::string& word);
// Runs a shell command line in dir, capturing standard output and standard error.
Outcome shell(const std::string& command, const std::string& dir);
// Runs kalvora with the given (already quoted) arguments.
Outcome kalvora(const std::string& args, const std::string& dir);
// Path of the program under test.
const std::string& program();
bool have_tool(const std::string& tool);

struct WavFile {
    bool ok = false;
    uint16_t tag = 0; // the fmt chunk's format tag (0xFFFE for the extensible form)
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    std::vector<uint8_t> data;               // the data chunk
    std::map<std::string, std::string> info; // LIST INFO items
    std::vector<std::string> chunks;         // top-level chunk codes in order
};

WavFile read_wav(const std::string& path);

// Rewrites a WAV file's plain `fmt ` chunk (PCM or IEEE float) into the WAVE_FORMAT_EXTENSIBLE
// form of the same format. False when the file has no plain fmt chunk.
bool make_extensible(const std::string& path);

// The files in a directory (names only), without . and ..
std::vector<std::string> directory_entries(const std::string& dir);

} // namespace kalvora_test
