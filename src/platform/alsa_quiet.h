// The ALSA library prints its errors on standard error unless told otherwise; the kernel prints
// nothing, and a machine without a sound card or sequencer is no error here. The thread-local
// form of the handler is declared without C linkage by the library's header, so the
// process-wide one is set, once, by whichever driver opens ALSA first.
#pragma once

#include <alsa/asoundlib.h>

#include <mutex>

namespace klv::platform {

inline void alsa_ignore_error(const char*, int, const char*, int, const char*, ...) {}

inline void alsa_silence_library_messages() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(alsa_ignore_error); });
}

} // namespace klv::platform
