// The ALSA wave driver: one PCM per open device, fed or drained by the device's own thread.
//
// The thread owns the PCM between open and close and uses it in non-blocking mode; it sleeps in
// poll() on the PCM's descriptors and on a wake-up pipe through which the opener's calls (queue,
// start, pause, reset, close) reach it. An output buffer comes back once its last frame has been
// played (written frames minus the device's delay), an input buffer once it is full.
#include "platform/audio_driver.h"

#if KLV_WITH_ALSA

#include "platform/alsa_quiet.h"
#include "platform/wake_pipe.h"
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace klv::platform::audio {

namespace {

constexpr unsigned kLatencyMicroseconds = 100000;
constexpr int kMaxPlayOutWaitMs = 20;

// A written output buffer and the frame count at which it has been played.
struct Written {
    WAVEHDR* header;
    uint64_t endFrame;
};

struct AlsaDevice {
    snd_pcm_t* pcm = nullptr;
    Direction direction = Direction::output;
    BufferSink* sink = nullptr;
    uint32_t frameBytes = 1;
    uint32_t rate = 1;
    // Frames moved by one call at most: plugins such as "file" handle no more than one period.
    uint32_t chunkFrames = 1;
    WakePipe wakePipe;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<WAVEHDR*> waiting; // not yet fully transferred; the first one partly
    uint32_t headOffset = 0;      // output: bytes of the first waiting buffer written
    std::deque<Written> written;  // output: written, not yet played
    uint64_t framesMoved = 0;     // written or read since open or reset
    uint64_t framesDone = 0;      // output: played; input: read plus available
    bool running = false;
    bool failed = false;
    bool stopping = false;
    uint64_t resetsAsked = 0;
    uint64_t resetsDone = 0;
    std::thread thread;
};

// Returns the collected buffers to the opener with the lock released.
void hand_back(std::unique_lock<std::mutex>& lock, AlsaDevice* d, std::vector<WAVEHDR*>& done) {
    if (done.empty()) {
        return;
    }
    lock.unlock();
    for (WAVEHDR* header : done) {
        buffer_done(*d->sink, header);
    }
    done.clear();
    lock.lock();
}

void collect_everything(AlsaDevice* d, std::vector<WAVEHDR*>& done) {
    for (const Written& w : d->written) {
        done.push_back(w.header);
    }
    d->written.clear();
    done.insert(done.end(), d->waiting.begin(), d->waiting.end());
    d->waiting.clear();
    d->headOffset = 0;
}

// Recovers from an underrun, overrun or suspend; false when the device is gone.
bool recover(AlsaDevice* d, snd_pcm_sframes_t error) {
    if (error == -EPIPE) {
        if (d->direction == Direction::output) {
            d->framesDone = d->framesMoved; // everything written has been played
            return snd_pcm_prepare(d->pcm) >= 0;
        }
        return snd_pcm_prepare(d->pcm) >= 0 && snd_pcm_start(d->pcm) >= 0;
    }
    if (error == -ESTRPIPE) {
        int result = 0;
        while ((result = snd_pcm_resume(d->pcm)) == -EAGAIN) {
            std::this_thread::yield();
        }
        return result >= 0 || snd_pcm_prepare(d->pcm) >= 0;
    }
    return false;
}

// Moves frames between the waiting buffers and the PCM until it has no room or data for now. A
// buffer with nothing left to move is finished: output keeps it until it has been played, input
// returns it.
void transfer(AlsaDevice* d, std::vector<WAVEHDR*>& done) {
    const bool output = d->direction == Direction::output;
    while (!d->waiting.empty()) {
        WAVEHDR* header = d->waiting.front();
        uint32_t& moved = output ? d->headOffset : header->dwBytesRecorded;
        const uint32_t frames =
            std::min((header->dwBufferLength - moved) / d->frameBytes, d->chunkFrames);
        if (frames == 0) {
            if (output) {
                d->written.push_back(Written{header, d->framesMoved});
                d->headOffset = 0;
            } else {
                done.push_back(header);
            }
            d->waiting.pop_front();
            continue;
        }
        uint8_t* at = header->lpData + moved;
        const snd_pcm_sframes_t n =
            output ? snd_pcm_writei(d->pcm, at, frames) : snd_pcm_readi(d->pcm, at, frames);
        if (n == -EAGAIN) {
            break;
        }
        if (n < 0) {
            if (!recover(d, n)) {
                d->failed = true;
                return;
            }
            continue;
        }
        moved += static_cast<uint32_t>(n) * d->frameBytes;
        d->framesMoved += static_cast<uint64_t>(n);
    }
}

void write_output(AlsaDevice* d, std::vector<WAVEHDR*>& done) {
    if (!d->running) {
        return;
    }
    transfer(d, done);
    // The device starts by itself once its ring is full; a shorter sound is started here.
    if (!d->failed && snd_pcm_state(d->pcm) == SND_PCM_STATE_PREPARED &&
        d->framesMoved > d->framesDone && (d->waiting.empty() || snd_pcm_avail(d->pcm) == 0)) {
        snd_pcm_start(d->pcm);
    }
}

void update_played(AlsaDevice* d, std::vector<WAVEHDR*>& done) {
    const snd_pcm_state_t state = snd_pcm_state(d->pcm);
    if (state == SND_PCM_STATE_XRUN) {
        recover(d, -EPIPE);
    } else if (state == SND_PCM_STATE_RUNNING || state == SND_PCM_STATE_DRAINING) {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(d->pcm, &delay) >= 0) {
            const uint64_t inDevice = static_cast<uint64_t>(std::max<snd_pcm_sframes_t>(delay, 0));
            const uint64_t played = d->framesMoved > inDevice ? d->framesMoved - inDevice : 0;
            d->framesDone = std::max(d->framesDone, played);
        }
    } else if (state == SND_PCM_STATE_DISCONNECTED) {
        d->failed = true;
        return;
    }
    while (!d->written.empty() && d->written.front().endFrame <= d->framesDone) {
        done.push_back(d->written.front().header);
        d->written.pop_front();
    }
}

void read_input(AlsaDevice* d, std::vector<WAVEHDR*>& done) {
    if (!d->running) {
        return;
    }
    if (snd_pcm_state(d->pcm) == SND_PCM_STATE_PREPARED && snd_pcm_start(d->pcm) < 0) {
        d->failed = true;
        return;
    }
    transfer(d, done);
    const snd_pcm_sframes_t available = snd_pcm_avail(d->pcm);
    d->framesDone =
        d->framesMoved + static_cast<uint64_t>(std::max<snd_pcm_sframes_t>(available, 0));
}

// Sleeps until the PCM can move data (when there is data to move), the play-out of a written
// buffer may have ended, or an opener's call wakes the thread.
void wait_for_work(std::unique_lock<std::mutex>& lock, AlsaDevice* d) {
    std::vector<pollfd> fds(1);
    fds[0] = pollfd{d->wakePipe.read_fd(), POLLIN, 0};
    int timeout = -1;
    if (!d->failed && d->running && !d->waiting.empty()) {
        const int count = snd_pcm_poll_descriptors_count(d->pcm);
        if (count > 0) {
            fds.resize(1 + static_cast<size_t>(count));
            snd_pcm_poll_descriptors(d->pcm, fds.data() + 1, static_cast<unsigned>(count));
        }
        timeout = kMaxPlayOutWaitMs;
    } else if (!d->failed && !d->written.empty()) {
        const uint64_t left = d->framesMoved - d->framesDone;
        timeout =
            static_cast<int>(std::clamp<uint64_t>(left * 1000 / d->rate, 1, kMaxPlayOutWaitMs));
    }
    lock.unlock();
    ::poll(fds.data(), fds.size(), timeout);
    d->wakePipe.drain();
    lock.lock();
}

void run(AlsaDevice* d) {
    std::unique_lock lock(d->mutex);
    std::vector<WAVEHDR*> done;
    while (!d->stopping) {
        if (d->resetsAsked != d->resetsDone) {
            snd_pcm_drop(d->pcm);
            collect_everything(d, done);
            d->framesMoved = 0;
            d->framesDone = 0;
            d->running = d->direction == Direction::output;
            if (snd_pcm_prepare(d->pcm) < 0) {
                d->failed = true;
            }
            hand_back(lock, d, done);
            d->resetsDone = d->resetsAsked;
            d->changed.notify_all();
            continue;
        }
        if (!d->failed) {
            if (d->direction == Direction::output) {
                write_output(d, done);
                update_played(d, done);
            } else {
                read_input(d, done);
            }
        }
        if (d->failed) {
            // The device is gone: every buffer comes back at once, with what it holds.
            collect_everything(d, done);
        }
        if (!done.empty()) {
            hand_back(lock, d, done);
            continue;
        }
        wait_for_work(lock, d);
    }
}

std::vector<std::string> names_of(const DriverChoice& choice) {
    return device_names(choice, "default");
}

snd_pcm_stream_t stream_of(Direction direction) {
    return direction == Direction::output ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
}

const char* direction_text(Direction direction) {
    return direction == Direction::output ? "output" : "input";
}

uint32_t alsa_count(const DriverChoice& choice, Direction) {
    return static_cast<uint32_t>(names_of(choice).size());
}

uint32_t alsa_caps(const DriverChoice& choice, Direction direction, uint32_t deviceId,
                   DeviceCaps* caps) {
    const auto names = names_of(choice);
    if (deviceId >= names.size()) {
        return MMSYSERR_BADDEVICEID;
    }
    std::snprintf(caps->name, sizeof caps->name, "%s", names[deviceId].c_str());
    alsa_silence_library_messages();
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, names[deviceId].c_str(), stream_of(direction), SND_PCM_NONBLOCK) < 0) {
        return MMSYSERR_NODRIVER;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned minRate = 0, maxRate = 0, maxChannels = 0;
    int dir = 0;
    if (snd_pcm_hw_params_any(pcm, hw) >= 0) {
        snd_pcm_hw_params_get_rate_min(hw, &minRate, &dir);
        snd_pcm_hw_params_get_rate_max(hw, &maxRate, &dir);
        snd_pcm_hw_params_get_channels_max(hw, &maxChannels);
    }
    snd_pcm_close(pcm);
    caps->minRate = minRate;
    caps->maxRate = maxRate;
    caps->maxChannels = maxChannels;
    return MMSYSERR_NOERROR;
}

