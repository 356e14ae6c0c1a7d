// Example host program: makes a document's temporary sample file holding a one-second tone,
// reads the samples back and converts them through the kernel into several sample formats.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "klvkrn32.h"

namespace {

// Also the length of the tone in frames, since it lasts one second.
constexpr uint32_t kRate = 44100;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kDataOffset = 12; // "RIFF", size, "STMP"

// Appends the value with its lowest byte first, as RIFF sizes need: 44100, which is 0xAC44,
// becomes 44 AC 00 00.
void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Builds the whole file in memory and writes it in one go. The document's length and path must be
// set before, as both are taken from pcm.
bool write_temporary_file(const PCM& pcm) {
    std::vector<uint8_t> bytes = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out the first 8 bytes, so it is the 4 bytes of \"STMP\" plus the data.
    // For 88200 samples of two bytes that is 4 + 176400 = 176404.
    put32(bytes, kDataOffset - 8 + pcm.samples * 2);
    bytes.insert(bytes.end(), {'S', 'T', 'M', 'P'});
    for (uint32_t frame = 0; frame < pcm.frames; ++frame) {
        const double t = static_cast<double>(frame) / kRate;
        const auto left = static_cast<int16_t>(std::lround(16000.0 * std::sin(2 * M_PI * 440.0 * t)));
        // The right channel is the left one inverted. A peak of 16000 keeps both signs well inside
        // 16 bits.
        const auto right = static_cast<int16_t>(-left);
        for (int16_t sample : {left, right}) {
            bytes.push_back(static_cast<uint8_t>(sample & 0xFF));
            bytes.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
        }
    }
    FILE* file = std::fopen(pcm.tempPath, "wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The close comes first in the condition so that it also runs after a short write. Its own
    // result matters because buffered data may not reach the disk until then.
    return std::fclose(file) == 0 && ok;
}

// Returns all the sample bytes or, if opening, seeking or reading fails, an empty vector. The
// caller takes empty as failure.
std::vector<uint8_t> read_samples(const PCM& pcm) {
    std::vector<uint8_t> samples(static_cast<size_t>(pcm.samples) * 2);
    FILE* file = std::fopen(pcm.tempPath, "rb");
    if (file == nullptr) {
        return {};
    }
    const bool ok = std::fseek(file, static_cast<long>(pcm.dataOffset), SEEK_SET) == 0 &&
                    std::fread(samples.data(), 1, samples.size(), file) == samples.size();
    std::fclose(file);
    return ok ? samples : std::vector<uint8_t>{};
}

struct Target {
    const char* name;
    uint32_t flags;
    uint32_t bits;
};

} // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, since it would otherwise put the file in the root folder.
    std::string path = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/KALVO000.TMP";

    // Zeroed memory gives each member that is not set below a value of 0.
    auto* pcm = static_cast<PCM*>(std::calloc(1, sizeof(PCM)));
    if (pcm == nullptr) {
        return 1;
    }
    pcm->rate = kRate;
    pcm->channels = kChannels;
    pcm->bits = 16;
    pcm->dataOffset = kDataOffset;
    pcm->selStart = pcm->selEnd = pcm->sel2Start = pcm->sel2End = -1;
    // Sets the length that the rest of the program relies on: frames and samples are not assigned
    // anywhere else here.
    KvAudio_SetChannelLength(pcm, kRate);
    std::snprintf(pcm->tempPath, sizeof pcm->tempPath, "%s", path.c_str());

    if (!write_temporary_file(*pcm)) {
        std::fprintf(stderr, "klv_demo: cannot write %s\n", pcm->tempPath);
        return 1;
    }
    std::printf("made %s: %u frames, %u channels, 16-bit, a 440 Hz tone\n", pcm->tempPath,
                pcm->frames, pcm->channels);

    const std::vector<uint8_t> samples = read_samples(*pcm);
    if (samples.empty()) {
        std::fprintf(stderr, "klv_demo: cannot read %s\n", pcm->tempPath);
        return 1;
    }
    AUDIOATTRIBS file;
    KvAudio_GetAttribs(pcm, &file, sizeof file, 1);

    const Target targets[] = {{"8-bit unsigned", KV_FLAG_UNSIGNED8, 8},
                              {"24-bit packed", KV_FLAG_PACKED24, 24},
                              {"32-bit integer", 0, 32},
                              {"32-bit float, scaled", KV_TYPE_FLOAT32 | KV_FLAG_SCALEDFLOAT, 0},
                              {"64-bit float", KV_TYPE_FLOAT64, 16}};
    // A conversion that fails shows its result without sample bytes, and the loop goes on to the
    // next format.
    for (const Target& target : targets) {
        AUDIOATTRIBS view;
        KvAudio_InitAttribs(&view, sizeof view, 0, target.flags, kRate, target.bits, kChannels);
        // The size follows from the target's own frame size: at 6 bytes a frame, 44100 frames need
        // 264600 bytes.
        std::vector<uint8_t> converted(static_cast<size_t>(view.frameBytes) * pcm->frames);
        const int32_t result =
            KvAudio_CopyData(converted.data(), &view, samples.data(), &file, pcm->frames);
        // The sample at a quarter period of the tone, the peak of the left channel.
        const size_t frame = kRate / 440 / 4;
        // The division is in integers: 44100 / 440 is 100, and a quarter of that is frame 25. Left
        // comes first in a frame, so its sample starts at the frame's first byte.
        std::printf("%-22s %u bytes a frame, result %d, left peak sample bytes:", target.name,
                    view.frameBytes, result);
        for (uint32_t i = 0; i < view.sampleBytes && result == 0; ++i) {
            std::printf(" %02x", converted[frame * view.frameBytes + i]);
        }
        if (result == 0 && (target.flags & KV_TYPE_MASK) == KV_TYPE_FLOAT32) {
            float value;
            // The bytes are copied because the buffer is a plain byte array, which may not be read
            // through a float pointer.
            std::memcpy(&value, &converted[frame * view.frameBytes], sizeof value);
            std::printf(" (%.4f of full scale)", static_cast<double>(value));
        }
        std::printf("\n");
    }
    std::remove(pcm->tempPath);
    std::printf("removed %s\n", pcm->tempPath);
    std::free(pcm);
    return 0;
}
