// Documents with peak data for the peak tests, and the reference peaks they must equal: the
// minimum and maximum of each element computed here, plainly, from the sample file itself.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../document/stream_fixture.h"
#include "klv_lifecycle.h"
#include "klv_peak.h"
#include "klv_settings.h"
#include "klv_tmpfiles.h"
#include "peak/peak_internal.h"
#include "platform/fault_plan.h"
#include "platform/profile.h"

namespace klv::test {

// The kernel is started once (scratch buffer) and its temporary directory points at a fresh
// folder for each test.
class PeakTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const int32_t started = KlvKrnInitialize(KLV_MODULE_PROGRAM);
        (void)started;
        platform::profile_write_string("PeakTests", "TmpDir", tmp.path().c_str(), "KALVO32D.INI");
        char dir[KV_TMP_DIR_MAX] = {};
        ASSERT_EQ(GetTmpDirFromIni(KLV_MODULE_PROGRAM, dir, sizeof dir, "PeakTests", 1), 1u);
        tmpDir = dir;
        set_element_setting(8);
    }
    void TearDown() override { platform::fault_plan_clear(); }

    static void set_element_setting(int32_t shift) { KvSetMetric(2048, shift); }

    TempDir tmp;
    std::string tmpDir; // with its trailing separator
};

struct Element {
    std::vector<int16_t> minimum;
    std::vector<int16_t> maximum;
    bool operator==(const Element&) const = default;
};

// Elements of spe frames over the samples (interleaved) of a document of `channels` channels.
inline std::vector<Element> reference_elements(const std::vector<int16_t>& samples,
                                               uint32_t channels, uint32_t frames, uint32_t spe) {
    std::vector<Element> out;
    for (uint32_t start = 0; start < frames; start += spe) {
        Element e{std::vector<int16_t>(channels, 32767), std::vector<int16_t>(channels, -32768)};
        for (uint32_t f = start; f < std::min(frames, start + spe); ++f) {
            for (uint32_t ch = 0; ch < channels; ++ch) {
                const int16_t v = samples.at(size_t{f} * channels + ch);
                e.minimum[ch] = std::min(e.minimum[ch], v);
                e.maximum[ch] = std::max(e.maximum[ch], v);
            }
        }
        out.push_back(std::move(e));
    }
    return out;
}

inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b.at(at)} | uint32_t{b.at(at + 1)} << 8 | uint32_t{b.at(at + 2)} << 16 |
           uint32_t{b.at(at + 3)} << 24;
}
inline void put_le32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
    }
}

// The elements a peak file holds, read from its bytes (channels 0: as its header says).
inline std::vector<Element> file_elements(const std::vector<uint8_t>& bytes,
                                          uint32_t channels = 0) {
    const uint32_t offset = le32(bytes, 8);
    if (channels == 0) {
        channels = le32(bytes, 20);
    }
    std::vector<Element> out;
    for (size_t at = offset; at + channels * 4 <= bytes.size(); at += channels * 4) {
        Element e{std::vector<int16_t>(channels), std::vector<int16_t>(channels)};
        for (uint32_t ch = 0; ch < channels; ++ch) {
            e.minimum[ch] = static_cast<int16_t>(bytes[at + ch * 4] | bytes[at + ch * 4 + 1] << 8);
            e.maximum[ch] =
                static_cast<int16_t>(bytes[at + ch * 4 + 2] | bytes[at + ch * 4 + 3] << 8);
        }
        out.push_back(std::move(e));
    }
    return out;
}

// The document's samples from its data offset on, read in one piece.
inline std::vector<int16_t> samples_of(const Document& doc) {
    std::FILE* f = std::fopen(doc.path.c_str(), "rb");
    std::vector<int16_t> samples;
    if (f != nullptr && std::fseek(f, 0, SEEK_END) == 0) {
        const auto size = static_cast<int64_t>(std::ftell(f));
        samples.resize(size > int64_t{kDataOffset} ? static_cast<size_t>(size - kDataOffset) / 2
                                                   : 0);
        std::fseek(f, kDataOffset, SEEK_SET);
        const size_t got = std::fread(samples.data(), 2, samples.size(), f);
        samples.resize(got);
    }
    if (f != nullptr) {
        std::fclose(f);
    }
    return samples;
}

inline peak::PEAKREC* record(const PCM& pcm) {
    return static_cast<peak::PEAKREC*>(pcm.peak);
}

inline std::string peak_path(const PCM& pcm) {
    return record(pcm) != nullptr ? std::string(record(pcm)->path) : std::string();
}

// Writes the peak window back and returns what the peak file then holds.
inline std::vector<Element> flushed_elements(PCM& pcm) {
    EXPECT_EQ(peak::PeakFlushCache(&pcm, false), 0);
    // The header in the file is brought up to date only when the record is released.
    return file_elements(read_file_bytes(peak_path(pcm)), record(pcm)->header.channels);
}

// The elements a fresh rebuild of the document's present samples gives.
inline std::vector<Element> expected_elements(const Document& doc) {
    const uint32_t spe = static_cast<uint32_t>(KvPeak_GetCellsPerElement(&doc.pcm));
    return reference_elements(samples_of(doc), doc.pcm.channels, doc.pcm.frames, spe);
}

inline std::string first_difference(const std::vector<Element>& a, const std::vector<Element>& b) {
    if (a.size() != b.size()) {
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i])) {
            return "element " + std::to_string(i) + ": " + std::to_string(a[i].minimum[0]) + "/" +
                   std::to_string(a[i].maximum[0]) + " against " + std::to_string(b[i].minimum[0]) +
                   "/" + std::to_string(b[i].maximum[0]);
        }
    }
    return "none";
}

// The peak data is current and equals what a rebuild gives.
inline void expect_peaks_match(Document& doc, const std::string& context = {}) {
    ASSERT_EQ(KvPeak_IsPeakDataCurrent(&doc.pcm), 1) << context;
    const std::vector<Element> got = flushed_elements(doc.pcm);
    const std::vector<Element> want = expected_elements(doc);
    EXPECT_TRUE(got == want) << context << ": " << first_difference(got, want);
}

// A document with new peak data, rebuilt.
inline void create_and_rebuild(PCM& pcm) {
    ASSERT_EQ(KvPeak_Create(&pcm), 0);
    ASSERT_EQ(KvPeak_Rebuild(&pcm, nullptr), 0);
}

// Samples of a view of 16-bit frames holding value v + i for frame i on every channel.
inline std::vector<int16_t> ramp(uint32_t frames, uint32_t channels, int32_t v) {
    std::vector<int16_t> s(size_t{frames} * channels);
    for (size_t i = 0; i < s.size(); ++i) {
        s[i] = static_cast<int16_t>((v + static_cast<int32_t>(i * 131 % 20011)) % 32000);
    }
    return s;
}

} // namespace klv::test
