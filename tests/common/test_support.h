// Helpers shared by the test programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace klv::test {

// A fresh directory under $TMPDIR, removed with everything in it at the end of the scope.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    [[nodiscard]] const std::string& path() const { return path_; }
    // path() + "/" + name
    [[nodiscard]] std::string file(const std::string& name) const;

private:
    std::string path_;
};

std::vector<uint8_t> read_file_bytes(const std::string& path);
void write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::string read_file_text(const std::string& path);
void write_file_text(const std::string& path, const std::string& text);

// An ALSA configuration without a sound card: device "klvplay" writes what is played to the raw
// file played, "klvrec" records from the raw file fed, both through the "file" plugin over the
// "null" device.
std::string alsa_file_devices(const std::string& played, const std::string& fed);

} // namespace klv::test
