/*
 * Translates between the marker chunks of a WAV file and the lists a kernel document keeps for
 * them. Reading gathers cue points, completes them with names and lengths, and turns them into
 * list entries; playlist segments then find their entries by the cue identifier stored in each, so
 * the order of these steps matters. Writing goes the other way but numbers the cue points afresh
 * from 1, and the playlist refers to those new numbers. Region ends are inclusive in the document,
 * while the file holds lengths. A failed read leaves what was already added in the document, for
 * free_markers to release.
 */
#include "markers_chunks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "byte_order.h"
#include "klv_mriff.h"
#include "klv_riff.h"
#include "positions.h"

namespace kalvora {
namespace {

// The sizes follow from 32-bit fields: six in a cue record, three in a playlist record, nine
// before the sampler loops and six in a loop.
constexpr size_t kCueRecordBytes = 24;
constexpr size_t kPlaylistRecordBytes = 12;
constexpr size_t kSamplerFixedBytes = 36;
constexpr size_t kLoopBytes = 24;
// Larger chunks of markers than this are taken for damage.
constexpr uint32_t kChunkLimit = 0x4000000;

Status damaged(const std::string& path, const char* chunk) {
    return failure(kExitNotWave, path, std::string("damaged WAV file: the ") + chunk + " chunk");
}

// The data of the first top-level chunk of this code, or after the type of the first LIST of
// this type; found false when there is none.
Status read_chunk(const InputFile& input, uint32_t code, bool list, std::vector<uint8_t>& data,
                  bool& found) {
    // Both results are reset first, so a caller can pass the same buffer for one chunk after
    // another.
    found = false;
    data.clear();
    for (const ChunkEntry& chunk : input.layout().chunks) {
        // Nested chunks are passed over. For a list the chunk code must be "LIST" and the wanted
        // code is compared with its type.
        if (chunk.depth != 0 || chunk.code != (list ? fourcc("LIST") : code) ||
            (list && chunk.listType != code)) {
            continue;
        }
        const uint32_t skip = list ? 4 : 0;
        const std::string name =
            list ? "LIST " + std::string(code_text(code).data()) : code_text(code).data();
        // A chunk cut off by the end of the file is refused, not read in part. The size must also
        // cover the list type, or the subtraction below would wrap around. A LIST of 100 bytes
        // yields 96 bytes of data.
        if (chunk.present < chunk.size || chunk.size < skip || chunk.size > kChunkLimit) {
            return damaged(input.path(), name.c_str());
        }
        data.resize(chunk.size - skip);
        riff_RestoreLocation(input.fd(), static_cast<int32_t>(chunk.offset + skip));
        if (!data.empty() &&
            riff_ReadData(input.fd(), data.data(), static_cast<int32_t>(data.size())) != RIFF_OK) {
            return damaged(input.path(), name.c_str());
        }
        found = true;
        // The search ends at the first match; later chunks of the same code are ignored.
        return {};
    }
    return {};
}

// A cue point as gathered from two chunks: the identifier and position come from "cue ", the
// length and name from "adtl" when it has them.
struct CuePoint {
    uint32_t id = 0;
    uint32_t position = 0;
    uint32_t length = 0; // frames of a region, 0 for a marker
    std::string name;
};

// The "labl" names and the "ltxt" lengths of the LIST "adtl" data, by cue identifier.
void read_labels(std::vector<uint8_t>& adtl, std::vector<CuePoint>& cues) {
    std::map<uint32_t, size_t> byId;
    for (size_t i = 0; i < cues.size(); ++i) {
        // emplace keeps the first entry of a key, so when cue points share an identifier the first
        // one gets the label and length.
        byId.emplace(cues[i].id, i);
    }
    MRIFF cursor{};
    mriff_Init(&cursor, adtl.data(), static_cast<uint32_t>(adtl.size()),
               static_cast<uint32_t>(adtl.size()));
    uint32_t code = 0;
    int32_t size = 0;
    while (mriff_ReadChunkHeader(&cursor, &code, &size) == MRIFF_OK) {
        // The buffer is capped at the size of the whole list, so an item header claiming more
        // cannot cause a larger allocation.
        std::vector<uint8_t> item(std::min<size_t>(static_cast<uint32_t>(size), adtl.size()));
        if (mriff_ReadDataBounded(&cursor, item.data(), static_cast<int32_t>(item.size()), size) !=
                MRIFF_OK ||
            item.size() < 4) {
            // An unreadable item, or one too short for its identifier, ends the reading without an
            // error: labels found so far are kept and the other cue points stay unnamed markers.
            break;
        }
        const auto cue = byId.find(get32(item, 0));
        if (cue == byId.end()) {
            continue;
        }
        if (code == fourcc("labl")) {
            // The text follows the 4-byte identifier. It may lack its terminating zero, so the
            // item's size bounds the search for one.
            const auto* text = reinterpret_cast<const char*>(item.data() + 4);
            cues[cue->second].name.assign(text, strnlen(text, item.size() - 4));
        } else if (code == fourcc("ltxt") && item.size() >= 8) {
            cues[cue->second].length = get32(item, 4);
        }
    }
}

Status add_entries(PCM* pcm, const std::string& path, const std::vector<CuePoint>& cues) {
    for (const CuePoint& cue : cues) {
        INFOITEM header{};
        header.word[KV_INFO_TYPE] = cue.length > 0 ? KV_EDL_REGION : KV_EDL_MARKER;
        header.word[KV_INFO_START] = static_cast<int32_t>(cue.position);
        // The end is the last frame inside the region: position 1000 with length 500 ends at 1499.
        // A marker ends where it starts.
        header.word[KV_INFO_END] =
            static_cast<int32_t>(cue.position + (cue.length > 0 ? cue.length - 1 : 0));
        // add_playlist finds the entry again by this identifier.
        header.word[kCueIdWord] = static_cast<int32_t>(cue.id);
        char defaultName[KV_REGMARK_NAME_MAX];
        const char* name = cue.name.c_str();
        if (cue.name.empty()) {
            // The default name is made from the header, so the type and positions must be filled
            // in before this call.
            name = KvCreateRegMarkName(pcm, defaultName, &header);
        }
        if (edlAddEntry(pcm, &header, name) != 0) {
            return failure(kExitFailure, path, "out of memory for the markers");
        }
    }
    return {};
}

Status add_playlist(PCM* pcm, const std::string& path, const std::vector<uint8_t>& plst) {
    const uint32_t count = plst.size() >= 4 ? get32(plst, 0) : 0;
    // Dividing the size, rather than multiplying the count, keeps a huge count from overflowing:
    // 28 bytes have room for (28 - 4) / 12 = 2 records. A chunk too short for a count is taken as
    // an empty playlist.
    if (count > (plst.size() - 4) / kPlaylistRecordBytes) {
        return damaged(path, "plst");
    }
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 4 + i * kPlaylistRecordBytes;
        int32_t index = -1;
        // The segment names a cue identifier, not a list index, so the regions list is searched;
        // the first entry with that identifier is used.
        for (int32_t e = 0; e < edlGetCount(pcm); ++e) {
            if (static_cast<uint32_t>(edlGetEntry(pcm, e)->word[kCueIdWord]) == get32(plst, at)) {
                index = e;
                break;
            }
        }
        if (index < 0) {
            continue; // a play segment of a cue point the file does not have
        }
        if (edlCopyTopl(pcm, index, -1) != 0) {
            return failure(kExitFailure, path, "out of memory for the playlist");
        }
        // The entry just copied is expected at the end of the playlist. The play count is the
        // record's third field; the second, the segment's length, is not used, as the region entry
        // supplies the range.
        plGetEntry(pcm, plGetCount(pcm) - 1)->word[kPlayCountWord] =
            static_cast<int32_t>(get32(plst, at + 8));
    }
    return {};
}

Status add_sampler(PCM* pcm, const std::string& path, const std::vector<uint8_t>& smpl) {
    if (smpl.size() < kSamplerFixedBytes) {
        return damaged(path, "smpl");
    }
    auto* sampler = static_cast<SAMPLER*>(std::calloc(1, sizeof(SAMPLER)));
    if (sampler == nullptr) {
        return failure(kExitFailure, path, "out of memory for the sampler data");
    }
    // Attached to the document before the remaining checks, so on a later failure free_markers
    // still finds and frees it. It comes from calloc to match the std::free there.
    pcm->sampler = sampler;
    uint32_t fields[9];
    for (size_t i = 0; i < 9; ++i) {
        fields[i] = get32(smpl, 4 * i);
    }
    sampler->manufacturer = fields[0];
    sampler->product = fields[1];
    sampler->samplePeriod = fields[2];
    sampler->midiUnityNote = fields[3];
    sampler->midiPitchFraction = fields[4];
    sampler->smpteFormat = fields[5];
    sampler->smpteOffset = fields[6];
    const uint32_t loops = fields[7];
    const uint32_t specificBytes = fields[8];
    // The loop count is checked first, so the product in the second test cannot overflow. A chunk
    // of 94 bytes with 2 loops leaves 94 - 36 - 48 = 10 bytes for the specific data.
    if (loops > (smpl.size() - kSamplerFixedBytes) / kLoopBytes ||
        specificBytes > smpl.size() - kSamplerFixedBytes - loops * kLoopBytes) {
        return damaged(path, "smpl");
    }
    // Loops beyond the record's fixed array are dropped without an error.
    sampler->loopCount = std::min<uint32_t>(loops, KV_SAMPLER_MAX_LOOPS);
    for (uint32_t i = 0; i < sampler->loopCount; ++i) {
        const size_t at = kSamplerFixedBytes + i * kLoopBytes;
        SAMPLERLOOP& loop = sampler->loop[i];
        loop = {get32(smpl, at),      get32(smpl, at + 4),  get32(smpl, at + 8),
                get32(smpl, at + 12), get32(smpl, at + 16), get32(smpl, at + 20)};
    }
    if (specificBytes > 0) {
        if (SamplerSpecificReAlloc(pcm, specificBytes) != 0) {
            return failure(kExitFailure, path, "out of memory for the sampler data");
        }
        // The offset uses the file's loop count, not the capped one, because the specific data
        // follows all the loops in the chunk.
        std::memcpy(pcm->samplerData, smpl.data() + kSamplerFixedBytes + loops * kLoopBytes,
                    specificBytes);
    }
    return {};
}

// One chunk, header and padded data, at the end of out.
void append_chunk(std::vector<uint8_t>& out, uint32_t code, const std::vector<uint8_t>& data) {
    const size_t at = out.size();
    // The padding counts towards the space but not towards the size in the header: 5 bytes of data
    // take 8 + 6 = 14 bytes and the header says 5. The resize has already zeroed the pad byte.
    const auto bytes = static_cast<uint32_t>(8 + padded(data.size()));
    out.resize(at + bytes, 0);
    MRIFF cursor{};
    // The cursor points into out, so it is set up after the resize, which may move the buffer.
    mriff_Init(&cursor, out.data() + at, 0, bytes);
    mriff_WriteChunkHeader(&cursor, code, static_cast<int32_t>(data.size()));
    mriff_lwrite(&cursor, data.data(), static_cast<int32_t>(data.size()));
}

void append_text(std::vector<uint8_t>& out, const char* text) {
    // The extra 1 includes the terminating zero, which counts in the chunk's size.
    out.insert(out.end(), text, text + std::strlen(text) + 1);
}

// Builds the "smpl" data in the layout add_sampler reads. The document must have a sampler record,
// which marker_chunks checks before calling.
std::vector<uint8_t> sampler_data(const PCM* pcm) {
    const auto* sampler = static_cast<const SAMPLER*>(pcm->sampler);
    std::vector<uint8_t> data;
    // The counts are settled before the header fields are written, so they agree with what
    // follows: no more loops than the array holds, and no specific bytes when there is no block.
    // One loop and 10 specific bytes give 36 + 24 + 10 = 70 bytes.
    const uint32_t loops = std::min<uint32_t>(sampler->loopCount, KV_SAMPLER_MAX_LOOPS);
    const uint32_t specific = pcm->samplerData != nullptr ? sampler->samplerDataSize : 0;
    for (uint32_t field : {sampler->manufacturer, sampler->product, sampler->samplePeriod,
                           sampler->midiUnityNote, sampler->midiPitchFraction, sampler->smpteFormat,
                           sampler->smpteOffset, loops, specific}) {
        put32(data, field);
    }
    for (uint32_t i = 0; i < loops; ++i) {
        const SAMPLERLOOP& loop = sampler->loop[i];
        for (uint32_t field :
             {loop.identifier, loop.type, loop.start, loop.end, loop.fraction, loop.playCount}) {
            put32(data, field);
        }
    }
    const auto* block = static_cast<const uint8_t*>(pcm->samplerData);
    if (specific > 0) {
        data.insert(data.end(), block, block + specific);
    }
    return data;
}

} // namespace

