// Drawing a waveform with cairo and writing it as a PNG file.
#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <fontconfig/fontconfig.h>
#include <memory>

#include "pending_output.h"
#include "waveform.h"

namespace kalvora {
namespace {

// Paints a finished Waveform onto an in-memory cairo surface and streams it as PNG into a pending
// output. draw_picture owns the surface and the context, runs the steps of Plot from back to
// front, and commits the output only after the drawing and the encoding have both succeeded. Plot
// maps frames to x and magnitudes to y, with one horizontal lane per channel. Its steps share the
// cairo context, so colour and line width carry over from one to the next.
constexpr double kFontSize = 11;
constexpr double kLabelGap = 4;

struct SurfaceFree {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextFree {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

struct Rgb {
    double r, g, b;
};
constexpr Rgb kBackground{1, 1, 1};
constexpr Rgb kPlot{0.97, 0.97, 0.98};
constexpr Rgb kGrid{0.55, 0.58, 0.65};
constexpr Rgb kText{0.15, 0.15, 0.18};
constexpr Rgb kTrace{0.12, 0.33, 0.70};
constexpr Rgb kMarker{0.80, 0.10, 0.10};
constexpr Rgb kRegion{0.95, 0.60, 0.10};

void set_colour(cairo_t* cr, Rgb c, double alpha = 1) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// Uses the advance, which includes spaces at the ends of the text, and not the width of the inked
// part.
double text_width(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    return extents.x_advance;
}

// Text with its left edge at x, its baseline at y.
void show_text(cairo_t* cr, double x, double y, const std::string& text) {
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

class Plot {
public:
    Plot(cairo_t* cr, const Waveform& w, const PictureLayout& l) : cr_(cr), w_(w), l_(l) {
        // Counts at least one lane, so that a waveform without channels does not divide by zero.
        laneHeight_ = (l.bottom - l.top) / std::max<uint32_t>(w.channels, 1);
    }

    [[nodiscard]] double x_of(double frame) const {
        return w_.frames == 0 ? l_.left : l_.left + frame / w_.frames * l_.plot_width();
    }
    [[nodiscard]] double lane_centre(uint32_t channel) const {
        return l_.top + laneHeight_ * (channel + 0.5);
    }
    // y of a magnitude from -1 to 1 of full scale in a lane.
    [[nodiscard]] double y_of(uint32_t channel, double magnitude) const {
        // Leaves 2 pixels free at both edges of the lane. With a plot from 36 to 272 and two
        // channels, a lane is 118 high, the first centre is at 95, and full scale reaches 38 and
        // 152.
        return lane_centre(channel) - magnitude * (laneHeight_ / 2 - 2);
    }

    // Must run first, because the paint covers the whole surface.
    void frame() const {
        set_colour(cr_, kBackground);
        cairo_paint(cr_);
        set_colour(cr_, kPlot);
        cairo_rectangle(cr_, l_.left, l_.top, l_.plot_width(), l_.bottom - l_.top);
        cairo_fill(cr_);
        set_colour(cr_, kText);
        show_text(cr_, 6, kFontSize + 4, w_.title);
    }

    void level_scale() const {
        cairo_set_line_width(cr_, 1);
        for (uint32_t ch = 0; ch < w_.channels; ++ch) {
            // Far above the picture, so that the first label of each lane passes the distance test
            // below.
            double lastLabel = -1e9;
            for (const ScaleTick& tick : w_.levelTicks) {
                for (const double sign : {1.0, -1.0}) {
                    const double y = y_of(ch, sign * tick.at);
                    set_colour(cr_, kGrid, 0.5);
                    cairo_move_to(cr_, l_.left, y + 0.5);
                    cairo_line_to(cr_, l_.right, y + 0.5);
                    cairo_stroke(cr_);
                    // A level has a line above and one below the centre; silence is the centre
                    // itself and needs only one.
                    if (sign < 0 || tick.at == 0) {
                        break;
                    }
                }
                const double y = y_of(ch, tick.at);
                // Labels stand only in the upper half, and one less than 12 pixels below the last
                // one drawn is left out. In a lane centred at 95 with 57 pixels to full scale, 0
                // dB is at 38, -3 dB at about 54.6 and -6 dB at about 66.4, so -6 dB keeps its
                // lines but loses its text.
                if (y - lastLabel < kFontSize + 1) {
                    continue;
                }
                lastLabel = y;
                set_colour(cr_, kText);
                // Right-aligned against the plot; the baseline sits a third of the font size lower
                // to centre the text roughly on its line.
                show_text(cr_, l_.left - kLabelGap - text_width(cr_, tick.text), y + kFontSize / 3,
                          tick.text);
            }
        }
    }

    void time_scale() const {
        double lastRight = -1e9;
        cairo_set_line_width(cr_, 1);
        for (const ScaleTick& tick : w_.timeTicks) {
            const double x = x_of(tick.at);
            set_colour(cr_, kGrid, 0.5);
            cairo_move_to(cr_, x + 0.5, l_.top);
            cairo_line_to(cr_, x + 0.5, l_.bottom + 4);
            cairo_stroke(cr_);
            const double width = text_width(cr_, tick.text);
            // Centred under the tick, but pushed inwards where it would leave the picture, as at a
            // tick on the right edge.
            const double left = std::clamp(x - width / 2, 0.0, l_.width - width);
            if (left < lastRight + kLabelGap * 2) {
                continue;
            }
            lastRight = left + width;
            set_colour(cr_, kText);
            show_text(cr_, left, l_.bottom + 6 + kFontSize, tick.text);
        }
    }

    void traces() const {
        set_colour(cr_, kTrace);
        for (const WaveColumn& column : w_.columns) {
            // Whole pixels: columns side by side leave no seams, silence is one crisp line.
            const double x0 = std::floor(x_of(column.firstFrame));
            // At least one pixel wide, so that a column narrower than a pixel still shows.
            const double x1 = std::max(std::floor(x_of(column.firstFrame + column.frames)), x0 + 1);
            for (uint32_t ch = 0; ch < w_.channels; ++ch) {
                // An inverted range means that no sample was recorded for this channel.
                if (column.minimum[ch] > column.maximum[ch]) {
                    continue;
                }
                const double top = std::floor(y_of(ch, column.maximum[ch] / 32768.0));
                // The added pixel keeps a column visible when its minimum equals its maximum.
                const double bottom = std::floor(y_of(ch, column.minimum[ch] / 32768.0)) + 1;
                cairo_rectangle(cr_, x0, top, x1 - x0, bottom - top);
            }
        }
        // Fills the rectangles of all columns and lanes as one path. The fill also clears the
        // path, so the lane separators below start afresh.
        cairo_fill(cr_);
        set_colour(cr_, kGrid);
        for (uint32_t ch = 1; ch < w_.channels; ++ch) {
            const double y = l_.top + laneHeight_ * ch;
            cairo_move_to(cr_, l_.left, y + 0.5);
            cairo_line_to(cr_, l_.right, y + 0.5);
        }
        // Relies on the line width of 1 that the scales set earlier.
        cairo_stroke(cr_);
    }

    void marks() const {
        for (const WaveMark& mark : w_.marks) {
            const double x = std::floor(x_of(mark.start));
            if (mark.region) {
                // The end frame is inclusive, so the region reaches to the start of the frame
                // after it; adding 1 as a double avoids wrapping at the largest frame number.
                // Frames 100 to 199 of 1000 on a plot from 96 to 784 run from x 164 to 233.6. A
                // very short region is still one pixel wide.
                const double x1 = std::max(x_of(static_cast<double>(mark.end) + 1), x + 1);
                // Translucent, since marks are drawn after the traces and must let them show
                // through; the solid strip above the plot makes the extent clear.
                set_colour(cr_, kRegion, 0.25);
                cairo_rectangle(cr_, x, l_.top, x1 - x, l_.bottom - l_.top);
                cairo_fill(cr_);
                set_colour(cr_, kRegion);
                cairo_rectangle(cr_, x, l_.top - 4, x1 - x, 4);
                cairo_fill(cr_);
            } else {
                set_colour(cr_, kMarker);
                cairo_set_line_width(cr_, 1);
                // x is a whole number here, so the half pixel puts the line exactly on one column
                // of pixels.
                cairo_move_to(cr_, x + 0.5, l_.top - 4);
                cairo_line_to(cr_, x + 0.5, l_.bottom);
                cairo_stroke(cr_);
            }
            set_colour(cr_, kText);
            show_text(cr_, x + 2, l_.top - 6, mark.name);
        }
    }

private:
    cairo_t* cr_;
    // References, not copies: the waveform and the layout must outlive the Plot.
    const Waveform& w_;
    const PictureLayout& l_;
    double laneHeight_ = 0;
};

// Called by cairo for each piece of the PNG. The closure holds the output and a Status that keeps
// the reason of a failed write, because cairo's own status can only say that writing failed.
cairo_status_t write_chunk(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::pair<PendingOutput*, Status>*>(closure);
    out->second = out->first->write(data, length);
    return out->second.ok() ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

Status draw_picture(const Waveform& waveform, const PictureLayout& layout,
                    const std::string& path) {
    const std::unique_ptr<cairo_surface_t, SurfaceFree> surface(cairo_image_surface_create(
        CAIRO_FORMAT_RGB24, static_cast<int>(layout.width), static_cast<int>(layout.height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return failure(kExitFailure, path,
                       std::string("cannot make the picture: ") +
                           cairo_status_to_string(cairo_surface_status(surface.get())));
    }
    // Declared after the surface, so the context is destroyed first.
    const std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
    cairo_select_font_face(cr.get(), "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr.get(), kFontSize);
    const Plot plot(cr.get(), waveform, layout);
    plot.frame();
    plot.level_scale();
    plot.time_scale();
    plot.traces();
    plot.marks();
    // One check is enough for all the steps, because a cairo context keeps its first error and
    // ignores later drawing.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
        return failure(kExitFailure, path,
                       std::string("cannot draw the picture: ") +
                           cairo_status_to_string(cairo_status(cr.get())));
    }
    cairo_surface_flush(surface.get());

    PendingOutput out;
    Status status = out.create(path);
    if (!status.ok()) {
        return status;
    }
    std::pair<PendingOutput*, Status> sink{&out, Status{}};
    const cairo_status_t written =
        cairo_surface_write_to_png_stream(surface.get(), &write_chunk, &sink);
    // Looked at before cairo's result, since it holds the more precise reason when the output
    // refused the data.
    if (!sink.second.ok()) {
        return sink.second;
    }
    if (written != CAIRO_STATUS_SUCCESS) {
        return failure(kExitCannotWrite, path,
                       std::string("cannot write the PNG picture: ") +
                           cairo_status_to_string(written));
    }
    return out.commit();
}

} // namespace

Status draw_waveform(const Waveform& waveform, const PictureLayout& layout,
                     const std::string& path) {
    // The surface and the context are already destroyed when this returns, which the reset below
    // requires: cairo allows it only when none of its objects are in use.
    const Status status = draw_picture(waveform, layout, path);
    // Drops the fonts cairo and fontconfig keep for the rest of the run: nothing else is
    // drawn, and memory checkers then see everything freed.
    cairo_debug_reset_static_data();
    // Comes after cairo's reset, because the fonts cairo caches hold on to fontconfig data.
    FcFini();
    return status;
}

} // namespace kalvora
