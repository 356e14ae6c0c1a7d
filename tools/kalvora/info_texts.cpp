/*
 * Carries INFO texts between a file's item list and the kernel's text details record through one
 * table, where the position of a code is its slot number. Filling looks up each item's slot and
 * drops the items that have none, so listing the items to write takes the file's own list again to
 * bring those back. The record decides the text of a code with a slot, the file decides the order.
 */
#include "info_texts.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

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
        // A code without a slot is skipped, not an error. On a failed store the texts already set
        // stay in the record.
        if (slot >= 0 && details_SetTextIDX(details, slot, item.text.c_str()) != 0) {
            return failure(kExitFailure, {}, "out of memory for the INFO texts");
        }
    }
    return {};
}

std::vector<InfoItem> items_to_write(const TEXTDETAILS* details,
                                     const std::vector<InfoItem>& fileItems) {
    // A damaged or hostile file may hold a great many items: each is looked at once.
    std::unordered_map<uint32_t, const std::string*> lastText;
    for (const InfoItem& item : fileItems) {
        // The pointers refer into fileItems, which stays unchanged for the whole call.
        lastText[item.code] = &item.text;
    }
    std::vector<InfoItem> items;
    std::unordered_set<uint32_t> written;
    const auto add = [&items, &written](uint32_t code, const std::string& text) {
        // The code is marked as written even when its text is empty, so a text cleared in the
        // record is not brought back by a later duplicate in the file.
        if (written.insert(code).second && !text.empty()) {
            items.push_back(InfoItem{code, text});
        }
    };
    for (const InfoItem& item : fileItems) {
        if (written.contains(item.code)) {
            continue;
        }
        const int slot = detail_slot(item.code);
        if (slot >= 0) {
            const char* text = details_GetText(details, slot);
            add(item.code, text != nullptr ? text : "");
        } else {
            // The last item of a code wins, as it does for the slots.
            add(item.code, *lastText[item.code]);
        }
    }
    // Codes met in the file are already in written, so this pass adds just the slots the file
    // lacked, in table order.
    for (int slot = 0; slot < KLV_DETAILS_SLOTS; ++slot) {
        const char* text = details_GetText(details, slot);
        if (text != nullptr) {
            add(kDetailSlotCodes[slot], text);
        }
    }
    return items;
}

} // namespace kalvora