Status read_markers(const InputFile& input, PCM* pcm) {
    const std::string& path = input.path();
    std::vector<uint8_t> data;
    bool found = false;
    Status status = read_chunk(input, fourcc("cue "), false, data, found);
    if (!status.ok()) {
        return status;
    }
    std::vector<CuePoint> cues;
    if (found) {
        const uint32_t count = data.size() >= 4 ? get32(data, 0) : 0;
        // A "cue " chunk must at least hold its count. With 52 bytes, (52 - 4) / 24 = 2 records
        // fit, and a larger count is damage.
        if (data.size() < 4 || count > (data.size() - 4) / kCueRecordBytes) {
            return damaged(path, "cue ");
        }
        for (uint32_t i = 0; i < count; ++i) {
            const size_t at = 4 + i * kCueRecordBytes;
            // The position is the record's sixth field, at byte 20. Length and name stay empty
            // until the labels are read.
            cues.push_back(CuePoint{get32(data, at), get32(data, at + 20), 0, {}});
        }
        status = read_chunk(input, fourcc("adtl"), true, data, found);
        if (!status.ok()) {
            return status;
        }
        if (found) {
            read_labels(data, cues);
        }
        // The entries are added after the labels, as the length decides between marker and region
        // and the name is stored with the entry.
        status = add_entries(pcm, path, cues);
    }
    // Playlist segments refer to cue points, so without any the "plst" chunk is not even read. The
    // sampler data below does not depend on them.
    if (status.ok() && !cues.empty()) {
        status = read_chunk(input, fourcc("plst"), false, data, found);
        if (status.ok() && found) {
            status = add_playlist(pcm, path, data);
        }
    }
    if (status.ok()) {
        status = read_chunk(input, fourcc("smpl"), false, data, found);
        if (status.ok() && found) {
            status = add_sampler(pcm, path, data);
        }
    }
    // The kernel's limits are applied last, once the lists and the sampler data are complete.
    if (status.ok()) {
        edlValidate(pcm);
        samplerValidate(pcm);
    }
    return status;
}

