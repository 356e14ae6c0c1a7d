// kalvora info FILE...: format, length, chunks, INFO texts, markers, regions, playlist and loops
// of each file.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "byte_order.h"
#include "commands.h"
#include "input_file.h"
#include "markers_chunks.h"

namespace kalvora {
namespace {

// Prints what each named file's chunks say: format and length, the chunk list, the INFO texts,
// then the marker lists, which are first read into a short-lived kernel record. A file whose
// format is not accepted still has its chunks and texts printed and then counts as failed. Each
// file is opened and reported by itself, so a failure in one does not keep the next from being
// shown.
std::string duration_text(uint32_t frames, uint32_t rate) {
    // Widened before the multiplication, since frames * 1000 passes 32 bits from 4,294,968 frames
    // on. 100000 frames at 44100 Hz give 2267 ms, shown as 0:00:02.267; the fraction of a
    // millisecond is dropped. The rate must not be zero.
    const uint64_t ms = static_cast<uint64_t>(frames) * 1000 / rate;
    char text[48];
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64,
                  ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return text;
}

void print_format(const InputFile& input) {
    if (!input.format_status().ok()) {
        std::printf("  format:  %s\n", input.format_status().reason.c_str());
        return;
    }
    const WavFormat& format = input.format();
    std::printf("  format:  %s", describe(format.format));
    if (format.validBits != sample_bits(format.format)) {
        std::printf(" (%u valid bits)", format.validBits);
    }
    std::printf(", %u channel%s, %u Hz, %s fmt chunk\n", format.channels,
                format.channels == 1 ? "" : "s", format.rate,
                format.extensible ? "extensible" : "plain");
    std::printf("  length:  %u frames, %s\n", input.frames(),
                duration_text(input.frames(), format.rate).c_str());
}

void print_chunks(const WavLayout& layout) {
    std::printf("  chunks:\n");
    for (const ChunkEntry& chunk : layout.chunks) {
        // The indent is taken back out of the size's width, so the sizes line up at every depth:
        // at depth 1 the code moves right by 2 columns and the size gets 8 columns instead of 10.
        std::printf("    %*s%s %*u", 2 * chunk.depth, "", code_text(chunk.code).data(),
                    10 - 2 * chunk.depth, chunk.size);
        if (chunk.code == fourcc("LIST") && chunk.depth == 0) {
            std::printf("  %s", code_text(chunk.listType).data());
        }
        if (chunk.present < chunk.size) {
            std::printf("  (cut off: %u bytes present)", chunk.present);
        }
        std::printf("\n");
    }
}

void print_texts(const WavLayout& layout) {
    if (layout.info.empty()) {
        return;
    }
    std::printf("  texts:\n");
    for (const InfoItem& item : layout.info) {
        std::printf("    %s  %s\n", code_text(item.code).data(), item.text.c_str());
    }
}

// The markers, regions, playlist and loops, held in the kernel's lists of a record that has no
// samples and positions shown in samples.
Status print_lists(const InputFile& input) {
    // Positions need the format's rate, so there is nothing to list without one. The result is
    // still ok because run_info takes up the format's own failure afterwards.
    if (!input.format_status().ok()) {
        return {};
    }
    struct Record {
        // Zeroed memory, so the lists start out empty. The destructor frees the markers before the
        // record they hang on, whichever return is taken, and copying is deleted because a second
        // copy would free the same record again.
        PCM* pcm = static_cast<PCM*>(std::calloc(1, sizeof(PCM)));
        Record() = default;
        Record(const Record&) = delete;
        Record& operator=(const Record&) = delete;
        ~Record() {
            if (pcm != nullptr) {
                free_markers(pcm);
                std::free(pcm);
            }
        }
    } record;
    if (record.pcm == nullptr) {
        return failure(kExitFailure, input.path(), "out of memory");
    }
    record.pcm->rate = input.format().rate;
    record.pcm->channels = input.format().channels;
    KvAudio_SetChannelLength(record.pcm, input.frames());
    const Status status = read_markers(input, record.pcm);
    if (status.ok()) {
        print_markers(stdout, record.pcm);
    }
    return status;
}

} // namespace

int run_info(const Arguments& args) {
    int exit = kExitOk;
    for (const std::string& path : args.files) {
        Status status;
        try {
            InputFile input;
            status = input.open(path, false);
            if (status.ok()) {
                std::printf("%s\n", path.c_str());
                print_format(input);
                print_chunks(input.layout());
                print_texts(input.layout());
                status = print_lists(input);
                if (status.ok()) {
                    status = input.format_status();
                }
            }
        } catch (const std::exception& error) {
            status = failure(kExitFailure, path, exception_reason(error));
        }
        // Pushes this file's text out before any error is reported, so the message follows that
        // text when both go to the same place.
        std::fflush(stdout);
        if (!status.ok()) {
            report(status);
            // The first failure decides the exit code; later ones are reported but do not replace
            // it.
            if (exit == kExitOk) {
                exit = status.exit;
            }
        }
    }
    return exit;
}

} // namespace kalvora
