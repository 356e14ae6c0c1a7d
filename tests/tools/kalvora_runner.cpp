/*
 * Runs the program and other tools through the shell, and builds, rewrites and parses the WAV
 * files the tests use. Commands go through shell(), which works in the test's directory and
 * returns the exit code with both output streams; kalvora() puts the quoted program path in front.
 * WAV files are handled as plain byte vectors: WavBuilder appends chunks in call order and bytes()
 * sets the RIFF size last, on a copy, while read_wav walks the chunks of a finished file by
 * itself.
 */
#include "kalvora_runner.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sys/wait.h>

#include "test_support.h"

namespace kalvora_test {

std::string quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        // Nothing can be escaped inside single quotes, so a quote in the word closes the string,
        // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The command reaches the shell as it stands, so callers quote words that need it. The two capture
// files lie in dir while the command runs and are removed afterwards, so tests that list the
// directory do not find them.
Outcome shell(const std::string& command, const std::string& dir) {
    const std::string out = dir + "/.stdout";
    const std::string err = dir + "/.stderr";
    // The parentheses make the redirections hold for a whole compound command, not just its last
    // part, and && keeps it from running in the wrong place if cd fails.
    const std::string line =
        "cd " + quote(dir) + " && (" + command + ") >" + quote(out) + " 2>" + quote(err);
    const int status = std::system(line.c_str());
    Outcome run;
    // Death by a signal is mapped to 128 plus its number, 137 for signal 9, so it cannot pass for
    // exit code 0.
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = klv::test::read_file_text(out);
    run.err = klv::test::read_file_text(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

const std::string& program() {
    // The path is set by the build. An empty one means the program was not built, which the
    // fixtures turn into a skip.
    static const std::string path = KALVORA_PROGRAM;
    return path;
}

Outcome kalvora(const std::string& args, const std::string& dir) {
    // args is left unquoted so that the shell splits it into separate arguments.
    return shell(quote(program()) + " " + args, dir);
}

bool have_tool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Writes a script into dir and returns the start of a command line to which the caller adds the
// arguments. The script is named without a path, so the command must run in the same dir. It
// starts the program on a pseudo terminal and copies what appears there to its own standard
// output; the program's error output arrives there too. On Linux, reading after the program has
// ended raises OSError, which ends the loop.
std::string kalvora_on_terminal(const std::string& dir) {
    klv::test::write_file_text(dir + "/on_terminal.py", "import os, pty, sys\n"
                                                        "pid, fd = pty.fork()\n"
                                                        "if pid == 0:\n"
                                                        "    os.execv(sys.argv[1], sys.argv[1:])\n"
                                                        "shown = b''\n"
                                                        "while True:\n"
                                                        "    try:\n"
                                                        "        data = os.read(fd, 4096)\n"
                                                        "    except OSError:\n"
                                                        "        break\n"
                                                        "    if not data:\n"
                                                        "        break\n"
                                                        "    shown += data\n"
                                                        "os.waitpid(pid, 0)\n"
                                                        "sys.stdout.write(shown.decode())\n");
    return "python3 on_terminal.py " + quote(program()) + " ";
}

namespace {

// Little-endian read; the caller makes sure that four bytes are there. The top byte is widened
// before the shift, because a value of 0x80 or more shifted by 24 does not fit an int.
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
           static_cast<uint32_t>(b[at + 3]) << 24;
}

uint16_t get16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

} // namespace

// ok becomes true only when the walk gets to the end. A wrong header or a chunk that claims more
// than the file holds returns early with ok false, keeping the chunks read so far. The RIFF size
// field is not compared with the file.
WavFile read_wav(const std::string& path) {
    const std::vector<uint8_t> b = klv::test::read_file_bytes(path);
    WavFile wav;
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 12) != "WAVE") {
        return wav;
    }
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string code(b.begin() + static_cast<long>(at),
                               b.begin() + static_cast<long>(at) + 4);
        const uint32_t size = get32(b, at + 4);
        const size_t start = at + 8;
        if (start + size > b.size()) {
            return wav;
        }
        wav.chunks.push_back(code);
        // 16 bytes are needed because the bit depth is the last field, at offset 14.
        if (code == "fmt " && size >= 16) {
            wav.tag = get16(b, start);
            wav.channels = get16(b, start + 2);
            wav.rate = get32(b, start + 4);
            wav.bits = get16(b, start + 14);
        } else if (code == "data") {
            wav.data.assign(b.begin() + static_cast<long>(start),
                            b.begin() + static_cast<long>(start + size));
        } else if (code == "LIST" && size >= 4 &&
                   std::string(b.begin() + static_cast<long>(start),
                               b.begin() + static_cast<long>(start) + 4) == "INFO") {
            size_t item = start + 4;
            while (item + 8 <= start + size) {
                const std::string itemCode(b.begin() + static_cast<long>(item),
                                           b.begin() + static_cast<long>(item) + 4);
                const uint32_t itemSize = get32(b, item + 4);
                std::string text(b.begin() + static_cast<long>(item) + 8,
                                 b.begin() + static_cast<long>(item + 8 + itemSize));
                // Cuts the text at its first zero; without one, find returns npos and the whole
                // text stays.
                text = text.substr(0, text.find('\0'));
                wav.info[itemCode] = text;
                item += 8 + itemSize + (itemSize & 1u);
            }
        }
        // Odd chunks are followed by a pad byte that their size leaves out. If it is absent after
        // the last chunk, at ends up one past the file and the loop stops normally.
        at = start + size + (size & 1u);
    }
    wav.ok = true;
    return wav;
}

