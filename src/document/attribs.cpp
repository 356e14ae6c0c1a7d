// Format-attributes records of documents and streams.

#include "document/convert_kernels.h"
#include "document/filled_record.h"
#include "klv_document.h"
#include "klv_peak.h"

extern "C" {

// Describes a document's sample format in an attributes record, applies such a record to a
// document and compares two records. Sizes are derived from bit depth and type flags, and an
// unrecognized combination gives a sample size of 0 instead of an error. The calls that change a
// document keep its total sample count equal to frames times channels.
KLVAPI uint32_t KvAudio_GetSingleSampleSize(uint32_t bits, uint32_t flags) noexcept {
    const auto format = klv::document::classify_format(bits, flags);
    return format ? static_cast<uint32_t>(klv::document::sample_bytes(*format)) : 0;
}

KLVAPI int32_t KvAudio_InitAttribs(AUDIOATTRIBS* record, uint32_t size, uint32_t kind,
                                   uint32_t flags, uint32_t rate, uint32_t bits,
                                   uint32_t channels) noexcept {
    if (record == nullptr) {
        return KVERR_UNSUPPORTED;
    }
    // Starting from zeros leaves any field not assigned below at 0. An unknown format still
    // returns success, with both byte sizes 0.
    AUDIOATTRIBS local{};
    local.kind = kind;
    local.flags = flags;
    local.rate = rate;
    local.channels = channels;
    local.bits = bits;
    local.sampleBytes = KvAudio_GetSingleSampleSize(bits, flags);
    local.frameBytes = local.sampleBytes * channels;
    klv::document::copy_filled(record, local, size);
    return 0;
}

KLVAPI int32_t KvAudio_GetAttribs(const PCM* pcm, AUDIOATTRIBS* record, uint32_t size,
                                  uint32_t kind) noexcept {
    if (pcm == nullptr || record == nullptr) {
        return KVERR_UNSUPPORTED;
    }
    // Kind 1 describes the document as 16-bit whatever its own depth is.
    const uint32_t bits = kind == 1 ? 16u : pcm->bits;
    return KvAudio_InitAttribs(record, size, kind, 0, pcm->rate, bits, pcm->channels);
}

KLVAPI int32_t KvAudio_SetAttribs(PCM* pcm, const AUDIOATTRIBS* record, uint32_t) noexcept {
    if (pcm == nullptr || record == nullptr) {
        return KVERR_UNSUPPORTED;
    }
    pcm->rate = record->rate;
    pcm->channels = record->channels;
    pcm->bits = record->bits;
    // The frame count stays, so 1000 frames going from mono to stereo become 2000 samples. The
    // fields are updated before the peak call, which receives the document in its new format.
    pcm->samples = pcm->frames * pcm->channels;
    KvPeak_ChangeAttribs(pcm);
    return 0;
}

KLVAPI int32_t KvAudio_IsDataFormatEqual(const AUDIOATTRIBS* a, const AUDIOATTRIBS* b) noexcept {
    if (a == nullptr || b == nullptr || a->channels != b->channels) {
        return 0;
    }
    // For float types an equal type is enough, and bit depth and the remaining flags are ignored.
    // Other formats need equal bits and identical flags. The rate is not compared in either case.
    if (klv::document::has_float_type(a->flags) &&
        (a->flags & KV_TYPE_MASK) == (b->flags & KV_TYPE_MASK)) {
        return 1;
    }
    return (a->bits == b->bits && a->flags == b->flags) ? 1 : 0;
}

KLVAPI int32_t KvAudio_SetChannelLength(PCM* pcm, uint32_t frames) noexcept {
    if (pcm == nullptr) {
        return KVERR_UNSUPPORTED;
    }
    // Only the counts change here, with no sample data moved or resized: 500 frames in stereo give
    // 1000 samples.
    pcm->frames = frames;
    pcm->samples = pcm->channels * frames;
    return 0;
}

} // extern "C"
