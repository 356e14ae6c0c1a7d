#include "info_texts.h"

#include "byte_order.h"
#include "klv_details.h"

namespace kalvora {

const uint32_t kDetailSlotCodes[24] = {
    fourcc("IARL"), fourcc("IART"), fourcc("ICMS"), fourcc("ICMT"), fourcc("ICOP"), fourcc("ICRD"),
    fourcc("ICRP"), fourcc("IDIM"), fourcc("IDPI"), fourcc("IENG"), fourcc("IGNR"), fourcc("IKEY"),
    fourcc("ILGT"), fourcc("IMED"), fourcc("INAM"), fourcc("IPLT"), fourcc("IPRD"), fourcc("ISBJ"),
    fourcc("ISFT"), fourcc("ISHP"), fourcc("ISRC"), fourcc("ISRF"), fourcc("ITCH"), fourcc("ITRK"),
};

int detail_slot(uint32_t code) {
    for (int slot = 0; slot < 24; ++slot) {
        if (kDetailSlotCodes[slot] == code) {
            return slot;
        }
    }
    return -1;
}

Status fill_details(TEXTDETAILS* details, const std::vector<InfoItem>& items,
                    std::vector<InfoItem>& unslotted) {
    unslotted.clear();
    for (const InfoItem& item : items) {
        const int slot = detail_slot(item.code);
        if (slot < 0) {
            unslotted.push_back(item);
        } else if (details_SetTextIDX(details, slot, item.text.c_str()) != 0) {
            return failure(kExitFailure, {}, "out of memory for the INFO texts");
        }
    }
    return {};
}

std::vector<InfoItem> items_to_write(const TEXTDETAILS* details,
                                     const std::vector<InfoItem>& unslotted) {
    std::vector<InfoItem> items;
    for (int slot = 0; slot < 24; ++slot) {
        const char* text = details_GetText(details, slot);
        if (text != nullptr && *text != '\0') {
            items.push_back(InfoItem{kDetailSlotCodes[slot], text});
        }
    }
    for (const InfoItem& item : unslotted) {
        if (!item.text.empty()) {
            items.push_back(item);
        }
    }
    return items;
}

} // namespace kalvora
