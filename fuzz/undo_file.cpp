// Carries out an untrusted undo file on a small document with every kind of metadata, then
// reads it as the history calls do. The input is either a whole file (first byte even) or a
// list of patches and a cut applied to a valid undo file made by the kernel, so that the
// fuzzer starts deep inside the format.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "klv_details.h"
#include "klv_document.h"
#include "klv_regions.h"
#include "klv_undo.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "undo/undo_internal.h"

namespace {

namespace platform = klv::platform;

// Puts bytes derived from the input into the undo slot of a small document and has the kernel
// carry them out. Document builds the sample file, the metadata and the undo state, and its
// destructor releases them. The bytes come from make_input, which patches a copy of what
// template_file recorded with a Document of its own. The entry point writes the slot, commits it
// to the ring, reads it through the query calls and executes it last, since that changes the
// document.
constexpr uint32_t kFrames = 64;

// The directory is made once per process and returned with a trailing slash, so callers append a
// bare file name. mkdtemp replaces the six X characters in place, hence the writable string; if it
// fails, /tmp/ itself is used.
std::string scratch_dir() {
    static std::string dir = [] {
        std::string d = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                        "/klv-fuzz-undo-XXXXXX";
        return mkdtemp(d.data()) != nullptr ? d + "/" : std::string("/tmp/");
    }();
    return dir;
}

struct Document {
    PCM pcm{};
    UNDOATTACHMENT attachment{};

