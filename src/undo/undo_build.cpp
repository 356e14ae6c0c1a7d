// Building an undo: the handle, the start records and the data of every record type.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "klv_details.h"
#include "klv_document.h"
#include "klv_regions.h"
#include "klv_stream.h"
#include "platform/heap.h"
#include "riff/info_list.h"
#include "undo/undo_internal.h"

namespace klv::undo {

namespace {

// Data writers: KVUNDO_OK with *bytes the data written, or a failure code.
using Writer = int32_t (*)(UNDOHANDLE& handle, UNDOREC& record, ProgressProc progress,
                           uint64_t* bytes);

// Saves the audio of replace and insert records: count frames from frame param, read from the
// document as it stands at the moment of the call. The bytes counted are 2 per sample, so 1000
// frames of a 2-channel document come to 4000.
int32_t write_samples(UNDOHANDLE& handle, UNDOREC& record, ProgressProc progress, uint64_t* bytes) {
    // Returning before *bytes is set leaves it at the 0 KvUndoAdd passed in, so the record keeps
    // data size 0, which check_samples demands for a count of 0.
    if (record.count == 0) {
        return KVUNDO_OK;
    }
    PCM* pcm = handle.pcm;
    // The first factor is widened so that the product is made in 64 bits; the size must then fit
    // the record's 32-bit field. A param above INT32_MAX is refused here because check_samples
    // would refuse the finished file for it.
    const uint64_t size = uint64_t{pcm->channels} * record.count * 2;
    if (size > UINT32_MAX || record.param > INT32_MAX) {
        return KVUNDO_FAILED;
    }
    edit::StreamPtr stream;
    int32_t result = open_stream_at(pcm, KV_STREAM_READ, record.param, stream);
    if (result == 0) {
        result = write_samples_to_file(handle.file, stream.get(), record.count, progress);
    }
    // The codes of opening and of copying are both translated here, so the caller sees KVUNDO
    // codes. *bytes stays 0 on failure.
    if (result != 0) {
        return translate_code(result);
    }
    *bytes = size;
    return KVUNDO_OK;
}

// Writes the items one after another, each as a fixed header of words followed by its text and a
// zero byte. The number of items is not part of the data: it has to be in the record's param, and
// check_items fails the file if the two disagree.
int32_t write_list(FileHandle file, INFOITEM* const* list, uint64_t* bytes) {
    const size_t count = riff::list_count(list);
    for (size_t i = 0; i < count; ++i) {
        const INFOITEM* item = riff::list_item(list, static_cast<int64_t>(i));
        // An item without a name is stored as an empty text, so its length word is 1 and a single
        // zero byte follows the header.
        const std::string_view text = riff::item_name(item).value_or(std::string_view());
        std::byte header[KV_INFO_HEADER_SIZE];
        for (int w = 0; w < KV_INFO_WORDS; ++w) {
            store_u32(header + 4 * w, static_cast<uint32_t>(item->word[w]));
        }
        const auto length = static_cast<uint32_t>(text.size() + 1);
        // This must come after the loop, which has just copied the item's own length word to the
        // same place. The stored length has to match the bytes that follow: a name "abc" gives 4,
        // and the item adds the header size plus 4 to *bytes.
        store_u32(header + 4 * KV_INFO_TEXT_LENGTH, length);
        if (!write_exact(file, header) ||
            !write_exact(file, std::as_bytes(std::span(text.data(), text.size()))) ||
            !write_exact(file, std::array<std::byte, 1>{})) {
            return KVUNDO_FAILED;
        }
        *bytes += KV_INFO_HEADER_SIZE + length;
    }
    return KVUNDO_OK;
}

// Writes the list as it is now, while the item count was put into the record by its maker. The
// list must not change between the two.
int32_t write_regions(UNDOHANDLE& handle, UNDOREC&, ProgressProc, uint64_t* bytes) {
    return write_list(handle.file, static_cast<INFOITEM* const*>(handle.pcm->editList), bytes);
}

int32_t write_playlist(UNDOHANDLE& handle, UNDOREC&, ProgressProc, uint64_t* bytes) {
    return write_list(handle.file, static_cast<INFOITEM* const*>(handle.pcm->playList), bytes);
}

// The window's view is fetched into whole words of a fixed number, as check_record accepts no
// other size for a view record.
int32_t write_view(UNDOHANDLE& handle, UNDOREC&, ProgressProc, uint64_t* bytes) {
    uint32_t values[UNDO_VIEW_WORDS];
    SaveView(handle.pcm->docWindow, values);
    if (!write_words(handle.file, values)) {
        return KVUNDO_FAILED;
    }
    *bytes = sizeof values;
    return KVUNDO_OK;
}

int32_t write_sampler(UNDOHANDLE& handle, UNDOREC&, ProgressProc, uint64_t* bytes) {
    const auto* sampler = static_cast<const SAMPLER*>(handle.pcm->sampler);
    // Without a sampler the record stays empty; the check accepts size 0 and do_sampler then
    // passes the record over.
    if (sampler == nullptr) {
        return KVUNDO_OK;
    }
    uint32_t words[UNDO_SAMPLER_SIZE / 4];
    // The struct is copied as raw words, so its size must equal the stored size. A SAMPLER that
    // gains or loses a field stops the build here instead of changing the file format.
    static_assert(sizeof(SAMPLER) == sizeof words);
    std::memcpy(words, sampler, sizeof words);
    if (!write_words(handle.file, words)) {
        return KVUNDO_FAILED;
    }
    *bytes = sizeof words;
    return KVUNDO_OK;
}

// Bytes of a kernel global block (0 for null or a block that is not the kernel's).
size_t block_size(const void* block) {
    platform::GlobalHandle handle = platform::global_handle(block);
    return handle != nullptr ? platform::global_size(handle) : 0;
}

// Saves the block that goes with the sampler. A missing sampler, a declared size of 0 or a null
// block gives a record without data.
int32_t write_sampler_data(UNDOHANDLE& handle, UNDOREC&, ProgressProc, uint64_t* bytes) {
    const auto* sampler = static_cast<const SAMPLER*>(handle.pcm->sampler);
    const void* block = handle.pcm->samplerData;
    if (sampler == nullptr || sampler->samplerDataSize == 0 || block == nullptr) {
        return KVUNDO_OK;
    }
    // The size declared in the sampler may be larger than the block really is, and reading past
    // the block must be avoided. With 100 declared and a block of 64, 64 bytes are written and
    // counted.
    const size_t size = std::min<size_t>(sampler->samplerDataSize, block_size(block));
    if (!write_exact(handle.file, std::span(static_cast<const std::byte*>(block), size))) {
        return KVUNDO_FAILED;
    }
    *bytes = size;
    return KVUNDO_OK;
}

// Stores the slots that hold text as slot number, length and characters. The length leaves out the
// terminator, so "abc" takes 8 + 3 = 11 bytes. The entries must be as many as the param KvUndoAdd
// takes from details_GetNumInUse, since reading back goes by that number.
int32_t write_details(UNDOHANDLE& handle, UNDOREC&, ProgressProc, uint64_t* bytes) {
    const auto* details = static_cast<const TEXTDETAILS*>(handle.pcm->details);
    for (int32_t slot = 0; slot < KLV_DETAILS_SLOTS; ++slot) {
        const char* text = details_GetText(details, slot);
        if (text == nullptr || text[0] == '\0') {
            continue;
        }
        const auto length = static_cast<uint32_t>(std::strlen(text));
        if (!write_u32(handle.file, static_cast<uint32_t>(slot)) ||
            !write_u32(handle.file, length) ||
            !write_exact(handle.file, std::as_bytes(std::span(text, length)))) {
            return KVUNDO_FAILED;
        }
        *bytes += 8 + uint64_t{length};
    }
    return KVUNDO_OK;
}

// Saves the KLV_CF_DIB item of the display list. With no such item the record has no data, which
// do_display takes as an order to empty the item; an item without data still gets its two words,
// with size 0.
int32_t write_display(UNDOHANDLE& handle, UNDOREC&, ProgressProc, uint64_t* bytes) {
    const auto* list = static_cast<const DISPLAYLIST*>(handle.pcm->displayList);
    const int32_t index = displist_GetItem(list, KLV_CF_DIB);
    if (index < 0) {
        return KVUNDO_OK;
    }
    const DISPLAYITEM& item = list->items[index];
    const uint32_t size = item.data != nullptr ? item.size : 0;
    if (!write_u32(handle.file, item.type) || !write_u32(handle.file, size) ||
        !write_exact(handle.file, std::span(static_cast<const std::byte*>(item.data), size))) {
        return KVUNDO_FAILED;
    }
    *bytes = 8 + uint64_t{size};
    return KVUNDO_OK;
}

int32_t write_extra(UNDOHANDLE& handle, UNDOREC&, ProgressProc, uint64_t* bytes) {
    const auto* attachment = static_cast<const UNDOATTACHMENT*>(handle.pcm->attachment);
    if (attachment == nullptr || attachment->block == nullptr) {
        return KVUNDO_OK;
    }
    // The block carries no length of its own here, so the size comes from the kernel. A size of 0,
    // for a block the kernel does not know, ends in an empty record and not in an error.
    const size_t size = block_size(attachment->block);
    // The four bytes kept back are for the size word, so that block and word together still fit
    // the 32-bit data size.
    if (size == 0 || size > UINT32_MAX - 4) {
        return KVUNDO_OK;
    }
    if (!write_u32(handle.file, static_cast<uint32_t>(size)) ||
        !write_exact(handle.file,
                     std::span(static_cast<const std::byte*>(attachment->block), size))) {
        return KVUNDO_FAILED;
    }
    *bytes = 4 + uint64_t{size};
    return KVUNDO_OK;
}

// Null means that the record needs no data from the document: deletes, spaces and attributes are
// complete in their own fields. Caller data and groups also get null here, as KvUndoAdd deals with
// them itself.
Writer writer_of(uint32_t type) {
    switch (type) {
    case UNDO_REPLACE:
    case UNDO_INSERT:
        return write_samples;
    case UNDO_REGIONS:
        return write_regions;
    case UNDO_PLAYLIST:
        return write_playlist;
    case UNDO_VIEW:
        return write_view;
    case UNDO_SAMPLER:
        return write_sampler;
    case UNDO_SAMPLERDATA:
        return write_sampler_data;
    case UNDO_DETAILS:
        return write_details;
    case UNDO_DISPLAY:
        return write_display;
    case UNDO_EXTRA:
        return write_extra;
    default:
        return nullptr;
    }
}

// The mark outlasts this call: later KvUndoAdd calls are refused, and KvUndoClose deletes the file
// instead of entering it in the history.
int32_t fail(UNDOHANDLE* handle, int32_t code) {
    handle->state |= kHandleFailed;
    return code;
}

} // namespace

// Puts the header at the front of the new file and then the state that is saved for every undo:
// format, view, sampler, regions and playlist. It runs inside KvUndoOpen, so these records precede
// whatever the caller adds.
int32_t write_start_records(UNDOHANDLE* handle) {
    PCM* pcm = handle->pcm;
    if (!write_header(handle->file, handle->header)) {
        return KVUNDO_FAILED;
    }
    UNDOREC attribs{};
    attribs.type = UNDO_ATTRIBS;
    // UNDO_ATTR_LENGTH is left out on purpose of effect: the frame count is stored below, but
    // do_attribs applies it just when that bit is set.
    attribs.param = UNDO_ATTR_RATE | UNDO_ATTR_CHANNELS | UNDO_ATTR_BITS;
    AUDIOATTRIBS format{};
    KvAudio_GetAttribs(pcm, &format, sizeof format, 0);
    set_record_attribs(attribs, format);
    attribs.frames = pcm->frames;
    const auto count = [](void* list) {
        return static_cast<uint32_t>(riff::list_count(static_cast<INFOITEM**>(list)));
    };
    // The two list counts are taken immediately before the lists are written, which keeps param
    // and data in step.
    const UNDOREC records[] = {attribs, make_record(UNDO_VIEW, 0, 0),
                               make_record(UNDO_SAMPLER, 0, 0),
                               make_record(UNDO_REGIONS, count(pcm->editList), 0),
                               make_record(UNDO_PLAYLIST, count(pcm->playList), 0)};
    return add_records(handle, nullptr, records);
}

// Stops at the first failure and hands its code on. Records written before it stay in the file,
// but KvUndoAdd has marked the handle as failed by then.
int32_t add_records(UNDOHANDLE* handle, ProgressProc progress, std::span<const UNDOREC> records) {
    for (const UNDOREC& record : records) {
        if (const int32_t result = KvUndoAdd(handle, progress, &record, nullptr); result != 0) {
            return result;
        }
    }
    return KVUNDO_OK;
}

// The file being built is named after the undo slot at the ring's head with '~' appended, so
// KvUndoClose can work out the same name again. That holds as long as the head does not move
// between opening and closing.
bool building_path(const UNDOSTATE& state, std::span<char, UNDO_PATH_SIZE> out) {
    if (!slot_path(state, Ring::undo, ring_head(state, Ring::undo), out)) {
        return false;
    }
    const size_t length = std::strlen(out.data());
    // Two more characters are needed, the '~' and the terminator: a path of 10 characters needs an
    // array of at least 12.
    if (length + 2 > out.size()) {
        return false;
    }
    out[length] = '~';
    out[length + 1] = '\0';
    return true;
}

} // namespace klv::undo

