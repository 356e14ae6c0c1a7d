// The undo file's header and records, written and read field by field in little-endian order.
#include <algorithm>
#include <cstring>

#include "undo/undo_internal.h"

namespace klv::undo {

// Bytes 78 56 34 12 give 0x12345678 whatever the host's byte order or the pointer's alignment.
// Each byte is widened to unsigned first, so the shift by 24 cannot run into a sign bit.
uint32_t load_u32(const std::byte* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The inverse of load_u32: the cast keeps just the low eight bits of each shifted value.
void store_u32(std::byte* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::byte>(value >> (8 * i));
    }
}

namespace {

// Three 4-byte words come first, so the name starts at 12, with the description directly behind
// it.
constexpr size_t kNameAt = 12;
constexpr size_t kDescriptionAt = kNameAt + UNDO_NAME_SIZE;

// Forcing the last byte to zero ends the string even when the file's field has no terminator; a
// completely full field loses its last character. The input must hold at least N bytes.
template <size_t N> void copy_field(std::span<const std::byte> in, char (&field)[N]) {
    std::memcpy(field, in.data(), N);
    field[N - 1] = '\0';
}

} // namespace

// Both text fields go out whole, including the bytes behind their terminators, which is why
// copy_text clears the rest of a field.
void encode_header(const UNDOHEADER& header, std::span<std::byte, UNDO_HEADER_SIZE> out) {
    store_u32(&out[0], header.reserved);
    store_u32(&out[4], header.flags);
    store_u32(&out[8], header.key);
    std::memcpy(&out[kNameAt], header.name, UNDO_NAME_SIZE);
    std::memcpy(&out[kDescriptionAt], header.description, UNDO_DESCRIPTION_SIZE);
}

UNDOHEADER decode_header(std::span<const std::byte, UNDO_HEADER_SIZE> in) {
    UNDOHEADER header{};
    header.reserved = load_u32(&in[0]);
    header.flags = load_u32(&in[4]);
    header.key = load_u32(&in[8]);
    copy_field(in.subspan(kNameAt, UNDO_NAME_SIZE), header.name);
    copy_field(in.subspan(kDescriptionAt, UNDO_DESCRIPTION_SIZE), header.description);
    return header;
}

namespace {

// The record's nineteen words in file order.
std::array<uint32_t*, 19> record_words(UNDOREC& r) {
    // The pointers lead into r, so they may be used only while r lives. Encoding and decoding
    // share this list, which keeps their order the same; changing it changes the file format.
    std::array<uint32_t*, 19> words{&r.reserved0, &r.type,  &r.reserved8, &r.reserved12,
                                    &r.dataSize,  &r.param, &r.count};
    // Words 7 to 17 are the attributes and word 18 is frames, at byte 72, which makes a record 19
    // * 4 = 76 bytes.
    for (size_t i = 0; i < 11; ++i) {
        words[7 + i] = &r.attribs[i];
    }
    words[18] = &r.frames;
    return words;
}

} // namespace

void encode_record(const UNDOREC& record, std::span<std::byte, UNDO_RECORD_SIZE> out) {
    // record_words hands out writable pointers, so a const record has to be copied first.
    UNDOREC copy = record;
    const auto words = record_words(copy);
    for (size_t i = 0; i < words.size(); ++i) {
        store_u32(&out[4 * i], *words[i]);
    }
}

UNDOREC decode_record(std::span<const std::byte, UNDO_RECORD_SIZE> in) {
    UNDOREC record{};
    const auto words = record_words(record);
    for (size_t i = 0; i < words.size(); ++i) {
        *words[i] = load_u32(&in[4 * i]);
    }
    return record;
}

UNDOREC make_record(uint32_t type, uint32_t param, uint32_t count) {
    UNDOREC record{};
    record.type = type;
    record.param = param;
    record.count = count;
    return record;
}

// In an attributes record, count is no frame count but the first of twelve words; the other eleven
// are in attribs.
AUDIOATTRIBS record_attribs(const UNDOREC& record) {
    uint32_t words[12];
    words[0] = record.count;
    std::copy(std::begin(record.attribs), std::end(record.attribs), words + 1);
    AUDIOATTRIBS attribs{};
    static_assert(sizeof attribs == sizeof words);
    std::memcpy(&attribs, words, sizeof words);
    return attribs;
}

// Changes only count and attribs; type, param and dataSize remain the caller's to set.
void set_record_attribs(UNDOREC& record, const AUDIOATTRIBS& attribs) {
    uint32_t words[12];
    std::memcpy(words, &attribs, sizeof words);
    record.count = words[0];
    std::copy(words + 1, words + 12, record.attribs);
}

// Null text clears the whole field. In a field of 8, a text of 10 characters keeps 7 and one of 4
// is followed by four zeros. The text must not overlap the field.
void copy_text(std::span<char> field, const char* text) {
    if (field.empty()) {
        return;
    }
    // The limit keeps strnlen from reading further than can be stored and leaves room for the
    // terminator.
    const size_t length = text != nullptr ? strnlen(text, field.size() - 1) : 0;
    std::memcpy(field.data(), text != nullptr ? text : "", length);
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(length), field.end(), '\0');
}

