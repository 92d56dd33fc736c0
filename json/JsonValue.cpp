/*
 * Parses a JSON text into a JsonValue tree with a recursive-descent Reader that walks a
 * string_view with one cursor; it also looks up object members and quotes bytes as a JSON string.
 * parseValue picks a branch from the first character and passes depth down. Any failure returns
 * false up the chain, and parseJson then yields no value, never a partial tree. Strings are
 * unescaped to UTF-8 with surrogate pairs joined, and numbers go through from_chars, with
 * out-of-range values saturated. Object members keep their order and any duplicates.
 */
#include "json/JsonValue.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace json {
namespace {

// Values sit at depths 0 to 8: containers nest nine deep at most, which also bounds the recursion.
constexpr int maxDepth = 8;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Encodes one code point as one to four UTF-8 bytes. Example: U+00E9 gives 0xC0|(0xE9>>6) = 0xC3,
// then 0x80|(0xE9&0x3F) = 0xA9.
void appendUtf8(std::string& out, uint32_t codePoint) {
    auto byte = [&out](uint32_t value) { out.push_back(static_cast<char>(value)); };
    if (codePoint < 0x80) {
        byte(codePoint);
    } else if (codePoint < 0x800) {
        byte(0xC0 | (codePoint >> 6));
        byte(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        byte(0xE0 | (codePoint >> 12));
        byte(0x80 | ((codePoint >> 6) & 0x3F));
        byte(0x80 | (codePoint & 0x3F));
    } else {
        byte(0xF0 | (codePoint >> 18));
        byte(0x80 | ((codePoint >> 12) & 0x3F));
        byte(0x80 | ((codePoint >> 6) & 0x3F));
        byte(0x80 | (codePoint & 0x3F));
    }
}

// Whether a JSON number that double cannot hold is too large (rather than too small): its first
// significant digit stands at a positive power of ten.
bool isAboveRange(std::string_view number) {
    const std::size_t e = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = number.substr(e + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
        // Saturated: far beyond any double either way.
        for (const char digit : digits)
            exponent = std::min(exponent * 10 + (digit - '0'), 1'000'000LL);
        if (negative) exponent = -exponent;
    }
    const std::size_t firstSignificant = mantissa.find_first_of("123456789");
    // A mantissa made only of zeros is never above range.
    if (firstSignificant == std::string_view::npos) return false;
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    // order is the power of ten of the first significant digit. Example: "1e400" has the digit at
    // 0 and the point at 1, so order 0 plus 400 is above range. "-0.001e-400" has the digit at 5
    // and the point at 2, so order -3 minus 400 is below range; a leading minus shifts both
    // positions alike.
    const auto order = firstSignificant < point ? static_cast<long long>(point - firstSignificant - 1)
                                                : -static_cast<long long>(firstSignificant - point);
    return order + exponent > 0;
}

// The exact decimal conversion, whatever locale the host set. A number beyond double's range is
// an infinity, and one too small for it a zero, of its sign.
double convertNumber(std::string_view digits) {
    double value = 0;
    // from_chars ignores the locale and leaves value untouched when the result is out of range, so
    // the direction is worked out below.
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc::result_out_of_range)
        return value;
    const double magnitude = isAboveRange(digits) ? std::numeric_limits<double>::infinity() : 0.0;
    // digits is never empty here and starts with '-' or a digit, as parseNumber checked.
    return digits.front() == '-' ? -magnitude : magnitude;
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<JsonValue> parseDocument() {
        JsonValue root;
        if (!parseValue(root, 0)) return std::nullopt;
        skipWhitespace();
        // Any non-whitespace after the root value, as in "[1] 2", fails the whole parse.
        if (!atEnd()) return std::nullopt;
        return root;
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    // Every caller checks atEnd first, so the index is always in range.
    char peek() const { return text_[pos_]; }

    void skipWhitespace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++pos_;
    }

    bool parseValue(JsonValue& out, int depth) {
        // Checked before anything is read, so the first value past the limit fails at once and the
        // recursion stops there.
        if (depth > maxDepth) return false;
        skipWhitespace();
        if (atEnd()) return false;
        switch (peek()) {
        case '"':
            out.kind = JsonValue::Kind::String;
            return parseString(out.text);
        case '[':
            return parseArray(out, depth);
        case '{':
            return parseObject(out, depth);
        case 't':
            return parseLiteral("true", out, JsonValue::Kind::Boolean, true);
        case 'f':
            return parseLiteral("false", out, JsonValue::Kind::Boolean, false);
        case 'n':
            return parseLiteral("null", out, JsonValue::Kind::Null, false);
        default:
            // Anything else, stray characters included, goes to parseNumber, which rejects
            // whatever is not a minus sign or a digit.
            return parseNumber(out);
        }
    }

    // Nothing is checked after the literal: "truex" fails in the caller, which finds the x.
    bool parseLiteral(std::string_view word, JsonValue& out, JsonValue::Kind kind, bool flag) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        out.kind = kind;
        out.flag = flag;
        return true;
    }

