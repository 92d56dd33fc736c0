#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace json {

struct JsonMember;

// One parsed JSON value. Only the field that belongs to the kind is meaningful; a value owns its
// whole tree, so copying it copies every item and member.
struct JsonValue {
    enum class Kind { Null = 0, Boolean = 1, Number = 2, String = 3, Array = 4, Object = 5 };

    Kind kind = Kind::Null;
    bool flag = false;
    double number = 0.0;
    std::string text;                 // UTF-8, escapes resolved
    std::vector<JsonValue> items;     // document order
    std::vector<JsonMember> members;  // document order, duplicates kept

    bool isObject() const { return kind == Kind::Object; }
    bool isString() const { return kind == Kind::String; }
    bool isNumber() const { return kind == Kind::Number; }
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

// Strict RFC 8259 reader for small texts (callers refuse texts over 64 KiB first). Containers nest
// at most nine deep. Exactly one value, optionally surrounded by whitespace; nothing on failure.
// [any thread]
std::optional<JsonValue> parseJson(std::string_view text);

// The first member whose key equals key byte for byte; nullptr when there is none or value is
// not an object. The pointer lives as long as value.
const JsonValue* findMember(const JsonValue& value, std::string_view key);

// The JSON string literal for bytes, surrounding double quotes included. Bytes from 0x20 up are
// copied unchanged (UTF-8 passes through, the slash is not escaped).
std::string quoteJsonString(std::string_view bytes);

}  // namespace json
