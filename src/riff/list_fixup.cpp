// Moving markers, regions, the playlist, loops and the selection after an edit.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "riff/document_lists.h"
#include "riff/info_list.h"
#include "riff/loops.h"
#include "riff/regions_names.h"
#include "riff/riff_walk.h"

namespace {

namespace riff = klv::riff;

constexpr uint32_t kKeepSelection = 0x100;

// Truncation toward zero, saturating far beyond any 32-bit position (NaN gives 0).
int64_t truncate(double value) {
    constexpr double kBound = 9007199254740992.0; // 2^53
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int64_t>(std::clamp(value, -kBound, kBound));
}

// An edit in 64-bit terms: first frame p, length L, last frame e; for a stretch the change of
// length and its direction.
struct Edit {
    uint32_t kind;
    int64_t p;
    int64_t length;
    int64_t e;
    double ratio;
    int64_t delta;
    bool grows;

    // Where a position after the deleted or stretched range goes.
    [[nodiscard]] int64_t after(int64_t position) const {
        if (kind == KV_EDIT_DELETE) {
            return position - length;
        }
        return grows ? position + delta : position - delta;
    }
    // Where a position inside the deleted or stretched range goes.
    [[nodiscard]] int64_t inside(int64_t position) const {
        if (kind == KV_EDIT_DELETE) {
            return p;
        }
        return p + truncate(static_cast<double>(position - p) * ratio);
    }
};

// The edit's quantities; a stretch's delta is computed and stored when the caller left it negative.
Edit edit_of(EDITFIX& fix) {
    Edit edit{fix.kind,  fix.start, fix.length,      int64_t{fix.start} + fix.length - 1,
              fix.ratio, 0,         fix.ratio >= 1.0};
    if (fix.kind == KV_EDIT_STRETCH) {
        if (fix.delta < 0) {
            const int64_t stretched = truncate(fix.ratio * static_cast<double>(fix.length));
            fix.delta = riff::clamp_to_int32(std::abs(stretched - edit.length));
        }
        edit.delta = fix.delta;
    }
    return edit;
}

int32_t relation(int64_t start, int64_t end, int64_t p, int64_t e) {
    if (p > end) {
        return KV_EDIT_AFTER;
    }
    if (e < start) {
        return KV_EDIT_BEFORE;
    }
    if (p <= start && e > end) {
        return KV_EDIT_COVERS;
    }
    if (p <= start) {
        return KV_EDIT_OVER_START;
    }
    return e <= end ? KV_EDIT_INSIDE : KV_EDIT_OVER_END;
}

// What a deletion or stretch does to a range's start and end, by relation code.
enum class Move : uint8_t { keep, after, inside };
struct RangeMove {
    Move start;
    Move end;
};
constexpr std::array<RangeMove, 6> kRangeMoves = {{
    {Move::inside, Move::inside}, // the edit covers the range
    {Move::keep, Move::after},    // inside it
    {Move::keep, Move::keep},     // after it
    {Move::after, Move::after},   // before it
    {Move::inside, Move::after},  // over its start
    {Move::keep, Move::inside},   // over its end
}};

int64_t moved(const Edit& edit, Move move, int64_t position) {
    switch (move) {
    case Move::after:
        return edit.after(position);
    case Move::inside:
        return edit.inside(position);
    default:
        return position;
    }
}

bool changes_positions(const Edit& edit) {
    return edit.kind == KV_EDIT_DELETE || edit.kind == KV_EDIT_STRETCH;
}

void move_marker(const Edit& edit, int64_t& start) {
    if (edit.kind == KV_EDIT_INSERT) {
        start += start >= edit.p ? edit.length : 0;
    } else if (changes_positions(edit)) {
        start = start > edit.e ? edit.after(start) : start > edit.p ? edit.inside(start) : start;
    }
}

void move_range(const Edit& edit, int64_t& start, int64_t& end) {
    if (edit.kind == KV_EDIT_INSERT) {
        if (start >= edit.p) {
            start += edit.length;
            end += edit.length;
        } else if (end >= edit.p) {
            end += edit.length;
        }
    } else if (changes_positions(edit)) {
        const RangeMove move =
            kRangeMoves[static_cast<size_t>(relation(start, end, edit.p, edit.e))];
        start = moved(edit, move.start, start);
        end = moved(edit, move.end, end);
    }
}

// Moves a marker (type 0) or range after the edit and limits it to a document of length frames.
// True when start or end changed.
bool fix_range(int64_t length, int32_t type, int64_t& start, int64_t& end, EDITFIX& fix) {
    if (fix.length == 0) {
        return false;
    }
    const int64_t oldStart = start;
    const int64_t oldEnd = end;
    const Edit edit = edit_of(fix);
    if (type == KV_EDL_MARKER) {
        move_marker(edit, start);
        start = length < 1 || start < 0 ? 0 : std::min(start, length - 1);
        return start != oldStart;
    }
    if (type == KV_EDL_REGION || type == KV_EDL_REGION_HOST) {
        move_range(edit, start, end);
    }
    end = length < 1 || end < 0 ? 0 : std::min(end, length - 1);
    start = start < 0 ? 0 : std::min(start, end);
    return start != oldStart || end != oldEnd;
}

// fix_range on 32-bit signed positions; a position beyond 2^31 - 1 is held there.
bool fix_range32(int64_t length, int32_t type, int32_t& start, int32_t& end, EDITFIX& fix) {
    int64_t wideStart = start;
    int64_t wideEnd = end;
    fix_range(length, type, wideStart, wideEnd, fix);
    const int32_t newStart = riff::clamp_to_int32(wideStart);
    const int32_t newEnd = riff::clamp_to_int32(wideEnd);
    const bool changed = newStart != start || newEnd != end;
    start = newStart;
    end = newEnd;
    return changed;
}

// Moves every entry of the regions list; a moved entry that had its default name gets the default
// name of its new place (it keeps the old one when memory runs out).
bool fix_regions_list(PCM& pcm, EDITFIX& fix) {
    INFOITEM** list = riff::edit_list(&pcm);
    const size_t count = riff::list_count(list);
    bool changed = false;
    for (size_t index = 0; index < count; ++index) {
        INFOITEM& entry = *list[index];
        int32_t start = entry.word[KV_INFO_START];
        int32_t end = entry.word[KV_INFO_END];
        if (!fix_range32(pcm.frames, entry.word[KV_INFO_TYPE], start, end, fix)) {
            continue;
        }
        changed = true;
        const bool defaultName = riff::has_default_name(pcm, entry);
        entry.word[KV_INFO_START] = start;
        entry.word[KV_INFO_END] = end;
        if (defaultName) {
            std::array<char, KV_REGMARK_NAME_MAX> name{};
            const size_t length = riff::default_name(pcm, entry, -1, name);
            riff::replace_text(list, index, std::string_view(name.data(), length));
        }
    }
    return changed;
}

bool fix_loops(const PCM& pcm, EDITFIX& fix) {
    bool changed = false;
    for (SAMPLERLOOP& loop : riff::loops_of(&pcm)) {
        int64_t start = loop.start;
        int64_t end = loop.end;
        if (fix_range(pcm.frames, KV_EDL_REGION, start, end, fix)) {
            loop.start = static_cast<uint32_t>(start);
            loop.end = static_cast<uint32_t>(end);
            changed = true;
        }
    }
    return changed;
}

} // namespace

