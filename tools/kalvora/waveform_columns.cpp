// The waveform's data from the kernel: peak draw data or samples, scale texts, marks.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "document_stream.h"
#include "klv_levels.h"
#include "klv_peak.h"
#include "klv_regions.h"
#include "positions.h"
#include "waveform.h"

namespace kalvora {
namespace {

// Turns an open document into the numbers and texts of a waveform picture, without drawing
// anything. gather_columns first tries peak_columns, which asks the kernel for ready-made
// extremes, and falls back to sample_columns, which reads the whole document through a stream.
// Either way the columns follow one another without gaps from frame 0 to the last frame, with no
// more columns than plotWidth. Ticks and marks leave here as frame numbers and magnitudes, which
// the drawing turns into pixels.
constexpr double kTimeTickPixels = 120;
constexpr uint32_t kReadFrames = 0x8000;

// Rounds up; b must not be 0. The 64-bit parameters keep a + b - 1 from wrapping for 32-bit frame
// counts.
uint64_t ceil_div(uint64_t a, uint64_t b) {
    return (a + b - 1) / b;
}

// Returns false with columns untouched when the peak data cannot serve, so that the caller can
// fall back to the samples.
bool peak_columns(PCM* pcm, uint32_t plotWidth, std::vector<WaveColumn>& columns) {
    const int32_t spe = KvPeak_GetCellsPerElement(pcm);
    if (spe <= 0 || KvPeak_IsPeakDataCurrent(pcm) == 0) {
        return false;
    }
    const uint32_t frames = pcm->frames;
    const uint64_t elements = ceil_div(frames, static_cast<uint32_t>(spe));
    if (elements < plotWidth) {
        return false; // a column would span less than an element
    }
    // Rounding up to whole elements keeps the columns from outnumbering the pixels. With 1,000,000
    // frames, 256 frames per element and 1000 pixels there are 3907 elements, 4 per column, so 977
    // columns of 1024 frames; the last starts at frame 999,424 and is cut to 576 frames.
    const uint64_t perColumn = ceil_div(elements, plotWidth);
    const auto count = static_cast<uint32_t>(ceil_div(elements, perColumn));
    const auto framesPerColumn = static_cast<uint32_t>(perColumn * static_cast<uint32_t>(spe));
    std::vector<KVPEAKCOLUMN> drawn(count);
    if (KvPeak_GetDrawData(pcm, framesPerColumn, drawn.data(), 0, count) !=
        static_cast<int32_t>(count)) {
        return false;
    }
    columns.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        WaveColumn& column = columns[i];
        column.firstFrame = i * framesPerColumn;
        column.frames = std::min(framesPerColumn, frames - column.firstFrame);
        for (uint32_t ch = 0; ch < pcm->channels; ++ch) {
            column.minimum[ch] = drawn[i].minimum[ch];
            column.maximum[ch] = drawn[i].maximum[ch];
        }
    }
    return true;
}

Status sample_columns(PCM* pcm, uint32_t plotWidth, std::vector<WaveColumn>& columns) {
    const uint32_t frames = pcm->frames;
    const uint32_t channels = pcm->channels;
    const uint32_t count = std::min(plotWidth, frames);
    columns.assign(count, WaveColumn{});
    for (uint32_t i = 0; i < count; ++i) {
        WaveColumn& column = columns[i];
        // Each column ends where the next begins, and the 64-bit product cannot wrap. 10 frames in
        // 4 columns start at 0, 2, 5 and 7. As count never exceeds frames, each column gets at
        // least one frame.
        column.firstFrame = static_cast<uint32_t>(uint64_t{i} * frames / count);
        column.frames = static_cast<uint32_t>(uint64_t{i + 1} * frames / count) - column.firstFrame;
        for (uint32_t ch = 0; ch < 2; ++ch) {
            // Starts the range inverted, so that the first sample replaces both ends. The second
            // channel of a mono document stays inverted.
            column.minimum[ch] = INT16_MAX;
            column.maximum[ch] = INT16_MIN;
        }
    }
    if (count == 0) {
        return {};
    }
    Stream stream;
    const int32_t opened = KvAudioStream_Open(stream.out(), pcm, 16, 0, 0, kStreamRead);
    if (opened != 0) {
        return failure(kExitFailure, pcm->filePath,
                       "cannot open a stream on the samples" + code_text(opened));
    }
    std::vector<int16_t> block(static_cast<size_t>(kReadFrames) * channels);
    uint32_t column = 0;
    for (uint32_t done = 0; done < frames;) {
        uint32_t got = 0;
        const int32_t result = KvAudioStream_Read(stream.get(), block.data(),
                                                  std::min(kReadFrames, frames - done), &got);
        // A read of no frames counts as a failure even without an error code, since the loop would
        // otherwise never advance.
        if (result != 0 || got == 0) {
            return failure(kExitFailure, pcm->filePath,
                           "cannot read the samples" + code_text(result));
        }
        for (uint32_t f = 0; f < got; ++f) {
            const uint32_t frame = done + f;
            // The column index carries over from block to block, because a column may straddle two
            // reads. The last column ends exactly at frames, so the index stays in range.
            while (frame >= columns[column].firstFrame + columns[column].frames) {
                ++column;
            }
            WaveColumn& c = columns[column];
            for (uint32_t ch = 0; ch < channels; ++ch) {
                const int32_t value = block[static_cast<size_t>(f) * channels + ch];
                c.minimum[ch] = std::min(c.minimum[ch], value);
                c.maximum[ch] = std::max(c.maximum[ch], value);
            }
        }
        done += got;
    }
    return {};
}

} // namespace

