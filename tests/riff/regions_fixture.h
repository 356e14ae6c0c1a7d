// A document with a regions list, playlist and sampler record for the tests of those lists.
#pragma once

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "klv_regions.h"

namespace klv::test {

// The words not set here stay zero. That includes the key, which lets a test see whether
// edlAddEntry has written one.
inline INFOITEM header_of(int32_t type, int32_t start, int32_t end) {
    INFOITEM header{};
    header.word[KV_INFO_TYPE] = type;
    header.word[KV_INFO_START] = start;
    header.word[KV_INFO_END] = end;
    return header;
}

// What a list holds: every item's fifteen words and its text.
struct ListItem {
    std::array<int32_t, KV_INFO_WORDS> words;
    std::string text;
    bool operator==(const ListItem&) const = default;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of ListItem. Without
// it, a failed comparison would print raw bytes.
inline void PrintTo(const ListItem& item, std::ostream* out) {
    *out << "{start " << item.words[KV_INFO_START] << ", end " << item.words[KV_INFO_END]
         << ", link " << item.words[KV_PL_LINK] << ", \"" << item.text << "\"}";
}

// Copies words and texts, so a snapshot stays valid after the list is changed or freed and can be
// compared with a later one. A document without entries may pass a null list, which has to count
// as empty.
inline std::vector<ListItem> snapshot(INFOITEM* const* list) {
    std::vector<ListItem> items;
    for (int32_t index = 0; index < Info_GetCount(list); ++index) {
        INFOITEM* item = Info_GetItem(list, index);
        ListItem copy{};
        std::memcpy(copy.words.data(), item->word, sizeof item->word);
        copy.text = Info_GetItemText(item);
        items.push_back(copy);
    }
    return items;
}

inline std::vector<std::string> texts(INFOITEM* const* list) {
    std::vector<std::string> out;
    for (const ListItem& item : snapshot(list)) {
        out.push_back(item.text);
    }
    return out;
}

struct Document {
    PCM pcm{};
    SAMPLER sampler{};

    explicit Document(uint32_t frames = 1000) {
        pcm.channels = 1;
        pcm.rate = 44100;
        pcm.frames = frames;
        pcm.samples = frames;
        pcm.selStart = -1;
        pcm.selEnd = -1;
    }
    // The document frees its lists in the destructor and pcm may point at its own sampler member.
    // A copy would free the lists twice and point into the other object.
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document() {
        Info_DestroyList(static_cast<INFOITEM**>(pcm.editList));
        Info_DestroyList(static_cast<INFOITEM**>(pcm.playList));
        SamplerSpecificReAlloc(&pcm, 0);
    }

    INFOITEM** edl() const { return static_cast<INFOITEM**>(pcm.editList); }
    INFOITEM** pl() const { return static_cast<INFOITEM**>(pcm.playList); }

    // ASSERT_EQ needs a function returning void and leaves only this helper, so after a failed add
    // the calling test goes on without the entry.
    void add(int32_t type, int32_t start, int32_t end, const char* name) {
        INFOITEM header = header_of(type, start, end);
        ASSERT_EQ(edlAddEntry(&pcm, &header, name), 0);
    }
    void add_marker(int32_t at, const char* name) { add(KV_EDL_MARKER, at, 0, name); }
    void add_region(int32_t start, int32_t end, const char* name) {
        add(KV_EDL_REGION, start, end, name);
    }
    void use_sampler() { pcm.sampler = &sampler; }
    // Fills the member even when use_sampler has not attached it to pcm. The count is not checked
    // against the size of the loop array, so the caller has to stay within it.
    void add_loop(uint32_t start, uint32_t end) {
        sampler.loop[sampler.loopCount].start = start;
        sampler.loop[sampler.loopCount].end = end;
        ++sampler.loopCount;
    }

    // The link words in playlist order, so that a test can compare them in one step.
    std::vector<int32_t> links() const {
        std::vector<int32_t> out;
        for (int32_t index = 0; index < plGetCount(&pcm); ++index) {
            out.push_back(plGetEntry(&pcm, index)->word[KV_PL_LINK]);
        }
        return out;
    }
};

} // namespace klv::test
