// The time-code receiver: quarter frames assembled into times, posted to the host's window.
#include "klv_timecode.h"
#include "midi/record_words.h"
#include "midi/timecode_fields.h"
#include "platform/clock.h"
#include "platform/heap.h"
#include "platform/midi_device.h"
#include "platform/ui_model.h"

namespace {

using namespace klv;
using midi::clear_bits;
using midi::load_word;
using midi::set_bits;

constexpr intptr_t kNoTime = -1;

bool has(SyncIn& in, uint16_t bits) {
    return (load_word(in.state) & bits) != 0;
}

void set_state(SyncIn& in, uint16_t bits) {
    set_bits(in.state, bits);
}

void clear_state(SyncIn& in, uint16_t bits) {
    clear_bits(in.state, bits);
}

void post(SyncIn& in, uintptr_t wParam, intptr_t lParam) {
    platform::ui::post_message(in.notifyWindow, in.notifyMessage, wParam, lParam);
}

bool posting_times(const SyncIn& in) {
    return (in.options & SYNCIN_POST_TIMES) != 0;
}

// Posts a copy of the last complete time advanced by frames in advanceFormat. The hours byte
// keeps its rate bits unless an hour was passed.
void post_advanced(SyncIn& in, uint32_t frames) {
    const uint8_t* time = in.lastTime;
    uint32_t rate = time[3] & 0x60u;
    midi::TimeFields t{time[3] & 0x1Fu, time[2], time[1], time[0]};
    if (midi::advance_frames(t, frames, in.advanceFormat)) {
        rate = 0;
    }
    uint32_t packed = (t.frames & 0xFF) | (t.seconds & 0xFF) << 8 | (t.minutes & 0xFF) << 16 |
                      ((t.hours | rate) & 0xFF) << 24;
    post(in, SYNCIN_TIME_MESSAGE, static_cast<intptr_t>(packed));
}

void store_nibble(SyncIn& in, uint32_t piece, uint32_t nibble) {
    in.assembling[piece / 2] |= static_cast<uint8_t>(piece % 2 == 0 ? nibble : nibble << 4);
}

void clear_assembling(SyncIn& in) {
    for (uint8_t& byte : in.assembling) {
        byte = 0;
    }
}

uint32_t rate_format(uint8_t hoursByte) {
    static constexpr uint32_t kFormats[4] = {3, 2, 1, 0};
    return kFormats[(hoursByte >> 5) & 3];
}

// A sequence counts as whole when its eight pieces came in order: eight pieces with one out of
// order (a repeat and a gap) would assemble a wrong time.
void end_sequence(SyncIn& in) {
    bool whole = in.count == 8 && in.sequenceBroken == 0;
    if (whole) {
        uint32_t format = rate_format(in.assembling[3]);
        bool locked = has(in, SYNCIN_LOCKED);
        // A rate that changes while locked is a new stream: the lock is given up and taken again
        // on the next whole sequence, so that a time is never posted under the old rate.
        bool rateChanged = locked && format != in.receivedFormat;
        for (int i = 0; i < 4; ++i) {
            in.lastTime[i] = in.assembling[i];
        }
        in.lastTimeMs = platform::tick_count_ms();
        if (rateChanged) {
            clear_state(in, SYNCIN_LOCKED);
            whole = false;
        } else {
            if (!locked) {
                set_state(in, SYNCIN_LOCKED);
                in.receivedFormat = format;
            }
            if (posting_times(in)) {
                post_advanced(in, 2);
            }
        }
    } else {
        clear_state(in, SYNCIN_LOCKED);
    }
    if (!whole && posting_times(in)) {
        post(in, SYNCIN_TIME_MESSAGE, kNoTime);
    }
    clear_assembling(in);
    in.count = 0;
    in.sequenceBroken = 0;
}

void quarter_frame(SyncIn& in, uint32_t message) {
    uint32_t piece = (message >> 12) & 7;
    uint32_t nibble = (message >> 8) & 0xF;
    if (!has(in, SYNCIN_SEEN)) {
        if (posting_times(in)) {
            post(in, SYNCIN_TIME_MESSAGE, kNoTime);
        }
        set_state(in, SYNCIN_SEEN);
    }
    if (has(in, SYNCIN_RESET)) {
        in.lastPiece = piece;
        clear_state(in, SYNCIN_RESET);
        in.count = 0;
        in.sequenceBroken = 0;
        clear_assembling(in);
        in.lastTimeMs = platform::tick_count_ms();
        return;
    }
    if (!has(in, SYNCIN_RUNNING)) {
        set_state(in, SYNCIN_RUNNING);
        if (in.lastPiece > piece) {
            set_state(in, SYNCIN_DESCENDING);
        } else {
            clear_state(in, SYNCIN_DESCENDING);
        }
        // This piece counts towards the sequence it belongs to, so its nibble is kept too: a
        // stream joined at piece 7 would otherwise lock on a time without piece 0's nibble.
        store_nibble(in, piece, nibble);
        in.lastPiece = piece;
        in.count += 1;
        if (posting_times(in)) {
            post(in, SYNCIN_TIME_MESSAGE, kNoTime);
        }
        return;
    }
    store_nibble(in, piece, nibble);
    bool inOrder = piece != 0 ? piece == in.lastPiece + 1 : in.lastPiece == 7;
    if (!inOrder) {
        clear_state(in, SYNCIN_LOCKED);
        set_state(in, SYNCIN_SEQ_ERROR);
        in.sequenceBroken = 1;
    }
    in.lastPiece = piece;
    in.count += 1;
    if (piece == 3 && posting_times(in) && has(in, SYNCIN_LOCKED)) {
        post_advanced(in, 3);
    }
    if (piece == 7) {
        end_sequence(in);
    }
}

void forward(SyncIn& in, uint32_t message) {
    uint32_t kind = message & 0xF0;
    if ((kind == 0x80 || kind == 0x90 || kind == 0xB0) && in.notifyWindow != 0 &&
        in.notifyMessage != 0) {
        post(in, kind, static_cast<intptr_t>(message & 0xFFFFFF));
    }
}

void sync_callback(KLVHMIDI, uint32_t event, void* context, uintptr_t param1, uintptr_t) {
    if (event != platform::kMimData) {
        return;
    }
    auto& in = *static_cast<SyncIn*>(context);
    auto message = static_cast<uint32_t>(param1);
    if ((message & 0xFF) == 0xF1) {
        quarter_frame(in, message);
    } else {
        forward(in, message);
    }
}

} // namespace

KLV_EXTERN_C SyncIn* syncinAllocInstance(void) noexcept {
    auto* in = static_cast<SyncIn*>(platform::global_alloc_locked(sizeof(SyncIn)));
    if (in != nullptr) {
        in->state = SYNCIN_RESET;
    }
    return in;
}

KLV_EXTERN_C void syncinFreeInstance(SyncIn* instance) noexcept {
    platform::global_free_locked(instance);
}

KLV_EXTERN_C uint32_t syncinOpenMidiChannelIn(KLVHMIDI* midiIn, uint32_t deviceId,
                                              SyncIn* instance) noexcept {
    if (midiIn == nullptr || instance == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    return platform::midi_in_open(midiIn, deviceId, sync_callback, instance);
}

KLV_EXTERN_C uint32_t syncinCloseMidiChannel(KLVHMIDI midiIn) noexcept {
    if (midiIn != 0) {
        platform::midi_in_reset(midiIn);
        platform::midi_in_close(midiIn);
    }
    return 0;
}
