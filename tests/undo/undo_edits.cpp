// The table of edits of every kind, with the way a host records the undo of each.
#include <cstring>
#include <functional>

#include "klv_edit.h"
#include "klv_paste.h"
#include "klv_sampleops.h"
#include "undo_edits.h"

namespace klv::test {
namespace {

// Lets the lists and loops follow an edit that adds or removes frames. start and length are in
// frames, unlike the sample counts that InsertSpaceInTmpFile is given. Cases that keep the length,
// such as Replace or Invert, do not call it.
void fix(UndoDocument& d, uint32_t kind, int32_t start, uint32_t length) {
    EDITFIX e{kind, start, length, 1.0, -1};
    FixListsAndLoops(&d.pcm, &e, 1);
}

// The last frame handed to CutFromTmpFile is inclusive, hence the - 1: first 2500 with 300 frames
// gives 2500 to 2799. frames must be at least 1.
int32_t copy_to_cut_file(UndoDocument& d, uint32_t first, uint32_t frames) {
    return CutFromTmpFile(&d.pcm, first, first + frames - 1, KV_CUT_COPY, nullptr);
}

// Fills the cut file from the document's own frames at 2500, then pastes it at position, so the
// edit needs no outside data. In a document of kEditFrames (3000) length can be at most 500. A
// failed copy is returned as the result of the edit.
int32_t paste(UndoDocument& d, uint32_t mode, uint32_t position, uint32_t length) {
    const int32_t copied = copy_to_cut_file(d, 2500, length);
    if (copied != 0) {
        return copied;
    }
    uint32_t rate = 0;
    PASTEPARAMS p{};
    p.target = &d.pcm;
    p.position = position;
    p.mode = mode;
    p.sampleRate = &rate;
    // One set of levels serves all the modes in the table. The crossfade is a third of the paste:
    // 100 frames for 300.
    p.mixSourceLevel = 5000;
    p.mixTargetLevel = 10000;
    p.targetStartLevel = 10000;
    p.sourceStartLevel = 0;
    p.sourceEndLevel = 10000;
    p.crossfadeLength = length / 3;
    return WriteCutFileToTmpFile(&p);
}

// Saves frames first .. first + count - 1 for an undo that removes an insertion of them, with
// the recipe that inserts them again on redo.
void record_insertion(UndoDocument& d, uint32_t first, uint32_t count) {
    // Code 4 is given frames and code 3 samples, so for 500 and 200 in stereo the calls pass 500,
    // 200 and 1000, 400. What the undo needs comes before code 15, the redo's recipe after it.
    ASSERT_EQ(d.op(4, first, count), 0);
    ASSERT_EQ(d.op(15, 1), 0);
    ASSERT_EQ(d.op(3, first * d.ch(), count * d.ch()), 0);
}

// The mirror of record_insertion: the frames to put back are saved first, and the recipe after
// code 15 removes them again on redo. It has to run before the edit, while those frames are still
// in the document.
void record_removal(UndoDocument& d, uint32_t first, uint32_t count) {
    ASSERT_EQ(d.op(3, first * d.ch(), count * d.ch()), 0);
    ASSERT_EQ(d.op(15, 1), 0);
    ASSERT_EQ(d.op(4, first, count), 0);
}

// For edits that overwrite frames and keep the length. Position and count are in samples, as for
// code 3.
void record_range(UndoDocument& d, uint32_t first, uint32_t count) {
    ASSERT_EQ(d.op(2, first * d.ch(), count * d.ch()), 0);
}

// Metadata operations with their recipe, so that the redo saves the same thing.
void record_meta(UndoDocument& d, uint32_t code) {
    ASSERT_EQ(d.op(code), 0);
    ASSERT_EQ(d.op(15, 1), 0);
    ASSERT_EQ(d.op(code), 0);
}

} // namespace

// The table is built on the first call and kept, so pointers to its elements stay valid.
// SeveralLevelsComeBackInOrder picks cases by index, so inserting one in the middle changes which
// edits it runs.
const std::vector<EditCase>& edit_cases() {
    static const std::vector<EditCase> cases = {
        {"Insert Silence", 2, [](UndoDocument& d) { record_insertion(d, 500, 200); },
         [](UndoDocument& d) {
             const int32_t r = InsertSpaceInTmpFile(&d.pcm, 500 * 2, 200 * 2, nullptr);
             fix(d, KV_EDIT_INSERT, 500, 200);
             return r;
         }},
        {"Paste", 2, [](UndoDocument& d) { record_insertion(d, 800, 300); },
         [](UndoDocument& d) {
             const int32_t r = paste(d, KV_PASTE_INSERT, 800, 300);
             fix(d, KV_EDIT_INSERT, 800, 300);
             return r;
         }},
        {"Replace", 2, [](UndoDocument& d) { record_range(d, 1200, 300); },
         [](UndoDocument& d) { return paste(d, KV_PASTE_REPLACE, 1200, 300); }},
        {"Mix", 2, [](UndoDocument& d) { record_range(d, 400, 300); },
         [](UndoDocument& d) { return paste(d, KV_PASTE_MIX, 400, 300); }},
        {"Crossfade", 2, [](UndoDocument& d) { record_range(d, 1500, 300); },
         [](UndoDocument& d) { return paste(d, KV_PASTE_CROSSFADE, 1500, 300); }},
        {"Cut", 2, [](UndoDocument& d) { record_removal(d, 700, 250); },
         [](UndoDocument& d) {
             // 949 is the last frame cut, 700 + 250 - 1, while the fix-up takes the length 250.
             const int32_t r = CutFromTmpFile(&d.pcm, 700, 949, KV_CUT_CUT, nullptr);
             fix(d, KV_EDIT_DELETE, 700, 250);
             return r;
         }},
        {"Delete", 1, [](UndoDocument& d) { record_removal(d, 2600, 400); },
         [](UndoDocument& d) {
             // Removes the last 400 of the 3000 frames, so this case covers a deletion that
             // reaches the end of the document.
             const int32_t r = CutFromTmpFile(&d.pcm, 2600, 2999, KV_CUT_DELETE, nullptr);
             fix(d, KV_EDIT_DELETE, 2600, 400);
             return r;
         }},
        {"Crop", 2,
         [](UndoDocument& d) {
             // Cropping to 500..1999 removes two ranges. They are saved in ascending order, which
             // suits putting them back: 500 frames at 0 bring the 1500 kept frames to 2000, just
             // where the second range belongs.
             ASSERT_EQ(d.op(3, 0, 500 * 2), 0);
             ASSERT_EQ(d.op(3, 2000 * 2, 1000 * 2), 0);
             ASSERT_EQ(d.op(15, 2), 0);
             // The later range goes first. Removing 0..499 first would move frame 2000 down to
             // 1500, and the second position would be wrong.
             ASSERT_EQ(d.op(4, 2000, 1000), 0);
             ASSERT_EQ(d.op(4, 0, 500), 0);
         },
         [](UndoDocument& d) {
             const int32_t r = CutFromTmpFile(&d.pcm, 500, 1999, KV_CUT_CROP, nullptr);
             // Later range first again, so that both positions still count in the uncropped
             // document.
             fix(d, KV_EDIT_DELETE, 2000, 1000);
             fix(d, KV_EDIT_DELETE, 0, 500);
             return r;
         }},
        {"Fade Out", 2, [](UndoDocument& d) { record_range(d, 100, 1000); },
         [](UndoDocument& d) { return CoolFade(&d.pcm, 100, 1000, 10000, 0, 2, 0, nullptr); }},
        {"Invert", 2, [](UndoDocument& d) { record_range(d, 300, 500); },
         [](UndoDocument& d) {
             return SampleModify(&d.pcm, KV_SAMPLEOP_INVERT, 300, 500, 2, 0, 0, nullptr);
         }},
        {"Stereo to Mono", 2, nullptr,
         [](UndoDocument& d) { return StereoToMonoConvert(&d.pcm, 0, nullptr); }, true},
        {"Mono to Stereo", 1, nullptr,
         [](UndoDocument& d) { return MonoToStereoConvert(&d.pcm, 0, nullptr); }, true},
        {"Resample Rate", 2, nullptr,
         [](UndoDocument& d) {
             // The attributes are read first so that all but the rate are written back as they
             // were.
             AUDIOATTRIBS a{};
             KvAudio_GetAttribs(&d.pcm, &a, sizeof a, 0);
             a.rate = 22050;
             return KvAudio_SetAttribs(&d.pcm, &a, 0);
         },
         false, true},
        {"Add Region", 2, nullptr,
         [](UndoDocument& d) {
             INFOITEM header{};
             header.word[KV_INFO_TYPE] = KV_EDL_REGION;
             // edlAddEntry reports success with a value of 0 or more; the edit must return exactly
             // 0, so the result is mapped.
             header.word[KV_INFO_START] = 5;
             header.word[KV_INFO_END] = 2500;
             return edlAddEntry(&d.pcm, &header, "Long region") >= 0 ? 0 : -1;
         },
         false, true},
        {"Playlist Edit", 2, nullptr,
         [](UndoDocument& d) {
             const int32_t r = edlCopyTopl(&d.pcm, 3, 0);
             return r == 0 ? plDeleteEntry(&d.pcm, 1) : r;
         },
         false, true},
        {"Info Texts", 2, [](UndoDocument& d) { record_meta(d, 16); },
         [](UndoDocument& d) {
             auto* details = static_cast<TEXTDETAILS*>(d.pcm.details);
             details_SetTextIDX(details, 0, nullptr);
             return details_SetTextIDX(details, 5, "A much longer title text");
         }},
        {"Display Bitmap", 2, [](UndoDocument& d) { record_meta(d, 17); },
         [](UndoDocument& d) {
             const uint8_t dib[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
             return displist_SetItem(static_cast<DISPLAYLIST*>(d.pcm.displayList), KLV_CF_DIB,
                                     sizeof dib, dib);
         }},
        {"Sampler Loops", 2, [](UndoDocument& d) { record_meta(d, 14); },
         [](UndoDocument& d) {
             // The case changes both a loop and the sampler data. The pointer is read after the
             // reallocation to 9 bytes, and the copy leaves out the literal's terminator.
             static_cast<SAMPLER*>(d.pcm.sampler)->loop[0].end = 2900;
             const int32_t r = SamplerSpecificReAlloc(&d.pcm, 9);
             std::memcpy(d.pcm.samplerData, "123456789", 9);
             return r;
         }},
        {"Attachment", 2, [](UndoDocument& d) { record_meta(d, 18); },
         [](UndoDocument& d) {
             // Eleven characters and the terminator make the 12 bytes.
             std::memcpy(d.attachment.block, "changed!!!!", 12);
             return 0;
         }},
        // The redo reopens the gap with a space record alone, which must give back silence.
        {"Silence", 2,
         [](UndoDocument& d) {
             ASSERT_EQ(d.op(4, 500, 200), 0);
             ASSERT_EQ(d.op(15, 1), 0);
             ASSERT_EQ(d.op(9, 500 * 2, 200 * 2), 0);
         },
         [](UndoDocument& d) {
             // The new space is silenced explicitly, so the state that the redo must match does
             // not depend on what the insertion left in the gap.
             int32_t r = InsertSpaceInTmpFile(&d.pcm, 500 * 2, 200 * 2, nullptr);
             fix(d, KV_EDIT_INSERT, 500, 200);
             if (r == 0) {
                 r = SampleModify(&d.pcm, KV_SAMPLEOP_SILENCE, 500, 200, 2, 0, 0, nullptr);
             }
             return r;
         }},
    };
    return cases;
}

// Each case takes one of three routes: a whole-document undo, one without sample data, or the
// begin operation followed by the case's own record. Only the last calls record, which is why the
// other cases can leave it null. Recording comes before the edit, since it must save the state
// that the edit changes.
void record_and_edit(UndoDocument& d, const EditCase& c) {
    if (c.wholeDocument) {
        ASSERT_EQ(BuildTotalUndo(&d.pcm, c.name, nullptr), 0);
    } else if (c.noDataChange) {
        ASSERT_EQ(KvUndo_BuildUndoNoDataChange(&d.pcm, c.name, -1, 0), 0);
    } else {
        ASSERT_EQ(CheckUndoOK(&d.pcm, 0), 0);
        ASSERT_EQ(d.op(1, 42), 0);
        c.record(d);
    }
    ASSERT_EQ(c.edit(d), 0);
    // The other two routes were given the name when they were recorded; this one gets it only now,
    // before the undo is committed.
    if (!c.wholeDocument && !c.noDataChange) {
        ASSERT_EQ(KvSetUndoText(&d.pcm, c.name), 0);
    }
    KvUndoEndOldStyleUndo(&d.pcm);
}

} // namespace klv::test