    Document() {
        const std::string path = scratch_dir() + "KALVO001.TMP";
        // 44 header bytes, which stay zero, and 64 frames of two 16-bit samples: 44 + 64 * 4 = 300
        // bytes.
        std::vector<std::byte> bytes(44 + kFrames * 4);
        for (size_t i = 44; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::byte>(i * 7);
        }
        platform::File file(platform::file_create(path.c_str()));
        platform::file_write(file.get(), bytes);
        pcm.rate = 44100;
        pcm.channels = 2;
        pcm.bits = 16;
        pcm.dataOffset = 44;
        pcm.cacheFirst = pcm.cacheLast = KV_CACHE_EMPTY;
        pcm.sel2Start = pcm.sel2End = -1;
        KvAudio_SetChannelLength(&pcm, kFrames);
        std::strncpy(pcm.tempPath, path.c_str(), sizeof pcm.tempPath - 1);
        std::strncpy(pcm.cutPath, (scratch_dir() + "KALVOCUT.TMP").c_str(),
                     sizeof pcm.cutPath - 1);
        INFOITEM header{};
        header.word[KV_INFO_TYPE] = KV_EDL_REGION;
        header.word[KV_INFO_END] = 10;
        edlAddEntry(&pcm, &header, "Region");
        edlCopyTopl(&pcm, 0, 0);
        auto* details = details_Allocate();
        details_SetTextIDX(details, 2, "Text");
        pcm.details = details;
        DISPLAYLIST* display = displist_Create();
        displist_SetItem(display, KLV_CF_DIB, 3, "dib");
        pcm.displayList = display;
        pcm.sampler = platform::global_alloc_locked(sizeof(SAMPLER));
        SamplerSpecificReAlloc(&pcm, 4);
        attachment.block = platform::global_alloc_locked(8);
        // The record points into this object, so a Document must stay where it was built: a copy
        // would refer to the attachment of its source and release the same blocks again.
        pcm.attachment = &attachment;
        KvUndoInit(&pcm, 1);
    }
    // The undo files are deleted while the undo state still exists, and that state goes next. The
    // lists are taken from pcm at this point, so what gets freed is whatever the executed undo
    // file left there.
    ~Document() {
        KvUndoDeleteFiles(&pcm, 3);
        KvUndoFreeMultiUndo(&pcm);
        Info_DestroyList(static_cast<INFOITEM**>(pcm.editList));
        Info_DestroyList(static_cast<INFOITEM**>(pcm.playList));
        details_Destroy(static_cast<TEXTDETAILS*>(pcm.details));
        displist_Destroy(static_cast<DISPLAYLIST*>(pcm.displayList));
        SamplerSpecificReAlloc(&pcm, 0);
        platform::global_free_locked(pcm.sampler);
        platform::global_free_locked(attachment.block);
    }
    [[nodiscard]] std::string slot_path() const {
        char path[UNDO_PATH_SIZE];
        klv::undo::slot_path(*static_cast<UNDOSTATE*>(pcm.undo), klv::undo::Ring::undo, 0, path);
        return path;
    }
};

// A valid undo file of every record kind, made once by the kernel.
const std::vector<uint8_t>& template_file() {
    // Built on the first input that asks for patches and kept for the whole process; make_input
    // changes a copy of it.
    static const std::vector<uint8_t> bytes = [] {
        Document d;
        const UNDOOP ops[] = {{1, 0, 0},  {2, 8, 40},  {3, 20, 16}, {9, 4, 8},
                              {4, 2, 3},  {16, 0, 0},  {17, 0, 0},  {14, 0, 0},
                              {18, 0, 0}, {5, 0, 128}, {15, 2, 0},  {2, 0, 10},
                              {3, 0, 10}};
        for (const UNDOOP& op : ops) {
            AddUndoOperation(&d.pcm, &op, 0, nullptr);
        }
        KvUndoEndOldStyleUndo(&d.pcm);
        platform::File file(platform::file_open(d.slot_path().c_str(), platform::kRead));
        // A negative size would become a huge length in the cast, so it is raised to 0 and gives
        // an empty template.
        std::vector<uint8_t> out(static_cast<size_t>(std::max<int64_t>(
            0, platform::file_size(file.get()))));
        platform::file_read(file.get(), std::as_writable_bytes(std::span(out)));
        return out;
    }();
    return bytes;
}

std::vector<uint8_t> make_input(const uint8_t* data, size_t size) {
    // Here the first byte is both the choice and the first byte of the undo file.
    if (size == 0 || (data[0] & 1) == 0) {
        return {data, data + size};
    }
    std::vector<uint8_t> file = template_file();
    // Patches of 4 bytes: a 16-bit offset and a 16-bit value; a last odd byte cuts the file.
    size_t i = 1;
    for (; i + 4 <= size; i += 4) {
        // The offset is little-endian and wrapped into 0 to file.size(): in a 300-byte file, 2D 01
        // (hex, 301) becomes 0. Adding 1 to the divisor also avoids a division by zero for an
        // empty template.
        const size_t at = (data[i] | data[i + 1] << 8) % (file.size() + 1);
        // Both bytes of the value must fit, so offsets 299 and 300 of a 300-byte file change
        // nothing.
        if (at + 1 < file.size()) {
            file[at] = data[i + 2];
            file[at + 1] = data[i + 3];
        }
    }
    // One to three bytes can be left over, and the first of them gives the cut. For 300 bytes a
    // value of 50 keeps 250; the remainder is below the size, so at least one byte stays.
    if (i < size && file.size() > 0) {
        file.resize(file.size() - data[i] % file.size());
    }
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Must come before d: the first patched input builds the template with another Document, which
    // uses the same file names and deletes its undo files when it ends.
    const std::vector<uint8_t> input = make_input(data, size);
    Document d;
    {
        // The inner block closes the handle before the slot is committed and opened again for
        // reading.
        platform::File file(platform::file_create(d.slot_path().c_str()));
        platform::file_write(file.get(), std::as_bytes(std::span(input)));
    }
    auto* state = static_cast<UNDOSTATE*>(d.pcm.undo);
    // No operation was recorded on this document, so the commit is what enters the written file in
    // the ring.
    klv::undo::ring_commit(*state, klv::undo::Ring::undo);
    {
        platform::File file(platform::file_open(d.slot_path().c_str(), platform::kRead));
        AUDIOATTRIBS attributes{};
        uint32_t frames = 0;
        KvUndoGetPlayInfo(file.get(), &attributes, &frames);
        for (uint32_t type = 0; type <= UNDO_CALLER; ++type) {
            // Each search moves the position, so every type starts again just behind the header.
            platform::file_seek(file.get(), UNDO_HEADER_SIZE, platform::SeekFrom::begin);
            KvUndoSeekType(file.get(), type);
        }
    }
    UNDOHEADER header{};
    KvUndoEnum(&d.pcm, 1, 0, &header);
    uint32_t flags = 0;
    uint32_t view[UNDO_VIEW_WORDS];
    // The second call, with 1 in place of 0, works on the document as the first left it, and is
    // skipped when the first one fails.
    if (KvUndoExecute(&d.pcm, 0, &flags, view, nullptr) == 0) {
        KvUndoExecute(&d.pcm, 1, &flags, view, nullptr);
    }
    return 0;
}
