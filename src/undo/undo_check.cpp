// Checks an undo or redo file whole before any of it is carried out: every record type known,
// every size within the file and consistent with its type, every range within the document as
// the records before it leave it.
#include <algorithm>

#include "klv_details.h"
#include "klv_regions.h"
#include "undo/undo_internal.h"

namespace klv::undo {

namespace {

// Bounds what an attribute record may set, before the channel count is used to size later records.
constexpr uint32_t kMaxChannels = 64;

// A dry run of the document. channels and length start from the live document and are then changed
// as the records would change it, while next_record moves at past a record and validate_file moves
// it past the data.
struct Walk {
    FileHandle file;
    uint64_t size;
    uint64_t at; // offset of the next record
    uint64_t channels;
    uint64_t length; // document frames
};

// The end is compared in 64 bits against the file size, and a read that returns fewer bytes than
// asked counts as a failure.
bool read_at(const Walk& walk, uint64_t offset, std::span<std::byte> out) {
    return offset + out.size() <= walk.size &&
           platform::file_read_at(walk.file, out, offset) == static_cast<int64_t>(out.size());
}

bool read_u32_at(const Walk& walk, uint64_t offset, uint32_t* value) {
    std::byte bytes[4];
    if (!read_at(walk, offset, bytes)) {
        return false;
    }
    *value = load_u32(bytes);
    return true;
}

// Leaves walk.at on the record's data. A record is refused if its data would run past the end,
// such as a size of 4000 with 3000 bytes left, so the checks that follow may rely on the data
// being there.
bool next_record(Walk& walk, UNDOREC* record) {
    RecordBytes bytes;
    if (!read_at(walk, walk.at, bytes)) {
        return false;
    }
    *record = decode_record(bytes);
    walk.at += UNDO_RECORD_SIZE;
    return walk.at + record->dataSize <= walk.size;
}

// Stored items: count items of 60 bytes and their texts, exactly filling the data.
bool check_items(const Walk& walk, uint64_t data, const UNDOREC& record) {
    // The sum is 64-bit so that large text lengths cannot wrap round. A length that overshoots is
    // caught by the next item's test or by the final comparison: one item with a text of 4 must
    // give exactly the header size plus 4.
    uint64_t used = 0;
    for (uint32_t i = 0; i < record.param; ++i) {
        uint32_t textLength = 0;
        if (used + KV_INFO_HEADER_SIZE > record.dataSize ||
            !read_u32_at(walk, data + used + 4 * KV_INFO_TEXT_LENGTH, &textLength)) {
            return false;
        }
        used += KV_INFO_HEADER_SIZE + uint64_t{textLength};
    }
    return used == record.dataSize;
}

bool check_details(const Walk& walk, uint64_t data, const UNDOREC& record) {
    uint64_t used = 0;
    for (uint32_t i = 0; i < record.param; ++i) {
        uint32_t slot = 0;
        uint32_t length = 0;
        // The slot must be in range because do_details passes it on as the index of the text to
        // set.
        if (used + 8 > record.dataSize || !read_u32_at(walk, data + used, &slot) ||
            !read_u32_at(walk, data + used + 4, &length) || slot >= KLV_DETAILS_SLOTS) {
            return false;
        }
        used += 8 + uint64_t{length};
    }
    return used == record.dataSize;
}

// A size word followed by that many bytes (after skip leading words), or no data at all.
bool check_sized_block(const Walk& walk, uint64_t data, const UNDOREC& record, uint32_t words) {
    if (record.dataSize == 0) {
        return true;
    }
    // The size is the last of the leading words: word 2 for a display record, after its type, and
    // word 1 for an extra record. A display block of 100 bytes therefore needs a data size of 108.
    uint32_t size = 0;
    return record.dataSize >= 4 * words && read_u32_at(walk, data + 4 * (words - 1), &size) &&
           uint64_t{size} + 4 * words == record.dataSize;
}

// The data must match the channel count reached so far, so 1000 frames of 2 channels need 4000
// bytes. param may equal the length, which puts the frames right at the end.
bool check_samples(const Walk& walk, const UNDOREC& record) {
    if (record.count == 0) {
        return record.dataSize == 0;
    }
    return walk.channels * record.count * 2 == record.dataSize && record.param <= walk.length &&
           record.param <= INT32_MAX;
}

bool check_record(Walk& walk, const UNDOREC& record, uint64_t data) {
    switch (record.type) {
    case UNDO_NONE:
        return true;
    case UNDO_REPLACE:
        if (!check_samples(walk, record)) {
            return false;
        }
        // A replace may run past the end and lengthen the document: 200 frames at 900 in a
        // document of 1000 leave 1100.
        walk.length = std::max(walk.length, uint64_t{record.param} + record.count);
        return walk.length <= UINT32_MAX;
    case UNDO_INSERT:
        if (!check_samples(walk, record)) {
            return false;
        }
        walk.length += record.count;
        return walk.length <= UINT32_MAX;
    case UNDO_DELETE:
        if (record.dataSize != 0 ||
            (record.count != 0 && uint64_t{record.param} + record.count > walk.length)) {
            return false;
        }
        // This cannot go below zero: a count other than 0 was just shown to end within the length.
        walk.length -= record.count;
        return true;
    case UNDO_SPACE:
        if (record.dataSize != 0 || (record.count != 0 && record.param > walk.length)) {
            return false;
        }
        walk.length += record.count;
        // insert_silence works in samples and multiplies both position and count by the channels.
        // Neither exceeds the new length, so bounding this product keeps those within 32 bits too.
        return walk.length <= UINT32_MAX && walk.channels * walk.length <= UINT32_MAX;
    case UNDO_ATTRIBS: {
        if (record.dataSize != 0) {
            return false;
        }
        const AUDIOATTRIBS attribs = record_attribs(record);
        // Later sample records are measured with the new channel count, so the order of records
        // matters here.
        if ((record.param & UNDO_ATTR_CHANNELS) != 0) {
            if (attribs.channels == 0 || attribs.channels > kMaxChannels) {
                return false;
            }
            walk.channels = attribs.channels;
        }
        if ((record.param & UNDO_ATTR_LENGTH) != 0) {
            walk.length = record.frames;
        }
        return true;
    }
    case UNDO_REGIONS:
    case UNDO_PLAYLIST:
        return check_items(walk, data, record);
    case UNDO_VIEW:
        return record.dataSize == 4 * UNDO_VIEW_WORDS;
    case UNDO_SAMPLER:
        return record.dataSize == 0 || record.dataSize == UNDO_SAMPLER_SIZE;
    // Any size will do, since the data has no structure to compare it with and next_record has
    // already kept it within the file.
    case UNDO_SAMPLERDATA:
        return true;
    case UNDO_DETAILS:
        return check_details(walk, data, record);
    case UNDO_DISPLAY:
        return check_sized_block(walk, data, record, 2);
    case UNDO_EXTRA:
        return check_sized_block(walk, data, record, 1);
    default:
        return false; // UNDO_CALLER and unknown types cannot be carried out
    }
}

} // namespace

// Reads by offset and changes neither the document nor the file, so a refused file leaves both as
// they were. A remainder too short for a record counts as damage.
int32_t validate_file(FileHandle file, const PCM& pcm) {
    const int64_t size = platform::file_size(file);
    if (size < UNDO_HEADER_SIZE) {
        return KVUNDO_DAMAGED;
    }
    Walk walk{file, static_cast<uint64_t>(size), UNDO_HEADER_SIZE, pcm.channels, pcm.frames};
    while (walk.at < walk.size) {
        UNDOREC record{};
        if (!next_record(walk, &record)) {
            return KVUNDO_DAMAGED;
        }
        const uint64_t data = walk.at;
        if (record.type == UNDO_GROUP) {
            if (record.dataSize != 0) {
                return KVUNDO_DAMAGED;
            }
            // The recipe records are stepped over with whatever data they have, and their types
            // are not looked at, because do_record skips them too.
            for (uint32_t i = 0; i < record.param; ++i) {
                UNDOREC recipe{};
                if (!next_record(walk, &recipe)) {
                    return KVUNDO_DAMAGED;
                }
                walk.at += recipe.dataSize;
            }
            continue;
        }
        if (!check_record(walk, record, data)) {
            return KVUNDO_DAMAGED;
        }
        walk.at = data + record.dataSize;
    }
    return KVUNDO_OK;
}

} // namespace klv::undo
