// The edit commands that change the samples, each one kernel operation after its undo and
// followed by the kernel's fix-up of the lists. An edit counts as a change of the samples from
// its start: a failure may leave part of it done.
#include "edit_handlers.h"
#include "edit_undo.h"

#include <algorithm>

#include "klv_edit.h"
#include "klv_paste.h"
#include "klv_regions.h"
#include "klv_sampleops.h"

namespace kalvora {
namespace {

constexpr int32_t kUnity = 10000;

Status need_selection(const EditSession& session, const char* what, FrameRange& range) {
    if (!selection(session.pcm, range)) {
        return command_error(std::string("nothing is selected to ") + what);
    }
    return {};
}

// The cut file's channel map into the document.
uint32_t channel_map(const EditSession& session) {
    if (session.cutChannels == 1 && session.pcm->channels == 2) {
        return 1; // mono to both channels
    }
    if (session.cutChannels == 2 && session.pcm->channels == 1) {
        return 4; // stereo to the mean of its channels
    }
    return 0;
}

Status need_cut_file(const EditSession& session) {
    if (session.cutChannels == 0) {
        return command_error("nothing has been cut or copied yet");
    }
    return {};
}

// Copy, cut, delete or crop of the selection.
Status cut_selection(EditSession& session, uint32_t mode, const char* what) {
    FrameRange range;
    Status status = need_selection(session, what, range);
    if (!status.ok()) {
        return status;
    }
    PCM* pcm = session.pcm;
    const uint32_t frames = pcm->frames;
    const uint32_t last = range.first + range.count - 1;
    const uint32_t tail = frames - last - 1;
    UndoStep undo;
    if (mode == KV_CUT_CROP) {
        status =
            undo.open(session, what, {{UNDO_INSERT, 0, range.first}, {UNDO_INSERT, last + 1, tail}},
                      {{UNDO_DELETE, last + 1, tail}, {UNDO_DELETE, 0, range.first}});
    } else if (mode != KV_CUT_COPY) {
        status = undo.open(session, what, {{UNDO_INSERT, range.first, range.count}},
                           {{UNDO_DELETE, range.first, range.count}});
    }
    if (!status.ok()) {
        return status;
    }
    if (mode != KV_CUT_COPY) {
        ++session.sampleChanges;
    }
    const int32_t result = CutFromTmpFile(pcm, range.first, last, mode, KernelProgress::report);
    if (result != 0) {
        return kernel_status(session, "CutFromTmpFile", result);
    }
    if (mode == KV_CUT_CUT || mode == KV_CUT_COPY) {
        session.cutChannels = pcm->channels;
        session.cutFrames = range.count;
    }
    if (mode == KV_CUT_COPY) {
        return {};
    }
    if (mode == KV_CUT_CROP) {
        fix_lists(pcm, KV_EDIT_DELETE, last + 1, tail);
        fix_lists(pcm, KV_EDIT_DELETE, 0, range.first);
        set_cursor(pcm, 0);
    } else {
        fix_lists(pcm, KV_EDIT_DELETE, range.first, range.count);
        set_cursor(pcm, range.first);
    }
    set_selection(pcm, 0, 0, 0);
    return {};
}

// Paste, mix, replace or crossfade of the cut file at the cursor.
Status paste(EditSession& session, PASTEPARAMS& params, const char* name) {
    const char* call = "WriteCutFileToTmpFile";
    Status status = need_cut_file(session);
    if (!status.ok()) {
        return status;
    }
    PCM* pcm = session.pcm;
    uint32_t rate = 0;
    params.target = pcm;
    params.position = pcm->cursor;
    params.channelMap = channel_map(session);
    params.progress = KernelProgress::report;
    params.sampleRate = &rate;
    const uint32_t frames = pcm->frames;
    UndoStep undo;
    if (params.mode == KV_PASTE_INSERT) {
        status = undo.open(session, name, {{UNDO_DELETE, params.position, session.cutFrames}},
                           {{UNDO_INSERT, params.position, session.cutFrames}});
    } else {
        // The frames written over, and those written past the end. A mix at another target
        // level changes the whole target.
        const bool whole = params.mode == KV_PASTE_MIX && params.mixTargetLevel != kUnity;
        const uint32_t first = whole ? 0 : params.position;
        const uint64_t end = static_cast<uint64_t>(params.position) + session.cutFrames;
        const uint32_t over =
            static_cast<uint32_t>(std::min<uint64_t>(whole ? frames : end, frames)) - first;
        const uint32_t grown = end > frames ? static_cast<uint32_t>(end - frames) : 0;
        status =
            undo.open(session, name, {{UNDO_REPLACE, first, over}, {UNDO_DELETE, frames, grown}},
                      {{UNDO_REPLACE, first, over}, {UNDO_INSERT, frames, grown}});
    }
    if (!status.ok()) {
        return status;
    }
    ++session.sampleChanges;
    const int32_t result = WriteCutFileToTmpFile(&params);
    if (result != 0) {
        return kernel_status(session, call, result);
    }
    if (params.mode == KV_PASTE_INSERT) {
        fix_lists(pcm, KV_EDIT_INSERT, params.position, pcm->frames - frames);
        set_cursor(pcm, params.position + (pcm->frames - frames));
    }
    return {};
}

// The undo of an edit of the samples of range in place.
Status undo_in_place(EditSession& session, UndoStep& undo, const char* name, FrameRange range) {
    return undo.open(session, name, {{UNDO_REPLACE, range.first, range.count}},
                     {{UNDO_REPLACE, range.first, range.count}});
}

// An edit in place of the samples of the selection (or of the whole sound) by the kernel call
// named call, which edit runs over the range.
template <typename Edit>
Status edit_in_place(EditSession& session, const char* name, const char* call, const Edit& edit) {
    const FrameRange range = selection_or_all(session.pcm);
    UndoStep undo;
    const Status status = undo_in_place(session, undo, name, range);
    if (!status.ok()) {
        return status;
    }
    ++session.sampleChanges;
    const int32_t result = edit(range);
    if (result != 0) {
        return kernel_status(session, call, result);
    }
    return {};
}

Status fade(EditSession& session, const char* name, int32_t from, int32_t to) {
    return edit_in_place(session, name, "CoolFade", [&](FrameRange range) {
        return CoolFade(session.pcm, range.first, range.count, from, to,
                        session.pcm->selectChannels, 0, KernelProgress::report);
    });
}

Status modify(EditSession& session, const char* name, int32_t operation, intptr_t param1,
              int32_t param2) {
    return edit_in_place(session, name, "SampleModify", [&](FrameRange range) {
        return SampleModify(session.pcm, operation, range.first, range.count,
                            session.pcm->selectChannels, param1, param2, KernelProgress::report);
    });
}

// The undo of a change of the document's format: all of its samples.
Status whole_document_undo(EditSession& session, UndoStep& undo, const char* name) {
    return undo.open(session, name, {{UNDO_REPLACE, 0, session.pcm->frames}}, {}, true);
}

Status need_channels(const EditSession& session, uint32_t channels) {
    if (session.pcm->channels != channels) {
        return command_error(channels == 2 ? "the sound is not stereo" : "the sound is not mono");
    }
    return {};
}

} // namespace

Status do_cut(EditSession& session, CommandArgs) {
    return cut_selection(session, KV_CUT_CUT, "cut");
}

Status do_copy(EditSession& session, CommandArgs) {
    return cut_selection(session, KV_CUT_COPY, "copy");
}

Status do_delete(EditSession& session, CommandArgs) {
    return cut_selection(session, KV_CUT_DELETE, "delete");
}

Status do_crop(EditSession& session, CommandArgs) {
    return cut_selection(session, KV_CUT_CROP, "crop to");
}

// The kernel opens a gap that keeps the frames that were there; the gap is then silenced.
Status do_silence(EditSession& session, CommandArgs args) {
    uint32_t length = 0;
    Status status = read_position(session, args[0], true, length);
    if (!status.ok() || length == 0) {
        return status;
    }
    PCM* pcm = session.pcm;
    const uint32_t at = pcm->cursor;
    if (static_cast<uint64_t>(length) + pcm->frames > 0x7FFFFFFFu) {
        return command_error("the sound would grow beyond 2^31 frames");
    }
    UndoStep undo;
    // The redo saves the silence itself: a space record would only open a gap, keeping the
    // frames that were there.
    status =
        undo.open(session, "silence", {{UNDO_DELETE, at, length}}, {{UNDO_INSERT, at, length}});
    if (!status.ok()) {
        return status;
    }
    ++session.sampleChanges;
    int32_t result = InsertSpaceInTmpFile(pcm, at * pcm->channels, length * pcm->channels,
                                          KernelProgress::report);
    if (result != 0) {
        return kernel_status(session, "InsertSpaceInTmpFile", result);
    }
    fix_lists(pcm, KV_EDIT_INSERT, at, length);
    result = SampleModify(pcm, KV_SAMPLEOP_SILENCE, at, length, 2, 0, 0, KernelProgress::report);
    if (result != 0) {
        return kernel_status(session, "SampleModify", result);
    }
    set_cursor(pcm, at + length);
    return {};
}

Status do_paste(EditSession& session, CommandArgs) {
    PASTEPARAMS params{};
    params.mode = KV_PASTE_INSERT;
    return paste(session, params, "paste");
}

Status do_replace(EditSession& session, CommandArgs) {
    PASTEPARAMS params{};
    params.mode = KV_PASTE_REPLACE;
    return paste(session, params, "replace");
}

// mix [SOURCE-LEVEL [TARGET-LEVEL]]: both at unity unless given.
Status do_mix(EditSession& session, CommandArgs args) {
    PASTEPARAMS params{};
    params.mode = KV_PASTE_MIX;
    params.mixSourceLevel = kUnity;
    params.mixTargetLevel = kUnity;
    for (size_t i = 0; i < args.size(); ++i) {
        const Status status =
            read_level(args[i], i == 0 ? params.mixSourceLevel : params.mixTargetLevel);
        if (!status.ok()) {
            return status;
        }
    }
    if (params.mixSourceLevel > 25600 || params.mixTargetLevel > 25600) {
        return command_error("a mix level above 256% (+8.2 dB)");
    }
    params.target = session.pcm;
    params.position = session.pcm->cursor;
    CheckMixFadeConditions(&params);
    return paste(session, params, "mix");
}

// crossfade LENGTH: the sound fades out over LENGTH from the cursor while the cut file fades in,
// and the cut file's rest follows.
Status do_crossfade(EditSession& session, CommandArgs args) {
    PASTEPARAMS params{};
    params.mode = KV_PASTE_CROSSFADE;
    Status status = read_position(session, args[0], true, params.crossfadeLength);
    if (!status.ok()) {
        return status;
    }
    if (params.crossfadeLength == 0) {
        return command_error("a crossfade needs a length");
    }
    params.targetStartLevel = kUnity;
    params.targetEndLevel = 0;
    params.sourceStartLevel = 0;
    params.sourceEndLevel = kUnity;
    return paste(session, params, "crossfade");
}

Status do_fade_in(EditSession& session, CommandArgs) {
    return fade(session, "fade in", 0, kUnity);
}

Status do_fade_out(EditSession& session, CommandArgs) {
    return fade(session, "fade out", kUnity, 0);
}

Status do_gain(EditSession& session, CommandArgs args) {
    int32_t level = 0;
    const Status status = read_level(args[0], level);
    if (!status.ok()) {
        return status;
    }
    return modify(session, "gain", KV_SAMPLEOP_SCALE, level, kUnity);
}

Status do_invert(EditSession& session, CommandArgs) {
    return modify(session, "invert", KV_SAMPLEOP_INVERT, 0, 0);
}

// mono [mix|left|right]: the mean of the two channels, or one of them.
Status do_mono(EditSession& session, CommandArgs args) {
    Status status = need_channels(session, 2);
    if (!status.ok()) {
        return status;
    }
    const std::string how = args.empty() ? "mix" : args[0];
    const uint32_t mode = how == "mix" ? 0 : how == "left" ? 1 : how == "right" ? 2 : 3;
    if (mode == 3) {
        return command_error("'" + how + "' is not mix, left or right");
    }
    UndoStep undo;
    status = whole_document_undo(session, undo, "mono");
    if (!status.ok()) {
        return status;
    }
    ++session.sampleChanges;
    const int32_t result = StereoToMonoConvert(session.pcm, mode, KernelProgress::report);
    if (result != 0) {
        return kernel_status(session, "StereoToMonoConvert", result);
    }
    session.pcm->selectChannels = 2;
    return {};
}

Status do_stereo(EditSession& session, CommandArgs) {
    Status status = need_channels(session, 1);
    if (!status.ok()) {
        return status;
    }
    UndoStep undo;
    status = whole_document_undo(session, undo, "stereo");
    if (!status.ok()) {
        return status;
    }
    ++session.sampleChanges;
    const int32_t result = MonoToStereoConvert(session.pcm, 0, KernelProgress::report);
    if (result != 0) {
        return kernel_status(session, "MonoToStereoConvert", result);
    }
    return {};
}

// The two channels of the selection (or of the whole sound) trade places: a stereo mix over the
// second selection.
Status do_swap(EditSession& session, CommandArgs) {
    Status status = need_channels(session, 2);
    if (!status.ok()) {
        return status;
    }
    PCM* pcm = session.pcm;
    const FrameRange range = selection_or_all(pcm);
    if (range.count == 0) {
        return {};
    }
    UndoStep undo;
    status = undo_in_place(session, undo, "swap", range);
    if (!status.ok()) {
        return status;
    }
    pcm->selectChannels2 = 2;
    set_selection(pcm, 1, range.first, range.count);
    ++session.sampleChanges;
    const int32_t result = KvStereoToStereoMix(pcm, 0, kUnity, kUnity, 0, KernelProgress::report);
    set_selection(pcm, 1, 0, 0);
    if (result != 0) {
        return kernel_status(session, "KvStereoToStereoMix", result);
    }
    return {};
}

} // namespace kalvora
