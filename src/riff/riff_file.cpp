// The riff_ calls: RIFF headers, data and searches on an open file.
#include <cctype>

#include "klv_riff.h"
#include "riff/file_source.h"

namespace {

using klv::riff::FileSource;
using klv::riff::Remaining;

// Offers the shared RIFF routines as C calls on an open file. Each call that takes a handle wraps
// it in a short-lived FileSource; the position lives on between calls, so their order matters: a
// header call leaves the file at the data, and a data or skip call moves on to the next chunk.
// Searches go forward from the current position within an optional remaining count, which is
// stored back afterwards. The FromStart searches take their limit from the file header instead.
bool is_code_character(uint32_t byte) {
    // The caller shifts without masking, and the character tests accept only values of an unsigned
    // char.
    const int c = static_cast<int>(byte & 0xFFu);
    return std::isalnum(c) || std::ispunct(c) || std::isblank(c);
}

// Reads the file header at offset 0; remaining becomes the bytes after the form type. The RIFF
// size is an unsigned 32-bit count: forms of 2 GiB and more are searched like any other.
int32_t start_form(FileSource& source, Remaining& remaining) {
    source.seek_to(0);
    int32_t afterForm = 0;
    if (const int32_t result = klv::riff::read_file_id(source, &afterForm, nullptr); result != 0) {
        return result;
    }
    // Adding the 4 back in unsigned arithmetic restores the size field before it is widened. A
    // field of 2 thus gives a limit of -2, which ends a search at once, and not one of nearly 4
    // GiB.
    const uint32_t sizeField = static_cast<uint32_t>(afterForm) + 4u;
    remaining = Remaining::of(int64_t{sizeField} - 4);
    return 0;
}

} // namespace

