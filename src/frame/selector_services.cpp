// Memory that 16-bit code can address. The selector services (MapLS, UnMapLS, MapSL) that give
// such code 16:16 addresses of flat memory do not exist on this system, so every call of the
// group answers as it does when the services cannot be found.
#include "klv_paths.h"

extern "C" {

KLVAPI void* KvAllocThunkedMemory(uint32_t /*size*/, KLVHANDLE* mapping,
                                  uint32_t* segmented) noexcept {
    if (mapping != nullptr) {
        *mapping = 0;
    }
    if (segmented != nullptr) {
        *segmented = 0;
    }
    return nullptr;
}

// Nothing to release: no block of the group is ever handed out.
KLVAPI void KvFreeThunkedMemory(KLVHANDLE /*mapping*/, void* /*address*/,
                                uint32_t /*segmented*/) noexcept {}

KLVAPI uint32_t KvMapLinearToSeg(void* /*address*/) noexcept {
    return 0;
}

KLVAPI uint32_t KvUnMapLinearToSeg(uint32_t segmented) noexcept {
    return segmented;
}

KLVAPI void* KvMapSegToLinear(uint32_t /*segmented*/) noexcept {
    return nullptr;
}

} // extern "C"
