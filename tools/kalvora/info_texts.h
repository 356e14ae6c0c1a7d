// The INFO texts of a sound file in the kernel's text details record: which INFO item each of
// its 24 slots holds, filling the record from a file's items and listing the items to write.
#pragma once

#include <cstdint>
#include <vector>

#include "klv_details.h"
#include "status.h"
#include "wav_layout.h"

namespace kalvora {

// The INFO code of each slot of the text details record; slot 18 is the software item "ISFT".
extern const uint32_t kDetailSlotCodes[KLV_DETAILS_SLOTS];

// The slot holding an INFO code, or -1 when the record has none for it.
int detail_slot(uint32_t code);

// Stores the items whose codes have a slot into details; a later item of the same code wins.
Status fill_details(TEXTDETAILS* details, const std::vector<InfoItem>& items);

// The items to write, in the order of the file's items: the text of each code from details
// (items without a slot unchanged), then the texts of slots the file did not have. Empty
// texts are left out.
std::vector<InfoItem> items_to_write(const TEXTDETAILS* details,
                                     const std::vector<InfoItem>& fileItems);

} // namespace kalvora
