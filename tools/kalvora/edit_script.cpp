/*
 * Cuts command text into lists of words in one pass from left to right. split_commands picks a
 * branch by the character at its offset and gathers words in the Splitter's current command, which
 * a separator or the end of the text moves to the caller's vector. The Splitter's two counters
 * supply the place named in messages.
 */
#include "edit_script.h"

namespace kalvora {
namespace {

struct Splitter {
    const std::string& origin;
    bool byLine;
    std::vector<ScriptCommand>& out;
    ScriptCommand current;
    int line = 1;
    int count = 0;

    [[nodiscard]] std::string place() const {
        return byLine ? origin + ":" + std::to_string(line)
                      : origin + ", command " + std::to_string(count + 1);
    }
    // A command without words is dropped and not counted, so "a;;b" gives commands 1 and 2.
    void end_command() {
        if (!current.words.empty()) {
            current.where = place();
            out.push_back(std::move(current));
            ++count;
        }
        current = {};
    }
};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

} // namespace

Status split_commands(const std::string& text, const std::string& origin, bool byLine,
                      std::vector<ScriptCommand>& out) {
    Splitter split{origin, byLine, out, {}};
    size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '\n' || c == ';') {
            split.end_command();
            split.line += c == '\n' ? 1 : 0;
            ++at;
        } else if (is_blank(c)) {
            ++at;
        } else if (c == '#') {
            at = text.find('\n', at);
            at = at == std::string::npos ? text.size() : at;
        } else if (c == '"') {
            const size_t close = text.find('"', at + 1);
            // With no line break left, find gives npos, which is never below close, so only a
            // break inside the quotes fails.
            if (close == std::string::npos || text.find('\n', at) < close) {
                return failure(kExitUsage, {}, split.place() + ": a quote is not closed");
            }
            split.current.words.push_back(text.substr(at + 1, close - at - 1));
            at = close + 1;
        } else {
            size_t end = at;
            // '#' does not end a word, so "a#b" stays whole; a comment starts only where a word
            // could.
            while (end < text.size() && !is_blank(text[end]) && text[end] != '\n' &&
                   text[end] != ';' && text[end] != '"') {
                ++end;
            }
            split.current.words.push_back(text.substr(at, end - at));
            at = end;
        }
    }
    split.end_command();
    return {};
}

} // namespace kalvora