void free_markers(PCM* pcm) {
    Info_DestroyList(static_cast<INFOITEM**>(pcm->editList));
    Info_DestroyList(static_cast<INFOITEM**>(pcm->playList));
    pcm->editList = pcm->playList = nullptr;
    // The specific data is released while the document still points to its sampler record; the
    // record itself goes after it.
    SamplerSpecificReAlloc(pcm, 0);
    std::free(pcm->sampler);
    pcm->sampler = nullptr;
}

std::vector<uint8_t> marker_chunks(const PCM* pcm) {
    std::vector<uint8_t> chunks;
    const int32_t entries = edlGetCount(pcm);
    if (entries > 0) {
        std::vector<uint8_t> cue;
        std::vector<uint8_t> adtl;
        put32(cue, static_cast<uint32_t>(entries));
        put32(adtl, fourcc("adtl"));
        for (int32_t i = 0; i < entries; ++i) {
            const INFOITEM* entry = edlGetEntry(pcm, i);
            // Identifiers are the list index plus 1, not those of the file the entries came from,
            // so they are unique even if the source repeated one.
            const auto id = static_cast<uint32_t>(i + 1);
            const auto start = static_cast<uint32_t>(entry->word[KV_INFO_START]);
            // The start is written twice, as the second and the sixth field; read_markers takes it
            // from the sixth.
            for (uint32_t field : {id, start, fourcc("data"), 0u, 0u, start}) {
                put32(cue, field);
            }
            std::vector<uint8_t> label;
            put32(label, id);
            append_text(label, edlGetEntryText(pcm, i));
            append_chunk(adtl, fourcc("labl"), label);
            if (entry->word[KV_INFO_TYPE] != KV_EDL_MARKER) {
                std::vector<uint8_t> text;
                put32(text, id);
                // The inclusive end is turned back into a length: 1000 to 1499 gives 500 frames. A
                // region of one frame gives 1, so it is read back as a region.
                put32(text, static_cast<uint32_t>(entry->word[KV_INFO_END] -
                                                  entry->word[KV_INFO_START] + 1));
                put32(text, fourcc("rgn "));
                put32(text, 0); // country, language
                put32(text, 0); // dialect, code page
                append_chunk(adtl, fourcc("ltxt"), text);
            }
        }
        // Both chunks are appended after the loop, when their data is complete and the sizes in
        // their headers are known.
        append_chunk(chunks, fourcc("cue "), cue);
        append_chunk(chunks, fourcc("LIST"), adtl);
    }
    const int32_t segments = plGetCount(pcm);
    // Without entries there are no cue points for the segments to name, so the playlist is left
    // out.
    if (entries > 0 && segments > 0) {
        std::vector<uint8_t> plst;
        put32(plst, static_cast<uint32_t>(segments));
        for (int32_t i = 0; i < segments; ++i) {
            const INFOITEM* entry = plGetEntry(pcm, i);
            // The link is a zero-based index into the regions list, so adding 1 gives the cue
            // identifier written above.
            put32(plst, static_cast<uint32_t>(entry->word[KV_PL_LINK] + 1));
            put32(plst,
                  static_cast<uint32_t>(entry->word[KV_INFO_END] - entry->word[KV_INFO_START] + 1));
            // A play count of 0 or less is written as 1.
            put32(plst, static_cast<uint32_t>(std::max(entry->word[kPlayCountWord], 1)));
        }
        append_chunk(chunks, fourcc("plst"), plst);
    }
    if (pcm->sampler != nullptr) {
        append_chunk(chunks, fourcc("smpl"), sampler_data(pcm));
    }
    return chunks;
}

