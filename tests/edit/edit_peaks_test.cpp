// Peak data kept current through the edits: after each one it equals what a rebuild gives.
#include <gtest/gtest.h>

#include <string>

#include "edit_document.h"
#include "edit_fixture.h"
#include "klv_edit.h"
#include "klv_lifecycle.h"
#include "klv_paste.h"
#include "klv_peak.h"
#include "klv_sampleops.h"
#include "paste_reference.h"

namespace {

using namespace klv::test;

// The kernel is initialised for its scratch buffer, which the peak updates and draw data use.
class EditPeaks : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(KlvKrnInitialize(0), 1); }
    void TearDown() override { KlvKrnTerminate(0); }
    KernelTmpDir tmp;
};

// A stereo document longer than one element cache window (512 elements of 256 frames), edited
// in turn; none of the edits rebuilds the peaks itself.
TEST_F(EditPeaks, EveryEditLeavesPeaksEqualToARebuild) {
    PasteTarget t(ramp_samples(size_t{150001} * 2, 11), 2);
    EditDocument& doc = t.doc;
    ASSERT_EQ(KvPeak_Create(&doc.pcm), 0);
    ASSERT_EQ(KvPeak_Rebuild(&doc.pcm, nullptr), 0);
    write_cut_file(t.cutPath, 44100, 2, ramp_samples(size_t{3001} * 2, 5));
    const struct {
        const char* what;
        int32_t (*run)(PasteTarget&);
    } edits[] = {
        {"insert space",
         [](PasteTarget& p) {
             return InsertSpaceInTmpFile(&p.doc.pcm, 1000 * 2, 5000 * 2, nullptr);
         }},
        {"delete",
         [](PasteTarget& p) {
             return CutFromTmpFile(&p.doc.pcm, 300, 40300, KV_CUT_DELETE, nullptr);
         }},
        {"paste",
         [](PasteTarget& p) {
             PASTEPARAMS params = p.params(KV_PASTE_INSERT, 777);
             return WriteCutFileToTmpFile(&params);
         }},
        {"sample modify",
         [](PasteTarget& p) {
             return SampleModify(&p.doc.pcm, KV_SAMPLEOP_SCALE, 12345, 60000, 2, 5000, 10000,
                                 nullptr);
         }},
        {"silence in one channel",
         [](PasteTarget& p) {
             return SampleModify(&p.doc.pcm, KV_SAMPLEOP_SILENCE, 100, 10, 1, 0, 0, nullptr);
         }},
        {"blanks at the end",
         [](PasteTarget& p) { return AddBlanksToTmpFile(&p.doc.pcm, 333 * 2, nullptr); }},
        {"delete to the end",
         [](PasteTarget& p) {
             return CutFromTmpFile(&p.doc.pcm, 100000, p.doc.pcm.frames - 1, KV_CUT_DELETE,
                                   nullptr);
         }},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.what);
        ASSERT_EQ(edit.run(t), 0);
        expect_peaks_match_samples(doc);
    }
}

// A mono document with current peaks turned stereo: the conversion rebuilds them.
TEST_F(EditPeaks, MonoToStereoConversion) {
    EditDocument doc(ramp_samples(70001, 3), 1);
    ASSERT_EQ(KvPeak_Create(&doc.pcm), 0);
    ASSERT_EQ(KvPeak_Rebuild(&doc.pcm, nullptr), 0);
    ASSERT_EQ(MonoToStereoConvert(&doc.pcm, 0, nullptr), 0);
    ASSERT_EQ(doc.pcm.channels, 2u);
    expect_peaks_match_samples(doc);
}

} // namespace
