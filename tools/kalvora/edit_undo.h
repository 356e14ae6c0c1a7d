// The undo of each edit, built through the kernel's undo files before the edit runs: the records
// that bring back what the edit changes (each saves the present state when it is added), then
// the redo recipe, the records that tell the kernel what to save before the undo runs.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "edit_session.h"
#include "klv_undo.h"

namespace kalvora {

struct UndoRange {
    uint32_t type; // UNDO_REPLACE, UNDO_INSERT, UNDO_DELETE or UNDO_SPACE
    uint32_t first;
    uint32_t count;
};

// An undo being built, committed to the history when the object goes.
class UndoStep {
public:
    UndoStep() = default;
    UndoStep(const UndoStep&) = delete;
    UndoStep& operator=(const UndoStep&) = delete;
    ~UndoStep();

    // Opens the undo of the edit name with its records and its recipe. wholeDocument: the
    // recipe saves the whole document (an edit of its format), recipe is then not read.
    Status open(EditSession& session, const char* name, std::initializer_list<UndoRange> undo,
                std::initializer_list<UndoRange> recipe, bool wholeDocument = false);

private:
    UNDOHANDLE* handle_ = nullptr;
};

} // namespace kalvora