void release(AlsaDevice* d) {
    if (d->pcm != nullptr) {
        snd_pcm_close(d->pcm);
    }
    delete d;
}

uint32_t alsa_open(const DriverChoice& choice, const OpenRequest& request, void** device,
                   std::string* error) {
    const auto names = names_of(choice);
    const char* kind = direction_text(request.direction);
    if (request.deviceId >= names.size()) {
        *error = "there is no ALSA wave " + std::string(kind) + " device " +
                 std::to_string(request.deviceId);
        return MMSYSERR_BADDEVICEID;
    }
    const std::string& name = names[request.deviceId];
    const WAVEFORMATEX& f = request.format;
    if (!plain_pcm(f)) {
        *error = "the ALSA device \"" + name + "\" takes 8- or 16-bit PCM only";
        return WAVERR_BADFORMAT;
    }
    alsa_silence_library_messages();
    auto* d = new AlsaDevice;
    d->direction = request.direction;
    d->sink = &request.sink;
    d->frameBytes = f.nBlockAlign;
    d->rate = f.nSamplesPerSec;
    d->running = request.direction == Direction::output;
    int result =
        snd_pcm_open(&d->pcm, name.c_str(), stream_of(request.direction), SND_PCM_NONBLOCK);
    if (result < 0) {
        d->pcm = nullptr;
        release(d);
        *error = "ALSA cannot open the wave " + std::string(kind) + " device \"" + name +
                 "\": " + snd_strerror(result);
        return result == -EBUSY ? MMSYSERR_ALLOCATED : MMSYSERR_NODRIVER;
    }
    const snd_pcm_format_t format =
        f.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    result = snd_pcm_set_params(d->pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, f.nChannels,
                                f.nSamplesPerSec, 1, kLatencyMicroseconds);
    if (result < 0) {
        release(d);
        *error = "the ALSA device \"" + name + "\" cannot take " +
                 std::to_string(f.wBitsPerSample) + "-bit, " + std::to_string(f.nChannels) +
                 "-channel sound at " + std::to_string(f.nSamplesPerSec) +
                 " Hz: " + snd_strerror(result);
        return WAVERR_BADFORMAT;
    }
    snd_pcm_uframes_t bufferFrames = 0;
    snd_pcm_uframes_t periodFrames = 0;
    if (snd_pcm_get_params(d->pcm, &bufferFrames, &periodFrames) >= 0 && periodFrames > 0) {
        d->chunkFrames = static_cast<uint32_t>(std::min<snd_pcm_uframes_t>(periodFrames, 1u << 20));
    }
    if (!d->wakePipe.open()) {
        release(d);
        *error = "no wake-up pipe for the ALSA device thread";
        return MMSYSERR_NOMEM;
    }
    try {
        d->thread = std::thread(run, d);
    } catch (...) {
        release(d);
        *error = "no thread for the ALSA device";
        return MMSYSERR_NOMEM;
    }
    *device = d;
    return MMSYSERR_NOERROR;
}

