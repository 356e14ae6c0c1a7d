/*
 * Exercises sampler data attached to a PCM record: finding the first loop, limiting loop points to
 * the frame count, and resizing the sampler-specific block. The Document fixture supplies the PCM,
 * and nothing is attached as sampler until use_sampler runs, so the calls are also tried without
 * it. In the block test the steps build on one another, since later checks compare against the
 * pointer and size left by earlier resizes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "klv_regions.h"
#include "platform/fault_plan.h"
#include "regions_fixture.h"

namespace {

using namespace klv::test;
namespace pf = klv::platform;

// The fixed part is nine 32-bit fields, 9 * 4 = 36 bytes, and the loop array starts right behind
// it.
TEST(SamplerLoops, FirstLoopFollowsTheFixedPart) {
    Document doc;
    EXPECT_EQ(GetPcmRiffLoop(&doc.pcm), nullptr);
    EXPECT_EQ(GetPcmRiffLoop(nullptr), nullptr);
    doc.use_sampler();
    EXPECT_EQ(reinterpret_cast<char*>(GetPcmRiffLoop(&doc.pcm)),
              reinterpret_cast<char*>(&doc.sampler) + 36);
}

// A loop as set on a document of the given frame count, and the points expected after
// samplerValidate.
struct LoopCase {
    uint32_t frames, start, end;
    uint32_t wantStart, wantEnd;
};

// The highest valid point is frames - 1, so with 100 frames 50-100 becomes 50-99 and 200-300
// becomes 99-99. With no frames both points become 0.
TEST(SamplerLoops, ValidateLimitsLoopsToTheDocument) {
    const LoopCase cases[] = {
        {100, 10, 50, 10, 50}, {100, 50, 100, 50, 99}, {100, 200, 300, 99, 99},
        {100, 99, 99, 99, 99}, {100, 60, 20, 60, 20}, // no other check
        {0, 5, 6, 0, 0},       {0, 0, 0, 0, 0},
    };
    for (const LoopCase& c : cases) {
        Document doc(c.frames);
        doc.use_sampler();
        // This loop is valid for any length, so the return value depends on the second loop alone
        // and shows that validation goes beyond the first.
        doc.add_loop(0, 0);
        doc.add_loop(c.start, c.end);
        const bool corrected = c.start != c.wantStart || c.end != c.wantEnd;
        EXPECT_EQ(samplerValidate(&doc.pcm), corrected ? 1 : 0) << c.start << "-" << c.end;
        EXPECT_EQ(doc.sampler.loop[1].start, c.wantStart);
        EXPECT_EQ(doc.sampler.loop[1].end, c.wantEnd);
    }

    Document doc(100);
    EXPECT_EQ(samplerValidate(&doc.pcm), 0) << "no sampler data";
    doc.use_sampler();
    EXPECT_EQ(samplerValidate(&doc.pcm), 0) << "no loop";
    doc.sampler.loopCount = 1000;
    doc.sampler.loop[31].end = 500;
    EXPECT_EQ(samplerValidate(&doc.pcm), 1);
    EXPECT_EQ(doc.sampler.loopCount, 32u) << "no more loops than the record holds";
    EXPECT_EQ(doc.sampler.loop[31].end, 99u);
    // The pass above already corrected the count and the points, so a repeated call reports no
    // change.
    EXPECT_EQ(samplerValidate(&doc.pcm), 0);
}

TEST(SamplerLoops, SamplerSpecificBlock) {
    Document doc;
    doc.use_sampler();
    EXPECT_EQ(SamplerSpecificReAlloc(&doc.pcm, 16), 0);
    auto* block = static_cast<unsigned char*>(doc.pcm.samplerData);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(doc.sampler.samplerDataSize, 16u);
    EXPECT_EQ(std::vector<unsigned char>(block, block + 16), std::vector<unsigned char>(16, 0));
    std::memset(block, 0xAB, 16);

    EXPECT_EQ(SamplerSpecificReAlloc(&doc.pcm, 16), 0);
    EXPECT_EQ(doc.pcm.samplerData, block) << "the same size changes nothing";
    EXPECT_EQ(SamplerSpecificReAlloc(&doc.pcm, 40), 0);
    block = static_cast<unsigned char*>(doc.pcm.samplerData);
    EXPECT_EQ(std::vector<unsigned char>(block, block + 16), std::vector<unsigned char>(16, 0xAB));
    EXPECT_EQ(std::vector<unsigned char>(block + 16, block + 40),
              std::vector<unsigned char>(24, 0));
    EXPECT_EQ(doc.sampler.samplerDataSize, 40u);

    {
        // The scope opens just before the call, so allocation number 1 is the one made by this
        // resize.
        pf::FaultPlanScope faults;
        pf::fault_fail_allocation(1);
        EXPECT_EQ(SamplerSpecificReAlloc(&doc.pcm, 80), -1);
    }
    EXPECT_EQ(doc.pcm.samplerData, block) << "a failed resize keeps the block";
    EXPECT_EQ(doc.sampler.samplerDataSize, 40u);

    EXPECT_EQ(SamplerSpecificReAlloc(&doc.pcm, 0), 0);
    EXPECT_EQ(doc.pcm.samplerData, nullptr);
    EXPECT_EQ(doc.sampler.samplerDataSize, 0u);

    // The block is null while the size claims 12 bytes; a resize to 0 must still reset the size
    // although there is nothing to release.
    doc.sampler.samplerDataSize = 12;
    EXPECT_EQ(SamplerSpecificReAlloc(&doc.pcm, 0), 0);
    EXPECT_EQ(doc.sampler.samplerDataSize, 0u) << "the size field always matches the block";
    {
        pf::FaultPlanScope faults;
        pf::fault_fail_allocation(1);
        EXPECT_EQ(SamplerSpecificReAlloc(&doc.pcm, 8), -1);
        EXPECT_EQ(doc.pcm.samplerData, nullptr);
    }

    doc.pcm.sampler = nullptr;
    EXPECT_EQ(SamplerSpecificReAlloc(&doc.pcm, 8), 0) << "no sampler record to keep in step";
    EXPECT_NE(doc.pcm.samplerData, nullptr);
    EXPECT_EQ(SamplerSpecificReAlloc(nullptr, 8), -1);
}

} // namespace
