/*
 * Connects playing or recording code to the kernel's wave device. A device is allocated with its
 * byte counters set, a hidden window passes the device's notifications to a handler, and a waiting
 * loop pumps those messages until the transfer is done, interrupted or stalled. Handlers depend on
 * that pumping, so the loop has to run while a transfer is under way.
 */
#include "wave_host.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "temporary_files.h"

namespace kalvora {
namespace {

constexpr uint32_t kNotifyMessage = KLV_WM_USER + 0x101;
constexpr uint32_t kWaveBuffers = 8;

} // namespace

Status allocate_device(const std::optional<std::string>& name, uint32_t rate, uint32_t frameBytes,
                       uint32_t bytes, const std::string& file, WaveDevicePtr& device) {
    // Set before the allocation, replacing an earlier value; without a name the environment stays
    // as it is.
    if (name) {
        setenv("KLV_WAVE_DEVICE", name->c_str(), 1);
    }
    // The buffer size is a tenth of a second but at least 256 frames: 44100 Hz with 4-byte frames
    // gives 4410 * 4 = 17640 bytes, while 2000 Hz is raised from 200 frames to 256.
    device.reset(AllocWaveDevice(kWaveBuffers, std::max(rate / 10, 256u) * frameBytes));
    if (device == nullptr) {
        return failure(kExitFailure, file, "out of memory for the wave buffers");
    }
    device->deviceId = 0;
    device->bytesToFinish = device->bytesToQueue = bytes;
    return {};
}

WaveWindow::WaveWindow(Handler handler) : handler_(std::move(handler)) {
    KLVWINDOWDESC desc{};
    desc.className = "KalvoraWave";
    handle_ = KlvHost_CreateWindow(&desc);
    // The window keeps a pointer to this object, which must stay at its address until the
    // destructor destroys the window.
    KlvHost_SetWindowProc(handle_, &WaveWindow::procedure, this);
}

WaveWindow::~WaveWindow() {
    KlvHost_DestroyWindow(handle_);
}

void WaveWindow::attach(WaveDevice* device) const {
    device->notifyWindow = handle_;
    device->notifyMessage = kNotifyMessage;
}

intptr_t WaveWindow::procedure(void* self, KLVHWND, uint32_t message, uintptr_t wParam,
                               intptr_t lParam) {
    if (message == kNotifyMessage) {
        static_cast<WaveWindow*>(self)->handler_(wParam, lParam);
    }
    return 0;
}

WAVEFORMATEX pcm_wave_format(uint32_t rate, uint32_t channels, uint32_t bits) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<uint16_t>(channels);
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = static_cast<uint16_t>(bits);
    format.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    // Uses nBlockAlign, so it has to come after the line that sets it.
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    return format;
}

Status open_failure(const std::string& file, const char* direction, uint32_t code) {
    char reason[300] = "";
    waveGetErrorText(reason, sizeof reason);
    std::string text =
        std::string("cannot open the ") + direction + " device (code " + std::to_string(code) + ")";
    // The buffer starts out empty, so without a system text the message ends at the code.
    if (reason[0] != '\0') {
        text += ": " + std::string(reason);
    }
    return failure(kExitFailure, file, text);
}

// The flags are loaded atomically because they can change on another thread while the header is
// queued.
bool held(WAVEHDR& header) {
    return (std::atomic_ref<uint32_t>(header.dwFlags).load() & WHDR_INQUEUE) != 0;
}

Status wait_for_transfer(WaveDevice* device, const std::string& file,
                         const std::function<bool()>& done, const std::function<void()>& show,
                         uint32_t stallSeconds) {
    using Clock = std::chrono::steady_clock;
    uint32_t lastFinish = std::atomic_ref<uint32_t>(device->bytesToFinish).load();
    Clock::time_point lastMove = Clock::now();
    Clock::time_point lastShow = Clock::now();
    while (true) {
        KlvHost_PumpMessages();
        // Tested right after pumping and before the interrupt, so a transfer that has just
        // finished counts as a success even if a stop was requested.
        if (done()) {
            return {};
        }
        // Becomes true only if stop_on_interrupt() was called earlier; otherwise the first signal
        // ends the program.
        if (interrupt_requested()) {
            return interrupted(file);
        }
        const Clock::time_point now = Clock::now();
        const uint32_t finish = std::atomic_ref<uint32_t>(device->bytesToFinish).load();
        // Any change of the counter restarts the stall clock; only a span longer than stallSeconds
        // without one is a failure.
        if (finish != lastFinish) {
            lastFinish = finish;
            lastMove = now;
        } else if (now - lastMove > std::chrono::seconds(stallSeconds)) {
            return failure(kExitFailure, file, "the sound device stopped moving samples");
        }
        // The loop turns about every 2 ms, but the display is refreshed at most ten times a
        // second.
        if (now - lastShow >= std::chrono::milliseconds(100)) {
            lastShow = now;
            show();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string gap_report(WaveDevice* device) {
    const uint32_t gaps = std::atomic_ref<uint32_t>(device->gapCount).load();
    const uint32_t total = std::atomic_ref<uint32_t>(device->gapCountTotal).load();
    return "gaps: " + std::to_string(gaps) + " (" + std::to_string(total) + " in all)";
}

} // namespace kalvora