void print_markers(FILE* out, const PCM* pcm) {
    const int32_t entries = edlGetCount(pcm);
    if (entries > 0) {
        std::fprintf(out, "  markers and regions:\n");
    }
    for (int32_t i = 0; i < entries; ++i) {
        const INFOITEM* entry = edlGetEntry(pcm, i);
        const std::string start =
            format_position(pcm, static_cast<uint32_t>(entry->word[KV_INFO_START]));
        if (entry->word[KV_INFO_TYPE] == KV_EDL_MARKER) {
            // The number shown is the index plus 1, the same number marker_chunks writes as the
            // cue identifier.
            std::fprintf(out, "    %d  marker  %s  %s\n", i + 1, start.c_str(),
                         edlGetEntryText(pcm, i));
        } else {
            std::fprintf(
                out, "    %d  region  %s to %s  %s\n", i + 1, start.c_str(),
                format_position(pcm, static_cast<uint32_t>(entry->word[KV_INFO_END])).c_str(),
                edlGetEntryText(pcm, i));
        }
    }
    const int32_t segments = plGetCount(pcm);
    if (segments > 0) {
        std::fprintf(out, "  playlist:\n");
    }
    for (int32_t i = 0; i < segments; ++i) {
        const INFOITEM* entry = plGetEntry(pcm, i);
        // The region number matches the numbering of the list above, and the play count has the
        // same minimum of 1 as in the written chunk.
        std::fprintf(out, "    %d  region %d  x%d\n", i + 1, entry->word[KV_PL_LINK] + 1,
                     std::max(entry->word[kPlayCountWord], 1));
    }
    const auto* sampler = static_cast<const SAMPLER*>(pcm->sampler);
    if (sampler != nullptr && sampler->loopCount > 0) {
        std::fprintf(out, "  loops:\n");
        // The bound keeps the index inside the fixed loop array even if loopCount is larger.
        for (uint32_t i = 0; i < std::min<uint32_t>(sampler->loopCount, KV_SAMPLER_MAX_LOOPS);
             ++i) {
            const SAMPLERLOOP& loop = sampler->loop[i];
            std::fprintf(out, "    %u  %s to %s  type %u, played %u\n", i + 1,
                         format_position(pcm, loop.start).c_str(),
                         format_position(pcm, loop.end).c_str(), loop.type, loop.playCount);
        }
    }
}

} // namespace kalvora
