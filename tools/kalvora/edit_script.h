// The text of edit commands: commands separated by ';' or new lines, words by blanks, a word in
// double quotes kept whole ("my marker"), '#' starting a comment that runs to the end of the line.
#pragma once

#include <string>
#include <vector>

#include "status.h"

namespace kalvora {

struct ScriptCommand {
    std::vector<std::string> words; // the command's name first
    std::string where;              // "-e 1, command 2" or "SCRIPT:3", for messages
};

// Splits text into commands; origin names the text in messages ("-e 1", a script's path).
// byLine: commands are placed by line ("SCRIPT:3"), else counted ("-e 1, command 2"). Fails
// with kExitUsage for an unclosed quote.
Status split_commands(const std::string& text, const std::string& origin, bool byLine,
                      std::vector<ScriptCommand>& out);

} // namespace kalvora
