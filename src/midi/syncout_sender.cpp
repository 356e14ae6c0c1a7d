/*
 * Turns the playback position into the MIDI time code quarter frames that are due. On each timer
 * tick the clock is read, position_ms derives a position from the free-running clock or the host's
 * last report, and send_due converts the progress since the previous tick into a number of
 * messages. All state lives in the SyncOut record, where fields shared with the host's thread go
 * through load_word and store_word. The pacing fields must be set before the first tick, and the
 * busy counter keeps overlapping ticks from sending together.
 */
#include "midi/syncout_sender.h"

#include <algorithm>

#include "format/locale_table.h"
#include "midi/record_words.h"
#include "midi/timecode_fields.h"
#include "platform/midi_device.h"

namespace klv::midi {
namespace {

// Samples in ms milliseconds, or milliseconds in samples, without 32-bit overflow.
int64_t scale(int64_t value, uint32_t numerator, uint32_t denominator) {
    // Multiplying first keeps the precision: 20 ms at 44100 samples/s gives 20 * 44100 / 1000 =
    // 882. A sample rate of 0 yields 0 instead of a division by zero.
    return denominator == 0 ? 0 : value * numerator / denominator;
}

int32_t clamp32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int64_t free_running_position(SyncOut& out, uint32_t t) {
    // The first call after a start only sets the anchor: position 0 at time t.
    if (out.reportedPosition < 0) {
        out.reportedPosition = 0;
        out.reportedMs = t;
        return 0;
    }
    // Each call adds the time since the previous one to the last reported position, which
    // position_ms stores back afterwards. The unsigned difference stays right when the millisecond
    // clock wraps.
    int64_t p = out.reportedPosition + scale(t - out.reportedMs, load_word(out.sampleRate), 1000);
    out.reportedMs = t;
    return p;
}

int64_t host_position(SyncOut& out, uint32_t t) {
    int64_t p = load_word(out.hostPosition);
    if ((load_word(out.options) & SYNCOUT_NO_EXTRAPOLATION) != 0) {
        return std::max<int64_t>(p, 0);
    }
    // Without a report from the host, playback is taken to begin at 0 now, and later calls
    // extrapolate from this moment.
    if (p < 0) {
        store_word(out.hostPosition, 0);
        store_word(out.hostMs, t);
        out.reportedMs = t;
        return 0;
    }
    uint32_t age = t - load_word(out.hostMs);
    uint32_t maxAge = load_word(out.maxAge);
    // A maxAge of 0 sets no limit. Once the report is maxAge old the extrapolation is dropped, and
    // position_ms then holds the last reported position until the host moves past it.
    if (maxAge == 0 || maxAge > age) {
        p += scale(age, load_word(out.sampleRate), 1000);
    }
    return p;
}

} // namespace

void set_pacing(SyncOut& out) {
    struct Fraction {
        uint32_t numerator, denominator;
    };
    static constexpr Fraction kDrop{2997, 25000};
    // Each entry is four quarter frames times the frame rate, per millisecond: 30 * 4 / 1000 =
    // 3/25, 29.97 gives 2997/25000, 25 gives 1/10 and 24 gives 12/125.
    static constexpr Fraction kByFormat[4] = {{3, 25}, kDrop, {1, 10}, {12, 125}};
    uint32_t format = load_word(out.format);
    Fraction pacing{0, 1}; // a format out of range sends nothing
    if (format < 4) {
        pacing = kByFormat[format];
        if (format == 0 && !format::locale_table().smpteNonDropIs30) {
            pacing = kDrop;
        }
    }
    out.pacingNumerator = pacing.numerator;
    out.pacingDenominator = pacing.denominator;
}

uint32_t position_ms(SyncOut& out, uint32_t t) {
    bool freeRunning = (load_word(out.options) & SYNCOUT_FREE_RUNNING) != 0;
    int64_t p = freeRunning ? free_running_position(out, t) : host_position(out, t);
    p = std::min<int64_t>(p, load_word(out.maxPosition));
    // The position never runs backwards within a run: a smaller value is replaced by the last
    // reported one. Going back takes a new syncoutStartSmpte, which resets it to -1.
    if (out.reportedPosition > p) {
        p = out.reportedPosition;
    } else {
        out.reportedPosition = clamp32(p);
    }
    uint32_t sampleRate = load_word(out.sampleRate);
    return static_cast<uint32_t>(std::clamp<int64_t>(scale(p, 1000, sampleRate), 0, UINT32_MAX));
}

uint8_t quarter_frame_data(SyncOut& out, uint32_t piece) {
    static constexpr uint32_t kRateCode[4] = {3, 2, 1, 0};
    uint32_t field = 0;
    switch (piece / 2) {
    case 0:
        field = load_word(out.frames);
        break;
    case 1:
        field = load_word(out.seconds);
        break;
    case 2:
        field = load_word(out.minutes);
        break;
    default:
        field = load_word(out.hours);
        break;
    }
    uint32_t nibble = piece % 2 == 0 ? field & 0xF : (field >> 4) & 0xF;
    if (piece == 7) {
        uint32_t format = load_word(out.format);
        // Piece 7 has room for just the top bit of the hours, with the rate code in the two bits
        // above it. Hour 17 in format 2 gives 1 | 1 << 1 = 3, so the data byte is 0x73.
        nibble = (nibble & 1) | (format < 4 ? kRateCode[format] : 0) << 1;
    }
    return static_cast<uint8_t>(16 * (piece & 7) + nibble);
}

void advance_time_code(SyncOut& out, uint32_t n) {
    TimeFields t{load_word(out.hours), load_word(out.minutes), load_word(out.seconds),
                 load_word(out.frames)};
    advance_frames(t, n, load_word(out.format));
    store_word(out.hours, t.hours);
    store_word(out.minutes, t.minutes);
    store_word(out.seconds, t.seconds);
    store_word(out.frames, t.frames);
}

void send_due(SyncOut& out, uint32_t m) {
    // A position behind the last one sends nothing and leaves the pacing untouched.
    if (m < out.pacingLastMs || out.pacingDenominator == 0) {
        return;
    }
    // 64 bits: a jump of more than 24 minutes would wrap a 32-bit product at 29.97 frames/s.
    uint64_t q = uint64_t{m - out.pacingLastMs} * out.pacingNumerator + out.pacingRemainder;
    out.pacingLastMs = m;
    uint64_t n = q / out.pacingDenominator;
    // The remainder carries the unsent fraction to the next tick, so rounding does not add up. At
    // 3/25, a step of 20 ms gives q = 60, which sends 2 messages and keeps 10; the next 20 ms give
    // 70, so 2 more and 20 kept.
    out.pacingRemainder = static_cast<uint32_t>(q % out.pacingDenominator);
    for (; n != 0; --n) {
        uint32_t piece = load_word(out.piece) & 7;
        platform::midi_out_short(load_word(out.midiOut),
                                 0xF1u | uint32_t{quarter_frame_data(out, piece)} << 8);
        if (++piece == 8) {
            // Eight quarter frames last two frames, so the time code moves on by 2 once a sequence
            // is complete.
            advance_time_code(out, 2);
            piece = 0;
        }
        store_word(out.piece, piece);
    }
}

void tick(SyncOut& out) {
    std::atomic_ref<uint32_t> busy(out.busy);
    // Only the tick that finds the counter at 0 does the work. One that overlaps it sends nothing,
    // and its share is made up later because pacingLastMs has not moved for it.
    if (busy.fetch_add(1, std::memory_order_acq_rel) == 0) {
        send_due(out, position_ms(out, KvGetMillisecEx(&out.clockBase)));
    }
    // Skipped ticks count down too, or the counter would never return to 0 and sending would stop.
    busy.fetch_sub(1, std::memory_order_acq_rel);
}

} // namespace klv::midi
