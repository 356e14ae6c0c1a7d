// The simulated wave driver: buffers move only when the test says so, on the device's own thread.
#include "platform/audio_sim.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/audio_driver.h"

namespace klv::platform::audio::sim {

// One open simulated device, shared by the opener, the test and its own worker thread. direction
// and sink are set before the worker starts and stay fixed; the queue, the jobs and the rest of
// the state are used under mutex.
struct Device {
    Direction direction = Direction::output;
    BufferSink* sink = nullptr;

    std::mutex mutex;
    // Serves both the worker waiting for jobs and posters waiting for jobsDone, so it is signalled
    // with notify_all; waking a single waiter could pick the wrong one.
    std::condition_variable wake;
    std::deque<WAVEHDR*> buffers;
    std::deque<std::function<void()>> jobs;
    // Jobs are numbered from 1 as they are posted. One worker runs them in order, so jobsDone >= n
    // means that job n and all before it have finished.
    uint64_t jobsPosted = 0;
    uint64_t jobsDone = 0;
    bool stopping = false;

    std::vector<uint8_t> played;
    std::vector<uint8_t> fed;
    // Index of the first unread byte in fed. Read bytes stay in the vector, and fedUsed never
    // passes its size.
    size_t fedUsed = 0;
    Position position{PositionUnit::bytes, 0};
    bool started = false;
    bool paused = false;
    bool failed = false;
    std::thread worker;
};

namespace {

struct Registry {
    std::mutex mutex;
    // Indexed by index_of: outputs first, then inputs.
    std::vector<DeviceSpec> specs[2] = {{DeviceSpec{}}, {DeviceSpec{}}};
    // Kept in the order of opening, which open_device relies on to find the newest.
    std::vector<Device*> open;
};

Registry& registry() {
    static Registry r;
    return r;
}

size_t index_of(Direction direction) {
    return direction == Direction::output ? 0 : 1;
}

void run_jobs(Device* d) {
    std::unique_lock lock(d->mutex);
    for (;;) {
        // Stopping alone does not end the loop: jobs still waiting are run first, and the thread
        // leaves only when woken with an empty queue.
        d->wake.wait(lock, [d] { return d->stopping || !d->jobs.empty(); });
        if (d->jobs.empty()) {
            return;
        }
        std::function<void()> job = std::move(d->jobs.front());
        d->jobs.pop_front();
        // Jobs lock this same mutex themselves, and they run the opener's callback, so the lock
        // must be free while one runs.
        lock.unlock();
        job();
        lock.lock();
        // Counted only after the job has run, so a waiting poster sees all its effects.
        ++d->jobsDone;
        d->wake.notify_all();
    }
}

// Posts a job to the device thread; with `wait`, returns when it (and all before it) is done.
void post(Device* d, std::function<void()> job, bool wait) {
    std::unique_lock lock(d->mutex);
    d->jobs.push_back(std::move(job));
    const uint64_t ticket = ++d->jobsPosted;
    d->wake.notify_all();
    if (wait) {
        // With four jobs posted before, ticket is 5 and the wait ends once jobsDone reaches 5.
        // Waiting on the device thread itself would never end, because only that thread can run
        // the job.
        d->wake.wait(lock, [d, ticket] { return d->jobsDone >= ticket; });
    }
}

// Input: moves fed bytes into a buffer up to `limit` bytes recorded. Called with the lock held.
void fill(Device* d, WAVEHDR* header, uint32_t limit) {
    // The limit is a total for the buffer, not an amount for this call. With length 100, 30 bytes
    // recorded, limit 50 and 12 unread fed bytes, target is 50, take is min(20, 12) = 12 and the
    // buffer ends at 42.
    const uint32_t target = std::min(limit, header->dwBufferLength);
    if (header->dwBytesRecorded >= target) {
        return;
    }
    const size_t take =
        std::min<size_t>(target - header->dwBytesRecorded, d->fed.size() - d->fedUsed);
    if (take == 0) {
        return;
    }
    std::memcpy(header->lpData + header->dwBytesRecorded, d->fed.data() + d->fedUsed, take);
    d->fedUsed += take;
    header->dwBytesRecorded += static_cast<uint32_t>(take);
}

// Returns up to `count` of the oldest buffers on the device thread.
void return_buffers(Device* d, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        WAVEHDR* header = nullptr;
        {
            // The lock is taken afresh for each buffer and dropped before buffer_done, so the
            // callback may queue again. A buffer queued that way is returned by this same loop if
            // count allows.
            std::lock_guard lock(d->mutex);
            if (d->buffers.empty()) {
                return;
            }
            header = d->buffers.front();
            d->buffers.pop_front();
            if (d->direction == Direction::output) {
                d->played.insert(d->played.end(), header->lpData,
                                 header->lpData + header->dwBufferLength);
            } else if (!d->failed) {
                // Tops up what fill_partly may have put there already. After a failure this is
                // skipped, and the buffer goes back with just the bytes it holds.
                fill(d, header, header->dwBufferLength);
            }
        }
        buffer_done(*d->sink, header);
    }
}

void return_all(Device* d) {
    return_buffers(d, SIZE_MAX);
}

uint32_t sim_count(const DriverChoice&, Direction direction) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return static_cast<uint32_t>(r.specs[index_of(direction)].size());
}

