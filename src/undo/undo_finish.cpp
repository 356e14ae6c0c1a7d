// Classifying an old-style undo once it is named, its range description and its redo recipe.
#include <algorithm>
#include <cstring>

#include "undo/undo_internal.h"

namespace klv::undo {

namespace {

// Tallies of the four range record types found ahead of the first group record; class_of accepts
// only exact combinations of them.
struct Counts {
    int replace = 0;
    int insert = 0;
    int remove = 0;
    int space = 0;
};

// One replace with one space gives 1, while two replaces match no case and give kClassComplex,
// whose value 3 fills the gap between 2 and 4.
int class_of(const Counts& c) {
    const bool onlyRange = c.insert == 0 && c.remove == 0;
    if (c.replace == 1 && onlyRange && c.space == 0) {
        return 0;
    }
    if (c.replace == 1 && onlyRange && c.space == 1) {
        return 1;
    }
    if (c.replace == 1 && c.remove == 1 && c.insert == 0 && c.space == 0) {
        return 2;
    }
    if (c.insert == 1 && c.replace == 0 && c.remove == 0 && c.space == 0) {
        return 4;
    }
    if (c.remove == 1 && c.replace == 0 && c.insert == 0 && c.space == 0) {
        return 5;
    }
    return kClassComplex;
}

// Appends a group whose param is the number of records after it. Pairs are turned round, the
// second record's step coming first, because redo has to run opposite to undo. For class 1 with
// {space 100, 50} then {replace 100, 200}, the recipe is group 2, replace at 100 for 200 - 50 =
// 150 frames, delete at 100 for 50. Classes without a recipe return KVUNDO_OK with nothing added.
int32_t add_recipe(UNDOHANDLE* handle, int type, const UNDOREC records[2]) {
    const UNDOREC& first = records[0];
    const UNDOREC& second = records[1];
    UNDOREC recipe[3];
    size_t count = 0;
    switch (type) {
    case 0:
        recipe[count++] = make_record(UNDO_GROUP, 1, 0);
        recipe[count++] = make_record(UNDO_REPLACE, first.param, first.count);
        break;
    case 1:
        recipe[count++] = make_record(UNDO_GROUP, 2, 0);
        recipe[count++] = make_record(UNDO_REPLACE, second.param, second.count - first.count);
        recipe[count++] = make_record(UNDO_DELETE, first.param, first.count);
        break;
    case 2:
        recipe[count++] = make_record(UNDO_GROUP, 2, 0);
        recipe[count++] = make_record(UNDO_INSERT, second.param, second.count);
        recipe[count++] = make_record(UNDO_REPLACE, first.param, first.count);
        break;
    default:
        return KVUNDO_OK;
    }
    return add_records(handle, nullptr, std::span(recipe, count));
}

} // namespace

// Fills records with the first two range records in file order and moves the file position, so
// callers must seek before their next access. Entries without a match keep what the caller put
// there.
int classify_file(FileHandle file, UNDOREC records[2], bool* hasGroup) {
    *hasGroup = false;
    Counts counts;
    int found = 0;
    UNDOREC record{};
    // The record right after the header is stepped over uncounted; KvUndoGetPlayInfo reads the
    // audio attributes from it.
    if (!seek_to(file, UNDO_HEADER_SIZE) || !skip_record(file, &record)) {
        return kClassComplex;
    }
    while (skip_record(file, &record)) {
        // What follows a group is its recipe. Counting it too would turn a file of replace, group,
        // replace from class 0 into complex.
        if (record.type == UNDO_GROUP) {
            *hasGroup = true;
            break;
        }
        int* counter = record.type == UNDO_REPLACE  ? &counts.replace
                       : record.type == UNDO_INSERT ? &counts.insert
                       : record.type == UNDO_DELETE ? &counts.remove
                       : record.type == UNDO_SPACE  ? &counts.space
                                                    : nullptr;
        if (counter == nullptr) {
            continue;
        }
        ++*counter;
        // Later records still count towards the class. Every class but complex has at most two
        // range records, so none it needs is dropped.
        if (found < 2) {
            records[found++] = record;
        }
    }
    return class_of(counts);
}

// Classifies the current undo, rewrites its header with flags and description, then appends the
// recipe. With no current undo, or one already marked failed, it does nothing and reports
// KVUNDO_OK.
int32_t undo_finish(PCM* pcm) {
    UNDOHANDLE* handle = old_style().current;
    if (handle == nullptr || (handle->state & kHandleFailed) != 0) {
        return KVUNDO_OK;
    }
    UNDOREC records[2]{};
    bool hasGroup = false;
    const int type = classify_file(handle->file, records, &hasGroup);
    UNDOHEADER& header = handle->header;
    const UNDOREC* range = nullptr;
    switch (type) {
    case 0:
        header.flags |= UNDOF_SINGLE_RANGE;
        range = &records[0];
        break;
    case 1:
        header.flags &= ~UNDOF_SINGLE_RANGE;
        range = &records[1];
        break;
    case 2:
        header.flags &= ~UNDOF_SINGLE_RANGE;
        range = &records[0];
        break;
    // Undoing a lone insert puts frames back and undoing a lone delete takes them away, so each
    // gets just one playable flag; classes with a range get both below.
    case 4:
        header.flags |= UNDOF_PLAYABLE;
        break;
    case 5:
        header.flags |= UNDOF_REDO_PLAYABLE;
        break;
    default:
        header.flags &= ~(UNDOF_PLAYABLE | UNDOF_REDO_PLAYABLE);
        break;
    }
    if (range != nullptr) {
        header.flags |= UNDOF_PLAYABLE | UNDOF_REDO_PLAYABLE;
        char description[kDescriptionRoom];
        make_description(pcm, description, header.name, static_cast<int32_t>(range->param),
                         static_cast<int32_t>(range->count));
        copy_text(header.description, description);
    }
    // Without a range, a description set earlier stays; only the placeholder gives way to the
    // name.
    if (std::strcmp(header.description, kUnknownFunction) == 0) {
        copy_text(header.description, header.name);
    }
    if (!seek_to(handle->file, 0) || !write_header(handle->file, header)) {
        handle->state |= kHandleFailed;
        return KVUNDO_FAILED;
    }
    // A group already in the file keeps a second recipe from being appended.
    return hasGroup ? KVUNDO_OK : add_recipe(handle, type, records);
}

// Blanks the recipe in place, so the file keeps its length and a file without a group is left
// unchanged.
int32_t erase_recipe(FileHandle file) {
    UNDOREC group{};
    if (!seek_to(file, UNDO_HEADER_SIZE) || KvUndoSeekType(file, UNDO_GROUP) != 0) {
        return KVUNDO_OK;
    }
    const int64_t at = file_position(file);
    if (!read_record(file, &group) || !seek_to(file, at)) {
        return KVUNDO_FAILED;
    }
    // With dataSize 0, skip_record steps from one blanked record straight to the next.
    UNDOREC none = group;
    none.type = UNDO_NONE;
    none.dataSize = 0;
    // The group and its recipe, never more records than the file holds from there on.
    const int64_t size = platform::file_size(file);
    const uint64_t fit = size > at ? static_cast<uint64_t>(size - at) / UNDO_RECORD_SIZE : 0;
    // Widening before the addition keeps a param of 0xFFFFFFFF from wrapping to 0. With param 9
    // and 228 bytes left, fit is 228 / 76 = 3, so 3 records are written, not 10.
    const uint64_t records = std::min<uint64_t>(uint64_t{group.param} + 1, fit);
    for (uint64_t i = 0; i < records; ++i) {
        if (!write_record(file, none)) {
            return KVUNDO_FAILED;
        }
    }
    return KVUNDO_OK;
}

} // namespace klv::undo
