// The state an edit's commands share: the document, the kernel's messages and progress, and
// what the commands did so far.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "edit_script.h"
#include "kernel_messages.h"
#include "klvkrn32.h"
#include "progress.h"
#include "status.h"

namespace kalvora {

struct EditSession {
    PCM* pcm = nullptr;
    KernelMessages* messages = nullptr;
    ProgressBar* bar = nullptr;
    FILE* out = stdout;
    std::string soundFile;    // the input, as info names it
    int sampleChanges = 0;    // edits of the samples begun (an undo takes one back)
    uint32_t cutChannels = 0; // channels of the cut file this run made, 0 before the first copy
    uint32_t cutFrames = 0;   // its frames
};

// Runs one command. The failure's reason starts with the command's name; the caller adds where
// the command came from.
Status run_command(EditSession& session, const ScriptCommand& command);

// The commands and their arguments, for `help`.
extern const char* const kEditHelp;

} // namespace kalvora