uint32_t sim_caps(const DriverChoice&, Direction direction, uint32_t deviceId, DeviceCaps* caps) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto& specs = r.specs[index_of(direction)];
    if (deviceId >= specs.size()) {
        return MMSYSERR_BADDEVICEID;
    }
    const DeviceSpec& spec = specs[deviceId];
    // A name of more than 63 characters is cut so that the terminator still fits.
    std::snprintf(caps->name, sizeof caps->name, "%s", spec.name.c_str());
    caps->minRate = spec.minRate;
    caps->maxRate = spec.maxRate;
    caps->maxChannels = spec.maxChannels;
    return MMSYSERR_NOERROR;
}

uint32_t sim_open(const DriverChoice&, const OpenRequest& request, void** device,
                  std::string* error) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto& specs = r.specs[index_of(request.direction)];
    if (request.deviceId >= specs.size()) {
        *error = "there is no simulated wave device " + std::to_string(request.deviceId);
        return MMSYSERR_BADDEVICEID;
    }
    DeviceSpec& spec = specs[request.deviceId];
    // Each refused open uses up one count, before the format is looked at: with busyOpens 2, two
    // opens fail as busy and the third goes on to the format check.
    if (spec.busyOpens > 0) {
        --spec.busyOpens;
        *error = "the simulated device \"" + spec.name + "\" is busy";
        return MMSYSERR_ALLOCATED;
    }
    const WAVEFORMATEX& f = request.format;
    if (!plain_pcm(f) || f.nChannels > spec.maxChannels || f.nSamplesPerSec < spec.minRate ||
        f.nSamplesPerSec > spec.maxRate) {
        *error = "the simulated device \"" + spec.name + "\" cannot take this format";
        return WAVERR_BADFORMAT;
    }
    auto* d = new Device;
    d->direction = request.direction;
    d->sink = &request.sink;
    // An input device waits for start, while an output device is ready to play from the moment it
    // is opened.
    d->paused = request.direction == Direction::input;
    // Started after the fields above are set, since the worker reads them without further
    // preparation.
    d->worker = std::thread(run_jobs, d);
    r.open.push_back(d);
    *device = d;
    return MMSYSERR_NOERROR;
}

void sim_queue(void* device, WAVEHDR* header) {
    auto* d = static_cast<Device*>(device);
    bool failed = false;
    {
        std::lock_guard lock(d->mutex);
        d->buffers.push_back(header);
        // Read under the same lock as the push. Either fail sets the flag later and its return_all
        // finds this buffer, or the flag is seen here and a job is posted to return it.
        failed = d->failed;
    }
    if (failed) {
        // Posted after the lock is released, because post takes it too, and without waiting,
        // because the caller may be a callback on the device thread.
        post(
            d, [d] { return_all(d); }, false);
    }
}