    bool parseArray(JsonValue& out, int depth) {
        out.kind = JsonValue::Kind::Array;
        ++pos_;
        skipWhitespace();
        if (!atEnd() && peek() == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            // The item is appended before it is parsed so it is built in place; a half-built item
            // left by a failure is thrown away with the whole result.
            JsonValue& item = out.items.emplace_back();
            if (!parseValue(item, depth + 1)) return false;
            skipWhitespace();
            if (atEnd()) return false;
            const char next = text_[pos_++];
            if (next == ']') return true;
            // A trailing comma before ']' fails: the loop asks parseValue for another item, and
            // the ']' reaches parseNumber and is rejected.
            if (next != ',') return false;
        }
    }

    bool parseObject(JsonValue& out, int depth) {
        out.kind = JsonValue::Kind::Object;
        ++pos_;
        skipWhitespace();
        if (!atEnd() && peek() == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            skipWhitespace();
            // Keys must be strings; running the same check after a comma rejects a trailing comma
            // before '}'.
            if (atEnd() || peek() != '"') return false;
            auto& member = out.members.emplace_back();
            if (!parseString(member.key)) return false;
            skipWhitespace();
            if (atEnd() || text_[pos_++] != ':') return false;
            if (!parseValue(member.value, depth + 1)) return false;
            skipWhitespace();
            if (atEnd()) return false;
            const char next = text_[pos_++];
            if (next == '}') return true;
            if (next != ',') return false;
        }
    }

    bool parseNumber(JsonValue& out) {
        const size_t start = pos_;
        if (!atEnd() && peek() == '-') ++pos_;
        // A minus sign must be followed by a digit, so a leading '+' or a bare '.' is refused.
        if (atEnd() || !isDigit(peek())) return false;
        // A leading zero ends the integer part: "01" leaves the 1 to fail in the caller.
        if (peek() == '0') {
            ++pos_;
        } else {
            skipDigits();
        }
        if (!atEnd() && peek() == '.') {
            ++pos_;
            // A point needs at least one digit after it: "1." fails.
            if (atEnd() || !isDigit(peek())) return false;
            skipDigits();
        }
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!atEnd() && (peek() == '+' || peek() == '-')) ++pos_;
            if (atEnd() || !isDigit(peek())) return false;
            skipDigits();
        }
        out.kind = JsonValue::Kind::Number;
        // Only the matched span is converted, so from_chars sees exactly the grammar checked
        // above.
        out.number = convertNumber(text_.substr(start, pos_ - start));
        return true;
    }

    void skipDigits() {
        while (!atEnd() && isDigit(peek()))
            ++pos_;
    }

    // Four hexadecimal digits after "\u".
    bool parseCodeUnit(uint32_t& unit) {
        if (text_.size() - pos_ < 4) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigitValue(text_[pos_++]);
            if (digit < 0) return false;
            unit = unit * 16 + static_cast<uint32_t>(digit);
        }
        return true;
    }

    bool parseUnicodeEscape(std::string& out) {
        uint32_t unit = 0;
        if (!parseCodeUnit(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") return false;
            pos_ += 2;
            uint32_t low = 0;
            if (!parseCodeUnit(low) || low < 0xDC00 || low > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, unit);
        return true;
    }

    // The cursor is at the opening double quote. Bytes 0x80-0xFF pass through unvalidated.
    bool parseString(std::string& out) {
        ++pos_;
        for (;;) {
            if (atEnd()) return false;
            const char c = text_[pos_++];
            if (c == '"') return true;
            // Raw control characters must be escaped in JSON, so a literal newline inside the
            // quotes fails.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (atEnd()) return false;
            switch (text_[pos_++]) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u':
                if (!parseUnicodeEscape(out)) return false;
                break;
            default:
                return false;
            }
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
};

}  // namespace

std::optional<JsonValue> parseJson(std::string_view text) { return Reader(text).parseDocument(); }

// A linear search in document order: with duplicate keys the first wins, and a value that is not
// an object gives nullptr.
const JsonValue* findMember(const JsonValue& value, std::string_view key) {
    if (!value.isObject()) return nullptr;
    for (const JsonMember& member : value.members) {
        if (member.key == key) return &member.value;
    }
    return nullptr;
}

std::string quoteJsonString(std::string_view bytes) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string out;
    // Reserves room for the case with no escapes: the bytes plus the two quotes.
    out.reserve(bytes.size() + 2);
    out.push_back('"');
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out.push_back(hexDigits[byte >> 4]);
                out.push_back(hexDigits[byte & 0x0F]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace json
