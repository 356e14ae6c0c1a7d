/* Kalvora kernel: the sample-rate list offered in the host's menus and rate boxes.
 *
 * The list is sorted and has 8 slots: the standard rates 8,000, 11,025, 22,050, 32,000, 44,100 and
 * 48,000 Hz and two custom rates the user has used (remembered as "CustomRate1" and "CustomRate2"
 * of section "Kalvora" in KALVO32D.INI), empty slots (0) at the end. Valid rates lie from 2,000 to
 * 60,000 Hz. */
#ifndef KLV_RATES_H
#define KLV_RATES_H

#include "klv_base.h"

#define KLV_RATE_MIN 2000u
#define KLV_RATE_MAX 60000u
#define KLV_RATE_SLOTS 8

KLV_BEGIN_DECLS

/* Appends one text item per listed rate to menu, in list order, with command firstId + slot and
 * the rate grouped ("44,100"). Returns the slot of currentRate, or -1 when it is not listed. */
KLVAPI int32_t FillPopupRates(KLVHMENU menu, uint32_t firstId, uint32_t currentRate) KLV_NOEXCEPT;
/* Refills a combo box with the listed rates (grouped texts, edit text limited to 12 characters)
 * and selects currentRate, or types it into the edit field when it is not listed. Returns the
 * selected index, or 1 when the rate was typed (0 when the box does not exist). */
KLVAPI int32_t FillRateChoices(KLVHWND comboBox, uint32_t currentRate) KLV_NOEXCEPT;
/* Reads a rate from control: the selected list item when fromList is nonzero, else the control's
 * text (at most 11 characters); thousands separators are allowed. Stores the number read (up to
 * the first character that is not part of it) in *rate and returns 1 when the whole text is a rate
 * from 2,000 to 60,000, else 0. reserved is not used. */
KLVAPI int32_t ConvertAndVerifyDlgRate(KLVHWND reserved, KLVHWND control, uint32_t* rate,
                                       int32_t fromList) KLV_NOEXCEPT;
/* Makes rate (clamped to 2,000..60,000) one of the listed rates: an unlisted rate becomes custom
 * rate 1, the old custom rate 1 becomes custom rate 2, and both are written to the settings file.
 * When comboBox is given it is refilled with FillRateChoices(comboBox, rate). */
KLVAPI void CheckWeirdRate(KLVHWND comboBox, uint32_t rate) KLV_NOEXCEPT;
/* The rate in slot index of the sorted list (0 for an empty slot); an index outside 0..7 gives
 * slot 4. */
KLVAPI uint32_t RateSortedIndexToRate(int32_t index) KLV_NOEXCEPT;
/* The number of slots of the sorted list: 8. */
KLVAPI int32_t RateGetMaxIndex(void) KLV_NOEXCEPT;

KLV_END_DECLS

#endif
