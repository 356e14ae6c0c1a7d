/* Kalvora kernel: the sound document record and its format and selection records. */
#ifndef KLV_RECORDS_H
#define KLV_RECORDS_H

#include "klv_base.h"

struct AUDIOSTREAM;

/* Format flags of AUDIOATTRIBS.flags. */
#define KV_FLAG_UNSIGNED8 0x10u     /* 8-bit samples are unsigned, 128 = silence */
#define KV_FLAG_PACKED24 0x20u      /* 24-bit samples packed in 3 bytes */
#define KV_FLAG_SCALEDFLOAT 0x8000u /* scaled floating-point data */
#define KV_TYPE_MASK 0xFFFF0000u    /* sample type: */
#define KV_TYPE_INTEGER 0x00000u
#define KV_TYPE_FLOAT32 0x10000u
#define KV_TYPE_FLOAT64 0x20000u

/* Bits of PCM.undoFlags. */
#define KV_UNDO_SWITCHED_OFF 0x2u
#define KV_UNDO_OPERATION_OFF 0x40u
#define KV_UNDO_DOCUMENT_OFF 0x80u
#define KV_UNDO_HOST_OFF 0x400u

/* Value of cacheFirst / cacheLast when nothing is cached. */
#define KV_CACHE_EMPTY 0x7FFFFFFFu

/* Format-attributes record: 48 bytes. */
typedef struct AUDIOATTRIBS {
    uint32_t size;        /* bytes filled: min(caller's size, 48) */
    uint32_t kind;        /* 0 nominal document format, 1 working format (16-bit) */
    uint32_t flags;       /* KV_FLAG_* and KV_TYPE_* */
    uint32_t rate;        /* samples per second */
    uint32_t channels;    /* channel count */
    uint32_t bits;        /* bits per sample */
    uint32_t sampleBytes; /* KvAudio_GetSingleSampleSize(bits, flags) */
    uint32_t frameBytes;  /* sampleBytes * channels */
    uint32_t reserved[4];
} AUDIOATTRIBS;

/* Selection record: 44 bytes. */
typedef struct AUDIOSELECTION {
    uint32_t size; /* bytes filled: min(caller's size, 44) */
    uint32_t kind; /* 0 main selection, 1 second selection */
    uint32_t reserved1;
    uint32_t cursor;      /* cursor frame */
    uint32_t start;       /* first selected frame (the cursor when nothing is selected) */
    uint32_t length;      /* selected frames, 0 when nothing is selected */
    uint32_t channelMask; /* 1 first channel, 2 second channel, 3 both */
    uint32_t reserved[4];
} AUDIOSELECTION;

/* The sound document record. The host allocates it zero-filled (sizeof(PCM); 2536 bytes on a
 * 32-bit build) and fills in what it knows; host areas are carried unchanged by the kernel. */
typedef struct PCM {
    KLVHMODULE instance; /* host module's instance handle */
    KLVHWND frameWindow; /* host frame window (owns the Edit menu) */
    uint8_t hostArea1[8];
    KLVHWND docWindow; /* the document's window */
    uint8_t hostArea2[20];
    uint32_t rate;     /* samples per second */
    uint32_t channels; /* 1 or 2 */
    uint32_t bits;     /* nominal bits per sample (8 or 16) */
    uint8_t hostArea3[4];
    uint32_t samples; /* channels * frames */
    uint32_t frames;  /* length in frames */
    uint8_t hostArea4[16];
    float framesPerSecond;   /* frame rate of the frame-based position formats */
    uint32_t selectChannels; /* 0 first channel, 1 second, 2 both */
    uint32_t positionFormat; /* position display format, 0..9 */
    uint8_t hostArea5[4];
    uint32_t cursor;  /* cursor frame */
    int32_t selStart; /* first frame of the main selection, -1 none */
    int32_t selEnd;   /* last frame (inclusive), -1 none */
    uint8_t hostArea6[36];
    double tempo;           /* beats per minute */
    uint32_t timeSignature; /* high 16 bits: beats per measure */
    uint8_t hostArea7[20];
    void* details;     /* text details list */
    void* editList;    /* regions and markers list */
    void* playList;    /* playlist */
    void* sampler;     /* sampler record */
    void* samplerData; /* sampler-specific data block */
    uint8_t hostArea8[12];
    uint32_t selectChannels2;    /* channel selection of the second selection */
    int32_t sel2Start;           /* first frame of the second selection, -1 none */
    int32_t sel2End;             /* last frame (inclusive), -1 none */
    uint32_t dataOffset;         /* byte offset of the first sample in the temporary file */
    uint32_t readOnly;           /* nonzero: read-only, the sample file is the user's file */
    uint32_t modifyCount;        /* modification counter */
    uint32_t direct;             /* nonzero: the user's file is edited in place */
    void* peak;                  /* peak record, null when none */
    struct AUDIOSTREAM* streams; /* streams open on this document */
    uint8_t hostArea9[72];
    char repeatText[64]; /* text of the Repeat menu entry */
    uint32_t repeatA;    /* repeat value; 0 = repeat not available */
    uint32_t repeatB;    /* second repeat value */
    uint8_t hostArea10[16];
    uint32_t undoFlags; /* KV_UNDO_* */
    uint32_t hostFlags; /* bit 0x100: FixListsAndLoops keeps the selection */
    uint8_t hostArea11[256];
    char tempPath[260]; /* temporary sample file */
    char cutPath[260];  /* cut file */
    char lockPath[260]; /* lock file */
    uint8_t hostArea12[272];
    uint8_t tempOpenInfo[136]; /* open-file record of the temporary file */
    uint8_t hostArea13[140];
    void* cacheBuffer;   /* sample cache buffer, null when none */
    uint32_t cacheSize;  /* bytes */
    uint32_t cacheFirst; /* first cached byte, KV_CACHE_EMPTY when empty */
    uint32_t cacheLast;  /* last cached byte (inclusive), KV_CACHE_EMPTY when empty */
    uint32_t cacheDirty; /* nonzero: the cache holds unwritten samples */
    uint8_t hostArea14[4];
    void* displayList;  /* display list */
    void* attachment;   /* attachment record (second word: block kept by undo) */
    char filePath[260]; /* the document's sound file */
    void* undo;         /* multi-level undo state */
    uint8_t hostArea15[244];
} PCM;

