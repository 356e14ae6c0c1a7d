/*
 * Compiles the header as C and checks one derived field: 2 channels of 16 bits give 4 bytes a
 * frame.
 */
#include "klvkrn32.h"

int klv_header_check_c(void);

int klv_header_check_c(void) {
    AUDIOATTRIBS attribs;
    KvAudio_InitAttribs(&attribs, sizeof attribs, 0, 0, 44100, 16, 2);
    return attribs.frameBytes == 4 ? 0 : 1;
}
