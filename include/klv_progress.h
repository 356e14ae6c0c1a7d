/* Kalvora kernel: the progress callback of long operations. */
#ifndef KLV_PROGRESS_H
#define KLV_PROGRESS_H

#include "klv_base.h"

/* Called with stage 0 once, before any data move, with the operation's total as value, and with
 * stage 1 during the work with the progress so far. Returning 0 stops the operation, which then
 * returns KVERR_CANCELLED (-20). A null callback means no reports and no stopping. */
typedef uint32_t (*ProgressProc)(uint32_t stage, uint32_t value);

#endif