void sim_start(void* device) {
    auto* d = static_cast<Device*>(device);
    std::lock_guard lock(d->mutex);
    d->started = true;
    d->paused = false;
}

void sim_pause(void* device) {
    auto* d = static_cast<Device*>(device);
    std::lock_guard lock(d->mutex);
    d->paused = true;
}

void sim_reset(void* device) {
    auto* d = static_cast<Device*>(device);
    post(
        d,
        [d] {
            // Must come before the lock below, since return_buffers locks the mutex for each
            // buffer.
            return_all(d);
            std::lock_guard lock(d->mutex);
            // The unit chosen by set_position survives a reset, as do the played bytes, the fed
            // bytes and the failed flag.
            d->position = Position{d->position.unit, 0};
            d->started = false;
            d->paused = d->direction == Direction::input;
        },
        true);
}

Position sim_position(void* device) {
    auto* d = static_cast<Device*>(device);
    std::lock_guard lock(d->mutex);
    return d->position;
}

void sim_close(void* device) {
    auto* d = static_cast<Device*>(device);
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
        d->wake.notify_all();
    }
    // The worker uses the device until it returns, so the join has to come before the delete.
    d->worker.join();
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        std::erase(r.open, d);
    }
    delete d;
}

constexpr AudioDriver kDriver{"sim",     sim_count, sim_caps,  sim_open,     sim_queue,
                              sim_start, sim_pause, sim_reset, sim_position, sim_close};

} // namespace

void set_devices(Direction direction, std::vector<DeviceSpec> devices) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Open devices keep no reference to their spec, so replacing the list leaves them running
    // unchanged.
    r.specs[index_of(direction)] = std::move(devices);
}

void restore_devices() {
    set_devices(Direction::output, {DeviceSpec{}});
    set_devices(Direction::input, {DeviceSpec{}});
}

// The pointer is good only until the device is closed, which deletes it.
Device* open_device(Direction direction) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto it = r.open.rbegin(); it != r.open.rend(); ++it) {
        if ((*it)->direction == direction) {
            return *it;
        }
    }
    return nullptr;
}

size_t queued(Device* device) {
    std::lock_guard lock(device->mutex);
    return device->buffers.size();
}

void complete(Device* device, size_t count) {
    post(
        device, [device, count] { return_buffers(device, count); }, true);
}

// Works on the caller's thread under the lock. It advances dwBytesRecorded, so a later complete
// carries on behind these bytes.
void fill_partly(Device* device, uint32_t bytes) {
    std::lock_guard lock(device->mutex);
    if (!device->buffers.empty()) {
        fill(device, device->buffers.front(), bytes);
    }
}

void feed(Device* device, std::span<const uint8_t> bytes) {
    std::lock_guard lock(device->mutex);
    device->fed.insert(device->fed.end(), bytes.begin(), bytes.end());
}

void set_position(Device* device, Position position) {
    std::lock_guard lock(device->mutex);
    device->position = position;
}

void fail(Device* device) {
    post(
        device,
        [device] {
            {
                std::lock_guard lock(device->mutex);
                // Set before the buffers go back, so that return_buffers no longer fills input
                // buffers from the fed bytes.
                device->failed = true;
            }
            return_all(device);
        },
        true);
}

// The empty job runs after all those posted earlier, including the ones sim_queue posts without
// waiting.
void settle(Device* device) {
    post(
        device, [] {}, true);
}

std::vector<uint8_t> played(Device* device) {
    std::lock_guard lock(device->mutex);
    // Copied under the lock, since the worker may append at any moment.
    return device->played;
}

bool started(Device* device) {
    std::lock_guard lock(device->mutex);
    return device->started;
}

bool paused(Device* device) {
    std::lock_guard lock(device->mutex);
    return device->paused;
}

} // namespace klv::platform::audio::sim

namespace klv::platform::audio {
const AudioDriver& simulated_driver() {
    return sim::kDriver;
}
} // namespace klv::platform::audio
