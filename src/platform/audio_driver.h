// The table of functions a wave driver provides, and what the common device layer gives drivers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio_device.h"

namespace klv::platform::audio {

// Where a driver returns its buffers: the opener's callback, and the count of buffers queued.
struct BufferSink {
    BufferDone callback;
    void* context;
    std::atomic<uint32_t> queued{0};
};

// Returns a buffer to its opener: clears WHDR_INQUEUE, sets WHDR_DONE, calls the callback.
// Drivers call it on their own thread and without holding a lock the opener might need.
void buffer_done(BufferSink& sink, WAVEHDR* header);

struct OpenRequest {
    Direction direction;
    uint32_t deviceId; // WAVE_MAPPER already mapped to 0
    const WAVEFORMATEX& format;
    BufferSink& sink;
};

// A driver's open device is its own record, reached through void*.
struct AudioDriver {
    const char* name;
    uint32_t (*count)(const DriverChoice& choice, Direction direction);
    uint32_t (*caps)(const DriverChoice& choice, Direction direction, uint32_t deviceId,
                     DeviceCaps* caps);
    // On failure the result code, with the reason in *error.
    uint32_t (*open)(const DriverChoice& choice, const OpenRequest& request, void** device,
                     std::string* error);
    // Takes a prepared header that is marked in queue; never refuses it.
    void (*queue)(void* device, WAVEHDR* header);
    void (*start)(void* device);
    void (*pause)(void* device);
    // Returns every queued buffer before it returns.
    void (*reset)(void* device);
    Position (*position)(void* device);
    // Called with no buffer queued.
    void (*close)(void* device);
};

const AudioDriver& simulated_driver();
// Null when the library was built without ALSA.
const AudioDriver* alsa_driver();

// The driver a choice names ("" and "auto": the real one), or null with the reason in *error.
const AudioDriver* chosen_driver(const DriverChoice& choice, std::string* error);

// The comma-separated device names of a choice, blanks around each name trimmed; `fallback` alone
// when the list is empty.
std::vector<std::string> device_names(const DriverChoice& choice, const char* fallback);

// Whether a format is PCM of 8 or 16 bits whose block size and byte rate agree with it.
bool plain_pcm(const WAVEFORMATEX& format);

} // namespace klv::platform::audio
