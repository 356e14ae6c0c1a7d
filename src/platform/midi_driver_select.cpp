/*
 * Holds the process-wide pick of a MIDI driver and turns names into drivers. midi_select_driver
 * stores an explicit pick; midi_driver returns it or, without one, searches the environment
 * variable and then the hardware drivers. Both work on one Choice under its lock, which stays held
 * through the search, so threads that ask at once share one result.
 */
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/midi_driver.h"

namespace klv::platform {
namespace {

struct Choice {
    std::mutex lock;
    // Needed beside driver because "none" stores a null driver: only this flag then keeps
    // midi_driver from searching.
    bool selected = false;              // chosen by midi_select_driver
    const MidiDriver* driver = nullptr; // the choice, or the automatic one found
};

Choice& choice() {
    static Choice instance;
    return instance;
}

bool known(const char* name, const MidiDriver** driver) {
    if (std::strcmp(name, "none") == 0) {
        *driver = nullptr;
        return true;
    }
    *driver = midi_find_driver(name);
    return *driver != nullptr;
}

const MidiDriver* automatic() {
    const char* name = std::getenv("KLV_MIDI_DRIVER");
    const MidiDriver* driver = nullptr;
    // A driver named here is returned without asking usable(). "none" ends the search with null,
    // while an unknown name falls through to the candidates below.
    if (name != nullptr && *name != 0 && known(name, &driver)) {
        return driver;
    }
    for (const MidiDriver* candidate : {alsa_midi_driver(), jack_midi_driver()}) {
        if (candidate != nullptr && candidate->usable()) {
            return candidate;
        }
    }
    return nullptr;
}

} // namespace

const MidiDriver* midi_find_driver(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    if (std::strcmp(name, "loopback") == 0) {
        return &loopback_midi_driver();
    }
    if (std::strcmp(name, "alsa") == 0) {
        return alsa_midi_driver();
    }
    if (std::strcmp(name, "jack") == 0) {
        return jack_midi_driver();
    }
    return nullptr;
}

bool midi_select_driver(const char* name) {
    std::lock_guard guard(choice().lock);
    if (name == nullptr || *name == 0) {
        choice().selected = false;
        choice().driver = nullptr;
        return true;
    }
    const MidiDriver* driver = nullptr;
    if (!known(name, &driver)) {
        return false;
    }
    choice().selected = true;
    choice().driver = driver;
    return true;
}

// The automatic choice is kept once a driver is found; without one it is looked for again, so a
// server started later is found.
const MidiDriver* midi_driver() {
    std::lock_guard guard(choice().lock);
    if (!choice().selected && choice().driver == nullptr) {
        choice().driver = automatic();
    }
    return choice().driver;
}

} // namespace klv::platform