bool read_exact(FileHandle file, std::span<std::byte> out) {
    return platform::file_read(file, out) == static_cast<int64_t>(out.size());
}

bool write_exact(FileHandle file, std::span<const std::byte> data) {
    return platform::file_write(file, data) == static_cast<int64_t>(data.size());
}

// On a short read the caller's header stays as it was, though the file position may have moved.
bool read_header(FileHandle file, UNDOHEADER* header) {
    HeaderBytes bytes;
    if (!read_exact(file, bytes)) {
        return false;
    }
    *header = decode_header(bytes);
    return true;
}

bool write_header(FileHandle file, const UNDOHEADER& header) {
    HeaderBytes bytes;
    encode_header(header, bytes);
    return write_exact(file, bytes);
}

bool read_record(FileHandle file, UNDOREC* record) {
    RecordBytes bytes;
    if (!read_exact(file, bytes)) {
        return false;
    }
    *record = decode_record(bytes);
    return true;
}

bool write_record(FileHandle file, const UNDOREC& record) {
    RecordBytes bytes;
    encode_record(record, bytes);
    return write_exact(file, bytes);
}

bool write_u32(FileHandle file, uint32_t value) {
    std::byte bytes[4];
    store_u32(bytes, value);
    return write_exact(file, bytes);
}

bool read_u32(FileHandle file, uint32_t* value) {
    std::byte bytes[4];
    if (!read_exact(file, bytes)) {
        return false;
    }
    *value = load_u32(bytes);
    return true;
}

int64_t file_position(FileHandle file) {
    return platform::file_seek(file, 0, platform::SeekFrom::current);
}

// Refusing negative offsets means a failed position passed back in fails here too.
bool seek_to(FileHandle file, int64_t offset) {
    return offset >= 0 && platform::file_seek(file, offset, platform::SeekFrom::begin) == offset;
}

// The file's size is not consulted; a length reaching past the end shows up at the next read.
bool skip_bytes(FileHandle file, uint32_t bytes) {
    return bytes == 0 || platform::file_seek(file, bytes, platform::SeekFrom::current) >= 0;
}

// When the read itself fails, there is no step back.
bool peek_record(FileHandle file, UNDOREC* record) {
    return read_record(file, record) &&
           platform::file_seek(file, -UNDO_RECORD_SIZE, platform::SeekFrom::current) >= 0;
}

// The position ends at the next record: from 100 with dataSize 400 it moves to 100 + 76 + 400 =
// 576.
bool skip_record(FileHandle file, UNDOREC* record) {
    return read_record(file, record) && skip_bytes(file, record->dataSize);
}

// The short-read codes -2 and -4 of the sample routines end up as KVUNDO_FAILED, as does any
// positive code.
int32_t translate_code(int32_t code) {
    switch (code) {
    case 0:
        return KVUNDO_OK;
    case KVERR_CANCELLED:
        return KVUNDO_CANCELLED;
    case KVERR_NOMEM:
        return KVUNDO_NOMEM;
    default:
        return KVUNDO_FAILED;
    }
}

} // namespace klv::undo