extern "C" {

KLVAPI int64_t IntersectSampleRegion(int32_t start, int32_t end, int32_t editStart,
                                     uint32_t editLength) noexcept {
    const int64_t last = int64_t{editStart} + editLength - 1;
    const auto code = static_cast<uint32_t>(relation(start, end, editStart, last));
    const uint64_t high = static_cast<uint32_t>(last);
    return static_cast<int64_t>(high << 32 | code);
}

KLVAPI int32_t FixRegion(uint32_t length, int32_t type, int32_t* start, int32_t* end,
                         EDITFIX* edit) noexcept {
    if (start == nullptr || edit == nullptr || (end == nullptr && type != KV_EDL_MARKER)) {
        return 0;
    }
    int32_t unusedEnd = 0;
    return fix_range32(length, type, *start, end != nullptr ? *end : unusedEnd, *edit) ? 1 : 0;
}

KLVAPI int32_t FixListsAndLoops(PCM* pcm, EDITFIX* edit, int32_t updatePlaylist) noexcept {
    if (pcm == nullptr || edit == nullptr) {
        return 0;
    }
    int32_t flags = 0;
    if (fix_regions_list(*pcm, *edit)) {
        flags |= KV_FIX_REGIONS;
    }
    if (updatePlaylist != 0) {
        riff::refresh_playlist_links(pcm);
    }
    if (fix_loops(*pcm, *edit)) {
        flags |= KV_FIX_LOOPS;
    }
    if (pcm->selStart != -1 && pcm->selEnd != -1 && (pcm->hostFlags & kKeepSelection) == 0 &&
        fix_range32(pcm->frames, KV_EDL_REGION, pcm->selStart, pcm->selEnd, *edit)) {
        flags |= KV_FIX_SELECTION;
    }
    if (pcm->frames == 0) {
        plDeleteAll(pcm);
        edlDeleteAll(pcm);
        if (SAMPLER* sampler = riff::sampler_of(pcm)) {
            sampler->loopCount = 0;
        }
    }
    return flags;
}

} // extern "C"
