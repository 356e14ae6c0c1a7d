#include "frame/file_info.h"

#include <ctime>

#include "frame/path_syntax.h"
#include "klv_paths.h"

namespace klv::frame {

uint32_t free_space_in_units(const platform::FreeSpace& space, uint32_t unit) {
    const double clusterBytes =
        static_cast<double>(space.bytesPerSector) * static_cast<double>(space.sectorsPerCluster);
    const double clusters = static_cast<double>(space.freeClusters);
    const double result =
        unit == 0 ? clusters * clusterBytes : clusters * (clusterBytes / static_cast<double>(unit));
    if (result >= 4294967295.0) {
        return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(result);
}

uint32_t pack_file_date_time(const platform::LocalTime& time) {
    if (time.year < 1980 || time.year > 2107) {
        return 0;
    }
    const uint32_t date = time.day | (time.month << 5) | ((time.year - 1980) << 9);
    const uint32_t clock = (time.second / 2) | (time.minute << 5) | (time.hour << 11);
    return (date << 16) | clock;
}

DateTimeStamp pack_date_time_stamp(const platform::LocalTime& time) {
    return DateTimeStamp{(time.year & 0xFFFFu) | ((time.day & 0xFFu) << 16) |
                             ((time.month & 0xFFu) << 24),
                         ((time.millisecond / 10) & 0xFFu) | ((time.second & 0xFFu) << 8) |
                             ((time.minute & 0xFFu) << 16) | ((time.hour & 0xFFu) << 24)};
}

} // namespace klv::frame

extern "C" {

KLVAPI int32_t KvDoesFileExist(const char* path) noexcept {
    return klv::platform::file_exists(path) ? 1 : 0;
}

KLVAPI uint32_t KvGetDiskFreeSpace(const char* path, uint32_t unit) noexcept {
    const std::string_view text = path != nullptr ? path : "";
    klv::platform::FreeSpace space{};
    // The root decides whether the path can be asked at all; the query goes to the file system
    // that holds the path itself, which on this system need not be the one holding its root.
    // It never looks above a drive or share the path names: a missing one is no volume.
    const klv::frame::PathRoot root = klv::frame::root_of(text);
    const bool named_volume = klv::frame::is_network_path(text) || klv::frame::has_drive(text);
    const size_t floor = named_volume ? root.stem.size() : 0;
    if (!root.valid || !klv::platform::file_free_space(path, &space, floor)) {
        return klv::frame::is_network_path(text) ? 0xFFFFFFFFu : 0u;
    }
    return klv::frame::free_space_in_units(space, unit);
}

KLVAPI uint32_t DosGetDateTime(const char* path) noexcept {
    const klv::platform::File file(klv::platform::file_open(path, klv::platform::kRead));
    std::time_t written = 0;
    if (!file || !klv::platform::file_last_write_time(path, &written)) {
        return 0;
    }
    return klv::frame::pack_file_date_time(klv::platform::local_time_of(written));
}

KLVAPI uint32_t KvGetDateTime(uint32_t stamp[2]) noexcept {
    const klv::frame::DateTimeStamp packed =
        klv::frame::pack_date_time_stamp(klv::platform::local_time_now());
    if (stamp != nullptr) {
        stamp[0] = packed.date;
        stamp[1] = packed.time;
    }
    return packed.time;
}

} // extern "C"
