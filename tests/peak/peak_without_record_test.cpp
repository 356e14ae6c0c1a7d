#include <gtest/gtest.h>

#include "klv_peak.h"

namespace {

// A document without a peak record: nothing to update, size or report.
TEST(PeakWithoutRecord, AnswersAsADocumentWithoutPeakData) {
    PCM pcm{};
    pcm.channels = 2;
    const int16_t samples[4] = {1, 2, 3, 4};
    EXPECT_EQ(KvPeak_Update(&pcm, samples, 0, 2), -1);
    EXPECT_EQ(KvPeak_Update(&pcm, samples, 0, 0), 0) << "no frames: nothing to do";
    EXPECT_EQ(KvPeak_SetSize(&pcm, 10), -1);
    EXPECT_EQ(KvPeak_IsPeakDataCurrent(&pcm), 0);
    EXPECT_EQ(KvPeak_GetCellsPerElement(&pcm), -1);
    EXPECT_EQ(KvPeak_ChangeAttribs(&pcm), -1);
}

} // namespace
