#include "wav_layout.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "byte_order.h"
#include "klv_riff.h"

namespace kalvora {
namespace {

constexpr uint32_t kInfoTextLimit = 0x10000;
constexpr uint32_t kFmtLimit = 0x1000;

struct Walk {
    KLVHFILE file;
    const std::string& path;
    WavLayout& layout;
};

std::string damaged(const char* what) {
    return std::string("damaged WAV file: ") + what;
}

// Reads at most limit bytes of a chunk's data, never more than the file holds, and moves to the
// next chunk.
template <typename Byte>
Status read_chunk_data(Walk& walk, const ChunkEntry& chunk, uint32_t limit, std::vector<Byte>& data,
                       const char* what) {
    data.resize(std::min({chunk.size, chunk.present, limit}));
    if (!data.empty() &&
        riff_ReadDataBounded(walk.file, data.data(), static_cast<int32_t>(data.size()),
                             static_cast<int32_t>(chunk.size)) != 0) {
        return failure(kExitNotWave, walk.path, damaged(what));
    }
    return {};
}

// Reads the text of an INFO item: the bytes up to the first zero.
Status read_info_item(Walk& walk, const ChunkEntry& chunk) {
    std::vector<char> text;
    Status status =
        read_chunk_data(walk, chunk, kInfoTextLimit, text, "an INFO text cannot be read");
    if (status.ok()) {
        const auto end = std::find(text.begin(), text.end(), '\0');
        walk.layout.info.push_back(InfoItem{chunk.code, std::string(text.begin(), end)});
    }
    return status;
}

Status read_fmt(Walk& walk, const ChunkEntry& chunk) {
    Status status =
        read_chunk_data(walk, chunk, kFmtLimit, walk.layout.fmt, "the fmt chunk cannot be read");
    walk.layout.hasFmt = status.ok();
    return status;
}

// Walks the chunks from the file position over remaining bytes. listType is the type of the
// enclosing LIST, 0 at the top.
Status walk_chunks(Walk& walk, uint32_t remaining, int depth, uint32_t listType) {
    while (remaining >= 8) {
        uint32_t code = 0;
        int32_t signedSize = 0;
        // RIFF sizes are unsigned: a size of 2 GiB or more (a large file, or the 0xFFFFFFFF of
        // a program that streamed its output) is filled in all the same, and what the file
        // really holds is bounded by remaining below.
        const int32_t header = riff_ReadChunkHeader(walk.file, &code, &signedSize);
        if (header != 0 && header != RIFF_ERR_SIZE_FIELD) {
            return failure(kExitNotWave, walk.path, damaged("a chunk header is cut off"));
        }
        remaining -= 8;
        const auto size = static_cast<uint32_t>(signedSize);
        int32_t location = 0;
        riff_SaveLocation(walk.file, &location);
        const auto start = static_cast<uint32_t>(location);

        ChunkEntry chunk{code, size, 0, depth, std::min(size, remaining), start};
        const size_t index = walk.layout.chunks.size();
        walk.layout.chunks.push_back(chunk);
        Status status;
        if (depth == 0 && code == fourcc("LIST") && chunk.present >= 4) {
            uint32_t type = 0;
            if (riff_ReadData(walk.file, &type, 4) != 0) {
                return failure(kExitNotWave, walk.path, damaged("a LIST chunk is cut off"));
            }
            walk.layout.chunks[index].listType = type;
            status = walk_chunks(walk, chunk.present - 4, depth + 1, type);
        } else if (depth == 0 && code == fourcc("fmt ") && !walk.layout.hasFmt) {
            status = read_fmt(walk, chunk);
        } else if (depth == 0 && code == fourcc("data") && !walk.layout.hasData) {
            walk.layout.hasData = true;
            walk.layout.dataOffset = start;
            walk.layout.dataSize = size;
            walk.layout.dataPresent = chunk.present;
        } else if (listType == fourcc("INFO")) {
            status = read_info_item(walk, chunk);
        }
        if (!status.ok()) {
            return status;
        }
        const auto consumed = static_cast<uint32_t>(std::min<uint64_t>(padded(size), remaining));
        riff_RestoreLocation(walk.file, static_cast<int32_t>(start + consumed));
        remaining -= consumed;
    }
    return {};
}

} // namespace

Status read_layout(int fd, const std::string& path, WavLayout& out) {
    out = WavLayout{};
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return failure(kExitNoInput, path, std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        return failure(kExitNoInput, path, "is a directory");
    }
    const auto file = static_cast<KLVHFILE>(fd);
    int32_t riffSize = 0;
    uint32_t formType = 0;
    riff_RestoreLocation(file, 0);
    const int32_t id = info.st_size < 12 ? -5 : riff_ReadFileID(file, &riffSize, &formType);
    if (id != 0) {
        return failure(kExitNotWave, path, "not a WAV file (no RIFF header)");
    }
    if (formType != fourcc("WAVE")) {
        return failure(kExitNotWave, path,
                       std::string("not a WAV file (a RIFF file of form '") +
                           code_text(formType).data() + "')");
    }
    out.formType = formType;
    // The form's size field counts the bytes after the form type; a file cut off, or written
    // by a program that could not come back to fill in the size, holds fewer.
    const uint64_t held = static_cast<uint64_t>(info.st_size) - 12;
    const auto remaining =
        static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint32_t>(riffSize), held));
    Walk walk{file, path, out};
    return walk_chunks(walk, remaining, 0, 0);
}

Status require_wave_chunks(const WavLayout& layout, const std::string& path) {
    if (!layout.hasFmt) {
        return failure(kExitNotWave, path, damaged("no fmt chunk"));
    }
    if (!layout.hasData) {
        return failure(kExitNotWave, path, damaged("no data chunk"));
    }
    return {};
}

} // namespace kalvora
