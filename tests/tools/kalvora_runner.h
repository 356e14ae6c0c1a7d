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
// The start of a shell command line that runs kalvora on a pseudo-terminal (through a Python
// script it writes into dir) and prints what kalvora showed there; the arguments follow.
std::string kalvora_on_terminal(const std::string& dir);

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

// Builds a RIFF "WAVE" file chunk by chunk, with whatever size fields a test asks for.
class WavBuilder {
public:
    WavBuilder();
    // A plain `fmt ` chunk.
    WavBuilder& fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);
    // A chunk holding data (and its pad byte); sizeField replaces the size written when given.
    WavBuilder& chunk(const std::string& code, const std::vector<uint8_t>& data,
                      int64_t sizeField = -1);
    // The file, its RIFF size field counting everything written unless riffSize is given.
    std::vector<uint8_t> bytes(int64_t riffSize = -1) const;

private:
    std::vector<uint8_t> bytes_;
};

// Appends the low bytes of value, least significant first.
void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes);
// 16-bit samples as the little-endian bytes of a data chunk.
std::vector<uint8_t> pcm_bytes(const std::vector<int16_t>& samples);

// The data of one chunk: code, size and data, padded to an even length.
std::vector<uint8_t> chunk_bytes(const std::string& code, const std::vector<uint8_t>& data);

// A 16-bit mono WAV file of one frame whose LIST "INFO" chunk holds an item "t" for every code
// from "UAAA" to "ZZZZ" (codes no text-details slot holds): 105,456 items.
std::vector<uint8_t> many_texts_wav();
inline constexpr size_t kManyTexts = 6 * 26 * 26 * 26;

// The files in a directory (names only), without . and ..
std::vector<std::string> directory_entries(const std::string& dir);

} // namespace kalvora_test
