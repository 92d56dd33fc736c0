#include "framework/Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace framework {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one code point at text[i], advancing i; malformed input gives U+FFFD.
char32_t decodeUtf8(std::string_view text, size_t& i) {
    const auto lead = static_cast<uint8_t>(text[i++]);
    if (lead < 0x80) return lead;
    int length = 0;
    char32_t c = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 1;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 2;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 3;
        c = lead & 0x07;
    } else
        return kReplacement;
    for (int k = 0; k < length; ++k) {
        if (i >= text.size() || (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) return kReplacement;
        c = (c << 6) | (static_cast<uint8_t>(text[i++]) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
    return c;
}

}  // namespace

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char32_t c = decodeUtf8(text, i);
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string toValidUtf8(std::string_view text) {
    if (isValidUtf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size();)
        appendUtf8(out, decodeUtf8(text, i));
    return out;
}

bool isValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        // A replacement character that was really in the text is valid; one made by the decoder is not.
        if (decodeUtf8(text, i) == kReplacement && text.substr(start, i - start) != "\xEF\xBF\xBD") return false;
    }
    return true;
}

void copyToUtf16Field(std::string_view text, char16_t* field, int capacity) {
    if (capacity < 1) return;
    const std::u16string wide = toUtf16(text);
    const size_t count = std::min(wide.size(), static_cast<size_t>(capacity - 1));
    std::copy_n(wide.begin(), count, field);
    field[count] = u'\0';
}

std::string fromUtf16Field(const char16_t* field, int capacity) {
    if (!field) return {};
    size_t length = 0;
    while (static_cast<int>(length) < capacity && field[length] != u'\0')
        ++length;
    return toUtf8(std::u16string_view(field, length));
}

void copyToField(std::string_view text, char* field, int capacity) {
    if (capacity < 1) return;
    const size_t count = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::copy_n(text.begin(), count, field);
    field[count] = '\0';
}

std::string codePointToUtf8(char32_t codePoint) {
    std::string out;
    if (codePoint < 0x110000) appendUtf8(out, codePoint);
    return out;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view skipWhiteSpace(std::string_view text) {
    while (!text.empty() && isWhiteSpace(text.front()))
        text.remove_prefix(1);
    return text;
}

}  // namespace

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<double> parseNumber(std::string_view text, std::string_view unit) {
    text = skipWhiteSpace(text);
    bool negative = false;
    if (text.starts_with("\xE2\x88\x92")) {  // U+2212 MINUS SIGN
        negative = true;
        text.remove_prefix(3);
    } else if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Digits with at most one separator; the number is read from a copy with "." as its separator,
    // which also keeps the reader from taking "inf", "nan", hexadecimal or an exponent.
    std::string digits;
    bool separatorSeen = false;
    bool anyDigit = false;
    std::size_t length = 0;
    for (; length < text.size(); ++length) {
        const char c = text[length];
        if (isDigit(c)) {
            anyDigit = true;
            digits += c;
        } else if ((c == '.' || c == ',') && !separatorSeen) {
            separatorSeen = true;
            digits += '.';
        } else {
            break;
        }
    }
    if (!anyDigit) return std::nullopt;
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;

    // Only white space and the unit may follow.
    std::string_view rest = skipWhiteSpace(text.substr(length));
    if (!unit.empty() && rest.size() >= unit.size() && equalsIgnoringAsciiCase(rest.substr(0, unit.size()), unit))
        rest = skipWhiteSpace(rest.substr(unit.size()));
    if (!rest.empty()) return std::nullopt;
    return negative ? -value : value;
}

std::string trimSpacesAndTabs(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

}  // namespace framework