using namespace klv::undo;

// Hands out a handle whose file already holds the start records. The caller owns it until
// KvUndoClose, which frees it whatever the result. After the first argument check, *handle is null
// on every failure.
KLVAPI int32_t KvUndoOpen(UNDOHANDLE** handle, PCM* pcm, uint32_t key, const char* name,
                          const char* description, uint32_t flags) KLV_NOEXCEPT {
    if (handle == nullptr || name == nullptr) {
        return KVUNDO_MISSING;
    }
    *handle = nullptr;
    const UNDOSTATE* state = state_of(pcm);
    if (state == nullptr) {
        return KVUNDO_MISSING;
    }
    auto* undo = static_cast<UNDOHANDLE*>(klv::platform::mem_alloc(sizeof(UNDOHANDLE)));
    if (undo == nullptr) {
        return KVUNDO_NOMEM;
    }
    undo->pcm = pcm;
    undo->header.flags = flags;
    undo->header.key = key;
    copy_text(undo->header.name, name);
    copy_text(undo->header.description, description != nullptr ? description : name);
    char path[UNDO_PATH_SIZE];
    // A path that does not fit and a file that cannot be created both end as kNoFile, so one test
    // covers them.
    undo->file = building_path(*state, path) ? klv::platform::file_create(path) : kNoFile;
    if (undo->file == kNoFile) {
        klv::platform::mem_free(undo);
        return KVUNDO_FAILED;
    }
    // On failure the half-written file goes too. It is closed before it is deleted, as Windows may
    // refuse to delete an open file, and path is still the name it was created under.
    if (const int32_t result = write_start_records(undo); result != 0) {
        klv::platform::file_close(undo->file);
        klv::platform::file_delete(path);
        klv::platform::mem_free(undo);
        return result;
    }
    *handle = undo;
    return KVUNDO_OK;
}

