/*
 * Builds a complete document in a temporary directory, with a sample file, window, optional menu
 * and optional metadata, and captures its state so that undo tests can compare before and after.
 * The constructor fills the PCM first and initialises the undo state last, so settings that affect
 * the rings have to be set before a document is created. Snapshots read the samples from the file
 * on disk and the rest from the PCM and its blocks. The view values live in one store shared by
 * all documents, which the host's view handler reads and writes. Separate readers decode undo
 * files straight from their bytes, so the library's own decoding is not used to check itself.
 */
#include "undo_fixture.h"

#include <cstring>

#include "klv_paths.h"
#include "klv_peak.h"
#include "klv_settings.h"
#include "klv_stream.h"
#include "platform/files.h"
#include "platform/heap.h"

namespace klv::test {

namespace {

int32_t view_handler(void*, KLVHWND, int32_t restore, uint32_t values[KLV_VIEW_VALUES]) {
    ViewStore& store = view_store();
    // A nonzero restore copies the caller's values into the store and counts the call; zero hands
    // the stored values out, as when an undo saves the view.
    if (restore != 0) {
        std::copy(values, values + KLV_VIEW_VALUES, store.values.begin());
        ++store.restored;
    } else {
        std::copy(store.values.begin(), store.values.end(), values);
    }
    return 1;
}

// A null block becomes an empty vector, so a snapshot can tell a lost block from one with changed
// contents.
std::vector<uint8_t> block_bytes(const void* block, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    return block != nullptr ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>{};
}

// Flattens each item to its fixed words followed by the characters of its text. Since the number
// of words is constant, comparing two vectors compares both parts without confusing them.
// Documents without metadata also pass through here with whatever list pointers they have.
std::vector<std::vector<int32_t>> list_items(void* list) {
    std::vector<std::vector<int32_t>> items;
    auto* l = static_cast<INFOITEM**>(list);
    for (int32_t i = 0; i < Info_GetCount(l); ++i) {
        INFOITEM* item = Info_GetItem(l, i);
        std::vector<int32_t> words(item->word, item->word + KV_INFO_WORDS);
        for (const char* t = Info_GetItemText(item); *t != '\0'; ++t) {
            words.push_back(*t);
        }
        items.push_back(words);
    }
    return items;
}

void add_entry(PCM& pcm, int32_t type, int32_t start, int32_t end, const char* name) {
    INFOITEM header{};
    header.word[KV_INFO_TYPE] = type;
    header.word[KV_INFO_START] = start;
    header.word[KV_INFO_END] = end;
    // Fills a word that the type and range do not use, so an undo that restores only those shows
    // up in the snapshot.
    header.word[9] = 77;
    ASSERT_GE(edlAddEntry(&pcm, &header, name), 0);
}

} // namespace

ViewStore& view_store() {
    // One store serves the whole process. A second document created while another is alive resets
    // it, so view checks are meaningful only for the newest one.
    static ViewStore store;
    return store;
}

UndoDocument::UndoDocument(uint32_t frames, uint32_t channels, bool metadata, bool menu) {
    const std::string path = dir.file("KALVO001.TMP");
    // Only two tags of the 44-byte header are filled in; the PCM fields set below, not the header,
    // describe the format.
    std::vector<uint8_t> bytes(44, 0);
    std::memcpy(bytes.data(), "RIFF", 4);
    std::memcpy(bytes.data() + 8, "STMP", 4);
    uint32_t x = 12345;
    for (uint32_t i = 0; i < frames * channels; ++i) {
        // A fixed seed and arithmetic modulo 2^32 give the same noise-like samples in each run.
        // Neighbouring samples rarely match, so data restored at a shifted position is noticed.
        // The upper 16 bits are stored low byte first.
        x = x * 1664525u + 1013904223u;
        bytes.push_back(static_cast<uint8_t>(x >> 16));
        bytes.push_back(static_cast<uint8_t>(x >> 24));
    }
    write_file_bytes(path, bytes);
    pcm.rate = 44100;
    pcm.channels = channels;
    pcm.bits = 16;
    pcm.dataOffset = 44;
    pcm.sel2Start = pcm.sel2End = -1;
    pcm.cacheFirst = pcm.cacheLast = KV_CACHE_EMPTY;
    KvAudio_SetChannelLength(&pcm, frames);
    // Copying one byte less than the array leaves the last byte alone, so the path is terminated
    // only if pcm starts out zeroed.
    std::strncpy(pcm.tempPath, path.c_str(), sizeof pcm.tempPath - 1);
    std::strncpy(pcm.cutPath, dir.file("KALVOCUT.TMP").c_str(), sizeof pcm.cutPath - 1);
    std::strncpy(pcm.lockPath, dir.file("KALVO001.LCK").c_str(), sizeof pcm.lockPath - 1);
    KLVWINDOWDESC desc{};
    desc.className = "KalvoraFrame";
    desc.title = "Kalvora";
    frame = KlvHost_CreateWindow(&desc);
    pcm.frameWindow = frame;
    pcm.docWindow = frame;
    if (menu) {
        bar = KlvHost_CreateMenu();
        KLVHMENU file = KlvHost_CreatePopupMenu();
        KlvHost_AppendMenu(bar, KLV_MF_POPUP, file, "&File");
        edit = KlvHost_CreatePopupMenu();
        KlvHost_AppendMenu(edit, KLV_MF_STRING, UNDO_MENU_UNDO, "Undo");
        KlvHost_AppendMenu(edit, KLV_MF_STRING, UNDO_MENU_REDO, "Redo");
        KlvHost_AppendMenu(edit, KLV_MF_STRING, UNDO_MENU_REPEAT, "Repeat");
        KlvHost_AppendMenu(bar, KLV_MF_POPUP, edit, "&Edit");
        KlvHost_SetWindowMenu(frame, bar);
    }
    KlvHost_SetViewHandler(view_handler, nullptr);
    // Resets the restore counter and values left by an earlier document before the distinct values
    // 100, 101 and so on are set.
    view_store() = ViewStore{};
    for (uint32_t i = 0; i < KLV_VIEW_VALUES; ++i) {
        view_store().values[i] = 100 + i;
    }
    if (metadata) {
        add_entry(pcm, KV_EDL_MARKER, 10, 10, "Marker one");
        add_entry(pcm, KV_EDL_REGION, 20, 60, "Region two");
        // The empty name covers an item whose text is nothing but its terminator.
        add_entry(pcm, KV_EDL_REGION, 100, 150, "");
        add_entry(pcm, KV_EDL_REGION, 1000, 1500, "Late");
        EXPECT_EQ(edlCopyTopl(&pcm, 1, 0), 0);
        auto* details = details_Allocate();
        details_SetTextIDX(details, 0, "Artist");
        details_SetTextIDX(details, 18, "Kalvora");
        pcm.details = details;
        DISPLAYLIST* display = displist_Create();
        const uint8_t dib[5] = {1, 2, 3, 4, 5};
        displist_SetItem(display, KLV_CF_DIB, sizeof dib, dib);
        pcm.displayList = display;
        auto* sampler = static_cast<SAMPLER*>(platform::global_alloc_locked(sizeof(SAMPLER)));
        sampler->manufacturer = 0x47;
        sampler->loopCount = 1;
        sampler->loop[0].start = 5;
        sampler->loop[0].end = 70;
        pcm.sampler = sampler;
        // The size of the extra data is kept in the SAMPLER block, so the block has to be attached
        // to the PCM before this call.
        SamplerSpecificReAlloc(&pcm, 6);
        std::memcpy(pcm.samplerData, "abcdef", 6);
        attachment.block = platform::global_alloc_locked(12);
        // Eleven characters and the terminator fill the 12 bytes exactly; snapshot() relies on the
        // same size.
        std::memcpy(attachment.block, "attachment!", 12);
        pcm.attachment = &attachment;
    }
    // Runs last because the undo file names are formed from the document's directory and the
    // number given here.
    EXPECT_EQ(KvUndoInit(&pcm, 7), 0);
}

UndoDocument::~UndoDocument() {
    KvUndoDeleteFiles(&pcm, 3);
    KvUndoFreeMultiUndo(&pcm);
    while (pcm.streams != nullptr) {
        // Closing must take the stream off the list, otherwise this loop would not end.
        KvAudioStream_Close(pcm.streams);
    }
    KvPeak_Free(&pcm, 1);
    Info_DestroyList(static_cast<INFOITEM**>(pcm.editList));
    Info_DestroyList(static_cast<INFOITEM**>(pcm.playList));
    details_Destroy(static_cast<TEXTDETAILS*>(pcm.details));
    displist_Destroy(static_cast<DISPLAYLIST*>(pcm.displayList));
    // The extra sampler data goes first, while the SAMPLER block that records its size still
    // exists. Without metadata the pointers here are null, so these release functions are called
    // with null as well.
    SamplerSpecificReAlloc(&pcm, 0);
    platform::global_free_locked(pcm.sampler);
    platform::global_free_locked(attachment.block);
    KlvHost_SetViewHandler(nullptr, nullptr);
    if (bar != 0) {
        KlvHost_DestroyMenu(bar);
    }
    KlvHost_DestroyWindow(frame);
}

std::vector<int16_t> UndoDocument::samples() const {
    // Reads the file rather than a cache, so a change that never reached the disk is seen as
    // missing.
    const std::vector<uint8_t> bytes = read_file_bytes(pcm.tempPath);
    std::vector<int16_t> out(size_t{pcm.frames} * pcm.channels);
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t at = 44 + 2 * i;
        // Samples beyond the end of a short file count as 0, which keeps the vector at frames
        // times channels. Sample 3, for example, is taken from bytes 50 and 51.
        out[i] = at + 1 < bytes.size() ? static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8) : 0;
    }
    return out;
}

