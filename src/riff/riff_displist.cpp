// Reading and writing the display list as "DISP" chunks of a RIFF file.
#include <limits>

#include "klv_details.h"
#include "riff/displist_items.h"
#include "riff/file_source.h"
#include "riff/global_block.h"

namespace {

using klv::riff::FileSource;
using klv::riff::Remaining;

// Fills a display list from the DISP chunks of a RIFF file and writes such a list back. The
// caller's list states the wanted types: a chunk is read only if an item with its type exists, and
// its data go into a heap block held by that item. Reading starts at the current position and is
// limited by the caller's remaining count. Writing puts out one chunk for each item that has data.
constexpr int32_t kNoMemory = -2;

// Reads one DISP chunk's data into a fresh block for item; the old data are freed on success.
int32_t read_item_data(FileSource& source, DISPLAYITEM& item, uint32_t dataSize) {
    // A chunk with a type but no data empties the item; read_data_alloc is meant for sizes above
    // 0.
    if (dataSize == 0) {
        klv::riff::free_block(item.data);
        item.size = 0;
        return 0;
    }
    void* block = nullptr;
    if (const int32_t result = klv::riff::read_data_alloc(source, dataSize, kNoMemory, block);
        result != 0) {
        return result;
    }
    // The old block goes only once the new one is filled, so a later chunk of the same type
    // replaces an earlier one.
    klv::riff::free_block(item.data);
    item.data = block;
    item.size = dataSize;
    return 0;
}

// The chunk loop; a failure inside a DISP chunk is returned as {code, true}.
struct ReadOutcome {
    int32_t result;
    // Tells riff_ReadDispList to drop the data of all items; a failed chunk header leaves it
    // false, and what was read so far is kept.
    bool emptyList;
};

ReadOutcome read_disp_chunks(FileSource& source, DISPLAYLIST& list, Remaining& remaining) {
    while (!remaining.below(8)) {
        uint32_t code = 0;
        int32_t size = 0;
        if (const int32_t result = klv::riff::read_chunk_header(source, code, size); result != 0) {
            return {result, false};
        }
        remaining.consume(8);
        const auto chunkSize = static_cast<uint32_t>(size);
        const uint64_t padded = klv::riff::padded(chunkSize);
        const int64_t dataStart = source.tell();
        // The whole chunk is charged here, whether it is read or skipped. A DISP chunk of size 13
        // costs 8 + 14 bytes: header, type, 9 data bytes and a pad byte.
        remaining.consume(padded);
        // A chunk under 4 bytes cannot hold a type and is skipped like a foreign one.
        if (code == RIFF_CODE_DISP && chunkSize >= 4) {
            uint32_t type = 0;
            if (!klv::riff::read_u32(source, type)) {
                return {RIFF_ERR_READ, true};
            }
            if (DISPLAYITEM* item = klv::riff::find_item(list, type); item != nullptr) {
                if (const int32_t result = read_item_data(source, *item, chunkSize - 4);
                    result != 0) {
                    return {result, true};
                }
                // No seek is needed: read_data_alloc has skipped the pad byte, and taking 4 off
                // the size does not change whether it is odd.
                continue;
            }
        }
        // The target is counted from dataStart because the type may already have been read.
        source.seek_to(dataStart + static_cast<int64_t>(padded));
    }
    return {0, false};
}

} // namespace

extern "C" {

KLVAPI int32_t riff_ReadDispList(KLVHFILE file, DISPLAYLIST* list, int32_t* remaining) noexcept {
    if (list == nullptr) {
        return -1;
    }
    // An empty list succeeds before the other arguments are looked at, so remaining may be null
    // then.
    if (list->count == 0) {
        return 0;
    }
    if (list->items == nullptr || remaining == nullptr) {
        return -1;
    }
    FileSource source{file};
    const int64_t saved = source.tell();
    Remaining left = Remaining::of(*remaining);
    const ReadOutcome outcome = read_disp_chunks(source, *list, left);
    left.store(remaining);
    // The position returns to the start after success or a failed DISP chunk. After a failed chunk
    // header it stays where reading stopped.
    if (outcome.result == 0 || outcome.emptyList) {
        if (outcome.emptyList) {
            klv::riff::free_item_data(*list);
        }
        source.seek_to(saved);
    }
    return outcome.result;
}

KLVAPI int32_t riff_WriteDispList(KLVHFILE file, const DISPLAYLIST* list,
                                  int32_t* written) noexcept {
    if (list == nullptr) {
        return -1;
    }
    if (list->count == 0) {
        return 0;
    }
    if (list->items == nullptr) {
        return -1;
    }
    FileSource source{file};
    int64_t total = 0;
    for (uint32_t index = 0; index < list->count; ++index) {
        const DISPLAYITEM& item = list->items[index];
        if (item.data == nullptr || item.size == 0) {
            continue;
        }
        // A chunk size must stay below 2^31.
        if (item.size > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) - 4) {
            // Chunks of earlier items are already in the file at this point, and written is not
            // set.
            return RIFF_ERR_WRITE;
        }
        // The size field counts the 4-byte type but not the pad byte, which riff_WriteData adds.
        const std::array<uint32_t, 3> head{RIFF_CODE_DISP, item.size + 4, item.type};
        if (const int32_t result = klv::riff::write_words(source, head); result != 0) {
            return result;
        }
        if (const int32_t result = riff_WriteData(file, item.data, static_cast<int32_t>(item.size));
            result != 0) {
            return result;
        }
        // An item of 5 bytes adds 18: 8 for the header, 4 for the type, 5 data bytes and 1 pad
        // byte.
        total += 12 + static_cast<int64_t>(klv::riff::padded(item.size));
    }
    if (written != nullptr) {
        *written = klv::riff::clamp_to_int32(total);
    }
    return 0;
}

} // extern "C"
