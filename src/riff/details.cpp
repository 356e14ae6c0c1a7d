// The text details: 24 numbered INFO texts and the kernel's software stamp.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "klv_details.h"
#include "platform/heap.h"
#include "riff/global_block.h"

namespace {

// The kernel's name and version as the software stamp carries it (a literal: data() is
// zero-terminated).
constexpr std::string_view kKernelName = "Kalvora 4.0";
// The stamp is built in a work area of this size, terminator included.
constexpr size_t kStampArea = 1024;

// Manages a record of numbered text slots, where each text is a separately allocated block owned
// by the record. Changes go through one setter that copies the caller's text or empties the slot,
// so copying records and stamping the software slot follow the same ownership rule. Reading,
// copying and counting cover the slots within the record's count, capped at the array size, and a
// null text is treated like an empty one.
uint32_t slot_count(const TEXTDETAILS* details) {
    return std::min<uint32_t>(details->count, KLV_DETAILS_SLOTS);
}

// A slot past the record's count reads as null, even if the array holds a text there.
const char* slot_text(const TEXTDETAILS* details, uint32_t slot) {
    return slot < slot_count(details) ? details->text[slot] : nullptr;
}

bool has_text(const char* text) {
    return text != nullptr && text[0] != '\0';
}

void empty_slot(TEXTDETAILS* details, int32_t slot) {
    void* block = details->text[slot];
    klv::riff::free_block(block);
    details->text[slot] = nullptr;
}

} // namespace

extern "C" {

KLVAPI TEXTDETAILS* details_Allocate(void) noexcept {
    auto* details = static_cast<TEXTDETAILS*>(klv::platform::mem_alloc(sizeof(TEXTDETAILS)));
    if (details != nullptr) {
        details->count = KLV_DETAILS_SLOTS;
    }
    return details;
}

KLVAPI void details_Destroy(TEXTDETAILS* details) noexcept {
    if (details == nullptr) {
        return;
    }
    // Walks the whole array and not just the count, because details_CopyAll can lower the count
    // while higher slots still hold blocks.
    for (int32_t slot = 0; slot < KLV_DETAILS_SLOTS; ++slot) {
        empty_slot(details, slot);
    }
    klv::platform::mem_free(details);
}

KLVAPI const char* details_GetText(const TEXTDETAILS* details, int32_t slot) noexcept {
    if (details == nullptr || slot < 0) {
        return nullptr;
    }
    return slot_text(details, static_cast<uint32_t>(slot));
}

KLVAPI int32_t details_SetTextIDX(TEXTDETAILS* details, int32_t slot, const char* text) noexcept {
    if (details == nullptr || slot < 0 || slot >= KLV_DETAILS_SLOTS) {
        return -1;
    }
    if (!has_text(text)) {
        // A null or empty text releases the block, so an emptied slot holds null.
        empty_slot(details, slot);
        return 0;
    }
    void* block = details->text[slot];
    if (!klv::riff::copy_into_block(block, text, std::strlen(text) + 1)) {
        return -1;
    }
    // The copy works on a local pointer, so a changed block address reaches the slot through this
    // store. On failure the function returns before it.
    details->text[slot] = static_cast<char*>(block);
    return 0;
}

KLVAPI int32_t details_CopyAll(TEXTDETAILS* destination, const TEXTDETAILS* source,
                               int32_t skipEmpty) noexcept {
    if (destination == nullptr || source == nullptr) {
        return 0;
    }
    destination->count = source->count;
    for (uint32_t slot = 0; slot < slot_count(source); ++slot) {
        const char* text = source->text[slot];
        // With skipEmpty, the destination's own text survives where the source has none; without
        // it, that slot is emptied.
        if (skipEmpty != 0 && !has_text(text)) {
            continue;
        }
        details_SetTextIDX(destination, static_cast<int32_t>(slot), text);
    }
    return 0;
}

KLVAPI int32_t details_GetNumInUse(const TEXTDETAILS* details) noexcept {
    if (details == nullptr) {
        return 0;
    }
    int32_t inUse = 0;
    for (uint32_t slot = 0; slot < slot_count(details); ++slot) {
        inUse += has_text(details->text[slot]) ? 1 : 0;
    }
    return inUse;
}

// Returns 1 for equal and 0 for different; two null records are equal. Null, empty and beyond the
// count all compare as no text, so records with different counts can still match.
KLVAPI int32_t details_CompareAll(const TEXTDETAILS* first, const TEXTDETAILS* second) noexcept {
    if (first == nullptr || second == nullptr) {
        return first == second ? 1 : 0;
    }
    for (uint32_t slot = 0; slot < KLV_DETAILS_SLOTS; ++slot) {
        const char* a = slot_text(first, slot);
        const char* b = slot_text(second, slot);
        if (has_text(a) != has_text(b) || (has_text(a) && std::strcmp(a, b) != 0)) {
            return 0;
        }
    }
    return 1;
}

KLVAPI int32_t details_UpdateISFT(TEXTDETAILS* details, int32_t force) noexcept {
    if (details == nullptr) {
        return 0;
    }
    const char* current = details->text[KLV_DETAILS_SOFTWARE_SLOT];
    if (!has_text(current)) {
        // An empty stamp is filled in only on request.
        if (force != 0) {
            details_SetTextIDX(details, KLV_DETAILS_SOFTWARE_SLOT, kKernelName.data());
        }
        return 0;
    }
    std::string_view first(current);
    // Keeps the part before the first ';', or the whole text if there is none: "Editor;Tool" gives
    // "Editor", and Tool is replaced by the kernel's name.
    first = first.substr(0, first.find(';'));
    // Built apart from the slot, whose block the view still points into. The zero fill supplies
    // the terminator, which string_view::copy does not write.
    std::array<char, kStampArea> stamp{};
    if (first == kKernelName) {
        first.copy(stamp.data(), first.size());
    } else {
        // The first program's name is kept, shortened when it leaves no room for ";" + name.
        const size_t room = stamp.size() - 1 - 1 - kKernelName.size();
        // The kernel's name has 11 characters, so room is 1024 - 1 - 1 - 11 = 1011. A longer first
        // name is cut there, and 1011 + 1 + 11 = 1023 leaves one byte for the terminator.
        const size_t kept = first.copy(stamp.data(), std::min(first.size(), room));
        stamp[kept] = ';';
        kKernelName.copy(stamp.data() + kept + 1, kKernelName.size());
    }
    details_SetTextIDX(details, KLV_DETAILS_SOFTWARE_SLOT, stamp.data());
    return 0;
}

} // extern "C"
