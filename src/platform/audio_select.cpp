// The choice of wave driver and the device names of a choice.
#include <algorithm>
#include <string_view>

#include "platform/audio_driver.h"

namespace klv::platform::audio {

const AudioDriver* chosen_driver(const DriverChoice& choice, std::string* error) {
    const std::string& name = choice.driver;
    // An automatic choice never falls back to the simulated driver, which has to be named; the
    // three names here differ only in the error text.
    if (name.empty() || name == "auto" || name == "alsa") {
        if (const AudioDriver* alsa = alsa_driver()) {
            return alsa;
        }
        *error = name == "alsa" ? "this build of the kernel has no ALSA driver"
                                : "this build of the kernel has no wave driver";
        return nullptr;
    }
    if (name == "sim" || name == "simulated") {
        return &simulated_driver();
    }
    if (name == "none") {
        *error = "wave devices are switched off (driver \"none\")";
        return nullptr;
    }
    *error = "unknown wave driver \"" + name + "\"";
    return nullptr;
}

std::vector<std::string> device_names(const DriverChoice& choice, const char* fallback) {
    std::vector<std::string> names;
    const std::string_view list = choice.devices;
    size_t start = 0;
    for (;;) {
        // find gives npos once no comma is left, and min turns that into the list's length, which
        // marks the last item. For " a ,,b" the items are " a ", "" and "b", giving the names "a"
        // and "b".
        const size_t end = std::min(list.find(',', start), list.size());
        std::string_view item = list.substr(start, end - start);
        const size_t first = item.find_first_not_of(" \t");
        if (first != std::string_view::npos) {
            item = item.substr(first, item.find_last_not_of(" \t") - first + 1);
            names.emplace_back(item);
        }
        if (end == list.size()) {
            break;
        }
        start = end + 1;
    }
    // Items that are empty or blank add no name, so a list such as " , " also ends up here and
    // yields the fallback.
    if (names.empty()) {
        names.emplace_back(fallback);
    }
    return names;
}

} // namespace klv::platform::audio