template <typename Change> void change(void* device, Change&& what) {
    auto* d = static_cast<AlsaDevice*>(device);
    {
        std::lock_guard lock(d->mutex);
        what(*d);
    }
    d->wakePipe.wake();
}

void alsa_queue(void* device, WAVEHDR* header) {
    change(device, [header](AlsaDevice& d) { d.waiting.push_back(header); });
}

void alsa_start(void* device) {
    change(device, [](AlsaDevice& d) { d.running = true; });
}

void alsa_pause(void* device) {
    change(device, [](AlsaDevice& d) { d.running = false; });
}

void alsa_reset(void* device) {
    auto* d = static_cast<AlsaDevice*>(device);
    std::unique_lock lock(d->mutex);
    const uint64_t ticket = ++d->resetsAsked;
    d->wakePipe.wake();
    d->changed.wait(lock, [d, ticket] { return d->resetsDone >= ticket; });
}

Position alsa_position(void* device) {
    auto* d = static_cast<AlsaDevice*>(device);
    std::lock_guard lock(d->mutex);
    return Position{PositionUnit::samples, static_cast<uint32_t>(d->framesDone)};
}

void alsa_close(void* device) {
    auto* d = static_cast<AlsaDevice*>(device);
    change(device, [](AlsaDevice& state) { state.stopping = true; });
    d->thread.join();
    release(d);
}

constexpr AudioDriver kDriver{"alsa",     alsa_count, alsa_caps,  alsa_open,     alsa_queue,
                              alsa_start, alsa_pause, alsa_reset, alsa_position, alsa_close};

} // namespace

const AudioDriver* alsa_driver() {
    return &kDriver;
}

} // namespace klv::platform::audio

#else

namespace klv::platform::audio {
const AudioDriver* alsa_driver() {
    return nullptr;
}
} // namespace klv::platform::audio

#endif