// Appends one record and its data. The size of the data is known only after it is written, so the
// record goes out with size 0 first and is written again in place once the size is known. The
// caller's record is not changed, because the work is done on a copy.
KLVAPI int32_t KvUndoAdd(UNDOHANDLE* handle, ProgressProc progress, const UNDOREC* record,
                         const void* callerData) KLV_NOEXCEPT {
    if (record == nullptr || handle == nullptr) {
        return KVUNDO_MISSING;
    }
    UNDOREC copy = *record;
    // One failed record leaves the file's end in doubt, so nothing more is added after it.
    if ((handle->state & kHandleFailed) != 0) {
        return KVUNDO_FAILED;
    }
    const bool recipe = (handle->state & kHandleRecipe) != 0;
    uint32_t callerBytes = 0;
    if (copy.type == UNDO_CALLER && copy.dataSize != 0) {
        if (callerData == nullptr) {
            return fail(handle, KVUNDO_MISSING);
        }
        callerBytes = recipe ? 0 : copy.dataSize; // recipe records carry no data
    }
    // A size set by the caller must not reach the file: it counts for caller data alone, and
    // callerBytes has it by now.
    copy.dataSize = 0;
    // Seeking to the end is needed because rewriting the previous record left the file position
    // right behind that record's header, in front of its data. The offset is kept for the rewrite
    // below.
    const int64_t position =
        klv::platform::file_seek(handle->file, 0, klv::platform::SeekFrom::end);
    if (position < 0) {
        return fail(handle, KVUNDO_FAILED);
    }
    // Whatever count the caller gave is replaced, since check_details and do_details read as many
    // entries as param says.
    if (copy.type == UNDO_DETAILS) {
        copy.param = static_cast<uint32_t>(
            details_GetNumInUse(static_cast<const TEXTDETAILS*>(handle->pcm->details)));
    }
    if (!write_record(handle->file, copy)) {
        return fail(handle, KVUNDO_FAILED);
    }
    uint64_t bytes = 0;
    if (callerBytes != 0) {
        if (!write_exact(handle->file,
                         std::span(static_cast<const std::byte*>(callerData), callerBytes))) {
            return fail(handle, KVUNDO_FAILED);
        }
        bytes = callerBytes;
    }
    // The flag was read before this record, so a group record itself takes the first branch and
    // the records after it are written bare. They describe the group's recipe and are not carried
    // out by an undo.
    if (!recipe) {
        if (copy.type == UNDO_GROUP) {
            handle->state |= kHandleRecipe;
        } else if (Writer writer = writer_of(copy.type)) {
            if (const int32_t result = writer(*handle, copy, progress, &bytes); result != 0) {
                return fail(handle, result);
            }
        }
    }
    // The writers count in 64 bits, and lists or details can add up to more than the 32-bit size
    // field holds.
    if (bytes > UINT32_MAX) {
        return fail(handle, KVUNDO_FAILED);
    }
    // A record at offset 500 with 4000 bytes of data is first written with size 0, then its data
    // follows, and then the record at 500 is written again with size 4000. With no data the first
    // writing is already right.
    if (bytes != 0) {
        copy.dataSize = static_cast<uint32_t>(bytes);
        if (!seek_to(handle->file, position) || !write_record(handle->file, copy)) {
            return fail(handle, KVUNDO_FAILED);
        }
    }
    return KVUNDO_OK;
}

