// Snapping sample positions to the unit of a position format.
#include <algorithm>
#include <cmath>

#include "format/musical_time.h"
#include "format/number_text.h"
#include "format/smpte.h"
#include "klv_position.h"

namespace klv::format {
namespace {

// Snaps a sample position to a whole second, frame, beat or SMPTE frame, as the code of the PosFmt
// selects. round_position rejects a zero sample rate and unusable frame rates before it calls a
// helper, and the helpers rely on that for their divisions. For the nearest unit they add half a
// unit and then round down; for at or after they step one unit on, unless the position already
// lies on a boundary. Any other mode value acts like at or before.
enum RoundMode : int32_t { kAtOrBefore = 0, kAtOrAfter = 1, kNearest = 2 };

int64_t floor_div(int64_t a, int64_t b) {
    // Integer division drops toward zero, which is wrong for negative positions: -7 / 2 gives -3,
    // and the correction makes it -4.
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int32_t clamp_i32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

uint32_t clamp_u32(int64_t v) {
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, UINT32_MAX));
}

int32_t round_seconds(int64_t position, int64_t rate, int32_t mode) {
    // At 44100 Hz, position 70000 becomes 92050, whose second starts at 88200, the nearer
    // boundary.
    const int64_t p = position + (mode == kNearest ? rate / 2 : 0);
    const int64_t n = floor_div(p, rate);
    const int64_t q = n * rate;
    return clamp_i32(mode == kAtOrAfter && p > q ? (n + 1) * rate : q);
}

// The first sample inside frame n (frame starts rarely fall on whole samples).
double frame_start(double n, double rate, double fps) {
    double q = std::floor(n * rate / fps);
    // Steps up while the sample still belongs to the frame before. At 44100 Hz and 29.97 frames
    // per second, frame 1 starts at 1471.47, so 1471 is raised to 1472. The limit of 4 bounds the
    // loop if rounding keeps the test true.
    for (int step = 0; step < 4 && q * fps / rate < n; ++step) {
        q += 1;
    }
    return q;
}

int32_t round_frames(int64_t position, double rate, double fps, int32_t mode) {
    const double p =
        static_cast<double>(position) + (mode == kNearest ? std::floor(rate / (2 * fps)) : 0.0);
    const double n = std::floor(p * fps / rate);
    double q = frame_start(n, rate, fps);
    if (q > p) {
        // p * fps / rate rounded up into the next frame.
        q = frame_start(n - 1, rate, fps);
    }
    // The step applies only past the frame's first sample: with 1470 samples per frame, 1470 stays
    // and 1471 moves to 2940.
    if (mode == kAtOrAfter && p > q) {
        q = frame_start(n + 1, rate, fps);
    }
    return to_i32(q);
}

int32_t round_beats(int64_t position, const PosFmt& posFmt, int32_t mode) {
    const uint32_t rate = posFmt.sampleRate;
    const uint32_t b = beats_per_measure(posFmt.timeSignature);
    if (b == 0 || !(posFmt.tempo > 0.0)) {
        return clamp_i32(position);
    }
    const int64_t halfBeat = beats_to_position(0.5, rate, posFmt.tempo);
    // Positions before the start become 0, because the beat functions work on unsigned positions.
    const uint32_t p = clamp_u32(position + (mode == kNearest ? halfBeat : 0));
    MeasuresTime m{posFmt.timeSignature, 0, posFmt.tempo, 0.0};
    measures_at(p, rate, m);
    // One running count of whole beats makes moving to a neighbour a plain add or subtract, with
    // no carry between measures.
    double beats = static_cast<double>(m.measure) * b + std::floor(m.beat);
    // Positions of beats are rounded to the nearest sample; keep the beat at or before p.
    if (beats_to_position(beats + 1, rate, posFmt.tempo) <= p) {
        // At tempo 130 and 44100 Hz, beat 4 falls at 81415.38 and is rounded to 81415. That sample
        // measures as just under 4 beats, so without this step it would snap back to beat 3.
        beats += 1;
    } else if (beats > 0 && beats_to_position(beats, rate, posFmt.tempo) > p) {
        beats -= 1;
    }
    uint32_t q = beats_to_position(beats, rate, posFmt.tempo);
    if (mode == kAtOrAfter && p != q) {
        q = beats_to_position(beats + 1, rate, posFmt.tempo);
    }
    return clamp_i32(q);
}

int32_t round_smpte(int64_t position, uint32_t rate, uint32_t format, int32_t mode) {
    static constexpr uint32_t kHalfFrameDivisor[kSmpteFormats] = {60, 60, 50, 48};
    // At 44100 Hz the divisor 60 adds 735 samples, half of a 1470 sample frame. The table is
    // indexed by format, which must be 0 to 3.
    const uint32_t p =
        clamp_u32(position + (mode == kNearest ? rate / kHalfFrameDivisor[format] : 0));
    SmpteTime smpte{format, 0, 0, 0, 0, 0};
    PositionToSMPTE(p, rate, &smpte);
    uint32_t q = SMPTEToPosition(rate, &smpte);
    if (mode == kAtOrAfter && p > q) {
        // Advancing in SMPTE form and converting again leaves the frame arithmetic of the format
        // to AddSMPTE, instead of adding a fixed number of samples.
        const SmpteTime oneFrame{format, 0, 0, 0, 1, 0};
        AddSMPTE(&smpte, &oneFrame);
        q = SMPTEToPosition(rate, &smpte);
    }
    return clamp_i32(q);
}

} // namespace

int32_t round_position(const PosFmt& posFmt, int32_t position, int32_t mode) noexcept {
    const uint32_t rate = posFmt.sampleRate;
    if (rate == 0) {
        return position;
    }
    switch (posFmt.code) {
    case 1:
    case 2:
        // The helpers take the position in 64 bits, so adding half a unit cannot overflow near the
        // 32-bit limits.
        return round_seconds(position, rate, mode);
    case 3:
    case 4:
        if (!(posFmt.framesPerSecond > 0.0) || !std::isfinite(posFmt.framesPerSecond)) {
            return position;
        }
        return round_frames(position, rate, posFmt.framesPerSecond, mode);
    case 5:
        return round_beats(position, posFmt, mode);
    case 6:
    case 7:
    case 8:
    case 9:
        return round_smpte(position, rate, posFmt.code - 6, mode);
    default:
        // Other codes have no larger unit to snap to, so the position comes back unchanged.
        return position;
    }
}

} // namespace klv::format

extern "C" {

KLVAPI int32_t KvRoundSampleValue(const PosFmt* posFmt, int32_t position, int32_t mode) noexcept {
    if (posFmt == nullptr) {
        return position;
    }
    return klv::format::round_position(*posFmt, position, mode);
}

KLVAPI int32_t KvNextTimeCross(const PCM* pcm, int32_t position, int32_t up,
                               int32_t /*reserved*/) noexcept {
    if (pcm == nullptr) {
        return position;
    }
    PosFmt posFmt{};
    KvPcmFillPosFmt(pcm, &posFmt);
    // A position already on a boundary is returned as it is, in both directions.
    return klv::format::round_position(posFmt, position, up != 0 ? 1 : 0);
}

} // extern "C"
