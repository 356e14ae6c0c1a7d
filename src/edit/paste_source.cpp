// The source of a paste (the cut file or another document) and the channel maps applied to its
// blocks.
#include <algorithm>

#include "document/pcm_image.h"
#include "edit/paste_job.h"
#include "klv_buffers.h"
#include "klv_document.h"

namespace klv::edit {
namespace {

// Turns a cut file or an open document into a read-only stream plus its CutHeader, and reshapes
// the blocks read from it. OpenPasteSource picks the opener, which fills the header along with the
// stream, then takes the start off the frame count and seeks there. ConvertPasteBlock applies a
// channel map to each block in place, while paste_map_receive tells the mixing code which target
// channels that map feeds, so the two switches must agree.
int32_t open_cut_file(AUDIOSTREAM** out, const PCM& target, CutHeader* header) {
    if (const int32_t checked = cut_file_read_header(target.cutPath, header); checked != 0) {
        return checked;
    }
    AUDIOATTRIBS format{};
    KvAudio_InitAttribs(&format, sizeof(format), 1, 0, header->rate, 16, header->channels);
    // The paste only reads its source, so a read-only cut file serves as well.
    if (KvAudioStream_OpenFile(out, target.cutPath, KV_CUT_HEADER_BYTES, header->frames, &format,
                               16, 0, KV_VIEW_NONE, KV_STREAM_READ) != 0) {
        return KVERR_UNAVAILABLE;
    }
    return 0;
}

int32_t open_document(AUDIOSTREAM** out, PCM& source, CutHeader* header, uint32_t* start) {
    document::pcm_image_write(source, cut_header_buffer());
    *header = cut_header_fields();
    if (KvAudioStream_Open(out, &source, 16, 0, KV_VIEW_NONE, KV_STREAM_READ) != 0) {
        return KVERR_UNAVAILABLE;
    }
    // The selection start adds to the caller's offset: sourceOffset 100 with selStart 500 starts
    // at frame 600.
    if (source.selStart > 0) {
        *start += static_cast<uint32_t>(source.selStart);
    }
    return 0;
}

} // namespace

int32_t OpenPasteSource(AUDIOSTREAM** outStream, const PASTEPARAMS& params, CutHeader* header,
                        uint32_t* outPosition) {
    *outStream = nullptr;
    uint32_t start = params.sourceOffset > 0 ? static_cast<uint32_t>(params.sourceOffset) : 0;
    // This result stands when a document paste names no source.
    int32_t result = KVERR_UNAVAILABLE;
    if (params.fromDocument != 0) {
        if (params.source != nullptr) {
            result = open_document(outStream, *params.source, header, &start);
        }
    } else {
        result = open_cut_file(outStream, *params.target, header);
    }
    if (result != 0) {
        return result;
    }
    // A start beyond the source leaves nothing to paste; reads never run past the source.
    start = std::min(start, header->frames);
    // With 1,000 frames and a start of 1,200, the start becomes 1,000 and the count 0.
    header->frames -= start;
    *outPosition = start;
    // If the seek fails, the opened stream stays in *outStream for the caller to close.
    if (start != 0) {
        result = KvAudioStream_Seek(*outStream, static_cast<int32_t>(start), KV_SEEK_SET, nullptr);
    }
    return result;
}

// The maps listed here leave audio in one channel of the converted block and silence in the other;
// a mono target takes everything whatever the map.
Receive paste_map_receive(uint32_t channelMap, uint32_t targetChannels) {
    if (targetChannels < 2) {
        return Receive::all;
    }
    switch (channelMap) {
    case 2:
    case 7:
    case 11:
        return Receive::first;
    case 3:
    case 8:
    case 9:
        return Receive::second;
    default:
        return Receive::all;
    }
}

uint32_t ConvertPasteBlock(int16_t* buffer, uint32_t frames, uint32_t channelMap) {
    // Widening to stereo doubles the data in place: 32,768 mono frames grow from 65,536 to 131,072
    // bytes, a full buffer.
    const uint32_t monoBytes = frames * 2;
    const uint32_t stereoBytes = frames * 4;
    switch (channelMap) {
    case 1:
    case 2:
    case 3:
        MonoToStereo16Bit(buffer, monoBytes, channelMap - 1);
        break;
    case 4:
    case 5:
    case 6:
        StereoToMono16Bit(buffer, stereoBytes, channelMap - 4);
        break;
    case 7:
        // Selector 0 blanks the second channel and 1 the first, matching the channel each map is
        // said to feed.
        SingleChannelBlank16(buffer, 0, frames * 2);
        break;
    case 8:
        SingleChannelBlank16(buffer, 1, frames * 2);
        break;
    case 9:
    case 10:
    case 11:
    case 12: {
        // A frame (5, 7) becomes (0, 5) under map 9, (5, 5) under 10, (7, 0) under 11 and (7, 7)
        // under 12.
        const bool toSecond = channelMap <= 10;
        const bool silenceOther = channelMap == 9 || channelMap == 11;
        for (uint32_t f = 0; f < frames; ++f) {
            int16_t* frame = buffer + size_t{f} * 2;
            const int16_t moved = toSecond ? frame[0] : frame[1];
            frame[toSecond ? 1 : 0] = moved;
            if (silenceOther) {
                frame[toSecond ? 0 : 1] = 0;
            }
        }
        break;
    }
    default:
        break;
    }
    return frames;
}

} // namespace klv::edit