PictureLayout picture_layout(uint32_t width, uint32_t height) {
    PictureLayout layout;
    layout.width = width;
    layout.height = height;
    // The margins shrink with small pictures: 800 by 300 pixels gives a plot from 96 to 792 and
    // from 36 to 272, while a width of 200 gives a left margin of 50.
    layout.left = std::min(96.0, width / 4.0);
    layout.right = width - 8.0;
    layout.top = std::min(36.0, height / 6.0);
    layout.bottom = height - std::min(28.0, height / 6.0);
    return layout;
}

Status gather_columns(PCM* pcm, uint32_t plotWidth, std::vector<WaveColumn>& columns,
                      ColumnSource& source) {
    if (peak_columns(pcm, plotWidth, columns)) {
        source = ColumnSource::peakData;
        return {};
    }
    source = ColumnSource::samples;
    return sample_columns(pcm, plotWidth, columns);
}

std::vector<ScaleTick> time_ticks(const PCM* pcm, double plotWidth) {
    static constexpr std::array kSteps = {0.001,  0.002,  0.005,   0.01,   0.02,  0.05,  0.1,
                                          0.2,    0.5,    1.0,     2.0,    5.0,   10.0,  15.0,
                                          30.0,   60.0,   120.0,   300.0,  600.0, 900.0, 1800.0,
                                          3600.0, 7200.0, 18000.0, 36000.0};
    std::vector<ScaleTick> ticks;
    if (pcm->frames == 0 || pcm->rate == 0 || plotWidth <= 0) {
        return ticks;
    }
    const double seconds = static_cast<double>(pcm->frames) / pcm->rate;
    // The seconds that 120 pixels span; the first step at least that long is taken. For 60 seconds
    // on 688 pixels that is about 10.5, so the step is 15 and ticks fall at 0, 15, 30, 45 and 60.
    // Longer spans than the table covers use its last step.
    const double wanted = seconds * kTimeTickPixels / plotWidth;
    double step = kSteps.back();
    for (const double s : kSteps) {
        if (s >= wanted) {
            step = s;
            break;
        }
    }
    for (uint64_t k = 0;; ++k) {
        // Multiplying by k instead of adding up steps keeps rounding errors from accumulating.
        const double frame = std::round(static_cast<double>(k) * step * pcm->rate);
        if (frame > pcm->frames) {
            break;
        }
        ticks.push_back({frame, format_position(pcm, static_cast<uint32_t>(frame))});
    }
    return ticks;
}

std::vector<ScaleTick> level_ticks() {
    std::vector<ScaleTick> ticks;
    // Loudest first: the level scale drops labels by comparing each with the one above it, so it
    // needs this order. -6 dB becomes a magnitude of about 0.501.
    for (const double dB : {0.0, -3.0, -6.0, -12.0, -18.0}) {
        const double magnitude = std::pow(10.0, dB / 20.0);
        char text[KV_LEVEL_TEXT_MAX];
        BuildLevelString(text, 2, magnitude * 32767.0, 16);
        ticks.push_back({magnitude, text});
    }
    // Silence has no finite dB value, so its tick at the centre line is added apart from the loop.
    char text[KV_LEVEL_TEXT_MAX];
    BuildLevelString(text, 2, 0.0, 16);
    ticks.push_back({0.0, text});
    return ticks;
}

std::vector<WaveMark> document_marks(const PCM* pcm) {
    std::vector<WaveMark> marks;
    const int32_t count = edlGetCount(pcm);
    for (int32_t i = 0; i < count; ++i) {
        const INFOITEM* entry = edlGetEntry(pcm, i);
        if (entry == nullptr) {
            continue;
        }
        WaveMark mark;
        // Every type other than a marker is treated as a region.
        mark.region = entry->word[KV_INFO_TYPE] != KV_EDL_MARKER;
        mark.start = static_cast<uint32_t>(entry->word[KV_INFO_START]);
        mark.end = mark.region ? static_cast<uint32_t>(entry->word[KV_INFO_END]) : mark.start;
        const char* name = edlGetEntryText(pcm, i);
        mark.name = name != nullptr ? name : "";
        marks.push_back(std::move(mark));
    }
    return marks;
}

} // namespace kalvora
