// ReportEditError and the message boxes of the editing engine.
#include "edit/edit_messages.h"

#include "klv_base.h"
#include "klv_messages.h"
#include "klv_tmpfiles.h"

namespace klv::edit {
namespace {

// Maps result codes to string ids and shows them in a message box. Both reporting functions use
// the same table, so a code has one message either way. report_edit_failure stays silent for
// success and a stop and passes its argument through, while ReportEditError shows a box for
// whatever code it gets.
constexpr uint32_t kExclamation = 48;

struct CodeMessage {
    int32_t code;
    uint32_t stringId;
};
constexpr CodeMessage kErrorMessages[] = {
    {KVERR_NOMEM, 5000},  {KVERR_ACCESS, 5075}, {KVERR_UNAVAILABLE, 5059}, {KVERR_OPEN, 5034},
    {KVERR_FORMAT, 5057}, {KVERR_SHORT, 5054},  {KVERR_READ, 5061},        {KVERR_WRITE, 5060},
};
// Codes without a table entry, such as KVERR_RANGE, end up here.
constexpr uint32_t kUnknownFileError = 5062;

} // namespace

void show_edit_message(uint32_t stringId) {
    KvMsgBoxId(KLV_MODULE_KERNEL, 0, kExclamation, stringId);
}

uint32_t edit_error_message(int32_t code) {
    for (const CodeMessage& entry : kErrorMessages) {
        if (entry.code == code) {
            return entry.stringId;
        }
    }
    return kUnknownFileError;
}

int32_t report_edit_failure(int32_t result) {
    if (result != 0 && result != KVERR_CANCELLED) {
        show_edit_message(edit_error_message(result));
    }
    return result;
}

} // namespace klv::edit

KLVAPI void ReportEditError(int32_t code) noexcept {
    klv::edit::show_edit_message(klv::edit::edit_error_message(code));
}
