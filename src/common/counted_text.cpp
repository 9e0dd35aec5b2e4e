/*
 * Joins a count with its noun, singular only for exactly one.
 */
#include "common/counted_text.h"

namespace tarvelin {

std::string Counted(std::int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace tarvelin
