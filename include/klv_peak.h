/* Kalvora kernel: peak files. */
#ifndef KLV_PEAK_H
#define KLV_PEAK_H

#include "klv_records.h"

KLV_BEGIN_DECLS

/* Adjusts the document's peak record to its present channel count and length. Returns 0, -1 when
 * the document has no peak record, or the failure of the cache flush. */
KLVAPI int32_t KvPeak_ChangeAttribs(PCM* pcm) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
