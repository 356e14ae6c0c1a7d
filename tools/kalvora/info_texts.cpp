#include "info_texts.h"

#include <algorithm>
#include <string>

#include "byte_order.h"
#include "klv_details.h"

namespace kalvora {

const uint32_t kDetailSlotCodes[KLV_DETAILS_SLOTS] = {
    fourcc("IARL"), fourcc("IART"), fourcc("ICMS"), fourcc("ICMT"), fourcc("ICOP"), fourcc("ICRD"),
    fourcc("ICRP"), fourcc("IDIM"), fourcc("IDPI"), fourcc("IENG"), fourcc("IGNR"), fourcc("IKEY"),
    fourcc("ILGT"), fourcc("IMED"), fourcc("INAM"), fourcc("IPLT"), fourcc("IPRD"), fourcc("ISBJ"),
    fourcc("ISFT"), fourcc("ISHP"), fourcc("ISRC"), fourcc("ISRF"), fourcc("ITCH"), fourcc("ITRK"),
};

int detail_slot(uint32_t code) {
    for (int slot = 0; slot < KLV_DETAILS_SLOTS; ++slot) {
        if (kDetailSlotCodes[slot] == code) {
            return slot;
        }
    }
    return -1;
}

Status fill_details(TEXTDETAILS* details, const std::vector<InfoItem>& items) {
    for (const InfoItem& item : items) {
        const int slot = detail_slot(item.code);
        if (slot >= 0 && details_SetTextIDX(details, slot, item.text.c_str()) != 0) {
            return failure(kExitFailure, {}, "out of memory for the INFO texts");
        }
    }
    return {};
}

std::vector<InfoItem> items_to_write(const TEXTDETAILS* details,
                                     const std::vector<InfoItem>& fileItems) {
    std::vector<InfoItem> items;
    const auto written = [&items](uint32_t code) {
        return std::any_of(items.begin(), items.end(),
                           [code](const InfoItem& item) { return item.code == code; });
    };
    const auto add = [&items](uint32_t code, const std::string& text) {
        if (!text.empty()) {
            items.push_back(InfoItem{code, text});
        }
    };
    for (auto item = fileItems.begin(); item != fileItems.end(); ++item) {
        if (written(item->code)) {
            continue;
        }
        const int slot = detail_slot(item->code);
        if (slot >= 0) {
            const char* text = details_GetText(details, slot);
            add(item->code, text != nullptr ? text : "");
        } else {
            // The last item of a code wins, as it does for the slots.
            const auto last = std::find_if(
                fileItems.rbegin(), fileItems.rend(),
                [code = item->code](const InfoItem& other) { return other.code == code; });
            add(item->code, last->text);
        }
    }
    for (int slot = 0; slot < KLV_DETAILS_SLOTS; ++slot) {
        const char* text = details_GetText(details, slot);
        if (text != nullptr && !written(kDetailSlotCodes[slot])) {
            add(kDetailSlotCodes[slot], text);
        }
    }
    return items;
}

} // namespace kalvora