// Collects everything an undo of the document has to bring back, apart from the view values, which
// are not part of the comparison.
Snapshot UndoDocument::snapshot() const {
    Snapshot s;
    s.rate = pcm.rate;
    s.channels = pcm.channels;
    s.bits = pcm.bits;
    s.frames = pcm.frames;
    s.samples = samples();
    s.regions = list_items(pcm.editList);
    s.playlist = list_items(pcm.playList);
    for (int32_t slot = 0; slot < KLV_DETAILS_SLOTS; ++slot) {
        const char* text = details_GetText(static_cast<const TEXTDETAILS*>(pcm.details), slot);
        // An absent text and an empty one are recorded alike, so a snapshot does not distinguish
        // them.
        s.details.emplace_back(text != nullptr ? text : "");
    }
    if (const auto* list = static_cast<const DISPLAYLIST*>(pcm.displayList)) {
        const int32_t index = displist_GetItem(list, KLV_CF_DIB);
        if (index >= 0) {
            s.display = block_bytes(list->items[index].data, list->items[index].size);
        }
    }
    s.sampler = block_bytes(pcm.sampler, sizeof(SAMPLER));
    // The length of the extra data is stored inside the sampler block, so it can be read only when
    // that block exists.
    if (pcm.sampler != nullptr) {
        s.samplerData =
            block_bytes(pcm.samplerData, static_cast<const SAMPLER*>(pcm.sampler)->samplerDataSize);
    }
    s.attachment = block_bytes(attachment.block, attachment.block != nullptr ? 12 : 0);
    return s;
}

