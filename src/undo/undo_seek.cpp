// Finding a record of a given type in an undo file.
#include "undo/undo_internal.h"

using namespace klv::undo;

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
