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
        return interrupted();
    }
    session.bar->clear(command.words.front() + " " + session.soundFile);
    Status status = run_command(session, command);
    session.bar->clear({});
    if (!status.ok()) {
        status.reason = command.where + ": " + status.reason;
    } else if (interrupt_requested()) {
        status = interrupted();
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
            return interrupted();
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
        status = interrupted(outPath);
    }
    if (status.ok()) {
        status = out.commit();
    }
    return status;
}

// A 16-bit input is in the kernel's working format already: it is copied to the output file as
// it stands and the document is opened on that copy, so the edits work in the output itself and
// writing it only rewrites its header and the chunks after its samples. The output's temporary
// name (its directory, a dot, its name and six more characters) must fit the document's path.
bool edits_in_place(const InputFile& input, const std::string& outPath) {
    return input.format().format == SampleFormat::i16 &&
           outPath.size() + 12 < sizeof(PCM::tempPath);
}

// The output file begins as a 16-bit WAV header and the input's samples, copied in the kernel;
// the document is opened on it.
Status copy_into_output(const InputFile& input, const std::string& outPath, PendingOutput& out,
                        HostDocument& document, KernelMessages& messages, ProgressBar& bar) {
    const WavFormat& format = input.format();
    const uint32_t frames = input.frames();
    std::vector<uint8_t> header;
    Status status =
        build_wav_header(SampleFormat::i16, format.rate, format.channels, frames, {}, header);
    if (!status.ok()) {
        status.file = outPath;
        return status;
    }
    status = out.create(outPath);
    if (status.ok()) {
        status = out.write(header.data(), header.size());
    }
    const uint64_t frameBytes = uint64_t{format.channels} * 2;
    if (status.ok()) {
        status = out.copy_from(input.fd(), input.path(), input.layout().dataOffset,
                               frames * frameBytes, [&bar, frameBytes](uint64_t done) {
                                   bar.show(done / frameBytes);
                                   return !interrupt_requested();
                               });
    }
    if (status.ok()) {
        status =
            document.open_in_place(out.temp_path(), static_cast<uint32_t>(header.size()), frames,
                                   format.rate, format.channels, input.path(), messages);
    }
    return status;
}

// The document edited in the output file: its header brought up to date, the chunks that follow
// the samples written after them, the rest cut off.
Status finish_in_place(const HostDocument& document, const std::vector<InfoItem>& info,
                       const std::string& outPath, PendingOutput& out) {
    const PCM& pcm = *document.pcm();
    FlushBuffer(document.pcm());
    std::vector<uint8_t> trailer = marker_chunks(document.pcm());
    const std::vector<uint8_t> infoChunk = build_info_chunk(info);
    trailer.insert(trailer.end(), infoChunk.begin(), infoChunk.end());
    std::vector<uint8_t> header;
    Status status = build_wav_header(SampleFormat::i16, pcm.rate, pcm.channels, pcm.frames, {},
                                     header, trailer.size());
    if (status.ok() && header.size() != pcm.dataOffset) {
        status = failure(kExitFailure, {}, "the WAV header does not fit before the samples");
    }
    if (!status.ok()) {
        status.file = outPath;
        return status;
    }
    const uint64_t dataBytes = uint64_t{pcm.frames} * pcm.channels * 2;
    status = out.write_at(0, header.data(), header.size());
    if (status.ok()) {
        status = out.write_at(header.size() + dataBytes, trailer.data(), trailer.size());
    }
    if (status.ok()) {
        status = out.truncate(header.size() + dataBytes + trailer.size());
    }
    if (status.ok() && interrupt_requested()) {
        status = interrupted(outPath);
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
    status = input.open_samples(inPath);
    if (!status.ok()) {
        return status;
    }
    const WavFormat& format = input.format();
    const WavLayout& layout = input.layout();
    const uint32_t frames = input.frames();
    if (sample_bits(format.format) > 16) {
        std::fprintf(stderr,
                     "kalvora: %s: warning: the kernel edits 16-bit samples; an edit that changes "
                     "the samples keeps 16 of the %s samples' bits\n",
                     inPath.c_str(), describe(format.format));
    }

    read_temporary_directory();
    KernelMessages messages;
    const bool inPlace = edits_in_place(input, outPath);
    PendingOutput inPlaceOutput; // outlives the document opened on it
    HostDocument document;
    ProgressBar bar("reading " + inPath, 1, long_enough_for_a_bar(frames, format.rate));
    const KernelProgress kernelProgress(bar);
    bar.restart(frames);
    if (inPlace) {
        status = copy_into_output(input, outPath, inPlaceOutput, document, messages, bar);
    } else {
        status = load_input(document, input, messages, bar);
    }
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
    const std::vector<InfoItem> info = items_to_write(document.details(), layout.info);
    status = inPlace ? finish_in_place(document, info, outPath, inPlaceOutput)
                     : write_output(input, document, session, info, outPath, bar);
    bar.finish();
    if (status.ok()) {
        print_written(inPath, outPath, document.pcm()->frames, format.format,
                      document.pcm()->channels, format.rate);
    }
    return status;
}

} // namespace

int run_edit(const Arguments& args) {
    return run_stoppable(args.files[0], [&args] { return edit(args); });
}

} // namespace kalvora
