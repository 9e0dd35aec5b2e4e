/*
 * Checks three rules about saving a picture of a load: whether a finished record wants one, how an
 * address is reduced to its host and port, and how large the saved picture is. Each test feeds
 * fixed inputs and compares with hand-picked results.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "record/snapshot_rule.h"
#include "record_builder.h"

namespace tarvelin {
namespace {

using testing::March2025;
using testing::RecordBuilder;

// Table-driven. A picture is wanted when the load failed or ended on another host, port or scheme,
// but only if the view was drawn. Refused, unresolved, cancelled, hidden and empty loads are
// excluded.
TEST(SnapshotRule, APictureOfEveryLoadThatWentWrongWhileTheViewShowedSomething) {
  struct Row {
    const char* name;
    MeasurementRecord record;
    // nullopt stands for a load that never reached any page, as with a refused port or a name that
    // does not resolve.
    std::optional<std::string> final_url;
    bool wanted;
  };
  const LocalDateTime t = March2025(4, 9, 0);
  const Row rows[] = {
      {"a page that loaded where it was asked", RecordBuilder("http://a.test/", t).Loaded(100), "http://a.test/", false},
      {"a redirect on the same host", RecordBuilder("http://a.test/", t).Loaded(100), "http://A.test:80/ende", false},
      {"a login page of another host took over", RecordBuilder("http://a.test/", t).Loaded(100),
       "http://login.hotel.test/", true},
      {"the same name on another port", RecordBuilder("http://127.0.0.1:8080/", t).Loaded(100),
       "http://127.0.0.1:9090/anmeldung", true},
      {"https to the same host", RecordBuilder("http://a.test/", t).Loaded(100), "https://a.test/", true},
      {"an error page", RecordBuilder("http://a.test/", t).Loaded(100).Failed(FailureKind::Http).Status(404),
       "http://a.test/", true},
      {"a half-drawn page when the abort time ran out", RecordBuilder("http://a.test/", t).Aborted(), "http://a.test/",
       true},
      {"a refused port shows nothing", RecordBuilder("http://a.test:1/", t).Aborted().Failed(FailureKind::Refused),
       std::nullopt, false},
      {"a name that does not resolve shows nothing", RecordBuilder("http://x.invalid/", t).Aborted().Failed(FailureKind::Dns),
       std::nullopt, false},
      {"a load the user cancelled", RecordBuilder("http://a.test/", t).Cancelled(), "http://a.test/", false},
      {"an error page the minimised window never drew",
       RecordBuilder("http://a.test/", t).Loaded(100).Failed(FailureKind::Http).Status(404).Hidden(), "http://a.test/",
       false},
      {"an empty line", RecordBuilder("", t).NoAddress(), std::nullopt, false},
  };
  for (const Row& row : rows) {
    MeasurementRecord r = row.record;
    // The builder's own final address is overwritten here, so the row's final_url alone decides
    // the redirect cases.
    r.final_url = row.final_url;
    EXPECT_EQ(WantsSnapshot(r), row.wanted) << row.name;
  }
}

TEST(SnapshotRule, AuthorityOfAnAddress) {
  // The authority is lowercased and the user part is dropped. A missing port is filled from the
  // scheme, as 80 for http.
  EXPECT_EQ(AddressAuthority("http://User:pw@Example.ORG/pfad"), "example.org:80");
  EXPECT_EQ(AddressAuthority("https://example.org:8443?q#f"), "example.org:8443");
  // An empty port after the colon counts as none, so https gives 443.
  EXPECT_EQ(AddressAuthority("https://example.org:"), "example.org:443");
  EXPECT_EQ(AddressAuthority("http://[::1]/"), "[::1]:80");
  // A backslash ends the authority just as a slash does.
  EXPECT_EQ(AddressAuthority("http://[::1]:81\\x"), "[::1]:81");
  EXPECT_EQ(AddressAuthority("file:///tmp/a.html"), "");
  EXPECT_EQ(AddressAuthority("kein Link"), "");
}

TEST(SnapshotRule, PicturesAreAtMost800PixelsWideInTheirProportions) {
  // The width is capped at 800 and the height is scaled by the same factor: 1600×1000 halves to
  // 800×500.
  EXPECT_EQ(SnapshotSize(1600, 1000), (PictureSize{800, 500}));
  EXPECT_EQ(SnapshotSize(801, 3), (PictureSize{800, 3}));
  EXPECT_EQ(SnapshotSize(300, 289), (PictureSize{300, 289})) << "never scaled up";
  // The height 10 × 800 / 100000 = 0.08 is raised to 1, so a side never becomes 0.
  EXPECT_EQ(SnapshotSize(100'000, 10), (PictureSize{800, 1}));
  // Sizes of zero or less come out as 1×1.
  EXPECT_EQ(SnapshotSize(0, -5), (PictureSize{1, 1}));
}

}  // namespace
}  // namespace tarvelin
