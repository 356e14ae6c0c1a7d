// Peak data through undo and redo: after every edit, undo and redo of every kind the peak file
// holds what a fresh rebuild of the document's samples gives.
#include "../peak/peak_fixture.h"
#include "undo_edits.h"
#include "undo_fixture.h"

namespace klv::test {
namespace {

// Peak data made now for the document, with temporary peak files in its own folder.
void start_peaks(UndoDocument& d) {
    static const int32_t started = KlvKrnInitialize(KLV_MODULE_PROGRAM);
    (void)started;
    platform::profile_write_string("UndoPeaks", "TmpDir", d.dir.path().c_str(), "KALVO32D.INI");
    char dir[KV_TMP_DIR_MAX] = {};
    ASSERT_EQ(GetTmpDirFromIni(KLV_MODULE_PROGRAM, dir, sizeof dir, "UndoPeaks", 1), 1u);
    KvSetMetric(2048, 8); // 256 frames per element
    create_and_rebuild(d.pcm);
}

// Peak data that says it is current equals a rebuild. A step that changes the channel count
// leaves the elements in the old layout and says so: the host rebuilds them.
void expect_peaks_as_rebuilt(UndoDocument& d, uint32_t channelsBefore, const char* when) {
    if (d.pcm.channels != channelsBefore) {
        EXPECT_EQ(KvPeak_IsPeakDataCurrent(&d.pcm), 0) << when;
        ASSERT_EQ(KvPeak_Rebuild(&d.pcm, nullptr), 0);
    }
    ASSERT_EQ(KvPeak_IsPeakDataCurrent(&d.pcm), 1) << when;
    const std::vector<Element> got = flushed_elements(d.pcm);
    const std::vector<Element> want =
        reference_elements(d.samples(), d.pcm.channels, d.pcm.frames,
                           static_cast<uint32_t>(KvPeak_GetCellsPerElement(&d.pcm)));
    EXPECT_TRUE(got == want) << when << ": " << first_difference(got, want);
}

TEST(UndoPeaks, EqualARebuildAfterEveryEditUndoAndRedo) {
    for (const EditCase& c : edit_cases()) {
        SCOPED_TRACE(c.name);
        UndoDocument d(kEditFrames, c.channels);
        start_peaks(d);
        record_and_edit(d, c);
        const uint32_t edited = d.pcm.channels;
        expect_peaks_as_rebuilt(d, edited, "after the edit");
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(KvUndoExecute(&d.pcm, 0, nullptr, nullptr, nullptr), 0);
            expect_peaks_as_rebuilt(d, edited, "after the undo");
            ASSERT_EQ(KvUndoExecute(&d.pcm, 1, nullptr, nullptr, nullptr), 0);
            expect_peaks_as_rebuilt(d, c.channels, "after the redo");
        }
    }
}

} // namespace
} // namespace klv::test
