// Input channels: a ring of receive slots, queued to the device, filled by it in order and read
// by the host one by one.
#include <algorithm>
#include <cstring>

#include "klv_midi.h"
#include "midi/channel_blocks.h"
#include "midi/channel_events.h"
#include "midi/record_words.h"
#include "platform/heap.h"
#include "platform/midi_device.h"

namespace {

using namespace klv;

// An event not listed here leaves the status unchanged.
constexpr midi::EventBit kInputBits[] = {
    {platform::kMimOpen, MIDI_IN_STATUS_OPEN},
    {platform::kMimClose, MIDI_IN_STATUS_CLOSE},
    {platform::kMimData, MIDI_IN_STATUS_DATA},
    {platform::kMimError, MIDI_IN_STATUS_ERROR},
    {platform::kMimLongError, MIDI_IN_STATUS_LONGERROR},
    {platform::kMimLongData, MIDI_IN_STATUS_LONGDATA},
};

// A block arrived: it is in the slot the device was expected to fill.
void slot_filled(MidiInChannel& channel) {
    // Without slots there is no array to index, and the modulo below would divide by zero.
    if (channel.slotCount == 0) {
        return;
    }
    MidiInSlot& slot = channel.slots[channel.fillIndex];
    // Only a queued slot moves fillIndex on, so a stray event cannot push it out of step with the
    // order in which slots were queued.
    if (midi::load_word(slot.flags) == MIDI_SLOT_QUEUED) {
        midi::store_word(slot.flags, MIDI_SLOT_FILLED);
        channel.fillIndex = (channel.fillIndex + 1) % channel.slotCount;
    }
}

// Runs for device events; context is the channel given to midi_in_open.
void in_callback(KLVHMIDI, uint32_t message, void* context, uintptr_t, uintptr_t) {
    auto* channel = static_cast<MidiInChannel*>(context);
    midi::set_event_bit(channel->status, kInputBits, message);
    if (message == platform::kMimLongData) {
        slot_filled(*channel);
    }
}

// Also frees a half-built channel, so blocks that were never allocated must read as null here.
void release(MidiInChannel* channel) {
    if (channel->slots != nullptr) {
        for (uint32_t i = 0; i < channel->slotCount; ++i) {
            midi::free_block(channel->slots[i].header, channel->slots[i].data);
        }
        platform::global_free_locked(channel->slots);
    }
    platform::global_free_locked(channel);
}

} // namespace

// Returns null when an allocation fails, after freeing what was already made. With slotCount 0 the
// channel has no receive slots: midiInQueueBlock then returns -1 and midiInGetSysexData 0. The
// fields not set here are expected to be zero in the fresh block.
KLV_EXTERN_C MidiInChannel* midiInAllocateCBS(uint32_t slotCount, uint32_t size) noexcept {
    auto* channel =
        static_cast<MidiInChannel*>(platform::global_alloc_locked(sizeof(MidiInChannel)));
    if (channel == nullptr) {
        return nullptr;
    }
    if (slotCount == 0) {
        return channel;
    }
    size_t count = slotCount;
    if (count > SIZE_MAX / sizeof(MidiInSlot)) { // a 32-bit build's size range
        release(channel);
        return nullptr;
    }
    channel->slots =
        static_cast<MidiInSlot*>(platform::global_alloc_locked(sizeof(MidiInSlot) * count));
    if (channel->slots == nullptr) {
        release(channel);
        return nullptr;
    }
    // Set only once the array exists and before the slots get their blocks, so that release walks
    // them all if one fails.
    channel->slotCount = slotCount;
    for (uint32_t i = 0; i < slotCount; ++i) {
        MidiInSlot& slot = channel->slots[i];
        slot.size = size;
        if (!midi::alloc_block(slot.header, slot.data, size)) {
            release(channel);
            return nullptr;
        }
    }
    return channel;
}

// The device keeps channel as its callback context, so the channel must outlive the open device.
KLV_EXTERN_C uint32_t midiInOpenChannel(MidiInChannel* channel, uint32_t deviceId) noexcept {
    if (channel == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    return platform::midi_in_open(&channel->handle, deviceId, in_callback, channel);
}

// Returns 0 when queued, -1 when there is no free slot, otherwise the device's error code. With 4
// slots, four calls fill the ring; a fifth finds slot 0 still in use and returns -1.
KLV_EXTERN_C int32_t midiInQueueBlock(MidiInChannel* channel) noexcept {
    if (channel == nullptr || channel->slotCount == 0) {
        return -1;
    }
    MidiInSlot& slot = channel->slots[channel->queueIndex];
    if (midi::load_word(slot.flags) != 0) {
        return -1;
    }
    uint32_t result = midi::prepare_block(channel->handle, slot.header, slot.data, slot.size,
                                          platform::midi_in_unprepare, platform::midi_in_prepare);
    if (result == MMSYSERR_NOERROR) {
        // Queued before the device can fill it, so that the callback finds it queued.
        midi::store_word(slot.flags, MIDI_SLOT_QUEUED);
        result = platform::midi_in_add_buffer(channel->handle, slot.header);
        if (result != MMSYSERR_NOERROR) {
            // Frees the slot again; queueIndex has not moved, so the next call retries the same
            // one.
            midi::store_word(slot.flags, 0u);
        }
    }
    if (result != MMSYSERR_NOERROR) {
        return static_cast<int32_t>(result);
    }
    channel->queueIndex = (channel->queueIndex + 1) % channel->slotCount;
    return 0;
}

// Takes the oldest unread block and returns the bytes copied, 0 when none is ready. A null buffer
// discards the block.
KLV_EXTERN_C uint32_t midiInGetSysexData(MidiInChannel* channel, void* buffer,
                                         uint32_t maxLength) noexcept {
    if (channel == nullptr || channel->slotCount == 0) {
        return 0;
    }
    MidiInSlot& slot = channel->slots[channel->readIndex];
    if (midi::load_word(slot.flags) != MIDI_SLOT_FILLED) {
        return 0;
    }
    channel->readIndex = (channel->readIndex + 1) % channel->slotCount;
    // 300 bytes recorded, a maxLength of 256 and a slot of 512 copy 256; the other 44 are lost,
    // since the slot is given back.
    uint32_t length = std::min({slot.header->dwBytesRecorded, maxLength, slot.size});
    if (buffer == nullptr) {
        length = 0;
    }
    if (length != 0) {
        std::memcpy(buffer, slot.data, length);
    }
    // Released only after the copy, because the device may overwrite the data once the slot is
    // queued again. midiInQueueBlock accepts only a slot whose flags are 0.
    midi::store_word(slot.flags, 0u);
    midiInQueueBlock(channel);
    return length;
}

KLV_EXTERN_C uint32_t midiInCloseChannel(MidiInChannel* channel) noexcept {
    if (channel == nullptr || channel->handle == 0) {
        return 0;
    }
    // Input stops and is reset before the headers are unprepared, and the device closes last
    // because unpreparing needs its handle.
    platform::midi_in_stop(channel->handle);
    platform::midi_in_reset(channel->handle);
    for (uint32_t i = 0; i < channel->slotCount; ++i) {
        MIDIHDR* header = channel->slots[i].header;
        if ((header->dwFlags & MHDR_PREPARED) != 0) {
            platform::midi_in_unprepare(channel->handle, header);
        }
    }
    platform::midi_in_close(channel->handle);
    return 0;
}

// Frees memory only. An open channel must go through midiInCloseChannel first, as the callback
// still uses it.
KLV_EXTERN_C void midiInFreeCBS(MidiInChannel* channel) noexcept {
    if (channel != nullptr) {
        release(channel);
    }
}
