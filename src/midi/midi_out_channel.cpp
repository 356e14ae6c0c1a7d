// Output channels: one block buffer sent as one long message.
#include <cstring>

#include "klv_midi.h"
#include "midi/channel_blocks.h"
#include "midi/channel_events.h"
#include "platform/heap.h"
#include "platform/midi_device.h"

namespace {

using namespace klv;

constexpr midi::EventBit kOutputBits[] = {
    {platform::kMomOpen, MIDI_OUT_STATUS_OPEN},
    {platform::kMomClose, MIDI_OUT_STATUS_CLOSE},
    {platform::kMomDone, MIDI_OUT_STATUS_DONE},
};

// The context is the channel given to midi_out_open, so the channel must stay allocated for as
// long as its device can call back.
void out_callback(KLVHMIDI, uint32_t message, void* context, uintptr_t, uintptr_t) {
    midi::set_event_bit(static_cast<MidiOutChannel*>(context)->status, kOutputBits, message);
}

// The block goes first because the pointers to it are stored in the channel itself.
void release(MidiOutChannel* channel) {
    midi::free_block(channel->header, channel->buffer);
    platform::global_free_locked(channel);
}

} // namespace

KLV_EXTERN_C MidiOutChannel* midiOutAllocateCBS(uint32_t size) noexcept {
    auto* channel =
        static_cast<MidiOutChannel*>(platform::global_alloc_locked(sizeof(MidiOutChannel)));
    if (channel == nullptr) {
        return nullptr;
    }
    // On failure the channel goes back through release, so the caller gets either a channel with
    // its block or null.
    if (!midi::alloc_block(channel->header, channel->buffer, size)) {
        release(channel);
        return nullptr;
    }
    return channel;
}

KLV_EXTERN_C uint32_t midiOutOpenChannel(MidiOutChannel* channel, uint32_t deviceId) noexcept {
    if (channel == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    // The handle is written into the channel, where the send and close functions find it.
    return platform::midi_out_open(&channel->handle, deviceId, out_callback, channel);
}

KLV_EXTERN_C uint32_t midiOutSendBlock(MidiOutChannel* channel, const void* data,
                                       uint32_t length) noexcept {
    if (channel == nullptr || (data == nullptr && length != 0)) {
        return MMSYSERR_INVALPARAM;
    }
    // The buffer's size is its global block's: a longer block would overrun it.
    if (length > platform::global_size(platform::global_handle(channel->buffer))) {
        return MMSYSERR_INVALPARAM;
    }
    // A null data pointer is accepted with length 0, and memcpy must not be given one even for
    // zero bytes. An empty block is still prepared and sent.
    if (length != 0) {
        std::memcpy(channel->buffer, data, length);
    }
    // The one header serves send after send, so prepare_block gets the unprepare call as well as
    // the prepare call.
    const uint32_t result =
        midi::prepare_block(channel->handle, channel->header, channel->buffer, length,
                            platform::midi_out_unprepare, platform::midi_out_prepare);
    if (result != MMSYSERR_NOERROR) {
        return result;
    }
    return platform::midi_out_long(channel->handle, channel->header);
}

KLV_EXTERN_C uint32_t midiOutCloseChannel(MidiOutChannel* channel) noexcept {
    if (channel == nullptr || channel->handle == 0) {
        return 0;
    }
    // The reset makes the driver give back a block it still holds. A header that is still queued
    // cannot be unprepared, and the unprepare in turn needs the device open, so the three steps
    // keep this order.
    platform::midi_out_reset(channel->handle);
    if ((channel->header->dwFlags & MHDR_PREPARED) != 0) {
        platform::midi_out_unprepare(channel->handle, channel->header);
    }
    platform::midi_out_close(channel->handle);
    return 0;
}

// This releases memory only. An open device must be closed with midiOutCloseChannel first, because
// its callback writes to the channel's status.
KLV_EXTERN_C void midiOutFreeCBS(MidiOutChannel* channel) noexcept {
    if (channel != nullptr) {
        release(channel);
    }
}
