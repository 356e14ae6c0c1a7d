/*
 * Checks how markers, regions, playlist entries, loops and the selection follow when audio frames
 * are inserted, deleted or stretched. The expected positions come from worked numbers and from a
 * simple model that maps one boundary at a time in 64-bit arithmetic and then limits the result to
 * the document. The same model drives an exhaustive small grid for a single range and a long chain
 * of edits on a whole document. In both, the document length passed along is the length after the
 * edit, so it has to be updated before the positions are fixed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "klv_regions.h"
#include "platform/fault_plan.h"
#include "regions_fixture.h"

namespace {

using namespace klv::test;
namespace pf = klv::platform;

EDITFIX edit_of(uint32_t kind, int32_t start, uint32_t length, double ratio = 1.0) {
    EDITFIX edit{};
    edit.kind = kind;
    edit.start = start;
    edit.length = length;
    edit.ratio = ratio;
    // A delta of -1 means not yet known: for a stretch the code under test computes it, while
    // another value, such as the 7 used further down, is taken as given.
    edit.delta = -1;
    return edit;
}

// The plain reference: every boundary is mapped on its own. A frame before the edit stays; a
// frame after it moves by the change of length; a frame inside it goes to the edit's start
// (deletion) or is scaled (stretch). A range's last frame that is the edit's last frame counts as
// after the edit. Then the result is limited to the document.
struct Reference {
    EDITFIX edit;
    // Frames in the document after the edit, used only for the final limiting.
    int64_t length;

    // Maps one boundary without limiting it; rangeEnd tells a range's last frame from a start or
    // marker.
    [[nodiscard]] int64_t map(int64_t pos, bool rangeEnd) const {
        const int64_t p = edit.start;
        const int64_t n = edit.length;
        const int64_t last = p + n - 1;
        // Deleting 100 frames at 100 gives a last frame of 199. A range end at 199 counts as after
        // and becomes 99, the last frame kept before the cut, while a start at 199 is inside and
        // becomes 100.
        const bool after = pos > last || (rangeEnd && pos == last);
        const auto stretched =
            static_cast<int64_t>(std::trunc(edit.ratio * static_cast<double>(n)));
        // Only the size of the change; the ratio decides below whether it is added or subtracted.
        // For 5 frames at 0.5 the stretched length is 2 and delta is 3.
        const int64_t delta = stretched > n ? stretched - n : n - stretched;
        switch (edit.kind) {
        case KV_EDIT_INSERT:
            // A position exactly at the insertion point moves along, so a marker at 100 goes to
            // 110 when 10 frames are inserted there.
            return pos >= p ? pos + n : pos;
        case KV_EDIT_DELETE:
            return pos < p ? pos : after ? pos - n : p;
        case KV_EDIT_STRETCH:
            if (pos < p) {
                return pos;
            }
            if (after) {
                return edit.ratio >= 1.0 ? pos + delta : pos - delta;
            }
            // Only the offset from the edit's start is scaled, and the fraction is cut off.
            return p + static_cast<int64_t>(std::trunc(static_cast<double>(pos - p) * edit.ratio));
        default:
            return pos;
        }
    }

    // Returns whether anything changed.
    bool apply(int32_t type, int64_t& start, int64_t& end) const {
        // An edit of no frames returns before the limiting, so even positions outside the document
        // stay as they are.
        if (edit.length == 0) {
            return false;
        }
        const int64_t oldStart = start;
        const int64_t oldEnd = end;
        if (type == KV_EDL_MARKER) {
            start = map(start, false);
            // The upper bound is held at 0 for an empty document, since std::clamp requires that
            // it is not below the lower one. A marker's end is left untouched.
            start = std::clamp<int64_t>(start, 0, std::max<int64_t>(length - 1, 0));
            return start != oldStart;
        }
        // Other types are not moved by the edit but are still limited below.
        if (type == KV_EDL_REGION || type == KV_EDL_REGION_HOST) {
            start = map(start, false);
            end = map(end, true);
        }
        // The end is limited first and the start then held to that end, which keeps start <= end.
        // It also repairs a range lying wholly in a cut, where the end can map to one frame before
        // the start.
        end = std::clamp<int64_t>(end, 0, std::max<int64_t>(length - 1, 0));
        start = std::clamp<int64_t>(start, 0, end);
        // Compared after limiting, so a position that was only cut to the document also counts as
        // changed.
        return start != oldStart || end != oldEnd;
    }
};

// Document length after an edit of a document of `before` frames.
uint32_t length_after(const EDITFIX& edit, uint32_t before) {
    const auto stretched = static_cast<int64_t>(std::trunc(edit.ratio * edit.length));
    switch (edit.kind) {
    case KV_EDIT_INSERT:
        return before + edit.length;
    case KV_EDIT_DELETE:
        // The subtraction is unsigned, so the edit is capped at the document's length to keep the
        // result from wrapping round.
        return before - std::min(before, edit.length);
    default:
        // The sum is formed in 64 bits, where a shrinking stretch can go below zero before it is
        // held at 0.
        return static_cast<uint32_t>(std::max<int64_t>(0, before + stretched - edit.length));
    }
}

struct RelationCase {
    int32_t start, end, editStart;
    uint32_t editLength;
    int32_t relation;
};

TEST(ListFixup, RelationOfAnEditToARange) {
    // Both last frames are inclusive. Against 100-200, an edit 90+10 ends at 99 and lies before,
    // while 91+10 ends at 100 and touches the start. An edit 101+100 ends at 200 and is still
    // inside, and 150+60 ends at 209 and runs over the end.
    const RelationCase cases[] = {
        {100, 200, 201, 10, KV_EDIT_AFTER},       {100, 200, 90, 10, KV_EDIT_BEFORE},
        {100, 200, 100, 102, KV_EDIT_COVERS},     {100, 200, 99, 103, KV_EDIT_COVERS},
        {100, 200, 100, 100, KV_EDIT_OVER_START}, {100, 200, 50, 60, KV_EDIT_OVER_START},
        {100, 200, 101, 100, KV_EDIT_INSIDE},     {100, 200, 150, 60, KV_EDIT_OVER_END},
        {100, 200, 200, 1, KV_EDIT_INSIDE},       {100, 200, 91, 10, KV_EDIT_OVER_START},
        {150, 300, 100, 100, KV_EDIT_OVER_START}, {50, 120, 100, 100, KV_EDIT_OVER_END},
        {120, 180, 100, 100, KV_EDIT_COVERS},
    };
    for (const RelationCase& c : cases) {
        const int64_t result = IntersectSampleRegion(c.start, c.end, c.editStart, c.editLength);
        // One 64-bit result carries two values: the relation in the low half and the edit's last
        // frame in the high half, for example 209 for 150+60.
        EXPECT_EQ(static_cast<int32_t>(result & 0xFFFFFFFF), c.relation)
            << c.start << "-" << c.end << " edit " << c.editStart << "+" << c.editLength;
        EXPECT_EQ(static_cast<int32_t>(result >> 32),
                  c.editStart + static_cast<int32_t>(c.editLength) - 1);
    }
}

struct FixCase {
    uint32_t kind;
    int32_t editStart;
    uint32_t editLength;
    double ratio;
    // The document's length after the edit: deleting 100 of 1000 frames is listed with 900.
    uint32_t length;
    int32_t type, start, end;
    int32_t wantStart, wantEnd;
};

TEST(ListFixup, WorkedExamples) {
    // Deleting frames 100-199 moves region 150-300 to 100-200: the start lay in the cut and falls
    // to 100, and the end moves back by 100. The marker with end -5 shows that a marker's end is
    // ignored. Region 600-900 moves to 500-800 and is then limited to 399-399 in a document of 400
    // frames. Type 9 is limited to 300-399 but not moved.
    const FixCase cases[] = {
        {KV_EDIT_DELETE, 100, 100, 1.0, 900, KV_EDL_REGION, 150, 300, 100, 200},
        {KV_EDIT_DELETE, 100, 100, 1.0, 900, KV_EDL_REGION, 50, 120, 50, 100},
        {KV_EDIT_DELETE, 100, 100, 1.0, 900, KV_EDL_REGION, 120, 180, 100, 100},
        {KV_EDIT_INSERT, 100, 10, 1.0, 1010, KV_EDL_MARKER, 100, -5, 110, -5},
        {KV_EDIT_INSERT, 100, 10, 1.0, 1010, KV_EDL_MARKER, 99, 0, 99, 0},
        {KV_EDIT_INSERT, 100, 10, 1.0, 1010, KV_EDL_REGION, 90, 150, 90, 160},
        {KV_EDIT_INSERT, 100, 10, 1.0, 1010, KV_EDL_REGION, 100, 150, 110, 160},
        {KV_EDIT_STRETCH, 0, 100, 1.5, 1050, KV_EDL_MARKER, 200, 0, 250, 0},
        {KV_EDIT_STRETCH, 0, 100, 1.5, 1050, KV_EDL_MARKER, 40, 0, 60, 0},
        {KV_EDIT_DELETE, 0, 500, 1.0, 500, KV_EDL_REGION, 800, 990, 300, 490},
        {KV_EDIT_DELETE, 0, 100, 1.0, 400, KV_EDL_REGION, 600, 900, 399, 399},
        {KV_EDIT_DELETE, 0, 100, 1.0, 400, 9, 300, 900, 300, 399},
    };
    for (const FixCase& c : cases) {
        EDITFIX edit = edit_of(c.kind, c.editStart, c.editLength, c.ratio);
        int32_t start = c.start;
        int32_t end = c.end;
        // The call must report 1 exactly when a position ends up different.
        const bool changed = c.start != c.wantStart || c.end != c.wantEnd;
        EXPECT_EQ(FixRegion(c.length, c.type, &start, &end, &edit), changed ? 1 : 0) << c.start;
        EXPECT_EQ(start, c.wantStart) << c.kind << " " << c.start << "-" << c.end;
        EXPECT_EQ(end, c.wantEnd) << c.kind << " " << c.start << "-" << c.end;
        if (c.kind == KV_EDIT_STRETCH) {
            // The value replaces the initial -1: 100 frames at 1.5 become 150, so the change is
            // 50.
            EXPECT_EQ(edit.delta, 50) << "the kernel fills in the stretch's change of length";
        }
    }

    EDITFIX nothing = edit_of(KV_EDIT_DELETE, 0, 0);
    // Start beyond end, and both beyond the ten frames, so limiting of either kind would be
    // noticed.
    int32_t start = 5000;
    int32_t end = 4000;
    EXPECT_EQ(FixRegion(10, KV_EDL_REGION, &start, &end, &nothing), 0);
    EXPECT_EQ(start, 5000) << "an empty edit does not even limit";
    EXPECT_EQ(end, 4000);

    EDITFIX given = edit_of(KV_EDIT_STRETCH, 0, 100, 2.0);
    // A ratio of 2.0 would give a change of 100, but the preset 7 wins and the marker goes from
    // 200 to 207.
    given.delta = 7;
    start = 200;
    EXPECT_EQ(FixRegion(1000, KV_EDL_MARKER, &start, nullptr, &given), 1);
    EXPECT_EQ(start, 207) << "a delta the host set is used as it is";
    // A range needs both pointers, while a marker needs just its start; a missing one means no
    // change and a result of 0.
    EXPECT_EQ(FixRegion(1000, KV_EDL_REGION, &start, nullptr, &given), 0);
    EXPECT_EQ(FixRegion(1000, KV_EDL_MARKER, nullptr, &end, &given), 0);

    EDITFIX big = edit_of(KV_EDIT_INSERT, 0, 0xFFFFFFF0u);
    start = 0x7FFFFF00;
    // The document is longer than a signed 32-bit position can express, so its length does not
    // limit the marker and the integer range has to.
    EXPECT_EQ(FixRegion(0xFFFFFFFFu, KV_EDL_MARKER, &start, nullptr, &big), 1);
    EXPECT_EQ(start, INT32_MAX) << "positions beyond 32 bits are held at the largest";
}

// Every placement of an edit against ranges and markers on a small grid, with the document's
// length as the edit leaves it and cut shorter, against the reference.
TEST(ListFixup, EveryPlacementMatchesTheReference) {
    constexpr int32_t kFrames = 14;
    const double ratios[] = {0.25, 0.5, 1.0, 1.5, 3.0};
    int64_t checked = 0;
    for (const uint32_t kind : {KV_EDIT_INSERT, KV_EDIT_DELETE, KV_EDIT_STRETCH}) {
        for (const double ratio : ratios) {
            // The ratio matters only for a stretch, so the other kinds run once and not five
            // times.
            if (kind != KV_EDIT_STRETCH && ratio != 1.0) {
                continue;
            }
            for (int32_t p = 0; p < kFrames; ++p) {
                for (uint32_t n = 0; n <= 6; ++n) {
                    const EDITFIX model = edit_of(kind, p, n, ratio);
                    const uint32_t after = length_after(model, kFrames);
                    // The second length is half of the true one, so that limiting comes into play
                    // for many positions.
                    for (const uint32_t length : {after, after / 2}) {
                        const Reference reference{model, length};
                        const auto trace = [&](int32_t type, int32_t start, int32_t end) {
                            return "kind " + std::to_string(kind) + " ratio " +
                                   std::to_string(ratio) + " edit " + std::to_string(p) + "+" +
                                   std::to_string(n) + " length " + std::to_string(length) +
                                   " type " + std::to_string(type) + " range " +
                                   std::to_string(start) + "-" + std::to_string(end);
                        };
                        for (const int32_t type :
                             {KV_EDL_MARKER, KV_EDL_REGION, KV_EDL_REGION_HOST, 6}) {
                            for (int32_t start = 0; start < kFrames; ++start) {
                                // A marker's end should not matter, so it is tried from 0, even
                                // below the start; ranges begin with the one-frame case.
                                for (int32_t end = type == KV_EDL_MARKER ? 0 : start; end < kFrames;
                                     ++end) {
                                    // The call may write the computed delta into the edit, so a
                                    // fresh copy makes it work from -1 again.
                                    EDITFIX edit = model;
                                    int32_t gotStart = start;
                                    int32_t gotEnd = end;
                                    const int32_t got =
                                        FixRegion(length, type, &gotStart, &gotEnd, &edit);
                                    int64_t wantStart = start;
                                    int64_t wantEnd = end;
                                    const bool want = reference.apply(type, wantStart, wantEnd);
                                    ASSERT_EQ(gotStart, wantStart) << trace(type, start, end);
                                    ASSERT_EQ(gotEnd, wantEnd) << trace(type, start, end);
                                    ASSERT_EQ(got, want ? 1 : 0) << trace(type, start, end);
                                    ++checked;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    // Guards against loop bounds that would let the test pass without comparing anything.
    EXPECT_GT(checked, 0);
}

// A document with default-named and named markers and regions, a playlist on them, loops and a
// selection, moved through inserts, deletes and a crop; every position against the reference.
class DocumentFixup : public ::testing::Test {
protected:
    static constexpr uint32_t kFrames = 10000;

    // The expected state of one entry, updated by the model alongside the real document. Positions
    // are 64-bit because that is what the model calculates in.
    struct Item {
        int32_t type;
        int64_t start, end;
        bool defaultName;
        std::string name;
    };

    Document doc{kFrames};
    std::vector<Item> items;
    std::vector<std::array<int64_t, 2>> loops;
    int64_t selStart = 0;
    int64_t selEnd = 0;

    // Fills the document and the model with the same entries, loops and selection, so that they
    // agree before the first edit.
    void SetUp() override {
        doc.pcm.positionFormat = 6;
        const std::array<std::array<int32_t, 3>, 12> layout = {{
            {KV_EDL_MARKER, 0, 0},
            {KV_EDL_MARKER, 2000, 0},
            {KV_EDL_MARKER, 2500, 0},
            {KV_EDL_MARKER, 9999, 0},
            {KV_EDL_REGION, 1000, 1999},
            {KV_EDL_REGION, 1500, 3500},
            {KV_EDL_REGION, 2100, 2400},
            {KV_EDL_REGION, 2999, 5000},
            {KV_EDL_REGION, 6000, 9999},
            {KV_EDL_REGION_HOST, 0, 9999},
            {KV_EDL_REGION, 2000, 2000},
            {KV_EDL_MARKER, 4000, 0},
        }};
        for (size_t i = 0; i < layout.size(); ++i) {
            const auto [type, start, end] = layout[i];
            // Even entries get a default name, which must follow their position; odd ones get
            // "Take 1", "Take 3" and so on, which must survive.
            const bool defaultName = i % 2 == 0;
            const INFOITEM header = header_of(type, start, end);
            std::array<char, KV_REGMARK_NAME_MAX> name{};
            // Default names in the samples format, though the document shows SMPTE time code.
            PCM samples = doc.pcm;
            samples.positionFormat = 0;
            KvCreateRegMarkName(&samples, name.data(), &header);
            const std::string text = defaultName ? name.data() : "Take " + std::to_string(i);
            doc.add(type, start, end, text.c_str());
            items.push_back({type, start, end, defaultName, text});
            // Copies the entry to the playlist as well, so playlist entry i mirrors list entry i,
            // which check relies on.
            ASSERT_EQ(edlCopyTopl(&doc.pcm, static_cast<int32_t>(i), -1), 0);
        }
        doc.use_sampler();
        for (const auto& [start, end] :
             {std::array<uint32_t, 2>{100, 2500}, {2400, 2600}, {7000, 9999}}) {
            // The loops cross the selection, one another and the last frame, so the edits reach
            // them in different ways.
            doc.add_loop(start, end);
            loops.push_back({start, end});
        }
        doc.pcm.selStart = 1800;
        doc.pcm.selEnd = 2200;
        selStart = doc.pcm.selStart;
        selEnd = doc.pcm.selEnd;
    }

    // Applies the edit to the document and the model and compares them.
    void edit(uint32_t kind, int32_t start, uint32_t length, double ratio = 1.0) {
        EDITFIX fix = edit_of(kind, start, length, ratio);
        // The new length is worked out from the old one and stored first, because both the model
        // and the code under test limit positions to the length after the edit.
        doc.pcm.frames = doc.pcm.samples = length_after(fix, doc.pcm.frames);
        const Reference reference{fix, doc.pcm.frames};
        int32_t wantFlags = 0;
        for (Item& item : items) {
            if (reference.apply(item.type, item.start, item.end)) {
                // The flags collect what changed, and an edit that moves nothing must report 0.
                wantFlags |= KV_FIX_REGIONS;
                // A default name is rebuilt only if its entry changed, and then in the document's
                // own format; an entry that stayed put keeps its original text.
                if (item.defaultName) {
                    const INFOITEM header = header_of(item.type, static_cast<int32_t>(item.start),
                                                      static_cast<int32_t>(item.end));
                    std::array<char, KV_REGMARK_NAME_MAX> name{};
                    item.name = KvCreateRegMarkName(&doc.pcm, name.data(), &header);
                }
            }
        }
        for (auto& [loopStart, loopEnd] : loops) {
            // Loops follow the rules for regions, with the end taken as the last frame inside; the
            // selection below does too.
            wantFlags |= reference.apply(KV_EDL_REGION, loopStart, loopEnd) ? KV_FIX_LOOPS : 0;
        }
        wantFlags |= reference.apply(KV_EDL_REGION, selStart, selEnd) ? KV_FIX_SELECTION : 0;
        const std::string what = "edit " + std::to_string(kind) + " at " + std::to_string(start);
        // The last argument asks for the playlist to be brought up to date, which check then
        // expects.
        EXPECT_EQ(FixListsAndLoops(&doc.pcm, &fix, 1), wantFlags) << what;
        check(what);
    }

    void check(const std::string& what) {
        // Fixing moves entries but does not add or drop them here, so the indexes of model and
        // document stay matched.
        ASSERT_EQ(edlGetCount(&doc.pcm), static_cast<int32_t>(items.size())) << what;
        for (size_t i = 0; i < items.size(); ++i) {
            const INFOITEM* entry = edlGetEntry(&doc.pcm, static_cast<int32_t>(i));
            EXPECT_EQ(entry->word[KV_INFO_START], items[i].start) << what << ", entry " << i;
            // A marker's end has no meaning, so it is not held against the model.
            if (items[i].type != KV_EDL_MARKER) {
                EXPECT_EQ(entry->word[KV_INFO_END], items[i].end) << what << ", entry " << i;
            }
            EXPECT_EQ(edlGetEntryText(&doc.pcm, static_cast<int32_t>(i)), items[i].name) << what;
            // The playlist copy is compared with the list entry itself, which was checked just
            // above.
            const INFOITEM* copy = plGetEntry(&doc.pcm, static_cast<int32_t>(i));
            EXPECT_EQ(copy->word[KV_INFO_START], entry->word[KV_INFO_START])
                << what << ", playlist " << i;
            EXPECT_EQ(copy->word[KV_INFO_END], entry->word[KV_INFO_END])
                << what << ", playlist " << i;
        }
        for (size_t i = 0; i < loops.size(); ++i) {
            EXPECT_EQ(doc.sampler.loop[i].start, loops[i][0]) << what << ", loop " << i;
            EXPECT_EQ(doc.sampler.loop[i].end, loops[i][1]) << what << ", loop " << i;
        }
        EXPECT_EQ(doc.pcm.selStart, selStart) << what;
        EXPECT_EQ(doc.pcm.selEnd, selEnd) << what;
    }
};

TEST_F(DocumentFixup, InsertsDeletesAndACrop) {
    edit(KV_EDIT_INSERT, 2000, 500);  // at a marker, inside regions and the selection
    edit(KV_EDIT_INSERT, 0, 10);      // before everything
    // The two inserts have made the document 10000 + 500 + 10 = 10510 frames long, so this one
    // starts right behind the last frame and must move nothing.
    edit(KV_EDIT_INSERT, 10510, 100); // at the end
    edit(KV_EDIT_DELETE, 1500, 1200); // across the starts and ends of several items
    edit(KV_EDIT_DELETE, 3000, 10);   // inside regions
    edit(KV_EDIT_STRETCH, 500, 2000, 1.25);
    edit(KV_EDIT_STRETCH, 100, 4000, 0.5);
    // A crop to frames 1000..5999: the tail first, then the head.
    edit(KV_EDIT_DELETE, 6000, doc.pcm.frames - 6000);
    // Cutting the tail first left the frame numbers below 6000 valid, so the head is still frames
    // 0 to 999.
    edit(KV_EDIT_DELETE, 0, 1000);
    // The length goes from 10610 to 9410 and 9400 by the deletions, to 9900 and 7900 by the
    // stretches, then to 6000 and 5000 by the crop.
    EXPECT_EQ(doc.pcm.frames, 5000u);
}

TEST_F(DocumentFixup, NamedEntriesKeepTheirNames) {
    edit(KV_EDIT_INSERT, 0, 1);
    // Odd indexes hold the entries with names of their own.
    for (size_t i = 1; i < items.size(); i += 2) {
        EXPECT_EQ(edlGetEntryText(&doc.pcm, static_cast<int32_t>(i)), "Take " + std::to_string(i));
    }
    // Entry 2 was set up as a default-named marker at 2500 and now stands at 2501.
    INFOITEM* moved = edlGetEntry(&doc.pcm, 2);
    std::array<char, KV_REGMARK_NAME_MAX> name{};
    EXPECT_STREQ(edlGetEntryText(&doc.pcm, 2), KvCreateRegMarkName(&doc.pcm, name.data(), moved))
        << "a default name follows in the document's format";
    EXPECT_NE(std::string(edlGetEntryText(&doc.pcm, 2)), "Marker 2501");
}

TEST_F(DocumentFixup, SelectionPlaylistAndEmptyDocument) {
    // With this flag set the selection is left to the host: it is neither moved nor reported as
    // changed.
    doc.pcm.hostFlags = 0x100;
    EDITFIX fix = edit_of(KV_EDIT_INSERT, 0, 100);
    doc.pcm.frames += 100;
    EXPECT_EQ(FixListsAndLoops(&doc.pcm, &fix, 0), KV_FIX_REGIONS | KV_FIX_LOOPS);
    EXPECT_EQ(doc.pcm.selStart, 1800) << "the host keeps the selection";
    // The list entry has moved to 2100, but with a last argument of 0 its playlist copy stays at
    // 2000.
    EXPECT_EQ(plGetEntry(&doc.pcm, 1)->word[KV_INFO_START], 2000)
        << "the playlist was not asked for";
    EXPECT_EQ(edlGetEntry(&doc.pcm, 1)->word[KV_INFO_START], 2100);

    doc.pcm.hostFlags = 0;
    doc.pcm.selEnd = -1;
    fix = edit_of(KV_EDIT_INSERT, 0, 100);
    doc.pcm.frames += 100;
    EXPECT_EQ(FixListsAndLoops(&doc.pcm, &fix, 1) & KV_FIX_SELECTION, 0);
    EXPECT_EQ(doc.pcm.selStart, 1800) << "half a selection is no selection";
    // The copy jumps from 2000 to 2200, so it is taken from the list entry; applying just this
    // edit to it would have given 2100.
    EXPECT_EQ(plGetEntry(&doc.pcm, 1)->word[KV_INFO_START], 2200) << "playlist refreshed";

    // The edit takes its length from the frame count, so it must be built before the count is set
    // to 0.
    fix = edit_of(KV_EDIT_DELETE, 0, doc.pcm.frames);
    doc.pcm.frames = 0;
    EXPECT_NE(FixListsAndLoops(&doc.pcm, &fix, 1), 0);
    EXPECT_EQ(edlGetCount(&doc.pcm), 0) << "an empty document keeps no lists";
    EXPECT_EQ(plGetCount(&doc.pcm), 0);
    EXPECT_EQ(doc.sampler.loopCount, 0u);
    EXPECT_EQ(FixListsAndLoops(nullptr, &fix, 1), 0);
    EXPECT_EQ(FixListsAndLoops(&doc.pcm, nullptr, 1), 0);
}

TEST_F(DocumentFixup, ANewNameThatCannotBeHadLeavesTheOldOne) {
    EDITFIX fix = edit_of(KV_EDIT_INSERT, 0, 5);
    doc.pcm.frames += 5;
    pf::FaultPlanScope faults;
    // Only the first allocation fails. It falls on the new name of entry 0, a default-named marker
    // that moves from 0 to 5.
    pf::fault_fail_allocation(1);
    // The change is reported even though a name could not be renewed, because the position did
    // move.
    EXPECT_EQ(FixListsAndLoops(&doc.pcm, &fix, 1) & KV_FIX_REGIONS, KV_FIX_REGIONS);
    pf::fault_plan_clear();
    EXPECT_EQ(edlGetEntry(&doc.pcm, 0)->word[KV_INFO_START], 5) << "the entry moved all the same";
    EXPECT_EQ(std::string(edlGetEntryText(&doc.pcm, 0)), items[0].name) << "with its old name";
    std::array<char, KV_REGMARK_NAME_MAX> name{};
    EXPECT_STREQ(edlGetEntryText(&doc.pcm, 2),
                 KvCreateRegMarkName(&doc.pcm, name.data(), edlGetEntry(&doc.pcm, 2)))
        << "later entries are renamed";
}

} // namespace