// Replaces a fmt chunk of tag 1 or 3 by the 40-byte extensible form and copies the other chunks
// with their padding. Returns whether one was replaced; a file with a full header is written back
// either way.
bool make_extensible(const std::string& path) {
    const std::vector<uint8_t> b = klv::test::read_file_bytes(path);
    if (b.size() < 12) {
        return false;
    }
    std::vector<uint8_t> out(b.begin(), b.begin() + 12);
    const auto put = [&out](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    };
    bool rewritten = false;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string code(b.begin() + static_cast<long>(at),
                               b.begin() + static_cast<long>(at) + 4);
        const uint32_t size = get32(b, at + 4);
        // Held to the file's end so that the copy of a chunk cut short stays within the buffer.
        const size_t next = std::min(b.size(), at + 8 + size + (size & 1u));
        const uint16_t tag = size >= 16 ? get16(b, at + 8) : 0;
        if (code == "fmt " && (tag == 1 || tag == 3)) {
            const uint16_t channels = get16(b, at + 10);
            const uint16_t bits = get16(b, at + 22);
            out.insert(out.end(), {'f', 'm', 't', ' '});
            // 40 bytes: the tag (2), the 14 copied below, the extension's size (2) and the
            // extension itself (22).
            put(40, 4);
            put(0xFFFE, 2);
            out.insert(out.end(), b.begin() + static_cast<long>(at) + 10,
                       b.begin() + static_cast<long>(at) + 24); // channels .. bits
            put(22, 2);
            put(bits, 2);
            put(channels == 1 ? 0x4 : 0x3, 4);
            // The old tag forms the first 4 bytes of the 16-byte sub-format, and tail supplies the
            // other 12.
            put(tag, 4);
            const uint8_t tail[] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                    0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
            out.insert(out.end(), std::begin(tail), std::end(tail));
            rewritten = true;
        } else {
            out.insert(out.end(), b.begin() + static_cast<long>(at),
                       b.begin() + static_cast<long>(next));
        }
        at = next;
    }
    // The fmt chunk may have grown, so the size copied with the header is replaced. It leaves out
    // the first 8 bytes of the file.
    const auto riffSize = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) {
        out[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(riffSize >> (8 * i));
    }
    klv::test::write_file_bytes(path, out);
    return rewritten;
}

// Writes the low bytes of value, lowest first: 8000 in two bytes is 40 1F in hex. bytes may be at
// most 4, the width of value.
void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

namespace {

// A negative sizeField writes the true size; any other value is written as given, so a test can
// make a chunk claim more than it holds. The type is wider than the field so that 0xFFFFFFFF stays
// apart from -1. Padding follows the real data, not the claimed size.
void put_chunk(std::vector<uint8_t>& out, const std::string& code, const std::vector<uint8_t>& data,
               int64_t sizeField) {
    out.insert(out.end(), code.begin(), code.end());
    put_le(out,
           sizeField < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(sizeField),
           4);
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) {
        out.push_back(0);
    }
}

} // namespace

WavBuilder::WavBuilder() : bytes_{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'} {}

WavBuilder& WavBuilder::fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    std::vector<uint8_t> data;
    // Bits are rounded up to whole bytes: 24-bit stereo gives 2 * 3 = 6 bytes a frame, and 12 bits
    // would take 2 bytes a sample.
    const uint32_t blockAlign = channels * ((bits + 7u) / 8u);
    put_le(data, tag, 2);
    put_le(data, channels, 2);
    put_le(data, rate, 4);
    put_le(data, rate * blockAlign, 4);
    put_le(data, blockAlign, 2);
    put_le(data, bits, 2);
    return chunk("fmt ", data);
}

WavBuilder& WavBuilder::chunk(const std::string& code, const std::vector<uint8_t>& data,
                              int64_t sizeField) {
    put_chunk(bytes_, code, data, sizeField);
    return *this;
}

// Works on a copy, so the builder can take more chunks afterwards. A negative riffSize gives the
// real length less 8; other values are written unchanged.
std::vector<uint8_t> WavBuilder::bytes(int64_t riffSize) const {
    std::vector<uint8_t> out = bytes_;
    const auto size =
        riffSize < 0 ? static_cast<uint32_t>(out.size() - 8) : static_cast<uint32_t>(riffSize);
    for (int i = 0; i < 4; ++i) {
        out[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    }
    return out;
}

std::vector<uint8_t> pcm_bytes(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes;
    for (const int16_t s : samples) {
        put_le(bytes, static_cast<uint16_t>(s), 2);
    }
    return bytes;
}

std::vector<uint8_t> chunk_bytes(const std::string& code, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    put_chunk(out, code, data, -1);
    return out;
}

// Makes 6 * 26 * 26 * 26 = 105456 items with distinct codes from UAAA to ZZZZ, each 10 bytes long:
// 8 of header, the letter t and a zero.
std::vector<uint8_t> many_texts_wav() {
    std::vector<uint8_t> list = {'I', 'N', 'F', 'O'};
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (char a : std::string("UVWXYZ")) {
        for (char b : letters) {
            for (char c : letters) {
                for (char d : letters) {
                    const std::vector<uint8_t> item = chunk_bytes({a, b, c, d}, {'t', 0});
                    list.insert(list.end(), item.begin(), item.end());
                }
            }
        }
    }
    return WavBuilder().fmt(1, 1, 8000, 16).chunk("LIST", list).chunk("data", {0, 0}).bytes();
}

// Gives bare names in no fixed order, hidden files included, without going into subdirectories.
std::vector<std::string> directory_entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

} // namespace kalvora_test