// Ends the building: the file either becomes the newest undo entry under its slot name or is
// deleted. The handle is freed on each path past the null test, so it must not be used again.
KLVAPI int32_t KvUndoClose(UNDOHANDLE* handle) KLV_NOEXCEPT {
    if (handle == nullptr) {
        return KVUNDO_MISSING;
    }
    flush_pending();
    // The old-style state may still point at this handle, and that pointer would outlive the
    // memory freed below.
    OldStyle& old = old_style();
    if (old.current == handle) {
        old.current = nullptr;
        old.lent = false;
        old.position = -1;
    }
    if (handle->file != kNoFile) {
        klv::platform::file_close(handle->file);
    }
    PCM* pcm = handle->pcm;
    UNDOSTATE* state = state_of(pcm);
    char building[UNDO_PATH_SIZE];
    char slot[UNDO_PATH_SIZE];
    // Both paths are made while the head still stands on the slot. If the document has no undo
    // state or a path does not fit, named is false and the other buffers must not be used.
    const bool named = state != nullptr && building_path(*state, building) &&
                       slot_path(*state, Ring::undo, state->undoHead, slot);
    if (named && (handle->state & kHandleFailed) == 0 && state->undoCapacity == 0) {
        klv::platform::file_delete(building); // undo is off: nothing enters the history
        klv::platform::mem_free(handle);
        return KVUNDO_OK;
    }
    // A handle marked as failed is not renamed, even if its file can be: such a file would undo
    // only part of the edit.
    const bool ok =
        named && (handle->state & kHandleFailed) == 0 && klv::platform::file_rename(building, slot);
    if (!ok) {
        if (named) {
            klv::platform::file_delete(building);
        }
        klv::platform::mem_free(handle);
        return KVUNDO_FAILED;
    }
    // The header is read before the handle is freed, and the ring moves on only after the rename,
    // so the slot it counts as an entry has its file.
    set_undo_item(pcm, handle->header.name);
    state->currentKey = handle->header.key;
    ring_commit(*state, Ring::undo);
    KvUndoDeleteFiles(pcm, 2);
    set_redo_item(pcm, nullptr);
    klv::platform::mem_free(handle);
    return KVUNDO_OK;
}