/* Size of the record's image in its 32-bit layout, as stored in cut-file headers. */
#define KV_PCM_IMAGE_SIZE 2536u

KLV_STATIC_ASSERT(sizeof(AUDIOATTRIBS) == 48, "AUDIOATTRIBS is 48 bytes");
KLV_STATIC_ASSERT(sizeof(AUDIOSELECTION) == 44, "AUDIOSELECTION is 44 bytes");

#if KLV_POINTERS_32
#define KLV_PCM_AT(field, offset) KLV_STATIC_ASSERT(offsetof(PCM, field) == (offset), #field)
KLV_STATIC_ASSERT(sizeof(PCM) == 2536, "PCM is 2536 bytes");
KLV_PCM_AT(instance, 0);
KLV_PCM_AT(frameWindow, 4);
KLV_PCM_AT(docWindow, 16);
KLV_PCM_AT(rate, 40);
KLV_PCM_AT(channels, 44);
KLV_PCM_AT(bits, 48);
KLV_PCM_AT(samples, 56);
KLV_PCM_AT(frames, 60);
KLV_PCM_AT(framesPerSecond, 80);
KLV_PCM_AT(selectChannels, 84);
KLV_PCM_AT(positionFormat, 88);
KLV_PCM_AT(cursor, 96);
KLV_PCM_AT(selStart, 100);
KLV_PCM_AT(selEnd, 104);
KLV_PCM_AT(tempo, 144);
KLV_PCM_AT(timeSignature, 152);
KLV_PCM_AT(details, 176);
KLV_PCM_AT(editList, 180);
KLV_PCM_AT(playList, 184);
KLV_PCM_AT(sampler, 188);
KLV_PCM_AT(samplerData, 192);
KLV_PCM_AT(selectChannels2, 208);
KLV_PCM_AT(sel2Start, 212);
KLV_PCM_AT(sel2End, 216);
KLV_PCM_AT(dataOffset, 220);
KLV_PCM_AT(readOnly, 224);
KLV_PCM_AT(modifyCount, 228);
KLV_PCM_AT(direct, 232);
KLV_PCM_AT(peak, 236);
KLV_PCM_AT(streams, 240);
KLV_PCM_AT(repeatText, 316);
KLV_PCM_AT(repeatA, 380);
KLV_PCM_AT(repeatB, 384);
KLV_PCM_AT(undoFlags, 404);
KLV_PCM_AT(hostFlags, 408);
KLV_PCM_AT(tempPath, 668);
KLV_PCM_AT(cutPath, 928);
KLV_PCM_AT(lockPath, 1188);
KLV_PCM_AT(tempOpenInfo, 1720);
KLV_PCM_AT(cacheBuffer, 1996);
KLV_PCM_AT(cacheSize, 2000);
KLV_PCM_AT(cacheFirst, 2004);
KLV_PCM_AT(cacheLast, 2008);
KLV_PCM_AT(cacheDirty, 2012);
KLV_PCM_AT(displayList, 2020);
KLV_PCM_AT(attachment, 2024);
KLV_PCM_AT(filePath, 2028);
KLV_PCM_AT(undo, 2288);
#undef KLV_PCM_AT
#endif

#endif
