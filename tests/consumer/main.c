/*
 * Uses the library from plain C: 2 channels of 3 packed bytes make 6.
 */
#include <stdio.h>

#include "klvkrn32.h"

int main(void) {
    AUDIOATTRIBS attribs;
    KvAudio_InitAttribs(&attribs, sizeof attribs, 0, KV_FLAG_PACKED24, 48000, 24, 2);
    printf("consumer: %u bytes a frame\n", attribs.frameBytes);
    return attribs.frameBytes == 6 ? 0 : 1;
}
