// kalvora edit IN OUT (-e COMMANDS | -f SCRIPT | -i)...: opens IN as a document of the kernel,
// runs the commands on it and writes the result to OUT.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "command_run.h"
#include "commands.h"
#include "direct_convert.h"
#include "edit_session.h"
#include "host_document.h"
#include "info_texts.h"
#include "input_file.h"
#include "kernel_messages.h"
#include "markers_chunks.h"
#include "pending_output.h"
#include "progress.h"
#include "sample_transfer.h"
#include "temporary_files.h"
#include "wav_header.h"

namespace kalvora {
namespace {

Status read_script(const std::string& path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return failure(kExitNoInput, path, std::strerror(errno));
    }
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) {
        return failure(kExitNoInput, path, "cannot read the script");
    }
    text = content.str();
    return {};
}

Status gather_commands(const EditSources& sources, std::vector<ScriptCommand>& commands) {
    int texts = 0;
    for (const EditSource& source : sources.sources) {
        Status status;
        if (source.isFile) {
            std::string text;
            status = read_script(source.text, text);
            if (status.ok()) {
                status = split_commands(text, source.text, true, commands);
            }
        } else {
            status = split_commands(source.text, "-e " + std::to_string(++texts), false, commands);
        }
        if (!status.ok()) {
            return status;
        }
    }
    return {};
}

Status run_one(EditSession& session, const ScriptCommand& command) {
    if (interrupt_requested()) {
        return failure(kExitInterrupted, {}, "interrupted");
    }
    session.bar->clear(command.words.front() + " " + session.soundFile);
    Status status = run_command(session, command);
    session.bar->clear({});
    if (!status.ok()) {
        status.reason = command.where + ": " + status.reason;
    } else if (interrupt_requested()) {
        status = failure(kExitInterrupted, {}, "interrupted");
    }
    const std::string notes = session.messages->take();
    if (status.ok() && !notes.empty()) {
        std::fprintf(stderr, "kalvora: %s: %s: %s\n", command.where.c_str(),
                     command.words.front().c_str(), notes.c_str());
    }
    return status;
}

// Commands from standard input, a line at a time, until its end or "quit". On a terminal the
// prompt shows and a failed command is reported and the edit goes on; otherwise it ends the
// edit as in a script.
Status run_prompt(EditSession& session) {
    const bool terminal = isatty(STDIN_FILENO) == 1;
    std::string line;
    for (int number = 1;; ++number) {
        if (terminal) {
            std::fputs("kalvora> ", stderr);
            std::fflush(stderr);
        }
        line.clear();
        int c = 0;
        while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
            line += static_cast<char>(c);
        }
        if (interrupt_requested()) {
            return failure(kExitInterrupted, {}, "interrupted");
        }
        if (c == EOF && line.empty()) {
            return {};
        }
        std::vector<ScriptCommand> commands;
        Status status = split_commands(line, "input:" + std::to_string(number), true, commands);
        for (size_t i = 0; status.ok() && i < commands.size(); ++i) {
            if (commands[i].words.front() == "quit") {
                return {};
            }
            status = run_one(session, commands[i]);
        }
        if (!status.ok()) {
            if (!terminal || status.exit == kExitInterrupted) {
                return status;
            }
            report(status);
        }
    }
}

// The document's samples, or the input's own when no command changed them: a deep input then
// keeps every bit.
Status write_output(const InputFile& input, const HostDocument& document,
                    const EditSession& session, const std::vector<InfoItem>& info,
                    const std::string& outPath, ProgressBar& bar) {
    const PCM& pcm = *document.pcm();
    const SampleFormat format = input.format().format;
    const std::vector<uint8_t> trailer = marker_chunks(document.pcm());
    std::vector<uint8_t> header;
    Status status =
        build_wav_header(format, pcm.rate, pcm.channels, pcm.frames, info, header, trailer.size());
    if (!status.ok()) {
        status.file = outPath;
        return status;
    }
    PendingOutput out;
    status = out.create(outPath);
    if (status.ok()) {
        status = out.write(header.data(), header.size());
    }
    bar.restart(pcm.frames);
    if (status.ok() && session.sampleChanges == 0) {
        status = convert_samples(input, pcm.frames, format, pcm.channels, out, bar);
    } else if (status.ok()) {
        FlushBuffer(document.pcm());
        status = save_samples(document, format, out, outPath, bar);
    }
    if (status.ok()) {
        status = out.pad(static_cast<uint64_t>(pcm.frames) * pcm.channels * sample_bytes(format));
    }
    if (status.ok() && !trailer.empty()) {
        status = out.write(trailer.data(), trailer.size());
    }
    if (status.ok() && interrupt_requested()) {
        status = failure(kExitInterrupted, outPath, "interrupted");
    }
    if (status.ok()) {
        status = out.commit();
    }
    return status;
}

Status edit(const Arguments& args) {
    const std::string& inPath = args.files[0];
    const std::string& outPath = args.files[1];
    std::vector<ScriptCommand> commands;
    Status status = gather_commands(args.edit, commands);
    if (!status.ok()) {
        return status;
    }

    InputFile input;
    status = input.open(inPath, true);
    if (!status.ok()) {
        return status;
    }
    const WavFormat& format = input.format();
    const WavLayout& layout = input.layout();
    const uint32_t frames = input.frames();
    if (layout.dataPresent < layout.dataSize) {
        std::fprintf(stderr, "kalvora: %s: warning: the data chunk is cut off, %u frames kept\n",
                     inPath.c_str(), frames);
    }
    if (sample_bits(format.format) > 16) {
        std::fprintf(stderr,
                     "kalvora: %s: warning: the kernel edits 16-bit samples; an edit that changes "
                     "the samples keeps 16 of the %s samples' bits\n",
                     inPath.c_str(), describe(format.format));
    }

    read_temporary_directory();
    KernelMessages messages;
    HostDocument document;
    status = document.create(format.rate, format.channels,
                             format.format == SampleFormat::u8 ? 8 : 16, inPath, messages);
    if (!status.ok()) {
        return status;
    }
    ProgressBar bar("reading " + inPath, 1, frames / format.rate >= kProgressSeconds);
    const KernelProgress kernelProgress(bar);
    bar.restart(frames);
    const SampleSource source{input.fd(), &input.path(), format, layout.dataOffset, frames};
    status = load_samples(document, source, bar);
    if (status.ok()) {
        status = fill_details(document.details(), layout.info);
        status.file = status.ok() ? "" : inPath;
    }
    if (status.ok()) {
        status = read_markers(input, document.pcm());
    }
    if (!status.ok()) {
        return status;
    }
    bar.clear({});

    EditSession session;
    session.pcm = document.pcm();
    session.messages = &messages;
    session.bar = &bar;
    session.soundFile = inPath;
    for (const ScriptCommand& command : commands) {
        status = run_one(session, command);
        if (!status.ok()) {
            status.file = inPath;
            return status;
        }
    }
    if (args.edit.interactive) {
        status = run_prompt(session);
        if (!status.ok()) {
            status.file = inPath;
            return status;
        }
    }

    details_UpdateISFT(document.details(), 1);
    bar.clear("writing " + outPath);
    status = write_output(input, document, session, items_to_write(document.details(), layout.info),
                          outPath, bar);
    bar.finish();
    if (status.ok()) {
        print_written(inPath, outPath, document.pcm()->frames, format.format,
                      document.pcm()->channels, format.rate);
    }
    return status;
}

} // namespace

int run_edit(const Arguments& args) {
    stop_on_interrupt();
    return run_and_report(args.files[0], [&args] { return edit(args); });
}

} // namespace kalvora
