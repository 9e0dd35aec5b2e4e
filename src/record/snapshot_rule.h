#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "record/measurement_record.h"

namespace tarvelin {

// Whether the screen a load left behind is worth a picture: a load that
// went wrong while the view shows something of it. That is a load that
// ran into its abort time after a document arrived (a half-drawn page), an
// error page (HTTP 400 and above), and a page that ended on another host
// than the one asked for (a hotel's login page, a provider's block page
// that took over). A load that never showed anything (a refused port, a
// name that does not resolve) has nothing to show: no picture. Neither
// has a page hidden before it painted (the window minimised: the engine
// drew nothing), an empty line, nor a load the user cancelled.
bool WantsSnapshot(const MeasurementRecord& record);

// "host:port" of an address, lower case, without its user information,
// with the scheme's default port where none is given (80, 443); "" when
// the text has no authority.
std::string AddressAuthority(std::string_view address);

// The size a picture of width x height pixels is written at: the whole
// visible area, scaled down to at most kSnapshotMaxWidth pixels wide with
// its proportions kept (never up), at least 1 x 1.
inline constexpr int kSnapshotMaxWidth = 800;
struct PictureSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};
PictureSize SnapshotSize(int width, int height);

// The pictures one series may write: at most limit_bytes together (200 MB
// unless set). The first picture that would go over is not kept, and from
// then on none is taken until the next series: the moment to say so, once.
class SnapshotBudget {
 public:
  static constexpr std::int64_t kDefaultLimitBytes = 200LL * 1024 * 1024;

  explicit SnapshotBudget(std::int64_t limit_bytes = kDefaultLimitBytes) : limit_bytes_(limit_bytes) {}

  // A new series: nothing spent.
  void Restart() {
    spent_bytes_ = 0;
    exhausted_ = false;
  }
  // Whether another picture may be taken.
  bool Allows() const { return !exhausted_; }
  // A picture of bytes was written: true when it fits and is counted;
  // false when it would go over, and no picture is taken from now on.
  bool Keep(std::int64_t bytes);
  std::int64_t SpentBytes() const { return spent_bytes_; }
  std::int64_t LimitBytes() const { return limit_bytes_; }

 private:
  std::int64_t limit_bytes_;
  std::int64_t spent_bytes_ = 0;
  bool exhausted_ = false;
};

// The notice when a series' pictures reached their limit.
std::string SnapshotLimitNotice(std::int64_t limit_bytes);

}  // namespace tarvelin
