#pragma once

#include <QStringView>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace pd::input {

// The one key table: 91 names to Windows virtual-key codes. Lookups are case-insensitive.
std::optional<std::uint8_t> winVKCode(QStringView name);

// Every (name, code) entry, for tests and for backends that map codes to their own keys.
const std::vector<std::pair<const char*, std::uint8_t>>& keyTableEntries();

inline constexpr std::uint8_t VK_PACKET_CODE = 231;

}  // namespace pd::input
