// The debug panel's process-wide rectangle and cursor.
#pragma once

namespace klv::frame {

// Forgets the panel, so that the next debug string sets it up again from the metrics.
void debug_panel_reset();

} // namespace klv::frame
