/*
 * Compiles the same header as C++ and exits with 0 only if this check and the C one both hold.
 */
#include "klvkrn32.h"

extern "C" int klv_header_check_c(void);

int main() {
    AUDIOSELECTION selection{};
    KvAudio_InitSelection(&selection, sizeof selection, 0, 0, 5, 5, 0, 3);
    const bool cppOk = selection.size == sizeof selection && selection.channelMask == 3;
    return (cppOk && klv_header_check_c() == 0) ? 0 : 1;
}
