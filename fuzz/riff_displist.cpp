// riff_ReadDispList over a file holding the input, then the list written back.
#include <cstddef>
#include <cstdint>

#include "klv_details.h"
#include "riff_fuzz_support.h"

// Reads the file twice into the same list, first with the true input size as the remaining count
// and then with one taken from the input's last bytes, and finally writes the list over the file
// from its start.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const KLVHFILE file = klv::fuzz::ScratchFile::instance().load(data, size);
    DISPLAYLIST* list = displist_Create();
    if (list == nullptr) {
        return 0;
    }
    int32_t remaining = static_cast<int32_t>(size);
    riff_ReadDispList(file, list, &remaining);
    remaining = klv::fuzz::tail_value(data, size);
    riff_RestoreLocation(file, 0);
    riff_ReadDispList(file, list, &remaining);
    int32_t written = 0;
    riff_RestoreLocation(file, 0);
    riff_WriteDispList(file, list, &written);
    displist_Destroy(list);
    return 0;
}
