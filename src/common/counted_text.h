#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvelin {

// "1 Adresse", "3 Adressen": the count with the singular or the plural
// noun (German uses the plural for 0 too).
std::string Counted(std::int64_t count, std::string_view one, std::string_view many);

}  // namespace tarvelin
