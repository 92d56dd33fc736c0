#pragma once

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks). [any thread]

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace presets {

std::string encodeBase64(std::span<const std::uint8_t> bytes);

// Refuses anything but whole groups of four alphabet characters, with "=" allowed only as the
// last one or two characters of the text. An empty text decodes to no bytes.
std::optional<std::vector<std::uint8_t>> decodeBase64Strict(std::string_view text);

}  // namespace presets
