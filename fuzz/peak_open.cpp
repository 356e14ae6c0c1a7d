// Opening a kept peak file made of the input beside a read-only document, then using what was
// adopted: draw data at several zoom levels, an update and the release.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "klv_lifecycle.h"
#include "klv_paths.h"
#include "klv_peak.h"
#include "klv_stream.h"

namespace {

constexpr uint32_t kFrames = 3000;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kDataOffset = 44;

struct Scene {
    std::string sound;
    std::string kept;
    PCM pcm{};
    uint32_t date = 0;

    Scene() {
        KlvKrnInitialize(KLV_MODULE_PROGRAM);
        const char* tmp = std::getenv("TMPDIR");
        const std::string dir = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") +
                                "/klv-fuzz-peak-" + std::to_string(getpid());
        sound = dir + ".wav";
        kept = dir + ".kvk";
        std::vector<uint8_t> bytes(kDataOffset + kFrames * kChannels * 2);
        std::memcpy(bytes.data(), "RIFF\0\0\0\0STMP", 12);
        for (size_t i = kDataOffset; i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>(i * 37 >> 3);
        }
        FILE* f = std::fopen(sound.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        pcm.rate = 44100;
        pcm.channels = kChannels;
        pcm.bits = 16;
        pcm.dataOffset = kDataOffset;
        pcm.samples = kFrames * kChannels;
        pcm.frames = kFrames;
        pcm.readOnly = 1;
        pcm.cacheFirst = pcm.cacheLast = KV_CACHE_EMPTY;
        std::strncpy(pcm.tempPath, sound.c_str(), sizeof(pcm.tempPath) - 1);
        std::strncpy(pcm.filePath, sound.c_str(), sizeof(pcm.filePath) - 1);
        date = DosGetDateTime(sound.c_str());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scene scene;
    // The first byte chooses which header fields are made to match the document (bit 0 the date,
    // bit 1 magic, version, value bits, channels and length), so that the fuzzer reaches the
    // checks behind them; the rest is the file.
    std::vector<uint8_t> file(data + (size > 0 ? 1 : 0), data + size);
    const uint8_t choice = size > 0 ? data[0] : 0;
    const auto put = [&file](size_t at, uint32_t value) {
        for (size_t i = 0; i < 4 && at + i < file.size(); ++i) {
            file[at + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    if ((choice & 1) != 0) {
        put(12, scene.date);
    }
    if ((choice & 2) != 0) {
        put(0, 0x4B50564Bu); // "KVPK"
        put(4, 1);
        put(16, 16);
        put(20, kChannels);
        put(28, kFrames);
    }
    FILE* f = std::fopen(scene.kept.c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);

    PCM& pcm = scene.pcm;
    if (KvPeak_OpenExisting(&pcm) == 0) {
        KVPEAKCOLUMN columns[64];
        for (const uint32_t perColumn : {1u, 64u, 1000u, 4096u, 100000u}) {
            KvPeak_GetDrawData(&pcm, perColumn, columns, 0, 64);
            KvPeak_GetDrawData(&pcm, perColumn, columns, kFrames - 1, 64);
        }
        AUDIOSTREAM* stream = nullptr;
        if (KvAudioStream_Open(&stream, &pcm, 16, 0, KV_VIEW_NONE, KV_STREAM_READ) == 0) {
            const int16_t samples[8] = {1, -1, 300, -300, 32767, -32768, 0, 5};
            KvPeak_Update(&pcm, samples, 700, 4);
            KvPeak_Update(&pcm, samples, kFrames - 4, 4);
            KvAudioStream_Close(stream);
        }
        KvPeak_SetSize(&pcm, kFrames);
        KvPeak_Free(&pcm, 1);
    }
    return 0;
}
