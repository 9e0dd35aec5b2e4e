#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace tarvelin {

// Percentiles by linear interpolation between closest ranks, the method
// spreadsheets call PERCENTILE.INC (R's type 7): in the n values sorted
// ascending, the p-th percentile lies at rank h = (n - 1) * p / 100,
// counted from 0, and between two ranks the value is interpolated:
// x[floor h] + (h - floor h) * (x[floor h + 1] - x[floor h]).
// So the 50th percentile of an even count is the mean of the middle two,
// the 0th is the smallest value and the 100th the largest. A user can
// check any figure of the table in a spreadsheet.
//
// p must lie in [0, 100], else std::invalid_argument. No values: nullopt.
std::optional<double> PercentileOfSorted(std::span<const double> sorted, double p);
std::optional<double> Percentile(std::vector<double> values, double p);

// part / whole as a fraction from 0 to 1; nullopt when whole is 0, so that
// "no loads yet" never reads as a success rate of 0.
std::optional<double> Rate(long long part, long long whole);

// A growing sample kept sorted, so that every percentile of it costs a
// look-up. An insert moves the larger values up by one, which for 100,000
// values is a copy of under a megabyte: cheap enough to run after every
// address, unlike sorting the whole sample again.
class SortedSample {
 public:
  void Insert(double value);
  void Clear() { values_.clear(); }
  std::size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  std::optional<double> Percentile(double p) const { return PercentileOfSorted(values_, p); }
  std::optional<double> Median() const { return Percentile(50); }
  std::optional<double> Max() const;
  std::span<const double> Values() const { return values_; }

 private:
  std::vector<double> values_;
};

}  // namespace tarvelin
