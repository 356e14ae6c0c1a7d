// File dates and the short descriptions of a sound's format and length.
#include "format/locale_table.h"
#include "klv_levels.h"

extern "C" {

// Turns packed DOS dates, sound formats and byte lengths into short texts, each written to a
// caller's buffer that must hold the matching KV_ size constant.
KLVAPI int32_t KvFormatDosDateTime(char* text, uint16_t dosDate, uint16_t dosTime) noexcept {
    if (text == nullptr) {
        return 1;
    }
    // Day, month and years since 1980 take 5, 4 and 7 bits from the bottom: 0x5821 is day 1, month
    // 1, year 44, printed as 01/01/24.
    const unsigned day = dosDate & 0x1Fu;
    const unsigned month = (dosDate >> 5) & 0x0Fu;
    const unsigned year = (1980u + (dosDate >> 9)) % 100u;
    // DOS time stores seconds halved, so odd seconds cannot occur.
    const unsigned seconds = (dosTime & 0x1Fu) * 2u;
    const unsigned minutes = (dosTime >> 5) & 0x3Fu;
    const unsigned hours = dosTime >> 11;
    klv::format::print_to(std::span<char>(text, KV_DOSDATE_TEXT_MAX),
                          "%.02u/%.02u/%.02u  %.02u:%.02u:%.02u", month, day, year, hours, minutes,
                          seconds);
    return 1;
}

KLVAPI int32_t KvFormatDataAttributes(uint32_t sampleRate, uint32_t bitsPerSample,
                                      uint32_t channels, char* text,
                                      int32_t /*reserved*/) noexcept {
    if (text == nullptr) {
        return 0;
    }
    // The zero padding keeps 8000 Hz as 8,000; ',' and '!' become the locale's separators. Any
    // channel count but 2 reads as Mono.
    return static_cast<int32_t>(klv::format::print_localized(
        std::span<char>(text, KV_ATTRIBUTES_TEXT_MAX), "%u,%.03u Hz! %u-bit! %s", sampleRate / 1000,
        sampleRate % 1000, bitsPerSample, channels == 2 ? "Stereo" : "Mono"));
}

KLVAPI int32_t KvFormatDataLength(uint32_t length, uint32_t sampleRate, uint32_t bitsPerSample,
                                  uint32_t channels, char* text, int32_t /*reserved*/) noexcept {
    if (text == nullptr) {
        return 0;
    }
    uint64_t bytesPerSecond = uint64_t{bitsPerSample / 8} * channels * sampleRate;
    // Fewer than 8 bits or no channels give 0 here; length is then divided by the sample rate
    // alone.
    if (bytesPerSecond == 0) {
        bytesPerSecond = sampleRate;
    }
    uint64_t seconds = 0;
    uint64_t milliseconds = 0;
    if (bytesPerSecond != 0) {
        seconds = length / bytesPerSecond;
        // 441,000 bytes of 16-bit stereo at 44,100 Hz are 2 s with 88,200 of 176,400 bytes left,
        // so 500 ms.
        milliseconds = (length % bytesPerSecond) * 1000 / bytesPerSecond;
    }
    return static_cast<int32_t>(klv::format::print_localized(
        std::span<char>(text, KV_DATALENGTH_TEXT_MAX), "%.02u:%.02u#%.03u",
        static_cast<unsigned>(seconds / 60), static_cast<unsigned>(seconds % 60),
        static_cast<unsigned>(milliseconds)));
}

} // extern "C"
