/*
 * Checks the in-place conversion of a 16-bit document between stereo and mono, in its plain modes
 * and with a level per side. A test builds a document from generated samples, creates its peak
 * data, converts it, and compares the result with simple one-frame-at-a-time references written
 * here. A shared check then confirms that record, file, stream and peak data agree. The later
 * tests stop the conversion at each progress call or fail each file operation in turn, and expect
 * the document to come back with its old channel count and length.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "edit_document.h"
#include "edit_fixture.h"
#include "klv_lifecycle.h"
#include "klv_peak.h"
#include "klv_sampleops.h"
#include "platform/fault_plan.h"

namespace {

using klv::test::EditDocument;
using klv::test::expect_peaks_match_samples;
using klv::test::ramp_samples;
namespace pf = klv::platform;

// Takes 64 bits so that a sum of two scaled samples arrives whole and is limited here instead of
// wrapping.
int16_t clip(int64_t v) {
    return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

// The platform's MulDiv: half away from zero.
int64_t mul_div(int64_t x, int64_t y, int64_t d) {
    const int64_t p = x * y;
    // Division truncates towards zero, so half the divisor is added with the sign of the product:
    // 1 * 5000 / 10000 gives 1, and -1 gives -1. The divisor must be positive.
    return (p >= 0 ? p + d / 2 : p - d / 2) / d;
}

// Plain references of the conversions, one frame at a time.
std::vector<int16_t> stereo_to_mono(const std::vector<int16_t>& in, int mode, int32_t left,
                                    int32_t right) {
    std::vector<int16_t> out;
    for (size_t i = 0; i + 1 < in.size(); i += 2) {
        const int32_t a = in[i];
        const int32_t b = in[i + 1];
        switch (mode) {
        case 0:
            // The sum is formed in 32 bits, so it cannot overflow; the shift rounds down, and -1 +
            // 0 gives -1.
            out.push_back(static_cast<int16_t>((a + b) >> 1));
            break;
        case 1:
            out.push_back(static_cast<int16_t>(a));
            break;
        case 2:
            out.push_back(static_cast<int16_t>(b));
            break;
        default:
            // Levels are in ten-thousandths, 10000 leaving a sample unchanged. Each side is
            // rounded before the addition: samples 1 and 1 at 5000 give 1 + 1 = 2, where rounding
            // the sum once would give 1.
            out.push_back(clip(mul_div(a, left, 10000) + mul_div(b, right, 10000)));
        }
    }
    return out;
}

std::vector<int16_t> mono_to_stereo(const std::vector<int16_t>& in, int mode, int32_t left,
                                    int32_t right) {
    std::vector<int16_t> out;
    for (int16_t s : in) {
        if (mode == 3) {
            out.push_back(clip(mul_div(s, left, 10000)));
            out.push_back(clip(mul_div(s, right, 10000)));
        } else {
            // Mode 2 silences the left side and mode 1 the right; other values copy the sample to
            // both.
            out.push_back(mode == 2 ? int16_t{0} : s);
            out.push_back(mode == 1 ? int16_t{0} : s);
        }
    }
    return out;
}

// The kernel is initialised for its scratch buffer, which the peak draw data needs.
class ChannelConvert : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(KlvKrnInitialize(0), 1); }
    void TearDown() override { KlvKrnTerminate(0); }
    // Being a member, it exists before SetUp starts the kernel and is destroyed after TearDown has
    // stopped it.
    klv::test::KernelTmpDir tmp;
};

// The record agrees with the file: channel count, frames, samples and format; every frame reads
// back through a stream; the peak data is current and holds each element's true minimum and
// maximum.
void expect_document_consistent(EditDocument& doc, uint32_t channels, uint32_t frames) {
    EXPECT_EQ(doc.pcm.channels, channels);
    EXPECT_EQ(doc.pcm.frames, frames);
    EXPECT_EQ(doc.pcm.samples, frames * channels);
    AUDIOATTRIBS attribs{};
    ASSERT_EQ(KvAudio_GetAttribs(&doc.pcm, &attribs, sizeof attribs, 1), 0);
    EXPECT_EQ(attribs.channels, channels);
    EXPECT_EQ(attribs.frameBytes, channels * 2);
    const std::vector<int16_t> samples = doc.document_samples();
    // The file may hold more samples than the record counts, but not fewer.
    ASSERT_EQ(doc.file_samples().size() >= samples.size(), true);
    AUDIOSTREAM* stream = nullptr;
    ASSERT_EQ(KvAudioStream_Open(&stream, &doc.pcm, 16, 0, KV_VIEW_NONE, KV_STREAM_READ), 0);
    std::vector<int16_t> read(samples.size());
    uint32_t got = 0;
    // The count passed is in frames, while the buffer was sized in samples, that is frames times
    // channels.
    EXPECT_EQ(KvAudioStream_Read(stream, read.data(), frames, &got), 0);
    EXPECT_EQ(got, frames);
    EXPECT_EQ(read, samples);
    // A conversion is refused while another stream is open, so a caller could not convert again
    // without this. The checks since the open are not fatal, and a mismatch still gets here.
    KvAudioStream_Close(stream);

    expect_peaks_match_samples(doc);
}

// Runs before a conversion so that there is peak data to bring up to date. A fatal check here ends
// this helper, not the test that called it.
void prepare_peaks(EditDocument& doc) {
    ASSERT_EQ(KvPeak_Create(&doc.pcm), 0);
    ASSERT_EQ(KvPeak_Rebuild(&doc.pcm, nullptr), 0);
}

struct Form {
    int mode; // 3: the level form
    int32_t left;
    int32_t right;
};

// Odd and even lengths, one frame, and lengths spanning several blocks (32,768 stereo frames a
// block going to mono; 16,384 view frames a block going to stereo, in each half).
const std::vector<uint32_t> kShortLengths = {0, 1, 2, 3, 4, 5, 7};
// These lie on, just below and just above multiples of 32,768: 65537 is two blocks and one frame,
// 98307 three blocks and three frames.
const std::vector<uint32_t> kLongLengths = {32767, 32768, 32769, 65537, 70001, 98307, 131072};

// Every length for the first form and the first level form, the short ones for the others.
std::vector<uint32_t> lengths_for(const std::vector<Form>& forms, size_t index) {
    std::vector<uint32_t> lengths = kShortLengths;
    size_t firstLevel = 0;
    while (firstLevel < forms.size() && forms[firstLevel].mode != 3) {
        ++firstLevel;
    }
    // Without a level form, firstLevel equals the size and matches no index. For the stereo forms
    // below, indexes 0 and 3 get the long lengths.
    if (index == 0 || index == firstLevel) {
        lengths.insert(lengths.end(), kLongLengths.begin(), kLongLengths.end());
    }
    return lengths;
}

TEST_F(ChannelConvert, StereoToMonoEverySample) {
    // Full level on both sides can exceed 16 bits and reach the clipping, and the negative level
    // inverts the left side.
    const std::vector<Form> forms = {{0, 0, 0},       {1, 0, 0},         {2, 0, 0},
                                     {3, 5000, 5000}, {3, 10000, 10000}, {3, -7000, 3333}};
    for (size_t i = 0; i < forms.size(); ++i) {
        const Form& form = forms[i];
        for (uint32_t frames : lengths_for(forms, i)) {
            SCOPED_TRACE(testing::Message() << "mode " << form.mode << " levels " << form.left
                                            << "/" << form.right << ", " << frames << " frames");
            const auto input = ramp_samples(size_t{frames} * 2, frames + 7);
            EditDocument doc(input, 2);
            prepare_peaks(doc);
            // The level form has its own entry point, since StereoToMonoConvert refuses mode 3.
            const int32_t result = form.mode == 3
                                       ? KvStereoToMonoMix(&doc.pcm, form.left, form.right, nullptr)
                                       : StereoToMonoConvert(&doc.pcm, form.mode, nullptr);
            ASSERT_EQ(result, 0);
            EXPECT_EQ(doc.document_samples(),
                      stereo_to_mono(input, form.mode, form.left, form.right));
            expect_document_consistent(doc, 1, frames);
        }
    }
}

TEST_F(ChannelConvert, MonoToStereoEverySample) {
    // Mode 5 stands for an unknown mode, and 15000 amplifies by one and a half, so that a sample
    // of 30000 clips at 32767.
    const std::vector<Form> forms = {{0, 0, 0}, {1, 0, 0},        {2, 0, 0},
                                     {5, 0, 0}, {3, 5000, 15000}, {3, -10000, 2500}};
    for (size_t i = 0; i < forms.size(); ++i) {
        const Form& form = forms[i];
        for (uint32_t frames : lengths_for(forms, i)) {
            SCOPED_TRACE(testing::Message() << "mode " << form.mode << " levels " << form.left
                                            << "/" << form.right << ", " << frames << " frames");
            const auto input = ramp_samples(frames, frames + 11);
            EditDocument doc(input, 1);
            prepare_peaks(doc);
            const int32_t result = form.mode == 3
                                       ? KvMonoToStereoMix(&doc.pcm, form.left, form.right, nullptr)
                                       : MonoToStereoConvert(&doc.pcm, form.mode, nullptr);
            ASSERT_EQ(result, 0);
            // Going to stereo, an unknown mode succeeds and gives the same result as mode 0,
            // whereas going to mono it is refused.
            const int referenceMode = form.mode == 5 ? 0 : form.mode;
            EXPECT_EQ(doc.document_samples(),
                      mono_to_stereo(input, referenceMode, form.left, form.right));
            expect_document_consistent(doc, 2, frames);
        }
    }
}

TEST_F(ChannelConvert, WorkedExamples) {
    {
        SCOPED_TRACE("five mono frames give five stereo frames, the fifth from the fifth sample");
        // An odd count leaves a last sample without a partner when mono samples are handled in
        // pairs; it must still give its own frame.
        EditDocument doc({10, 20, 30, 40, 50}, 1);
        ASSERT_EQ(MonoToStereoConvert(&doc.pcm, 0, nullptr), 0);
        EXPECT_EQ(doc.pcm.frames, 5u);
        EXPECT_EQ(doc.document_samples(),
                  (std::vector<int16_t>{10, 10, 20, 20, 30, 30, 40, 40, 50, 50}));
    }
    {
        SCOPED_TRACE("one mono frame gives one stereo frame");
        EditDocument doc({-7}, 1);
        ASSERT_EQ(MonoToStereoConvert(&doc.pcm, 1, nullptr), 0);
        EXPECT_EQ(doc.pcm.frames, 1u);
        EXPECT_EQ(doc.document_samples(), (std::vector<int16_t>{-7, 0}));
    }
    {
        SCOPED_TRACE("(1, 2) at 5,000 and 5,000 gives 1 + 1");
        EditDocument doc({1, 2}, 2);
        // With half the divisor added, 1 gives 10000 / 10000 = 1 and 2 gives 15000 / 10000 = 1
        // after truncation, so the sum is 2.
        ASSERT_EQ(KvStereoToMonoMix(&doc.pcm, 5000, 5000, nullptr), 0);
        EXPECT_EQ(doc.document_samples(), (std::vector<int16_t>{2}));
    }
}

TEST_F(ChannelConvert, SamplesWaitingInTheSampleCacheAreConvertedAndTheCacheFollows) {
    EditDocument doc({1, 2, 3, 4, 5}, 1);
    ASSERT_EQ(CreateFileCache(&doc.pcm, 0x1000), 1);
    ASSERT_EQ(SetSampleValue16(&doc.pcm, 4, 0, -50), 1); // not yet in the file
    // The cached -50 must reach the file before the conversion reads it, or the last frame would
    // be made from the old 5.
    ASSERT_EQ(MonoToStereoConvert(&doc.pcm, 2, nullptr), 0);
    EXPECT_EQ(doc.document_samples(), (std::vector<int16_t>{0, 1, 0, 2, 0, 3, 0, 4, 0, -50}));
    // Frame 3, channel 1 is the fourth mono sample. A window still in the mono layout could not
    // answer this correctly.
    EXPECT_EQ(GetSampleValue16(&doc.pcm, 3, 1, 0), 4) << "the window holds the stereo layout";
    // The first frame becomes (9, 1), whose average is 5, again by way of the cache; the last
    // frame (0, -50) gives -25.
    ASSERT_EQ(SetSampleValue16(&doc.pcm, 0, 0, 9), 1);
    ASSERT_EQ(StereoToMonoConvert(&doc.pcm, 0, nullptr), 0);
    EXPECT_EQ(doc.document_samples(), (std::vector<int16_t>{5, 1, 1, 2, -25}));
    EXPECT_EQ(GetSampleValue16(&doc.pcm, 4, 0, 0), -25);
}

TEST_F(ChannelConvert, RefusedRequestsChangeNothing) {
    const auto stereo = ramp_samples(20);
    EditDocument doc(stereo, 2);
    EXPECT_EQ(StereoToMonoConvert(nullptr, 0, nullptr), KVERR_UNSUPPORTED);
    EXPECT_EQ(MonoToStereoConvert(nullptr, 0, nullptr), KVERR_UNSUPPORTED);
    EXPECT_EQ(StereoToMonoConvert(&doc.pcm, 3, nullptr), KVERR_UNSUPPORTED) << "unknown mode";
    // The mode is unsigned, so a caller's -1 arrives as this value and is refused as well.
    EXPECT_EQ(StereoToMonoConvert(&doc.pcm, 0xFFFFFFFFu, nullptr), KVERR_UNSUPPORTED);
    EXPECT_EQ(MonoToStereoConvert(&doc.pcm, 0, nullptr), KVERR_UNSUPPORTED) << "already stereo";
    EXPECT_EQ(KvMonoToStereoMix(&doc.pcm, 1, 1, nullptr), KVERR_UNSUPPORTED);
    AUDIOSTREAM* other = nullptr;
    ASSERT_EQ(KvAudioStream_Open(&other, &doc.pcm, 16, 0, KV_VIEW_NONE, KV_STREAM_READ), 0);
    EXPECT_EQ(StereoToMonoConvert(&doc.pcm, 0, nullptr), KVERR_UNSUPPORTED)
        << "another stream is open";
    KvAudioStream_Close(other);
    // The record is altered directly to show that a count other than one or two is refused in both
    // directions; it is put back before the next check.
    doc.pcm.channels = 3;
    EXPECT_EQ(StereoToMonoConvert(&doc.pcm, 0, nullptr), KVERR_UNSUPPORTED);
    EXPECT_EQ(MonoToStereoConvert(&doc.pcm, 0, nullptr), KVERR_UNSUPPORTED);
    doc.pcm.channels = 2;
    // a document whose doubled sample count would not fit 32 bits
    KvAudio_SetChannelLength(&doc.pcm, 0x80000000u);
    EXPECT_EQ(StereoToMonoConvert(&doc.pcm, 0, nullptr), KVERR_UNSUPPORTED);
    EXPECT_EQ(doc.pcm.channels, 2u);
    // The true length is restored so that the file can be compared with the original samples.
    KvAudio_SetChannelLength(&doc.pcm, 10);
    EXPECT_EQ(doc.pcm.frames, 10u);
    EXPECT_EQ(doc.file_samples(), stereo);

    EditDocument mono(ramp_samples(9), 1);
    EXPECT_EQ(StereoToMonoConvert(&mono.pcm, 0, nullptr), KVERR_UNSUPPORTED) << "already mono";
    EXPECT_EQ(KvStereoToMonoMix(&mono.pcm, 1, 1, nullptr), KVERR_UNSUPPORTED);
    EXPECT_EQ(mono.pcm.channels, 1u);
    EXPECT_EQ(mono.pcm.frames, 9u);
}

// A progress callback that stops once, at the given call, and lets every later call through (so
// the peak rebuild of the failure path runs to its end).
uint32_t g_stopAt = 0;
// Must be set to 0 before each conversion, because g_stopAt counts calls from the start of that
// run.
uint32_t g_calls = 0;
uint32_t stop_once(uint32_t, uint32_t) {
    // Returning 0 asks for the stop. The counter rises before the comparison, so the first call is
    // number 1.
    return ++g_calls == g_stopAt ? 0u : 1u;
}

using Convert = int32_t (*)(PCM*, uint32_t, ProgressProc);

// One direction of conversion with a length chosen to need several blocks, so that stops and
// faults can also fall after part of the data has been written.
struct Conversion {
    const char* name;
    Convert convert;
    uint32_t fromChannels;
    uint32_t frames;
    uint32_t progressCalls; // stage 0 and one per block
};

// Stereo to mono: 40,001 frames are 80,002 mono samples, two blocks. Mono to stereo: 65,543
// frames halve to 32,771 view frames (odd, with an odd last sample), two blocks in each half.
const Conversion kConversions[] = {
    {"stereo to mono", StereoToMonoConvert, 2, 40001, 1 + 2},
    {"mono to stereo", MonoToStereoConvert, 1, 65543, 1 + 4},
};

// The reference for mode 0, the one mode that the stop and fault tests use.
std::vector<int16_t> converted(const Conversion& c, const std::vector<int16_t>& input) {
    return c.fromChannels == 2 ? stereo_to_mono(input, 0, 0, 0) : mono_to_stereo(input, 0, 0, 0);
}

TEST_F(ChannelConvert, StopsRestoreTheDocumentAndRebuildItsPeaks) {
    for (const Conversion& c : kConversions) {
        const auto input = ramp_samples(size_t{c.frames} * c.fromChannels, 3);
        // Going to mono there are three calls: the first comes before any data moves, the others
        // belong to the two blocks.
        for (uint32_t call = 1; call <= c.progressCalls; ++call) {
            SCOPED_TRACE(testing::Message() << c.name << ", stop at call " << call);
            EditDocument doc(input, c.fromChannels);
            prepare_peaks(doc);
            g_calls = 0;
            g_stopAt = call;
            EXPECT_EQ(c.convert(&doc.pcm, 0, stop_once), KVERR_CANCELLED);
            // After a later stop, blocks may have been converted and turned back, which can lose
            // detail when two channels were averaged. The layout and consistency are therefore
            // checked, but not equality with the input.
            expect_document_consistent(doc, c.fromChannels, c.frames);
            if (call == 1) {
                EXPECT_EQ(doc.document_samples(), input) << "stopped before any data moved";
            }
        }
        SCOPED_TRACE(testing::Message() << c.name << ", stop in the peak rebuild after it");
        EditDocument doc(input, c.fromChannels);
        prepare_peaks(doc);
        g_calls = 0;
        // One call beyond the conversion's own falls in the peak rebuild. By then the samples are
        // finished, so the stop costs the peak data and the conversion still returns 0.
        g_stopAt = c.progressCalls + 1;
        EXPECT_EQ(c.convert(&doc.pcm, 0, stop_once), 0);
        // Subtracting from 3 swaps 1 and 2.
        EXPECT_EQ(doc.pcm.channels, 3 - c.fromChannels);
        EXPECT_EQ(doc.document_samples(), converted(c, input));
        EXPECT_EQ(KvPeak_HasPeakData(&doc.pcm), 0) << "no half-built peak data is kept";
    }
}

// Every read and every write of a conversion is made to fail in turn, until the conversion gets
// through: each failure returns its code and leaves the document readable as before, its record
// true to its file and its peak data rebuilt from it.
TEST_F(ChannelConvert, EveryFileFailureRestoresTheDocument) {
    struct Fault {
        const char* name;
        pf::FileOp op;
        bool shortTransfer;
        int32_t expected;
    };
    const Fault faults[] = {{"failing read", pf::FileOp::read, false, KVERR_READ},
                            {"short read", pf::FileOp::read, true, KVERR_READ},
                            {"failing write", pf::FileOp::write, false, KVERR_WRITE},
                            {"short write", pf::FileOp::write, true, KVERR_WRITE}};
    for (const Conversion& c : kConversions) {
        const auto input = ramp_samples(size_t{c.frames} * c.fromChannels, 9);
        for (const Fault& f : faults) {
            bool fired = true;
            uint32_t nth = 1;
            // Each round uses a new document and moves the fault one operation later. The loop
            // ends once the fault no longer fires, and the limit of 200 keeps it from running on
            // forever.
            for (; fired && nth < 200; ++nth) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << f.name << " " << nth);
                EditDocument doc(input, c.fromChannels);
                prepare_peaks(doc);
                int32_t result = 0;
                {
                    // The plan starts after the document and its peaks are ready and ends before
                    // the checks, so it covers the conversion alone.
                    pf::FaultPlanScope plan;
                    if (f.shortTransfer) {
                        pf::fault_short_nth(f.op, nth, 6);
                    } else {
                        pf::fault_fail_nth(f.op, nth);
                    }
                    result = c.convert(&doc.pcm, 0, nullptr);
                    // Asked while the plan is still in force; the answer decides whether there is
                    // another round.
                    fired = pf::fault_fired(f.op);
                }
                // Success also covers the last round, in which no fault fired at all.
                if (result == 0) {
                    // the fault hit the peak file, whose failures only cost the peak data
                    EXPECT_EQ(doc.document_samples(), converted(c, input));
                    EXPECT_EQ(doc.pcm.channels, 3 - c.fromChannels);
                    EXPECT_EQ(doc.pcm.frames, c.frames);
                    // A failure on the peak file may leave no peak data, and the full check would
                    // then have nothing to compare.
                    if (KvPeak_HasPeakData(&doc.pcm) != 0) {
                        expect_document_consistent(doc, 3 - c.fromChannels, c.frames);
                    }
                } else {
                    EXPECT_EQ(result, f.expected);
                    expect_document_consistent(doc, c.fromChannels, c.frames);
                    if (nth == 1 && f.op == pf::FileOp::read) {
                        EXPECT_EQ(doc.document_samples(), input) << "nothing was written yet";
                    }
                }
            }
            // The counter rises once more after the last round, so a value above 4 means at least
            // four rounds, of which at least three had a fault that fired.
            EXPECT_GT(nth, 4u) << c.name << ", " << f.name << ": the faults hit the conversion";
            // This tells a loop that ran out of operations from one that was cut off by the limit.
            EXPECT_FALSE(fired) << c.name << ", " << f.name << ": every operation was reached";
        }
    }
}

} // namespace
