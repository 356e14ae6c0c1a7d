/* Kalvora kernel: the temporary directory, per-document temporary names, the cut file, file
 * copies and the editing operations' error messages.
 *
 * The cut file (the editor's clipboard, one for all documents) is "KALVOCUT.TMP" in the temporary
 * directory: a 2,536-byte header (zero but for the sample rate at offset 40, the channel count at
 * 44, the source's bits per sample at 48, the sample count at 56 and the frame count at 60, all
 * little-endian 32-bit) followed by frame count x channel count 16-bit samples. */
#ifndef KLV_TMPFILES_H
#define KLV_TMPFILES_H

#include "klv_progress.h"
#include "klv_records.h"

KLV_BEGIN_DECLS

/* Name of the cut file in the temporary directory and the size of its header. */
#define KV_CUT_FILE_NAME "KALVOCUT.TMP"
#define KV_CUT_HEADER_BYTES 2536u

/* Longest temporary directory, terminator included. */
#define KV_TMP_DIR_MAX 260u

/* readSettings nonzero: reads "TmpDir" from section `section` of KALVO32D.INI, makes sure it ends
 * in a separator and that a file can be created there, and caches it as the kernel's temporary
 * directory; an empty or unusable setting falls back to the directory of module's file (or, when
 * no file can be created there, $TMPDIR). dir (dirSize bytes, may be null) receives the
 * directory. Returns 1 when the setting was used, 0 for the fallback.
 * readSettings 0: copies the cached directory into dir (an empty string when it does not fit
 * dirSize) and returns 1; module and section are not used. */
KLVAPI uint32_t GetTmpDirFromIni(KLVHMODULE module, char* dir, uint32_t dirSize,
                                 const char* section, uint32_t readSettings) KLV_NOEXCEPT;

/* Gives the document its temporary sample file "KALVOnnn.TMP" (created, one byte long), its lock
 * file "FLOCKnnn.TMP" (created empty) and the cut file path, all in the temporary directory, with
 * nnn the smallest number (three digits or more) for which neither file exists; the files are
 * created exclusively, so two editors sharing the directory never get the same number. Fills
 * tempOpenInfo. Returns the number + 1, or -1 after showing message 5039 (temporary file) or
 * 5040 (lock file). */
KLVAPI int32_t MakeTmpNames(KLVHMODULE module, PCM* pcm, uint32_t reserved) KLV_NOEXCEPT;

/* Deletes the document's temporary sample file, lock file and the cut file, ignoring failures.
 * Returns 1 when flag is 0, else 0. */
KLVAPI uint32_t CleanupFiles(uint32_t reserved1, PCM* pcm, uint32_t reserved2,
                             uint32_t flag) KLV_NOEXCEPT;

/* Copies byteCount bytes from the file position of srcFile to that of dstFile in 512 KiB chunks.
 * Progress: (0, byteCount / 524288), then (1, bytes remaining) before each chunk's write. A
 * source that ends early ends the copy with 0. Returns 0, -1 no memory, -2 short read, -3 short
 * write, -20 cancelled. */
KLVAPI int32_t fcpy(uint32_t reserved, KLVHFILE dstFile, KLVHFILE srcFile, int32_t byteCount,
                    ProgressProc progress) KLV_NOEXCEPT;

/* Writes byteCount bytes of 16-bit mono data from the file position of monoFile into channel
 * `channel` (0 first, 1 second) of the 16-bit stereo frames at the file position of stereoFile,
 * in place. Progress as fcpy. Returns 0, -1 no memory, -2 short mono read, -4 short stereo read,
 * -3 short write, -20 cancelled. */
KLVAPI int32_t fcpyChannel(uint32_t reserved, KLVHFILE stereoFile, KLVHFILE monoFile,
                           int32_t byteCount, uint32_t channel, ProgressProc progress) KLV_NOEXCEPT;

/* Copies byteCount bytes from srcOffset of file srcPath to dstOffset of the existing file dstPath
 * (not created or truncated) in 128 KiB chunks. Progress: (0, byteCount), then (1, bytes copied)
 * after each chunk. Returns 0 (at once for byteCount below 1), -1 no memory, a file that cannot
 * be opened or positioned, a short read or write; -20 cancelled. */
KLVAPI int32_t KvFileCopy(const char* srcPath, int32_t srcOffset, const char* dstPath,
                          int32_t dstOffset, int32_t byteCount, uint32_t reserved,
                          ProgressProc progress) KLV_NOEXCEPT;

/* Shows the message of an editing operation's result code (exclamation box, no owner): -8 low
 * memory, -7 read-only file, -6 cut file missing, -5 temporary file, -4 cut file unreadable, -3
 * cut file not writable, -2 read error, -1 write error, others an unknown file error. */
KLVAPI void ReportEditError(int32_t code) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
