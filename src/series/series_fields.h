#pragma once

#include <string>
#include <vector>

#include "series/series_progress.h"

namespace tarvelin {

// The main window's buttons that a series enables and disables.
enum class Button { Start, Cancel, Save, About };

// The main window's fields that the series reads and writes.
class SeriesFields {
 public:
  virtual ~SeriesFields() = default;
  // The address list, by its lines as typed.
  virtual std::vector<std::string> Addresses() = 0;
  virtual int AbortMinutes() = 0;
  virtual int IntervalMinutes() = 0;
  virtual void AppendLog(const std::string& line) = 0;
  virtual void SetButtonEnabled(Button button, bool enabled) = 0;
  // The series timer: fires every given number of minutes until stopped;
  // starting it again restarts it.
  virtual void StartSeriesTimer(int minutes) = 0;
  virtual void StopSeriesTimer() = 0;
  // What the series is doing now, for the status bar.
  virtual void ShowProgress(const SeriesProgress&) {}
};

}  // namespace tarvelin
