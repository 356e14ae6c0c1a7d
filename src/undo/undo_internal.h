// Shared pieces of the undo subsystem: the file layouts, the slot rings, the kernel-wide
// old-style undo and the steps the exported calls share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "edit/edit_stream.h"
#include "klv_stream.h"
#include "klv_undo.h"
#include "platform/files.h"

namespace klv::undo {

using platform::FileHandle;
using platform::kNoFile;

// ---- File layouts (little-endian, field by field) ----
using HeaderBytes = std::array<std::byte, UNDO_HEADER_SIZE>;
using RecordBytes = std::array<std::byte, UNDO_RECORD_SIZE>;
void encode_header(const UNDOHEADER& header, std::span<std::byte, UNDO_HEADER_SIZE> out);
UNDOHEADER decode_header(std::span<const std::byte, UNDO_HEADER_SIZE> in);
void encode_record(const UNDOREC& record, std::span<std::byte, UNDO_RECORD_SIZE> out);
UNDOREC decode_record(std::span<const std::byte, UNDO_RECORD_SIZE> in);

// Whole transfers at the file position: false when they come short or fail.
bool read_exact(FileHandle file, std::span<std::byte> out);
bool write_exact(FileHandle file, std::span<const std::byte> data);
bool read_header(FileHandle file, UNDOHEADER* header);
bool write_header(FileHandle file, const UNDOHEADER& header);
bool read_record(FileHandle file, UNDOREC* record);
bool write_record(FileHandle file, const UNDOREC& record);
bool write_u32(FileHandle file, uint32_t value);
bool read_u32(FileHandle file, uint32_t* value);
int64_t file_position(FileHandle file);
bool seek_to(FileHandle file, int64_t offset);
bool skip_bytes(FileHandle file, uint32_t bytes);
// Reads the record at the position and steps back over it.
bool peek_record(FileHandle file, UNDOREC* record);
// Reads the record at the position and steps over its data.
bool skip_record(FileHandle file, UNDOREC* record);
uint32_t load_u32(const std::byte* bytes);
void store_u32(std::byte* bytes, uint32_t value);
// A fixed run of words, in one transfer.
template <size_t N> bool write_words(FileHandle file, const uint32_t (&words)[N]) {
    std::byte bytes[4 * N];
    for (size_t i = 0; i < N; ++i) {
        store_u32(bytes + 4 * i, words[i]);
    }
    return write_exact(file, bytes);
}
template <size_t N> bool read_words(FileHandle file, uint32_t (&words)[N]) {
    std::byte bytes[4 * N];
    if (!read_exact(file, bytes)) {
        return false;
    }
    for (size_t i = 0; i < N; ++i) {
        words[i] = load_u32(bytes + 4 * i);
    }
    return true;
}

// A record of the type with its param and count, every other field zero.
UNDOREC make_record(uint32_t type, uint32_t param, uint32_t count);
// The 48-byte attributes record carried by an UNDO_ATTRIBS record at bytes 24..71.
AUDIOATTRIBS record_attribs(const UNDOREC& record);
void set_record_attribs(UNDOREC& record, const AUDIOATTRIBS& attribs);

// Copies text into a field of size bytes, cut to fit with its terminator.
void copy_text(std::span<char> field, const char* text);

// ---- State and rings ----
enum class Ring { undo, redo };
UNDOSTATE* state_of(const PCM* pcm);
int32_t& ring_head(UNDOSTATE& state, Ring ring);
int32_t ring_head(const UNDOSTATE& state, Ring ring);
int32_t& ring_count(UNDOSTATE& state, Ring ring);
int32_t ring_count(const UNDOSTATE& state, Ring ring);
int32_t& ring_used(UNDOSTATE& state, Ring ring);
int32_t ring_capacity(const UNDOSTATE& state, Ring ring);
void ring_commit(UNDOSTATE& state, Ring ring);
void ring_step_back(UNDOSTATE& state, Ring ring);
// Slot of history position (0 = newest).
int32_t ring_slot(const UNDOSTATE& state, Ring ring, int32_t position);
// Path of a slot file; false when it does not fit UNDO_PATH_SIZE.
bool slot_path(const UNDOSTATE& state, Ring ring, int32_t slot,
               std::span<char, UNDO_PATH_SIZE> out);
// Creates (truncating) the file of the ring's head slot.
FileHandle create_head_file(const UNDOSTATE& state, Ring ring, char* nameOut = nullptr);
FileHandle open_slot_file(const UNDOSTATE& state, Ring ring, int32_t slot, uint32_t access,
                          char* nameOut = nullptr);
bool delete_slot_file(const UNDOSTATE& state, Ring ring, int32_t slot);
// Empties a ring without touching its files (count, head and text; currentKey for undo).
void clear_ring(UNDOSTATE& state, Ring ring);
// Both rings, then the Edit menu.
void clear_histories(PCM* pcm);

// Stream and edit codes as undo codes: -20 -> -5, -8 -> -3, other failures -> -1.
int32_t translate_code(int32_t code);

// ---- Building ----
int32_t write_start_records(UNDOHANDLE* handle);
// Adds the records in order (KvUndoAdd); the first failure's code.
int32_t add_records(UNDOHANDLE* handle, ProgressProc progress, std::span<const UNDOREC> records);
// Opens a stream over the document (KV_STREAM_READ or KV_STREAM_READWRITE) positioned at
// frame first; out holds whatever was opened. Stream codes.
int32_t open_stream_at(PCM* pcm, uint32_t mode, uint32_t first, edit::StreamPtr& out);
// Copies frames frames from the stream's position to the file in blocks of twice the stream's
// buffer, with progress. Stream codes (KVERR_*).
int32_t write_samples_to_file(FileHandle file, AUDIOSTREAM* stream, uint32_t frames,
                              ProgressProc progress);
// The file an undo is built in before it replaces the undo head slot's file at its commit.
bool building_path(const UNDOSTATE& state, std::span<char, UNDO_PATH_SIZE> out);
// The overwrite-warning switch (setting "1209"), shared by all documents.
extern bool g_warnOverwrite;
inline constexpr uint32_t kHandleFailed = 0x2;
inline constexpr uint32_t kHandleRecipe = 0x8;

// ---- Checking ----
// Where the records that insert or remove frames stand among the records carried out (counted
// from 0; a group record counts once, its recipe not at all). Every other record sets a state
// outright, so carrying it out again does no harm; these do not.
struct MovingRecords {
    int64_t first = -1;
    int64_t last = -1;
};
bool moves_frames(const UNDOREC& record);
// Walks the whole file from offset 0: KVUNDO_OK when every record can be carried out on the
// document, else KVUNDO_DAMAGED. The file position is left undefined.
int32_t validate_file(FileHandle file, const PCM& pcm, MovingRecords* moving = nullptr);

// ---- Classification and finishing ----
inline constexpr int kClassComplex = 3;
int classify_file(FileHandle file, UNDOREC records[2], bool* hasGroup);
int32_t undo_finish(PCM* pcm);
int32_t erase_recipe(FileHandle file);

// ---- Menus and descriptions ----
// Room for any description: a name of up to 200 characters, two positions and the separators.
inline constexpr size_t kDescriptionRoom = 200 + 2 * 64 + 8;
void make_description(const PCM* pcm, std::span<char> out, const char* name, int32_t start,
                      int32_t length);
int32_t set_undo_item(PCM* pcm, const char* name);
int32_t set_redo_item(PCM* pcm, const char* name);

// ---- The kernel-wide old-style undo ----
// The name and description an old-style undo has until the host names it.
inline constexpr const char* kUnknownFunction = "Unknown Function";
struct OldStyle {
    UNDOHANDLE* current = nullptr;
    bool lent = false;
    int64_t position = -1;
};
OldStyle& old_style();
// Pending work on the current old-style undo: 0 or 1 (the lent file came back).
int32_t flush_pending();
// Commits the current old-style undo (flushing pending work first when asked) and drops it.
void commit_current(bool flush);
// The document's three-bit undo state: bit 0 switched off, bit 1 operation without undo, bit 2
// document without undo.
uint32_t get_three_bits(const PCM& pcm);

} // namespace klv::undo
