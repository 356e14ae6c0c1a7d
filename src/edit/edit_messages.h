// Messages of the editing engine: exclamation boxes from the kernel's string table, no owner.
#pragma once

#include <cstdint>

namespace klv::edit {

inline constexpr uint32_t kMsgCreateTempFile = 5039;
inline constexpr uint32_t kMsgCreateLockFile = 5040;

void show_edit_message(uint32_t stringId);

// The message that ReportEditError shows for a result code.
uint32_t edit_error_message(int32_t code);

// Shows the message of an editing operation's failure (a stop is no failure) and returns result.
int32_t report_edit_failure(int32_t result);

} // namespace klv::edit
