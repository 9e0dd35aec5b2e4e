#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The names under which /metrics exposes the measurements. Dashboards and
// alert rules are written against them: a renamed metric or label breaks
// every query a user has saved.
namespace tarvelin::metric_names {

// Loads of an address, by outcome: "loaded", "aborted" or "cancelled" (the
// record's names). Lines without an address measure nothing and are not
// counted.
inline constexpr std::string_view kLoadsTotal = "tarvelin_loads_total";
// Failed loads of an address, by the record's failure kind: "dns",
// "refused", "tls", "http", "blocked_port", "no_answer", "other". A load can
// fail and still load (an error page with status 500), so a failure does
// not exclude outcome="loaded".
inline constexpr std::string_view kFailuresTotal = "tarvelin_failures_total";
// From the start of the load to the first document, and to the top
// document's load event, of the loads that got that far.
inline constexpr std::string_view kFirstDocumentSeconds = "tarvelin_first_document_seconds";
inline constexpr std::string_view kPageLoadSeconds = "tarvelin_page_load_seconds";
// From the navigation's start to the page's first contentful paint, of
// the loads whose page drew something while it could be seen (the
// record's first_contentful_paint_ms).
inline constexpr std::string_view kFirstContentfulPaintSeconds = "tarvelin_first_contentful_paint_seconds";
// The last finished load of an address (loaded or aborted): the duration
// its log's end line shows, and when it ended (Unix time).
inline constexpr std::string_view kLastLoadSeconds = "tarvelin_last_load_seconds";
inline constexpr std::string_view kLastLoadTimestampSeconds = "tarvelin_last_load_timestamp_seconds";
// Passes begun since the program started, and 1 while a series runs.
inline constexpr std::string_view kPassesTotal = "tarvelin_passes_total";
inline constexpr std::string_view kSeriesRunning = "tarvelin_series_running";
// Addresses of the list that have no series because the list holds more
// than kMaxExportedAddresses.
inline constexpr std::string_view kAddressesLeftOut = "tarvelin_addresses_left_out";

inline constexpr std::string_view kAddressLabel = "address";
inline constexpr std::string_view kSiteLabel = "site";
inline constexpr std::string_view kOutcomeLabel = "outcome";
inline constexpr std::string_view kKindLabel = "kind";

// Upper bounds of the histograms' buckets, in seconds. Roughly doubling
// from a page served on the same network (50 ms) to the longest abort time
// worth measuring against (2 minutes); a load that takes longer lands in
// the "+Inf" bucket only.
inline constexpr std::array<double, 12> kLoadSecondsBuckets = {0.05, 0.1, 0.25, 0.5, 1, 2, 4, 8, 15, 30, 60, 120};

// What one address costs, in time series: the outcomes and failure kinds
// are created at zero when the address is first seen (a counter that
// appears at 1 would hide its first load from rate() and increase()), each
// histogram is a series per bucket plus "+Inf", "_sum" and "_count", and
// the two gauges appear with the first finished load.
inline constexpr std::size_t kOutcomesCounted = 3;
inline constexpr std::size_t kFailureKinds = 7;
inline constexpr std::size_t kSeriesPerHistogram = kLoadSecondsBuckets.size() + 3;
inline constexpr std::size_t kHistograms = 3;
inline constexpr std::size_t kSeriesPerAddress =
    kOutcomesCounted + kFailureKinds + kHistograms * kSeriesPerHistogram + 2;
static_assert(kSeriesPerAddress == 57);
// Besides the addresses, each site has its pass counter, its running gauge
// and the count of addresses left out.
inline constexpr std::size_t kSeriesPerSite = 3;

// At most this many addresses get series: 114,000 series, a scrape of
// about 12 MB. Beyond, a Prometheus server would pay for every address of
// a mistaken list (a whole log pasted as addresses) for weeks.
inline constexpr std::size_t kMaxExportedAddresses = 2000;

}  // namespace tarvelin::metric_names
