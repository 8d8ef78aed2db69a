#pragma once

namespace pd {
// The running version: the update comparison and the server screen's texts use this one constant.
inline constexpr char kVersion[] = "1.0.1";
}  // namespace pd
