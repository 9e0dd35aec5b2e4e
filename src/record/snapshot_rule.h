#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/picture_place.h"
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
inline constexpr int kSnapshotMaxWidth = kMaxPictureWidth;
struct PictureSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};
PictureSize SnapshotSize(int width, int height);

}  // namespace tarvelin
