#include "record/snapshot_rule.h"

#include <algorithm>
#include <cctype>

namespace tarvelin {

std::string AddressAuthority(std::string_view address) {
  const std::size_t scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return "";
  std::string scheme(address.substr(0, scheme_end));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::size_t begin = scheme_end + 3;
  // The authority ends where the path, query or fragment begins; a
  // backslash counts as a slash to the engine in web addresses.
  const std::size_t end = std::min(address.find_first_of("/?#\\", begin), address.size());
  std::string_view authority = address.substr(begin, end - begin);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string host(authority);
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  if (host.empty()) return "";
  // A port follows the last colon, unless that colon is inside an IPv6
  // address's brackets.
  const std::size_t colon = host.rfind(':');
  const bool has_port = colon != std::string::npos && host.find(']', colon) == std::string::npos;
  if (has_port) {
    if (colon + 1 < host.size()) return host;
    host.pop_back();  // "host:" is the default port
  }
  if (scheme == "http") return host + ":80";
  if (scheme == "https") return host + ":443";
  return host;
}

bool WantsSnapshot(const MeasurementRecord& r) {
  if (r.outcome == Outcome::NoAddress || r.outcome == Outcome::Cancelled) return false;
  // Only a committed document leaves anything on the screen, and only if
  // the engine drew it: a page hidden before it painted (the window
  // minimised) shows nothing of itself, and its picture may never come.
  if (!r.final_url || r.page_hidden) return false;
  if (r.outcome == Outcome::Aborted) return true;
  if (r.failure) return true;
  const std::string asked = AddressAuthority(r.address);
  return !asked.empty() && AddressAuthority(*r.final_url) != asked;
}

PictureSize SnapshotSize(int width, int height) {
  width = std::max(1, width);
  height = std::max(1, height);
  if (width <= kSnapshotMaxWidth) return {width, height};
  const long long scaled = (static_cast<long long>(height) * kSnapshotMaxWidth + width / 2) / width;
  return {kSnapshotMaxWidth, static_cast<int>(std::max(1LL, scaled))};
}

}  // namespace tarvelin
