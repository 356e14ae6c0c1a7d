// Shared pieces of the RIFF fuzz targets: the codes searched for and a scratch file that holds
// the current input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <span>
#include <string>

#include "klv_riff.h"
#include "platform/dirs.h"
#include "platform/files.h"

namespace klv::fuzz {

inline constexpr uint32_t kCodes[] = {
    KLV_FOURCC('d', 'a', 't', 'a'),
    KLV_FOURCC('f', 'm', 't', ' '),
    RIFF_CODE_LIST,
    RIFF_CODE_DISP,
    RIFF_CODE_ISFT,
    KLV_FOURCC('I', 'N', 'A', 'M'),
};
inline constexpr uint32_t kListTypes[] = {RIFF_CODE_INFO, KLV_FOURCC('a', 'd', 't', 'l')};

// A 32-bit value from the end of the input (the same bytes are also data: that is fine).
inline int32_t tail_value(const uint8_t* data, size_t size) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && i < size; ++i) {
        value = (value << 8) | data[size - 1 - i];
    }
    return static_cast<int32_t>(value);
}

// One scratch file per process, rewritten with each input; it has no name once opened.
class ScratchFile {
public:
    static ScratchFile& instance() {
        static ScratchFile file;
        return file;
    }
    // Replaces the file's contents and rewinds it.
    platform::FileHandle load(const uint8_t* data, size_t size) {
        platform::file_set_size(file_.get(), 0);
        platform::file_seek(file_.get(), 0, platform::SeekFrom::begin);
        if (size > 0) {
            platform::file_write(file_.get(), std::as_bytes(std::span(data, size)));
        }
        platform::file_seek(file_.get(), 0, platform::SeekFrom::begin);
        return file_.get();
    }

private:
    ScratchFile() {
        std::random_device random;
        path_ = platform::temp_dir() + "klv_fuzz_riff_" + std::to_string(random()) + ".tmp";
        file_.reset(platform::file_create(path_.c_str()));
        if (!file_) {
            std::abort();
        }
        // The open handle keeps the file; its name goes at once, as libFuzzer may end the
        // process without running exit handlers.
        platform::file_delete(path_.c_str());
    }
    std::string path_;
    platform::File file_;
};

} // namespace klv::fuzz
