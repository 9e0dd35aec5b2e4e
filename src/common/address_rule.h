#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvelin {

// Addresses longer than this are refused: no real address comes near it,
// and a page or a file must not make the program log and load megabytes.
inline constexpr std::size_t kMaxAddressBytes = 8192;

// Why address may not be handed to the engine, in German for the log and
// stderr, or "" when it may. A control character (NUL, a tab, a line break,
// DEL or a C1 control) would make the address the log names differ from the
// one the engine loads, so it is refused rather than cleaned up.
std::string AddressRefusal(std::string_view address);

}  // namespace tarvelin
