// The channel conversions' exported calls and their shared failure path.
#include "edit/channel_convert.h"

#include "document/stream_internal.h"
#include "edit/sample_math.h"
#include "klv_peak.h"

namespace klv::edit {

int32_t open_conversion(PCM* pcm, uint32_t channels, EditStream& edit) {
    // The null test must come first, since the other two read the document.
    if (pcm == nullptr || pcm->channels != channels || pcm->frames > kMaxConvertFrames) {
        return KVERR_UNSUPPORTED;
    }
    return open_edit_stream(pcm, edit);
}

void rebuild_stale_peaks(PCM* pcm, ProgressProc progress) {
    // A document without peak data gets none here, and current data is not computed again.
    if (KvPeak_HasPeakData(pcm) != 0 && KvPeak_IsPeakDataCurrent(pcm) == 0) {
        KvPeak_Rebuild(pcm, progress);
    }
}

int32_t abandon_conversion(AUDIOSTREAM* stream, uint32_t channels, uint32_t frames,
                           ProgressProc progress, int32_t failure) {
    // The length is put back only once the switch has succeeded, because frames counts frames of
    // the old channel count. If the switch fails too, its code is dropped: the caller gets the
    // failure that started the rollback.
    if (KvAudioStream_PrestoChangoChannels(stream, channels) == 0) {
        // Only the length moves back: the file still holds every byte of the old data.
        document::AudioStream_SetLength(stream, frames);
    }
    KvPeak_ChangeAttribs(stream->pcm);
    rebuild_stale_peaks(stream->pcm, progress);
    return failure;
}

} // namespace klv::edit

using namespace klv::edit;

extern "C" {

KLVAPI int32_t StereoToMonoConvert(PCM* pcm, uint32_t mode, ProgressProc progress) noexcept {
    // Refuses 3 as well as unknown modes, so the level form cannot be reached through this call
    // without levels.
    if (mode >= kLevelMode) {
        return KVERR_UNSUPPORTED;
    }
    return StereoToMonoDocument(pcm, mode, {kUnityLevel, kUnityLevel}, progress);
}

KLVAPI int32_t MonoToStereoConvert(PCM* pcm, uint32_t mode, ProgressProc progress) noexcept {
    // Unlike the stereo call, this one refuses no mode: 0, 3 or 7 all put the sample in both
    // channels, and kLevelMode cannot slip through.
    const uint32_t reshape = mode == 1 || mode == 2 ? mode : 0;
    return MonoToStereoDocument(pcm, reshape, {kUnityLevel, kUnityLevel}, progress);
}

KLVAPI int32_t KvStereoToMonoMix(PCM* pcm, int32_t leftLevel, int32_t rightLevel,
                                 ProgressProc progress) noexcept {
    return StereoToMonoDocument(pcm, kLevelMode, {leftLevel, rightLevel}, progress);
}

KLVAPI int32_t KvMonoToStereoMix(PCM* pcm, int32_t leftLevel, int32_t rightLevel,
                                 ProgressProc progress) noexcept {
    return MonoToStereoDocument(pcm, kLevelMode, {leftLevel, rightLevel}, progress);
}

} // extern "C"
