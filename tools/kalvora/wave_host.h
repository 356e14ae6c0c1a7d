// What play and record share: a window of the user-interface model that receives a wave
// device's notifications, the device record's lifetime, the choice of device, the wait for the
// transfer and the texts of failed opens.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "klv_host.h"
#include "klv_wave.h"
#include "status.h"

namespace kalvora {

struct WaveDeviceFree {
    void operator()(WaveDevice* device) const { FreeWaveDevice(device); }
};
using WaveDevicePtr = std::unique_ptr<WaveDevice, WaveDeviceFree>;

// Names the device that device number 0 opens when the command line names one (name), and
// allocates the record of device 0 for a transfer of bytes bytes of this format, in buffers of
// about a tenth of a second of sound. Fails when out of memory, naming file.
Status allocate_device(const std::optional<std::string>& name, uint32_t rate, uint32_t frameBytes,
                       uint32_t bytes, const std::string& file, WaveDevicePtr& device);

class WaveWindow {
public:
    using Handler = std::function<void(uintptr_t wParam, intptr_t lParam)>;
    explicit WaveWindow(Handler handler);
    WaveWindow(const WaveWindow&) = delete;
    WaveWindow& operator=(const WaveWindow&) = delete;
    ~WaveWindow();

    // Sends the device's notifications to this window.
    void attach(WaveDevice* device) const;

private:
    static intptr_t procedure(void* self, KLVHWND window, uint32_t message, uintptr_t wParam,
                              intptr_t lParam);
    KLVHWND handle_ = 0;
    Handler handler_;
};

WAVEFORMATEX pcm_wave_format(uint32_t rate, uint32_t channels, uint32_t bits);

// The failure of an open, with the code and the reason the driver gave.
Status open_failure(const std::string& file, const char* direction, uint32_t code);

// Whether the device still holds a buffer (its flags change on the driver's thread).
bool held(WAVEHDR& header);

// Dispatches the notifications until done() holds, calling show() about ten times a second.
// Fails when bytesToFinish does not move for stallSeconds, and when an interrupt asks the
// program to stop.
Status wait_for_transfer(WaveDevice* device, const std::string& file,
                         const std::function<bool()>& done, const std::function<void()>& show,
                         uint32_t stallSeconds);

// "gaps: 0 (0 in all)" from the device's counters.
std::string gap_report(WaveDevice* device);

} // namespace kalvora
