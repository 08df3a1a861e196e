#include "platform/number_format.h"

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cstdlib>

namespace CorvaneEQ::platform {

namespace {

// Made once and kept for the life of the process; strtod_l reads it only.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

std::string formatGeneral(double value, int significantDigits) {
    // to_chars with a precision behaves as printf in the "C" locale. Past
    // 40 digits a double has nothing more to show; 64 bytes then hold any
    // result.
    char text[64];
    const int digits = significantDigits < 1 ? 1 : (significantDigits > 40 ? 40 : significantDigits);
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
    if (result.ec != std::errc{}) return {};
    return std::string(text, result.ptr);
}

double leadingDouble(std::string_view text) {
    const std::string terminated(text);
    const locale_t locale = cLocale();
    if (locale == static_cast<locale_t>(nullptr)) return 0.0;  // only when the C library is out of memory
    return strtod_l(terminated.c_str(), nullptr, locale);
}

}  // namespace CorvaneEQ::platform
