#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace framework {

// Conversions at the VST3 boundary, where texts are UTF-16. Invalid sequences become U+FFFD.
std::string toUtf8(std::u16string_view text);
std::u16string toUtf16(std::string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD; valid text comes back unchanged.
std::string toValidUtf8(std::string_view text);
bool isValidUtf8(std::string_view text);
// One code point as UTF-8; a value beyond U+10FFFF gives an empty text.
std::string codePointToUtf8(char32_t codePoint);

// Copies text into a fixed, zero-terminated UTF-16 field of capacity code units, truncating.
void copyToUtf16Field(std::string_view text, char16_t* field, int capacity);
// Reads a zero-terminated UTF-16 text of at most capacity code units.
std::string fromUtf16Field(const char16_t* field, int capacity);
// Whether a byte continues a UTF-8 sequence (10xxxxxx) rather than starting one.
constexpr bool isUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The text without the spaces and tabs at either end.
std::string trimSpacesAndTabs(std::string_view text);

// The number typed into a value field, the host's text entry or a prompt: leading white space,
// an optional sign ("+", "-" or U+2212), digits with one "." or "," separator, then nothing but
// white space and, if given, the unit label (in any case): "\u2212" "3,5 dB" reads as -3.5. Any
// other text after the number, an exponent among it, means no number, and so do "inf", "nan",
// hexadecimal and numbers too large for a double.
std::optional<double> parseNumber(std::string_view text, std::string_view unit = {});

// Whether two texts are equal when ASCII letters are compared without their case.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Copies text into a fixed, zero-terminated 8-bit field, truncating.
void copyToField(std::string_view text, char* field, int capacity);

}  // namespace framework
