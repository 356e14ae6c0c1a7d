// Edits of every kind, each recorded the way a host records it: the table the undo tests
// carry out, undo and redo.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "undo_fixture.h"

namespace klv::test {

inline constexpr uint32_t kEditFrames = 3000;

struct EditCase {
    const char* name;
    uint32_t channels;
    // Records what the undo needs (after the begin operation, before the edit).
    std::function<void(UndoDocument&)> record;
    // The edit itself, with the host's fix-up of the lists.
    std::function<int32_t(UndoDocument&)> edit;
    bool wholeDocument = false; // recorded by BuildTotalUndo instead
    bool noDataChange = false;  // recorded by KvUndo_BuildUndoNoDataChange
};

const std::vector<EditCase>& edit_cases();
// Records the undo of the case, carries out its edit, names and commits the undo.
void record_and_edit(UndoDocument& d, const EditCase& c);

} // namespace klv::test
