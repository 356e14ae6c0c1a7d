// What a waveform picture shows, gathered from the kernel: the columns of minimum and maximum
// sample values, the scales' ticks with their texts, and the markers and regions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "klvkrn32.h"
#include "status.h"

namespace kalvora {

// The frames [firstFrame, firstFrame + frames) and, per channel, their extreme 16-bit values.
struct WaveColumn {
    uint32_t firstFrame = 0;
    uint32_t frames = 0;
    int32_t minimum[2] = {0, 0};
    int32_t maximum[2] = {0, 0};
};

struct ScaleTick {
    double at = 0; // time scale: a frame; level scale: a magnitude from 0 to 1 of full scale
    std::string text;
};

struct WaveMark {
    bool region = false;
    uint32_t start = 0;
    uint32_t end = 0; // regions: the last frame, inclusive
    std::string name;
};

struct Waveform {
    uint32_t frames = 0;
    uint32_t channels = 1;
    std::vector<WaveColumn> columns;
    std::vector<ScaleTick> timeTicks;
    std::vector<ScaleTick> levelTicks;
    std::vector<WaveMark> marks;
    std::string title;
};

// Geometry shared by the column choice and the drawing.
struct PictureLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    double left = 0, top = 0, right = 0, bottom = 0; // the plot area
    [[nodiscard]] double plot_width() const { return right - left; }
};
PictureLayout picture_layout(uint32_t width, uint32_t height);

// How the columns were found.
enum class ColumnSource { peakData, samples };

// Fills the columns for a plot plotWidth pixels wide: from the kernel's peak draw data when a
// pixel spans at least one peak element, else from the samples read through a stream.
Status gather_columns(PCM* pcm, uint32_t plotWidth, std::vector<WaveColumn>& columns,
                      ColumnSource& source);

// Ticks of the time scale (about one per 120 pixels, at round times) with the positions in the
// document's format, and of the level scale in dB.
std::vector<ScaleTick> time_ticks(const PCM* pcm, double plotWidth);
std::vector<ScaleTick> level_ticks();

// The document's markers and regions from its regions list.
std::vector<WaveMark> document_marks(const PCM* pcm);

// Draws the waveform and writes it as a PNG file to path (atomically: no partial file).
Status draw_waveform(const Waveform& waveform, const PictureLayout& layout,
                     const std::string& path);

} // namespace kalvora