std::string UndoDocument::item_text(uint32_t command) const {
    char text[256] = "";
    KlvHost_GetMenuString(edit, command, text, sizeof text, KLV_MF_BYCOMMAND);
    return text;
}

bool UndoDocument::item_grey(uint32_t command) const {
    return (KlvHost_GetMenuState(edit, command, KLV_MF_BYCOMMAND) & KLV_MF_GRAYED) != 0;
}

// Returns the path only if the slot can really be opened, so an empty result doubles as a test
// that the file is gone. The file is closed again at once because callers go on to read or
// overwrite it by name.
std::string UndoDocument::slot_file(bool redo, int32_t slot) const {
    char name[UNDO_PATH_SIZE] = "";
    const KLVHFILE file = KvUndoOpenForRead(const_cast<PCM*>(&pcm), slot, redo ? 1 : 0, name);
    if (file >= 0) {
        klv::platform::file_close(file);
        return name;
    }
    return "";
}

// Sends a single operation per call, the way an edit describes itself step by step. The unit of
// value and count depends on the code: samples for some, frames for others.
int32_t UndoDocument::op(uint32_t code, uint32_t value, uint32_t count) {
    const UNDOOP operation{code, value, count};
    return AddUndoOperation(&pcm, &operation, 0, nullptr);
}

UNDOHEADER file_header(const std::string& path) {
    klv::platform::File file(klv::platform::file_open(path.c_str(), klv::platform::kRead));
    std::byte bytes[UNDO_HEADER_SIZE];
    klv::platform::file_read(file.get(), bytes);
    UNDOHEADER header{};
    // The offsets are written out here instead of calling decode_header. Copying the numbers
    // directly assumes a little-endian host.
    std::memcpy(&header.flags, bytes + 4, 4);
    std::memcpy(&header.key, bytes + 8, 4);
    std::memcpy(header.name, bytes + 12, UNDO_NAME_SIZE);
    std::memcpy(header.description, bytes + 76, UNDO_DESCRIPTION_SIZE);
    return header;
}

std::vector<UNDOREC> file_records(const std::string& path) {
    const std::vector<uint8_t> bytes = read_file_bytes(path);
    std::vector<UNDOREC> records;
    // Stops when less than a whole record remains, so an empty or header-only file gives an empty
    // list. The copy into UNDOREC needs the struct to have the same layout as the record on disk.
    for (size_t at = UNDO_HEADER_SIZE; at + UNDO_RECORD_SIZE <= bytes.size();) {
        UNDOREC record{};
        std::memcpy(&record, bytes.data() + at, UNDO_RECORD_SIZE); // little-endian host
        records.push_back(record);
        at += UNDO_RECORD_SIZE + record.dataSize;
    }
    return records;
}

void set_metric(uint32_t index, int32_t value) {
    KvSetMetric(index, value);
}

} // namespace klv::test

#include "klv_sampleops.h"

namespace klv::test {
// Takes frames, unlike op(2), whose range callers must give in samples: 50 and 20 here go with 100
// and 40 there in stereo.
int32_t SampleModifyForTest(UndoDocument& d, uint32_t first, uint32_t count) {
    return SampleModify(&d.pcm, KV_SAMPLEOP_INVERT, first, count, 2, 0, 0, nullptr);
}
} // namespace klv::test

#include "klv_edit.h"

namespace klv::test {
int32_t InsertSpaceForTest(UndoDocument& d, uint32_t first, uint32_t count) {
    // InsertSpaceInTmpFile counts in samples, so the frames are multiplied by the channels; 10
    // frames in stereo become 20.
    return InsertSpaceInTmpFile(&d.pcm, first * d.pcm.channels, count * d.pcm.channels, nullptr);
}
} // namespace klv::test
