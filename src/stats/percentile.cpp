/*
 * Computes interpolated percentiles and rates. SortedSample keeps its sample sorted on each
 * insert, so its percentiles read the values without sorting them again.
 */
#include "stats/percentile.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tarvelin {

std::optional<double> PercentileOfSorted(std::span<const double> sorted, double p) {
  // The test is written as a negated range so that NaN, which fails both comparisons, is rejected
  // too.
  if (!(p >= 0 && p <= 100)) throw std::invalid_argument("percentile outside 0..100");
  if (sorted.empty()) return std::nullopt;
  // With 4 values and p = 50, rank is 1.5: below is 1 and weight is 0.5, which gives the mean of
  // the second and third values.
  const double rank = static_cast<double>(sorted.size() - 1) * p / 100.0;
  const std::size_t below = static_cast<std::size_t>(std::floor(rank));
  // Reached at p = 100 or with a single value, where there is no upper neighbour.
  if (below + 1 >= sorted.size()) return sorted.back();
  const double weight = rank - static_cast<double>(below);
  // Equal neighbours give their value exactly, without rounding noise.
  if (weight == 0 || sorted[below] == sorted[below + 1]) return sorted[below];
  return sorted[below] + weight * (sorted[below + 1] - sorted[below]);
}

std::optional<double> Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return PercentileOfSorted(values, p);
}

std::optional<double> Rate(long long part, long long whole) {
  if (whole == 0) return std::nullopt;
  return static_cast<double>(part) / static_cast<double>(whole);
}

void SortedSample::Insert(double value) {
  if (std::isnan(value)) throw std::invalid_argument("SortedSample: NaN");
  // upper_bound places a value after its equals, which keeps the vector ascending.
  values_.insert(std::upper_bound(values_.begin(), values_.end(), value), value);
}

std::optional<double> SortedSample::Max() const {
  if (values_.empty()) return std::nullopt;
  return values_.back();
}

}  // namespace tarvelin
