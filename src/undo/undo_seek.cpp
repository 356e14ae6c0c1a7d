// Finding a record of a given type in an undo file.
#include "undo/undo_internal.h"

using namespace klv::undo;

namespace {

// Reads the record at the position and steps back over it.
bool peek_record(FileHandle file, UNDOREC* record) {
    return read_record(file, record) &&
           klv::platform::file_seek(file, -UNDO_RECORD_SIZE, klv::platform::SeekFrom::current) >= 0;
}

} // namespace

KLVAPI int32_t KvUndoSeekType(KLVHFILE file, uint32_t type) KLV_NOEXCEPT {
    UNDOREC record{};
    if (!peek_record(file, &record)) {
        return KVUNDO_FAILED;
    }
    if (record.type == type) {
        return KVUNDO_OK;
    }
    for (;;) {
        if (!skip_record(file, &record) || !peek_record(file, &record)) {
            return KVUNDO_FAILED;
        }
        if (record.type == type) {
            return KVUNDO_OK;
        }
    }
}
