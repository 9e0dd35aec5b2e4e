#pragma once

// The process's time zone for a test, set back when it ends.

#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tarvelin::testing {

// Sets the process's time zone (TZ) while it lives: a zone of the system's
// database ("Europe/Berlin") or a POSIX rule ("UTC0", "<+0530>-5:30").
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace tarvelin::testing
