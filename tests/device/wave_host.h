// A host window for the wave-device tests: it receives the buffer notifications, and can stream a
// byte image through a device the way the editor does (refill on every notification).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "klv_host.h"
#include "klv_wave.h"

namespace klv::test {

inline WAVEFORMATEX pcm_format(uint32_t rate, uint16_t channels, uint16_t bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

inline std::vector<uint8_t> pattern_bytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    uint32_t x = seed;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

struct Notice {
    uintptr_t wParam;
    intptr_t lParam;
};

inline constexpr uint32_t kNotifyMessage = KLV_WM_USER + 7;

// Whether the device holds a buffer; its flags change on the driver's thread.
inline bool held(WAVEHDR& header) {
    return (std::atomic_ref<uint32_t>(header.dwFlags).load() & WHDR_INQUEUE) != 0;
}

// A window whose notifications are recorded; optional handlers react to each one.
class NoticeWindow {
public:
    NoticeWindow() {
        KLVWINDOWDESC desc{};
        desc.className = "WaveHost";
        handle_ = KlvHost_CreateWindow(&desc);
        KlvHost_SetWindowProc(handle_, &NoticeWindow::procedure, this);
    }
    NoticeWindow(const NoticeWindow&) = delete;
    NoticeWindow& operator=(const NoticeWindow&) = delete;
    ~NoticeWindow() { KlvHost_DestroyWindow(handle_); }

    KLVHWND handle() const { return handle_; }
    void attach(WaveDevice* device) {
        device->notifyWindow = handle_;
        device->notifyMessage = kNotifyMessage;
    }
    // Called for every notification, after it was recorded.
    void (*onNotice)(void* context, const Notice& notice) = nullptr;
    void* context = nullptr;
    std::vector<Notice> notices;

private:
    static intptr_t procedure(void* self, KLVHWND, uint32_t message, uintptr_t wParam,
                              intptr_t lParam) {
        auto* window = static_cast<NoticeWindow*>(self);
        if (message == kNotifyMessage) {
            window->notices.push_back(Notice{wParam, lParam});
            if (window->onNotice != nullptr) {
                window->onNotice(window->context, window->notices.back());
            }
        }
        return 0;
    }
    KLVHWND handle_ = 0;
};

// Streams `data` through an open playback device: fills buffers while the device takes them and
// refills on every notification that asks for more.
class PlaybackFeeder {
public:
    PlaybackFeeder(WaveDevice* device, std::vector<uint8_t> data)
        : device_(device), data_(std::move(data)) {
        device_->bytesToFinish = static_cast<uint32_t>(data_.size());
        device_->bytesToQueue = static_cast<uint32_t>(data_.size());
    }
    void fill() {
        while (sent_ < data_.size()) {
            const size_t n = std::min<size_t>(device_->bufferBytes, data_.size() - sent_);
            if (held(device_->headers[device_->nextBuffer]->header)) {
                return;
            }
            std::memcpy(GetWavePreBuffPtr(device_), data_.data() + sent_, n);
            const int32_t free = PlayNextBuffer(device_, static_cast<uint32_t>(n));
            sent_ += n;
            if (free == 0) {
                return;
            }
        }
    }
    static void refill(void* self, const Notice& notice) {
        if (notice.wParam == 1) {
            static_cast<PlaybackFeeder*>(self)->fill();
        }
    }

private:
    WaveDevice* device_;
    std::vector<uint8_t> data_;
    size_t sent_ = 0;
};

// Collects recorded bytes from the notifications and hands the buffer back while recording goes
// on.
class RecordingCollector {
public:
    explicit RecordingCollector(WaveDevice* device) : device_(device) {}
    static void collect(void* self, const Notice& notice) {
        auto* c = static_cast<RecordingCollector*>(self);
        const auto* header = reinterpret_cast<const WAVEHDR*>(notice.lParam);
        c->bytes.insert(c->bytes.end(), header->lpData, header->lpData + header->dwBytesRecorded);
        if (notice.wParam == 1) {
            RecordNextBuffer(c->device_, 0);
        }
    }
    std::vector<uint8_t> bytes;

private:
    WaveDevice* device_;
};

} // namespace klv::test
