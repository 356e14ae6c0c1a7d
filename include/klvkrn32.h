/* Kalvora kernel (KLVKRN32): the whole exported interface. */
#ifndef KLVKRN32_H
#define KLVKRN32_H

#include "klv_base.h"
#include "klv_buffers.h"
#include "klv_cache.h"
#include "klv_clock.h"
#include "klv_convert.h"
#include "klv_details.h"
#include "klv_document.h"
#include "klv_host.h"
#include "klv_levels.h"
#include "klv_lifecycle.h"
#include "klv_locale.h"
#include "klv_messages.h"
#include "klv_mriff.h"
#include "klv_paste.h"
#include "klv_paths.h"
#include "klv_peak.h"
#include "klv_progress.h"
#include "klv_position.h"
#include "klv_rates.h"
#include "klv_records.h"
#include "klv_regions.h"
#include "klv_riff.h"
#include "klv_sampleops.h"
#include "klv_settings.h"
#include "klv_smpte.h"
#include "klv_stream.h"
#include "klv_tmpfiles.h"
#include "klv_window.h"

#endif
