// An input sound file opened for reading, with its RIFF layout and sample format.
#pragma once

#include <string>

#include "status.h"
#include "wav_format.h"
#include "wav_layout.h"

namespace kalvora {

class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Opens the file and reads its layout. With needFormat the file must be a WAV file with
    // samples in a supported format; without it only its RIFF structure must be readable.
    Status open(const std::string& path, bool needFormat);
    // Opens a WAV file whose samples are to be read (open with needFormat), saying on standard
    // error when its data chunk is cut off.
    Status open_samples(const std::string& path);

    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] const WavLayout& layout() const { return layout_; }
    // Valid after a successful open with needFormat, or when format_status() is ok.
    [[nodiscard]] const WavFormat& format() const { return format_; }
    [[nodiscard]] const Status& format_status() const { return formatStatus_; }
    // Whole frames of sample data the file holds.
    [[nodiscard]] uint32_t frames() const;

private:
    std::string path_;
    int fd_ = -1;
    WavLayout layout_;
    WavFormat format_;
    Status formatStatus_;
};

} // namespace kalvora
