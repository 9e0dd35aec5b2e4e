#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvelin {

// What a series reads from its owner: the window's fields, or a headless
// run's options and address file.
class SeriesSettings {
 public:
  virtual ~SeriesSettings() = default;
  // The address list, by its lines as typed. Asked once at the start of
  // every pass.
  virtual std::vector<std::string> Addresses() = 0;
  virtual int AbortMinutes() = 0;
  virtual int IntervalMinutes() = 0;
  // Where the series measures, as its operator names it; every record
  // carries it, so that records of several machines can be told apart.
  // The window names none.
  virtual std::optional<std::string> Site() { return std::nullopt; }
};

}  // namespace tarvelin
