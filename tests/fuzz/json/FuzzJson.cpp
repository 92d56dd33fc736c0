// Feeds arbitrary bytes to the JSON reader, and checks that quoting any bytes gives a literal the
// reader turns back into exactly those bytes.
#include "json/JsonValue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto parsed = json::parseJson(bytes);
    if (parsed && parsed->isObject() && !parsed->members.empty()) {
        const auto* first = json::findMember(*parsed, parsed->members.front().key);
        if (first != &parsed->members.front().value) std::abort();
    }

    const auto quoted = json::parseJson(json::quoteJsonString(bytes));
    if (!quoted || !quoted->isString() || quoted->text != bytes) std::abort();
    return 0;
}
