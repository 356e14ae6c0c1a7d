// The edit commands, one function each (arguments after the command's name, counts checked).
#pragma once

#include "edit_support.h"

namespace kalvora {

// The selection, the cursor, the position format and the lists.
Status do_select(EditSession& session, CommandArgs args);
Status do_cursor(EditSession& session, CommandArgs args);
Status do_channel(EditSession& session, CommandArgs args);
Status do_format(EditSession& session, CommandArgs args);
Status do_tempo(EditSession& session, CommandArgs args);
Status do_meter(EditSession& session, CommandArgs args);
Status do_fps(EditSession& session, CommandArgs args);
Status do_snap(EditSession& session, CommandArgs args);
Status do_marker(EditSession& session, CommandArgs args);
Status do_region(EditSession& session, CommandArgs args);
Status do_unmark(EditSession& session, CommandArgs args);
Status do_info(EditSession& session, CommandArgs args);
Status do_help(EditSession& session, CommandArgs args);

// The edits of the samples.
Status do_cut(EditSession& session, CommandArgs args);
// Fills the cut file without changing the sound: no undo step is opened, sampleChanges stays as it
// was, and the cursor and selection are kept.
Status do_copy(EditSession& session, CommandArgs args);
Status do_delete(EditSession& session, CommandArgs args);
// Fixes the lists for the tail before the head, because the tail's position counts from the
// uncropped start.
Status do_crop(EditSession& session, CommandArgs args);
Status do_silence(EditSession& session, CommandArgs args);
Status do_paste(EditSession& session, CommandArgs args);
// Writes over the frames at the cursor and grows the sound if needed: 300 cut frames at 900 of
// 1000 replace 100 and add 200.
Status do_replace(EditSession& session, CommandArgs args);
// A target level other than unity alters the whole sound, so the undo then covers it from frame 0.
Status do_mix(EditSession& session, CommandArgs args);
Status do_crossfade(EditSession& session, CommandArgs args);
Status do_fade_in(EditSession& session, CommandArgs args);
Status do_fade_out(EditSession& session, CommandArgs args);
Status do_gain(EditSession& session, CommandArgs args);
Status do_invert(EditSession& session, CommandArgs args);
// Saves all samples for the undo and sets the channel choice back to both, as a single side no
// longer exists.
Status do_mono(EditSession& session, CommandArgs args);
Status do_stereo(EditSession& session, CommandArgs args);
Status do_swap(EditSession& session, CommandArgs args);

// The histories.
Status do_undo(EditSession& session, CommandArgs args);
Status do_redo(EditSession& session, CommandArgs args);

} // namespace kalvora
