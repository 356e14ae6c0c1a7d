/* Kalvora kernel: paths, files and system helpers.
 *
 * Paths are zero-terminated byte strings. Both '/' and '\' are separators; "X:" drive paths and
 * "\\server\share" network paths are recognised. When a call appends a separator it uses the
 * one the path already uses, else '/'. Destination buffers are never written past their size and
 * are always zero-terminated when their size is not 0. */
#ifndef KLV_PATHS_H
#define KLV_PATHS_H

#include "klv_base.h"

KLV_BEGIN_DECLS

/* The address just past the last ':' or separator of path (path itself when it has neither);
 * null for a null path. */
KLVAPI char* KvGetFileNamePtr(const char* path) KLV_NOEXCEPT;

/* Appends a separator to path (a buffer of bufferSize bytes) unless it already ends with one.
 * Returns the new length, the length unchanged when it already ends with a separator, or 0 for an
 * empty or null path or when the buffer has no room for the separator and the terminator. */
KLVAPI uint32_t KvAddSlashToPathName(char* path, uint32_t bufferSize) KLV_NOEXCEPT;

/* Copies path up to and including its last separator (a separator that is only the first
 * character does not count) and returns that length. Returns 0, destination empty, when there is
 * no such separator or the directory and its terminator do not fit destinationSize. */
KLVAPI uint32_t KvGetPathNameFromFilePath(const char* path, char* destination,
                                          uint32_t destinationSize) KLV_NOEXCEPT;

/* The root of path and its length: "\\server\share\" for a network path, "X:\" for a drive
 * path, "/" for an absolute path, otherwise everything before the first separator followed by that
 * separator. Returns 0, destination empty, for a network path without a share, an empty path, or
 * a root that does not fit destinationSize (64 bytes suffice for drive roots). */
KLVAPI uint32_t KvGetRootPathFromFilePath(const char* path, char* destination,
                                          uint32_t destinationSize) KLV_NOEXCEPT;

/* The directory, with its trailing separator, of the file a module was loaded from:
 * KLV_MODULE_PROGRAM the main program, KLV_MODULE_KERNEL the kernel library. Returns its length
 * as KvGetPathNameFromFilePath does; 0, destination empty, when the module has no file name. */
KLVAPI uint32_t KvGetModulePath(KLVHMODULE module, char* destination,
                                uint32_t destinationSize) KLV_NOEXCEPT;

/* Stores the fully qualified form of path: a relative path is taken from the current directory;
 * "." and ".." parts and repeated separators are resolved; the file need not exist. Drive and
 * network paths are qualified as they stand. Returns 1 when the result fits destinationSize, else
 * 0 (destination empty); 0 for a size of 0 or an empty path. */
KLVAPI int32_t KvQualifyPath(const char* path, char* destination,
                             uint32_t destinationSize) KLV_NOEXCEPT;

/* 1 when the file can be opened for reading (it is closed again at once), else 0. */
KLVAPI int32_t KvDoesFileExist(const char* path) KLV_NOEXCEPT;

/* Free space of the file system that holds path: in bytes for unit 0, else in units of `unit`
 * bytes; at most 0xFFFFFFFF. When the space cannot be had: 0xFFFFFFFF for a network path, else 0.
 */
KLVAPI uint32_t KvGetDiskFreeSpace(const char* path, uint32_t unit) KLV_NOEXCEPT;

/* The file's last write in local time, packed: date in the high 16 bits (day in bits 0-4, month
 * in bits 5-8, years since 1980 in bits 9-15), time in the low 16 bits (seconds / 2 in bits 0-4,
 * minutes in bits 5-10, hours in bits 11-15). 0 when the file cannot be opened for reading or its
 * date is outside 1980-2107. */
KLVAPI uint32_t DosGetDateTime(const char* path) KLV_NOEXCEPT;

/* Fills stamp with the local time: stamp[0] year in bits 0-15, day of month in bits 16-23, month
 * in bits 24-31; stamp[1] hundredths of a second in bits 0-7, seconds in bits 8-15, minutes in
 * bits 16-23, hours in bits 24-31. Returns stamp[1] (stamp may be null). */
KLVAPI uint32_t KvGetDateTime(uint32_t stamp[2]) KLV_NOEXCEPT;

/* Multiple selection of the open dialog, new form: the directory, a zero byte, each file name
 * followed by a zero byte, and one more zero byte. fileOffset is the offset of the first name.
 * Returns the number of file names; copies the directory (fileOffset - 1 bytes, at most
 * destinationSize - 1) to destination when one is given. 0 for a null selection or a fileOffset
 * that is 0 or beyond the directory's terminator. */
KLVAPI uint32_t GetW95PathName(const char* selection, uint32_t fileOffset, char* destination,
                               uint32_t destinationSize) KLV_NOEXCEPT;

/* New form: the full path of file number index (0-based): the directory, a separator unless it
 * ends with one, the name. Stores at most destinationSize - 1 characters and returns the full
 * length; 0, destination empty, when there is no such file. */
KLVAPI uint32_t GetW95FileName(const char* selection, uint32_t fileOffset, uint32_t index,
                               char* destination, uint32_t destinationSize) KLV_NOEXCEPT;

/* Multiple selection, old form: the directory and the file names separated by single blanks.
 * Index -1 returns the number of files (the number of blanks, or 1 for a non-empty selection
 * without blanks). Otherwise builds the directory with a separator appended when it lacks one and
 * name number index (0-based), copies at most destinationSize - 1 characters to destination when
 * one is given and returns the full length; a selection without blanks gives itself for index 0.
 * 0 for an index below -1 or at or beyond the number of files. */
KLVAPI int32_t GetSinglePathName(const char* selection, int32_t index, char* destination,
                                 uint32_t destinationSize) KLV_NOEXCEPT;

/* Copies text up to (not including) the first tab or its end into destination, which must hold
 * the field, and returns the address after the tab (or of the terminator). Null for a null text;
 * a null destination copies nothing. */
KLVAPI char* GetTabSeparatedField(const char* text, char* destination) KLV_NOEXCEPT;

/* Memory addressable by 16-bit code through the system's selector services. This platform has no
 * such services: KvAllocThunkedMemory returns null with *mapping and *segmented set to 0, the
 * mapping calls return 0 (KvUnMapLinearToSeg returns its argument), KvFreeThunkedMemory does
 * nothing. */
KLVAPI void* KvAllocThunkedMemory(uint32_t size, KLVHANDLE* mapping,
                                  uint32_t* segmented) KLV_NOEXCEPT;
KLVAPI void KvFreeThunkedMemory(KLVHANDLE mapping, void* address, uint32_t segmented) KLV_NOEXCEPT;
KLVAPI uint32_t KvMapLinearToSeg(void* address) KLV_NOEXCEPT;
KLVAPI uint32_t KvUnMapLinearToSeg(uint32_t segmented) KLV_NOEXCEPT;
KLVAPI void* KvMapSegToLinear(uint32_t segmented) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