extern "C" {

KLVAPI int32_t riff_SaveLocation(KLVHFILE file, int32_t* offset) noexcept {
    if (offset == nullptr) {
        return RIFF_ERR_MISSING_ARG;
    }
    // Only the low 32 bits are kept: position 3000000000 is stored as -1294967296.
    const int64_t position = FileSource{file}.tell();
    *offset = position < 0 ? -1 : static_cast<int32_t>(static_cast<uint32_t>(position));
    return RIFF_OK;
}

KLVAPI int32_t riff_RestoreLocation(KLVHFILE file, int32_t offset) noexcept {
    // Reading the offset as unsigned turns -1294967296 back into 3000000000, so positions up to 4
    // GiB survive the round trip.
    FileSource{file}.seek_to(static_cast<uint32_t>(offset));
    return RIFF_OK;
}

// Returns the number of bytes skipped, pad byte included: size 5 gives 6. For the largest size the
// padded count is 2^31 and the result is clamped.
KLVAPI int32_t riff_SkipChunk(KLVHFILE file, int32_t size) noexcept {
    if (size < 0) {
        return RIFF_ERR_SIZE_NEGATIVE;
    }
    const uint64_t skip = klv::riff::padded(static_cast<uint32_t>(size));
    FileSource{file}.skip(skip);
    return klv::riff::clamp_to_int32(static_cast<int64_t>(skip));
}

KLVAPI int32_t riff_ReadChunkHeader(KLVHFILE file, uint32_t* code, int32_t* size) noexcept {
    if (code == nullptr || size == nullptr) {
        return RIFF_ERR_MISSING_ARG;
    }
    FileSource source{file};
    return klv::riff::read_chunk_header(source, *code, *size);
}

// The size returned leaves out the 4-byte list type: a LIST chunk of size 30 gives 26. For another
// kind of chunk the 8 header bytes have been read when the error comes back.
KLVAPI int32_t riff_ReadListHeader(KLVHFILE file, uint32_t* listType, int32_t* size) noexcept {
    if (listType == nullptr || size == nullptr) {
        return RIFF_ERR_MISSING_ARG;
    }
    FileSource source{file};
    return klv::riff::read_list_header(source, *listType, *size);
}

// Reads at the current position without seeking to the start. Both output pointers may be null.
KLVAPI int32_t riff_ReadFileID(KLVHFILE file, int32_t* size, uint32_t* formType) noexcept {
    FileSource source{file};
    return klv::riff::read_file_id(source, size, formType);
}

KLVAPI int32_t riff_GetFileSize(KLVHFILE file, int32_t* size) noexcept {
    if (size == nullptr) {
        return RIFF_ERR_MISSING_ARG;
    }
    FileSource source{file};
    // The position is not restored; on success the file stands after the form type, at offset 12.
    source.seek_to(0);
    int32_t afterForm = 0;
    const int32_t result = klv::riff::read_file_id(source, &afterForm, nullptr);
    if (result == 0) {
        *size = static_cast<int32_t>(static_cast<uint32_t>(afterForm) + 8u);
    }
    return result;
}

// An odd count also skips the pad byte, so a chunk read in parts needs even counts up to its last
// part.
KLVAPI int32_t riff_ReadData(KLVHFILE file, void* buffer, int32_t count) noexcept {
    FileSource source{file};
    return klv::riff::read_data(source, buffer, count);
}

// Moves past the whole chunk even if the buffer is smaller: with a 10-byte buffer and a chunk of
// 25 it reads 10 bytes and skips 16.
KLVAPI int32_t riff_ReadDataBounded(KLVHFILE file, void* buffer, int32_t bufferSize,
                                    int32_t chunkSize) noexcept {
    // This must come before the casts, which would turn -1 into 4294967295.
    if (bufferSize < 0 || chunkSize < 0) {
        return RIFF_ERR_SIZE_NEGATIVE;
    }
    FileSource source{file};
    return klv::riff::read_data_bounded(source, buffer, static_cast<uint32_t>(bufferSize),
                                        static_cast<uint32_t>(chunkSize));
}

KLVAPI int32_t riff_ValidateChunkHeader(uint32_t code, int32_t size) noexcept {
    if (size < 0) {
        return RIFF_ERR_SIZE_NEGATIVE;
    }
    if (size == 0) {
        return RIFF_ERR_SIZE_ZERO;
    }
    // Tests all four bytes of the code, the lowest first, which is the first one in the file.
    for (int shift = 0; shift < 32; shift += 8) {
        if (!is_code_character(code >> shift)) {
            return RIFF_ERR_BAD_CODE;
        }
    }
    return RIFF_OK;
}

KLVAPI int32_t riff_WriteChunkHeader(KLVHFILE file, uint32_t code, int32_t size) noexcept {
    FileSource source{file};
    return klv::riff::write_chunk_header(source, code, size);
}

// The size is written as given and must include the 4-byte list type, unlike the size
// riff_ReadListHeader returns.
KLVAPI int32_t riff_WriteListHeader(KLVHFILE file, uint32_t listType, int32_t size) noexcept {
    FileSource source{file};
    return klv::riff::write_list_header(source, listType, size);
}

KLVAPI int32_t riff_WriteFileID(KLVHFILE file, uint32_t formType, int32_t size) noexcept {
    FileSource source{file};
    return klv::riff::write_file_id(source, formType, size);
}

KLVAPI int32_t riff_WriteData(KLVHFILE file, const void* data, int32_t count) noexcept {
    if (count < 0) {
        return RIFF_ERR_SIZE_NEGATIVE;
    }
    if (count == 0) {
        return RIFF_OK;
    }
    if (data == nullptr) {
        return RIFF_ERR_MISSING_ARG;
    }
    FileSource source{file};
    const std::byte pad[1]{};
    // The pad byte follows only when the data were written in full. It is not part of count, so
    // the chunk header must hold the odd size.
    const bool written =
        source.write(std::span(static_cast<const std::byte*>(data), static_cast<size_t>(count))) &&
        ((count & 1) == 0 || source.write(pad));
    return written ? RIFF_OK : RIFF_ERR_WRITE;
}

// Adds delta to the size field at offset 4 and restores the position. A negative delta shrinks the
// size.
KLVAPI int32_t riff_UpdateRIFFSize(KLVHFILE file, int32_t delta) noexcept {
    FileSource source{file};
    return klv::riff::update_riff_size(source, delta);
}

KLVAPI int32_t riff_SetRIFFSize(KLVHFILE file, int32_t size) noexcept {
    FileSource source{file};
    return klv::riff::set_riff_size(source, static_cast<uint32_t>(size));
}

// With 100 remaining, passing a chunk of size 5 costs 14 and the found header 8, which leaves 78;
// the found chunk's data are not charged. A null remaining searches until a read fails.
KLVAPI int32_t riff_FindChunkHeader(KLVHFILE file, uint32_t code, int32_t* size,
                                    int32_t* remaining) noexcept {
    FileSource source{file};
    return klv::riff::with_remaining(remaining, [&](Remaining& left) {
        return klv::riff::find_chunk(source, code, size, left);
    });
}

// The file header must be at the current position; it costs 12 bytes of the remaining count.
KLVAPI int32_t riff_FindChunkHeaderInRIFF(KLVHFILE file, uint32_t code, int32_t* size,
                                          int32_t* remaining) noexcept {
    FileSource source{file};
    return klv::riff::with_remaining(remaining, [&](Remaining& left) {
        return klv::riff::find_chunk_in_riff(source, code, size, left);
    });
}

KLVAPI int32_t riff_FindChunkHeaderFromStart(KLVHFILE file, uint32_t code, int32_t* size) noexcept {
    FileSource source{file};
    // This value is only a start: start_form replaces it with the form's size before the search
    // runs.
    Remaining form = Remaining::unbounded();
    if (const int32_t result = start_form(source, form); result != 0) {
        return result;
    }
    return klv::riff::find_chunk(source, code, size, form);
}

// Success leaves the file at the list's first chunk, with a size that leaves out the type.
KLVAPI int32_t riff_FindListChunk(KLVHFILE file, uint32_t listType, int32_t* size,
                                  int32_t* remaining) noexcept {
    FileSource source{file};
    return klv::riff::with_remaining(remaining, [&](Remaining& left) {
        return klv::riff::find_list(source, listType, size, left);
    });
}

KLVAPI int32_t riff_FindListChunkFromStart(KLVHFILE file, uint32_t listType,
                                           int32_t* size) noexcept {
    FileSource source{file};
    Remaining form = Remaining::unbounded();
    if (const int32_t result = start_form(source, form); result != 0) {
        return result;
    }
    return klv::riff::find_list(source, listType, size, form);
}

// The position is restored but the remaining count still goes down, so a repeated call needs the
// original count. A buffer of 8 bytes takes at most 7 characters and the terminator.
KLVAPI int32_t riff_GetInfoString(KLVHFILE file, uint32_t infoCode, char* buffer,
                                  int32_t bufferSize, int32_t* remaining) noexcept {
    FileSource source{file};
    return klv::riff::with_remaining(remaining, [&](Remaining& left) {
        return klv::riff::get_info_string(source, infoCode, buffer, bufferSize, left);
    });
}

KLVAPI int32_t riff_GetNumListEntries(KLVHFILE file, int32_t* remaining) noexcept {
    FileSource source{file};
    // The count is copied here, so the caller's value stays as it was, and the position is
    // restored too.
    return klv::riff::count_chunks(source, Remaining::from(remaining));
}

} // extern "C"
