// Damaged undo files are refused before anything changes; a failure at any file operation or
// allocation while building or carrying out an undo leaves a consistent history.
#include <cstring>
#include <functional>

#include "klv_edit.h"
#include "klv_settings.h"
#include "platform/fault_plan.h"
#include "platform/files.h"
#include "undo_fixture.h"

namespace klv::test {
namespace {

namespace platform = klv::platform;

// A document with two committed edits: S0 -> S1 (an inversion) -> S2 (a delete).
struct TwoEdits {
    UndoDocument d;
    Snapshot s0, s1, s2;
    explicit TwoEdits(uint32_t frames) : d(frames, 2) {
        // The snapshots are taken between edits, so s0, s1 and s2 are what a correct undo or redo
        // must land on. They include the samples read back from the temporary file.
        s0 = d.snapshot();
        EXPECT_EQ(d.op(1), 0);
        // op(2) takes interleaved samples while SampleModifyForTest takes frames, so the stereo
        // values are doubled. For 90000 frames the edit covers 30000 frames from frame 100,
        // described as 60000 samples from sample 200. The two agree only while frames is a
        // multiple of 3, because 2 * frames / 3 rounds once at the end.
        EXPECT_EQ(d.op(2, 200, 2 * frames / 3), 0);
        EXPECT_EQ(SampleModifyForTest(d, 100, frames / 3), 0);
        EXPECT_EQ(KvSetUndoText(&d.pcm, "Invert"), 0);
        s1 = d.snapshot();
        const uint32_t first = frames / 4;
        const uint32_t count = frames / 3;
        EXPECT_EQ(d.op(1), 0);
        // Code 3 gets its range in samples and code 4 the same range in frames. With 90000 frames,
        // first is 22500 and count 30000, giving 45000 and 60000 here. CutFromTmpFile takes an
        // inclusive last frame, hence the minus one: 22500 to 52499.
        EXPECT_EQ(d.op(3, first * 2, count * 2), 0);
        EXPECT_EQ(d.op(15, 1), 0);
        EXPECT_EQ(d.op(4, first, count), 0);
        EXPECT_EQ(CutFromTmpFile(&d.pcm, first, first + count - 1, KV_CUT_DELETE, nullptr), 0);
        EXPECT_EQ(KvSetUndoText(&d.pcm, "Delete"), 0);
        EXPECT_EQ(KvUndoEndOldStyleUndo(&d.pcm), 0);
        s2 = d.snapshot();
    }
    int32_t undo() { return KvUndoExecute(&d.pcm, 0, nullptr, nullptr, nullptr); }
    int32_t redo() { return KvUndoExecute(&d.pcm, 1, nullptr, nullptr, nullptr); }
    // Whatever the history still holds must carry the document, from the state it is in, back
    // to the start without a failure.
    void expect_consistent(const Snapshot& now) {
        if (d.state().undoCount == 0 && d.state().redoCount == 0) {
            return; // cleared: nothing can be misapplied
        }
        EXPECT_TRUE(d.snapshot() == now);
        // Redoing everything first brings the document to s2 whether the failure left it there or
        // at s1, so one fixed walk back through s1 to s0 serves both cases. A history that kept
        // only one of the two edits fails on this walk.
        while (d.state().redoCount > 0) {
            ASSERT_EQ(redo(), 0);
        }
        EXPECT_TRUE(d.snapshot() == s2);
        ASSERT_EQ(undo(), 0);
        EXPECT_TRUE(d.snapshot() == s1);
        ASSERT_EQ(undo(), 0);
        EXPECT_TRUE(d.snapshot() == s0);
    }
};

struct Fault {
    const char* name;
    // Arms the fault for the nth operation of its kind, counted from 1.
    std::function<void(uint32_t)> plan;
    // Must still answer for the armed plan after step has called fault_plan_clear(), because the
    // loops ask only once step has returned.
    std::function<bool()> fired;
};

const std::vector<Fault>& faults() {
    static const std::vector<Fault> list = {
        {"read", [](uint32_t n) { platform::fault_fail_nth(platform::FileOp::read, n); },
         [] { return platform::fault_fired(platform::FileOp::read); }},
        {"write", [](uint32_t n) { platform::fault_fail_nth(platform::FileOp::write, n); },
         [] { return platform::fault_fired(platform::FileOp::write); }},
        {"short write",
         [](uint32_t n) { platform::fault_short_nth(platform::FileOp::write, n, 3); },
         [] { return platform::fault_fired(platform::FileOp::write); }},
        {"open", [](uint32_t n) { platform::fault_fail_nth(platform::FileOp::open, n); },
         [] { return platform::fault_fired(platform::FileOp::open); }},
    };
    return list;
}

// Runs step under the fault plan at every n from 1 until the fault no longer comes.
void at_every_fault(const std::function<void(TwoEdits&)>& prepare,
                    const std::function<void(TwoEdits&, bool fired)>& step) {
    constexpr uint32_t kFrames = 90000; // more than one transfer block
    for (const Fault& fault : faults()) {
        // A new document is built for each n, since a failed step may leave a changed or cleared
        // history. The last pass is the one whose fault does not come: step then runs undisturbed
        // and its checks still apply.
        for (uint32_t n = 1;; ++n) {
            SCOPED_TRACE(std::string(fault.name) + " " + std::to_string(n));
            TwoEdits t(kFrames);
            prepare(t);
            bool fired = false;
            {
                platform::FaultPlanScope plan;
                fault.plan(n);
                // The flag says that a plan is armed, not that it hit. In the last pass nothing
                // fails although true is passed, so step may not take it as proof of a failure.
                step(t, true);
                fired = fault.fired();
            }
            // The bound keeps a step that goes on reaching its nth operation from looping forever;
            // at most 401 passes are made for one fault.
            if (!fired || n > 400) {
                break;
            }
        }
    }
    // Allocation faults need no probing for the end: one undisturbed run counts the allocations,
    // and the loop below fails each in turn. This is also the only run in which step gets false.
    TwoEdits t(kFrames);
    prepare(t);
    uint32_t allocations = 0;
    {
        platform::FaultPlanScope plan;
        step(t, false);
        allocations = platform::fault_allocation_count();
    }
    for (uint32_t n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        TwoEdits a(kFrames);
        prepare(a);
        // Declared after the document, the scope counts only what step allocates, not the setup.
        // It is also destroyed first, so the document's cleanup runs without the plan.
        platform::FaultPlanScope plan;
        platform::fault_fail_allocation(n);
        step(a, true);
    }
}

TEST(UndoFaults, AFailedUndoIsNeverReportedAsDoneAndKeepsTheHistoryConsistent) {
    at_every_fault([](TwoEdits&) {},
                   [](TwoEdits& t, bool faulty) {
                       const int32_t result = t.undo();
                       // Cleared before the checks, because snapshot() reads the temporary file
                       // and allocates; a fault still pending would otherwise hit the test itself.
                       platform::fault_plan_clear();
                       if (result == 0) {
                           EXPECT_TRUE(t.d.snapshot() == t.s1);
                           // Under a fault an undo may succeed without leaving something to redo,
                           // so the redo entry is demanded only from the undisturbed run.
                           if (!faulty) {
                               EXPECT_EQ(t.d.state().redoCount, 1);
                           }
                           return;
                       }
                       // With a redo entry present the document is accepted as it is, and the walk
                       // through the history does the checking. Without one nothing may have been
                       // undone, so it must still equal s2.
                       t.expect_consistent(t.d.state().redoCount > 0 ? t.d.snapshot() : t.s2);
                   });
}

TEST(UndoFaults, AFailedRedoKeepsTheHistoryConsistent) {
    at_every_fault([](TwoEdits& t) { ASSERT_EQ(t.undo(), 0); },
                   [](TwoEdits& t, bool) {
                       const int32_t result = t.redo();
                       platform::fault_plan_clear();
                       if (result == 0) {
                           EXPECT_TRUE(t.d.snapshot() == t.s2);
                           return;
                       }
                       // Unlike a failed undo, a failed redo gets no leeway: unless the history
                       // was cleared, the document must be exactly where it was before, at s1.
                       t.expect_consistent(t.s1);
                   });
}

TEST(UndoFaults, AFailedBuildLeavesHistoryAndDocumentAsTheyWere) {
    KvSetMetric(1206, 2);
    // Restores the slot count through a destructor, so that tests run later in the same process
    // get 100 slots again however this one ends.
    struct Restore {
        ~Restore() { KvSetMetric(1206, 100); }
    } restore;
    for (const Fault& fault : faults()) {
        for (uint32_t n = 1;; ++n) {
            SCOPED_TRACE(std::string(fault.name) + " " + std::to_string(n));
            TwoEdits t(3000); // the ring of two is full: the next undo overwrites the oldest
            // Slot 0 holds the first edit and is the file the third undo would replace, so its
            // bytes are kept to show that a failed build left it alone.
            const std::vector<uint8_t> oldest = read_file_bytes(t.d.slot_file(false, 0));
            const UNDOSTATE before = t.d.state();
            bool fired = false;
            int32_t result = 0;
            {
                platform::FaultPlanScope plan;
                fault.plan(n);
                result = t.d.op(1);
                // After a failure the remaining calls are skipped, but the undo is still ended
                // below so that a half-built one does not stay open.
                if (result == 0) {
                    result = t.d.op(2, 0, 4000);
                }
                if (result == 0) {
                    result = KvSetUndoText(&t.d.pcm, "Third");
                }
                const int32_t closed = KvUndoEndOldStyleUndo(&t.d.pcm);
                fired = fault.fired();
                (void)closed;
            }
            if (!fired) {
                break;
            }
            // No sample is changed after the undo is described, so the document must equal s2
            // whether or not the commit went through.
            EXPECT_TRUE(t.d.snapshot() == t.s2);
            // The head moves only with a commit. Unmoved, it means the build was dropped, and then
            // the whole state must match byte for byte.
            if (t.d.state().undoHead == before.undoHead) {
                EXPECT_EQ(std::memcmp(&before, &t.d.state(), sizeof before), 0);
                EXPECT_EQ(read_file_bytes(t.d.slot_file(false, 0)), oldest);
                t.expect_consistent(t.s2);
            } else {
                EXPECT_EQ(result, 0); // the fault hit after the commit (the redo deletion)
            }
        }
    }
}

// A committed undo of an inversion whose slot file is then damaged.
struct Damage {
    const char* name;
    // Works on a copy of the intact file's bytes, so each entry shows one fault on its own.
    std::function<void(std::vector<uint8_t>&)> apply;
};

// Writes the lowest byte first, as the undo file stores its numbers: 1000 becomes E8 03 00 00. A
// position past the end throws through at() instead of growing the file.
void put_u32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Finds a record by walking from the header, adding the fixed record size and the data size stored
// at offset 16 of each record passed. Record 2, for example, lies two records and the 36 view
// bytes behind the header. The reads are unchecked, so the bytes must still be intact and hold the
// records passed.
size_t record_at(const std::vector<uint8_t>& bytes, size_t index) {
    size_t at = UNDO_HEADER_SIZE;
    for (size_t i = 0; i < index; ++i) {
        at += UNDO_RECORD_SIZE + (bytes[at + 16] | bytes[at + 17] << 8 | bytes[at + 18] << 16 |
                                  static_cast<uint32_t>(bytes[at + 19]) << 24);
    }
    return at;
}

TEST(UndoFaults, DamagedOrForeignFilesAreRefusedBeforeAnythingChanges) {
    // Records: 0 attribs, 1 view, 2 sampler, 3 regions, 4 playlist, 5 replace, 6 group, 7 recipe.
    const std::vector<Damage> damages = {
        {"short header", [](auto& b) { b.resize(100); }},
        {"cut in a record", [](auto& b) { b.resize(record_at(b, 5) + 30); }},
        {"cut in the samples", [](auto& b) { b.resize(record_at(b, 6) - 10); }},
        {"unknown type", [](auto& b) { put_u32(b, record_at(b, 5) + 4, 99); }},
        {"caller record", [](auto& b) { put_u32(b, record_at(b, 2) + 4, UNDO_CALLER); }},
        {"data beyond the file", [](auto& b) { put_u32(b, record_at(b, 7) + 16, 1000); }},
        {"samples of another size", [](auto& b) { put_u32(b, record_at(b, 5) + 24, 41); }},
        {"range beyond the document", [](auto& b) { put_u32(b, record_at(b, 5) + 20, 3001); }},
        {"recipe beyond the file", [](auto& b) { put_u32(b, record_at(b, 6) + 20, 5); }},
        {"item text beyond its data",
         [](auto& b) { put_u32(b, record_at(b, 3) + UNDO_RECORD_SIZE + 56, 5000); }},
        {"too many items", [](auto& b) { put_u32(b, record_at(b, 3) + 20, 9); }},
        {"view of another size", [](auto& b) { put_u32(b, record_at(b, 1) + 16, 20); }},
        {"sampler of another size", [](auto& b) { put_u32(b, record_at(b, 2) + 16, 100); }},
        {"no channels", [](auto& b) { put_u32(b, record_at(b, 0) + 24 + 16, 0); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        UndoDocument d(3000, 2);
        ASSERT_EQ(d.op(1), 0);
        ASSERT_EQ(d.op(2, 100, 40), 0);
        ASSERT_EQ(SampleModifyForTest(d, 50, 20), 0);
        ASSERT_EQ(KvSetUndoText(&d.pcm, "Invert"), 0);
        ASSERT_EQ(KvUndoEndOldStyleUndo(&d.pcm), 0);
        const Snapshot after = d.snapshot();
        const std::string path = d.slot_file(false, 0);
        const std::vector<uint8_t> good = read_file_bytes(path);
        // The damages address records by number, so the layout is checked before they are applied.
        ASSERT_EQ(file_records(path).size(), 8u);
        std::vector<uint8_t> bad = good;
        damage.apply(bad);
        write_file_bytes(path, bad);
        // An arbitrary value that must survive the refused call, showing that the output is not
        // written on refusal.
        uint32_t flags = 0xABCD;
        EXPECT_EQ(KvUndoExecute(&d.pcm, 0, &flags, nullptr, nullptr), KVUNDO_DAMAGED);
        EXPECT_EQ(flags, 0xABCDu);
        EXPECT_TRUE(d.snapshot() == after);
        EXPECT_EQ(d.state().undoCount, 1);
        EXPECT_EQ(d.state().redoCount, 0);
        // With the original bytes back the same undo succeeds, so the damage alone caused the
        // refusal and the refusal did not use up the entry.
        write_file_bytes(path, good);
        ASSERT_EQ(KvUndoExecute(&d.pcm, 0, &flags, nullptr, nullptr), 0);
        EXPECT_NE(d.snapshot(), after);
    }
}

} // namespace
} // namespace klv::test
