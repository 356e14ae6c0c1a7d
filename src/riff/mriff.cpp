// The mriff_ calls: the RIFF layer over a caller's block of memory.
#include "klv_mriff.h"
#include "platform/heap.h"
#include "riff/memory_source.h"

namespace {

using klv::riff::cursor_is_valid;
using klv::riff::MemorySource;
using klv::riff::Remaining;

constexpr int32_t kMissing = MRIFF_ERR_MISSING_ARG;

// Runs body on a valid cursor's source; a null or broken cursor gives the missing-argument code.
template <typename Body> int32_t on_cursor(MRIFF* cursor, Body&& body) {
    // The check has to come before the source is made, because MemorySource subtracts the cursor's
    // pointers without testing them.
    if (!cursor_is_valid(cursor)) {
        return kMissing;
    }
    MemorySource source{*cursor};
    return body(source);
}

int32_t offset_result(size_t offset) {
    // Offsets from 2^31 up come back as negative numbers: 0x80000000 becomes -2147483648. The bits
    // are kept, so a cast to uint32_t restores the offset.
    return static_cast<int32_t>(static_cast<uint32_t>(offset));
}

} // namespace

extern "C" {

KLVAPI int32_t mriff_Init(MRIFF* cursor, void* base, uint32_t dataSize,
                          uint32_t capacity) noexcept {
    if (cursor == nullptr || base == nullptr) {
        return kMissing;
    }
    // Refusing this case establishes the order base, data end, buffer end that cursor_is_valid
    // demands in every later call.
    if (capacity < dataSize) {
        return MRIFF_ERR_CAPACITY;
    }
    auto* bytes = static_cast<uint8_t*>(base);
    // The cursor only borrows the block, which must outlive it. With dataSize 40 and capacity 100,
    // reading starts at 0 and ends at 40, while writing can go on to 100.
    cursor->base = bytes;
    cursor->current = bytes;
    cursor->dataEnd = bytes + dataSize;
    cursor->bufferEnd = bytes + capacity;
    cursor->dataSize = dataSize;
    cursor->capacity = capacity;
    return MRIFF_OK;
}

KLVAPI void* mriff_GetCurrentPointer(const MRIFF* cursor) noexcept {
    return cursor_is_valid(cursor) ? cursor->current : nullptr;
}

KLVAPI int32_t mriff_llseek(MRIFF* cursor, int32_t offset, int32_t origin) noexcept {
    return on_cursor(cursor, [&](MemorySource& source) {
        // The target is held in 64 bits, so adding an offset to a position near the 32-bit limit
        // cannot overflow.
        int64_t target = source.tell();
        switch (origin) {
        case 0:
            target = offset;
            break;
        case 1:
            target += offset;
            break;
        case 2:
            // The offset counts from the data end, not the buffer end: with 100 bytes of data, -8
            // leads to 92, and 8 is held at 100.
            target = static_cast<int64_t>(source.data_offset()) + offset;
            break;
        default:
            // An unknown origin leaves the position alone and merely reports it.
            break;
        }
        source.seek_to(target);
        return offset_result(static_cast<size_t>(source.tell()));
    });
}

KLVAPI int32_t mriff_lread(MRIFF* cursor, void* destination, int32_t count) noexcept {
    return on_cursor(cursor, [&](MemorySource& source) {
        // Tested before the pointer, so a null destination is accepted when nothing is to be read.
        if (count <= 0) {
            return 0;
        }
        if (destination == nullptr) {
            return kMissing;
        }
        // The result may be smaller than asked for: 16 bytes wanted with 10 left gives 10, and the
        // position then stands at the data end.
        return static_cast<int32_t>(source.read_some(
            std::span(static_cast<std::byte*>(destination), static_cast<size_t>(count))));
    });
}

KLVAPI int32_t mriff_lwrite(MRIFF* cursor, const void* source, int32_t count) noexcept {
    return on_cursor(cursor, [&](MemorySource& memory) {
        if (count <= 0) {
            return 0;
        }
        if (source == nullptr) {
            return kMissing;
        }
        // Writing past the data end moves that end along, up to the buffer end. Writing inside the
        // data overwrites it and leaves the end alone. A short count means that the buffer is
        // full.
        return static_cast<int32_t>(memory.write_some(
            std::span(static_cast<const std::byte*>(source), static_cast<size_t>(count))));
    });
}

KLVAPI int32_t mriff_UpdateDataSize(MRIFF* cursor, int32_t count) noexcept {
    return on_cursor(cursor, [&](MemorySource&) {
        if (count <= 0) {
            return 0;
        }
        // Room is measured from the data end, not from the position, which stays where it is. With
        // 40 bytes of data in a buffer of 100, a count of 80 adds 60 and returns 60.
        const auto room = static_cast<size_t>(cursor->bufferEnd - cursor->dataEnd);
        const size_t moved = std::min(static_cast<size_t>(count), room);
        // No bytes are written here. What the buffer already holds behind the old end simply
        // becomes readable data.
        cursor->dataEnd += moved;
        return static_cast<int32_t>(moved);
    });
}

KLVAPI int32_t mriff_SaveLocation(MRIFF* cursor, int32_t* offset) noexcept {
    return on_cursor(cursor, [&](MemorySource& source) {
        if (offset == nullptr) {
            return kMissing;
        }
        *offset = offset_result(static_cast<size_t>(source.tell()));
        return 0;
    });
}

KLVAPI int32_t mriff_RestoreLocation(MRIFF* cursor, int32_t offset) noexcept {
    return on_cursor(cursor, [&](MemorySource& source) {
        // The cast undoes the sign that mriff_SaveLocation gives to offsets from 2^31 up; without
        // it they would be clamped to 0. An offset beyond the present data end stops at that end.
        source.seek_to(static_cast<uint32_t>(offset));
        return 0;
    });
}

KLVAPI int32_t mriff_SkipChunk(MRIFF* cursor, int32_t size) noexcept {
    return on_cursor(cursor, [&](MemorySource& source) {
        // RIFF chunks are padded to an even length, so a size of 5 skips 6 bytes.
        const uint64_t skip = klv::riff::padded(static_cast<uint32_t>(size));
        source.skip(skip);
        // This is the padded size, not the distance moved, which is shorter when the data ends
        // first.
        return static_cast<int32_t>(static_cast<uint32_t>(skip));
    });
}

KLVAPI int32_t mriff_ReadData(MRIFF* cursor, void* buffer, int32_t count) noexcept {
    return on_cursor(
        cursor, [&](MemorySource& source) { return klv::riff::read_data(source, buffer, count); });
}

KLVAPI int32_t mriff_ReadDataBounded(MRIFF* cursor, void* buffer, int32_t bufferSize,
                                     int32_t chunkSize) noexcept {
    return on_cursor(cursor, [&](MemorySource& source) {
        // A negative buffer size counts as no room; cast directly, it would turn into a huge one.
        // The chunk size is instead taken as unsigned, as RIFF stores it.
        const uint32_t bufferBytes = bufferSize < 0 ? 0u : static_cast<uint32_t>(bufferSize);
        return klv::riff::read_data_bounded(source, buffer, bufferBytes,
                                            static_cast<uint32_t>(chunkSize));
    });
}

KLVAPI int32_t mriff_ReadDataAlloc(MRIFF* cursor, MRIFFDATA* descriptor) noexcept {
    return on_cursor(cursor, [&](MemorySource& source) {
        if (descriptor == nullptr) {
            return kMissing;
        }
        // Any earlier pointer is overwritten, not freed, so the caller must pass a used descriptor
        // to mriff_FreeData first. A size of 0 succeeds with null data.
        descriptor->data = nullptr;
        if (descriptor->size == 0) {
            return 0;
        }
        return klv::riff::read_data_alloc(source, descriptor->size, MRIFF_ERR_NOMEM,
                                          descriptor->data);
    });
}

KLVAPI void mriff_FreeData(MRIFFDATA* descriptor) noexcept {
    if (descriptor != nullptr && descriptor->data != nullptr) {
        klv::platform::global_free_locked(descriptor->data);
        // Clearing the pointer makes a second call on the same descriptor do nothing.
        descriptor->data = nullptr;
    }
}

KLVAPI int32_t mriff_ReadChunkHeader(MRIFF* cursor, uint32_t* code, int32_t* size) noexcept {
    return on_cursor(cursor, [&](MemorySource& source) {
        // Both outputs are bound as references below, so neither may be null, and the position has
        // not moved when this is refused.
        if (code == nullptr || size == nullptr) {
            return kMissing;
        }
        return klv::riff::read_chunk_header(source, *code, *size);
    });
}

KLVAPI int32_t mriff_ReadListHeader(MRIFF* cursor, uint32_t* listType, int32_t* size) noexcept {
    return on_cursor(cursor, [&](MemorySource& source) {
        if (listType == nullptr || size == nullptr) {
            return kMissing;
        }
        return klv::riff::read_list_header(source, *listType, *size);
    });
}

KLVAPI int32_t mriff_ReadFileID(MRIFF* cursor, int32_t* size, uint32_t* formType) noexcept {
    return on_cursor(cursor, [&](MemorySource& source) {
        // The output pointers are handed on as they are, without the null test that the chunk and
        // list header calls make.
        return klv::riff::read_file_id(source, size, formType);
    });
}

KLVAPI int32_t mriff_WriteChunkHeader(MRIFF* cursor, uint32_t code, int32_t size) noexcept {
    return on_cursor(cursor, [&](MemorySource& source) {
        return klv::riff::write_chunk_header(source, code, size);
    });
}

KLVAPI int32_t mriff_WriteListHeader(MRIFF* cursor, uint32_t listType, int32_t size) noexcept {
    return on_cursor(cursor, [&](MemorySource& source) {
        return klv::riff::write_list_header(source, listType, size);
    });
}

KLVAPI int32_t mriff_WriteFileID(MRIFF* cursor, uint32_t formType, int32_t size) noexcept {
    return on_cursor(cursor, [&](MemorySource& source) {
        return klv::riff::write_file_id(source, formType, size);
    });
}

KLVAPI int32_t mriff_UpdateRIFFSize(MRIFF* cursor, int32_t delta) noexcept {
    return on_cursor(
        cursor, [&](MemorySource& source) { return klv::riff::update_riff_size(source, delta); });
}

KLVAPI int32_t mriff_FindChunkHeader(MRIFF* cursor, uint32_t code, int32_t* size,
                                     int32_t* remaining) noexcept {
    return on_cursor(cursor, [&](MemorySource& source) {
        // The caller's remaining count reaches the search as a Remaining supplied by
        // with_remaining. The other two searches below follow the same pattern and differ only in
        // the function they run.
        return klv::riff::with_remaining(remaining, [&](Remaining& left) {
            return klv::riff::find_chunk(source, code, size, left);
        });
    });
}

KLVAPI int32_t mriff_FindChunkHeaderInRIFF(MRIFF* cursor, uint32_t code, int32_t* size,
                                           int32_t* remaining) noexcept {
    return on_cursor(cursor, [&](MemorySource& source) {
        return klv::riff::with_remaining(remaining, [&](Remaining& left) {
            return klv::riff::find_chunk_in_riff(source, code, size, left);
        });
    });
}

KLVAPI int32_t mriff_FindListChunk(MRIFF* cursor, uint32_t listType, int32_t* size,
                                   int32_t* remaining) noexcept {
    return on_cursor(cursor, [&](MemorySource& source) {
        return klv::riff::with_remaining(remaining, [&](Remaining& left) {
            return klv::riff::find_list(source, listType, size, left);
        });
    });
}

KLVAPI int32_t mriff_GetInfoString(MRIFF* cursor, uint32_t infoCode, char* buffer,
                                   int32_t bufferSize, int32_t* remaining) noexcept {
    // With a broken cursor on_cursor returns before get_info_string can touch the buffer, so the
    // text is emptied here first. This needs at least one byte of room for the terminator.
    if (!cursor_is_valid(cursor) && buffer != nullptr && bufferSize > 0) {
        buffer[0] = '\0';
    }
    return on_cursor(cursor, [&](MemorySource& source) {
        return klv::riff::with_remaining(remaining, [&](Remaining& left) {
            return klv::riff::get_info_string(source, infoCode, buffer, bufferSize, left);
        });
    });
}

KLVAPI int32_t mriff_GetNumListEntries(MRIFF* cursor, int32_t* remaining) noexcept {
    return on_cursor(cursor, [&](MemorySource& source) {
        return klv::riff::count_chunks(source, Remaining::from(remaining));
    });
}

} // extern "C"
