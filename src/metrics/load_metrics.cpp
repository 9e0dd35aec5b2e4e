#include "metrics/load_metrics.h"

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "common/utf8.h"
#include "metrics/metric_names.h"

namespace tarvelin {
namespace {

namespace names = metric_names;
using prometheus::Counter;
using prometheus::Family;
using prometheus::Gauge;
using prometheus::Histogram;

constexpr std::array<Outcome, names::kOutcomesCounted> kCountedOutcomes = {Outcome::Loaded, Outcome::Aborted,
                                                                           Outcome::Cancelled};
constexpr std::array<FailureKind, names::kFailureKinds> kFailureKinds = {
    FailureKind::Dns,         FailureKind::Refused,  FailureKind::Tls,  FailureKind::Http,
    FailureKind::BlockedPort, FailureKind::NoAnswer, FailureKind::Other};

std::string Name(std::string_view name) { return std::string(name); }

double Seconds(std::int64_t microseconds) { return static_cast<double>(microseconds) / 1e6; }

// The wall clock's reading as Unix time: its microseconds count from
// midnight of the local calendar, so the zone's offset comes off.
double UnixSeconds(const LocalDateTime& time) {
  return Seconds(time.WallMicroseconds() - std::int64_t{time.utc_offset_seconds} * 1'000'000);
}

// The series of one address, owned by their families.
struct AddressSeries {
  std::array<Counter*, names::kOutcomesCounted> loads{};
  std::array<Counter*, names::kFailureKinds> failures{};
  Histogram* first_document = nullptr;
  Histogram* page_load = nullptr;
  Histogram* first_paint = nullptr;
  Gauge* last_load = nullptr;  // nullptr until the first finished load
  Gauge* last_load_time = nullptr;
};

}  // namespace

struct LoadMetrics::State {
  explicit State(const std::string& site)
      : loads(CounterFamily(names::kLoadsTotal, "Loads of an address, by outcome.", site)),
        failures(CounterFamily(names::kFailuresTotal, "Failed loads of an address, by the failure's kind.", site)),
        first_document(HistogramFamily(names::kFirstDocumentSeconds,
                                 "Seconds from the start of a load to its first document.", site)),
        page_load(HistogramFamily(names::kPageLoadSeconds,
                            "Seconds from the start of a load to the top document's load event.", site)),
        first_paint(HistogramFamily(names::kFirstContentfulPaintSeconds,
                              "Seconds from the navigation's start to the page's first contentful paint.", site)),
        last_load(GaugeFamily(names::kLastLoadSeconds,
                        "Seconds the last finished load of an address took (loaded or aborted).", site)),
        last_load_time(GaugeFamily(names::kLastLoadTimestampSeconds,
                             "When the last finished load of an address ended, as Unix time.", site)),
        passes(CounterFamily(names::kPassesTotal, "Passes over the address list begun.", site).Add({})),
        running(GaugeFamily(names::kSeriesRunning, "1 while a series runs, else 0.", site).Add({})),
        left_out_gauge(GaugeFamily(names::kAddressesLeftOut,
                                   "Addresses of the list without series, beyond the limit of addresses exported.",
                                   site)
                           .Add({})) {}

  Family<prometheus::Counter>& CounterFamily(std::string_view name, const char* help, const std::string& site) {
    return prometheus::BuildCounter().Name(Name(name)).Help(help).Labels({{Name(names::kSiteLabel), site}}).Register(
        *registry);
  }
  Family<prometheus::Gauge>& GaugeFamily(std::string_view name, const char* help, const std::string& site) {
    return prometheus::BuildGauge().Name(Name(name)).Help(help).Labels({{Name(names::kSiteLabel), site}}).Register(
        *registry);
  }
  Family<prometheus::Histogram>& HistogramFamily(std::string_view name, const char* help, const std::string& site) {
    return prometheus::BuildHistogram().Name(Name(name)).Help(help).Labels({{Name(names::kSiteLabel), site}}).Register(
        *registry);
  }

  AddressSeries& SeriesOf(const std::string& address) {
    auto found = series.find(address);
    if (found != series.end()) return found->second;
    AddressSeries& s = series[address];
    const std::string label = Name(names::kAddressLabel);
    for (std::size_t i = 0; i < kCountedOutcomes.size(); ++i)
      s.loads[i] = &loads.Add({{label, address}, {Name(names::kOutcomeLabel), OutcomeName(kCountedOutcomes[i])}});
    for (std::size_t i = 0; i < kFailureKinds.size(); ++i)
      s.failures[i] = &failures.Add({{label, address}, {Name(names::kKindLabel), FailureKindName(kFailureKinds[i])}});
    const Histogram::BucketBoundaries buckets(names::kLoadSecondsBuckets.begin(), names::kLoadSecondsBuckets.end());
    s.first_document = &first_document.Add({{label, address}}, buckets);
    s.page_load = &page_load.Add({{label, address}}, buckets);
    s.first_paint = &first_paint.Add({{label, address}}, buckets);
    return s;
  }

  void Forget(AddressSeries& s) {
    for (prometheus::Counter* c : s.loads) loads.Remove(c);
    for (prometheus::Counter* c : s.failures) failures.Remove(c);
    first_document.Remove(s.first_document);
    page_load.Remove(s.page_load);
    first_paint.Remove(s.first_paint);
    if (s.last_load) last_load.Remove(s.last_load);
    if (s.last_load_time) last_load_time.Remove(s.last_load_time);
  }

  // Scrapes hold their own reference, so a scrape that runs while the
  // metrics go away still has its registry.
  std::shared_ptr<prometheus::Registry> registry = std::make_shared<prometheus::Registry>();
  Family<prometheus::Counter>& loads;
  Family<prometheus::Counter>& failures;
  Family<prometheus::Histogram>& first_document;
  Family<prometheus::Histogram>& page_load;
  Family<prometheus::Histogram>& first_paint;
  Family<prometheus::Gauge>& last_load;
  Family<prometheus::Gauge>& last_load_time;
  prometheus::Counter& passes;
  prometheus::Gauge& running;
  prometheus::Gauge& left_out_gauge;
  // By label.
  std::unordered_map<std::string, AddressSeries> series;
  std::unordered_set<std::string> left_out;
};

LoadMetrics::LoadMetrics(const std::string& site) : state_(std::make_unique<State>(site)) {}

LoadMetrics::~LoadMetrics() = default;

std::string AddressLabel(const std::string& address) {
  std::string label = ValidUtf8(address);
  const std::size_t scheme_end = label.find("://");
  if (scheme_end == std::string::npos) return label;
  const std::size_t authority = scheme_end + 3;
  // The authority ends where the path, query or fragment begins; a
  // backslash counts as a slash to the engine in web addresses.
  const std::size_t authority_end = std::min(label.find_first_of("/?#\\", authority), label.size());
  const std::size_t at = label.rfind('@', authority_end - 1);
  if (at != std::string::npos && at >= authority && at < authority_end) label.erase(authority, at + 1 - authority);
  return label;
}

void LoadMetrics::Record(const MeasurementRecord& record) {
  if (record.outcome == Outcome::NoAddress || record.address.empty()) return;
  const std::string address = AddressLabel(record.address);
  if (!state_->series.contains(address) && state_->series.size() >= names::kMaxExportedAddresses) {
    state_->left_out.insert(address);
    state_->left_out_gauge.Set(static_cast<double>(state_->left_out.size()));
    return;
  }
  AddressSeries& s = state_->SeriesOf(address);
  for (std::size_t i = 0; i < kCountedOutcomes.size(); ++i)
    if (kCountedOutcomes[i] == record.outcome) s.loads[i]->Increment();
  if (record.failure) {
    for (std::size_t i = 0; i < kFailureKinds.size(); ++i)
      if (kFailureKinds[i] == record.failure->kind) s.failures[i]->Increment();
  }
  if (record.first_document_us) s.first_document->Observe(Seconds(*record.first_document_us));
  if (record.page_load_us) s.page_load->Observe(Seconds(*record.page_load_us));
  if (record.first_contentful_paint_us) s.first_paint->Observe(Seconds(*record.first_contentful_paint_us));
  // A cancelled load was cut short by the user, not by the line: its time
  // would read as a fast load.
  if (record.outcome == Outcome::Cancelled) return;
  const std::string label = Name(names::kAddressLabel);
  if (!s.last_load) s.last_load = &state_->last_load.Add({{label, address}});
  if (!s.last_load_time) s.last_load_time = &state_->last_load_time.Add({{label, address}});
  s.last_load->Set(Seconds(record.duration_us));
  s.last_load_time->Set(UnixSeconds(record.end));
}

void LoadMetrics::PassStarted() { state_->passes.Increment(); }

void LoadMetrics::SetSeriesRunning(bool running) { state_->running.Set(running ? 1 : 0); }

void LoadMetrics::UseAddressList(const std::vector<std::string>& addresses) {
  // The first labels of the list in its order, so that the same list
  // always exports the same addresses.
  std::unordered_set<std::string> exported;
  std::unordered_set<std::string> left_out;
  for (const std::string& address : addresses) {
    if (address.empty()) continue;
    std::string label = AddressLabel(address);
    if (exported.contains(label)) continue;
    if (exported.size() < names::kMaxExportedAddresses) {
      exported.insert(std::move(label));
    } else {
      left_out.insert(std::move(label));
    }
  }
  for (auto it = state_->series.begin(); it != state_->series.end();) {
    if (exported.contains(it->first)) {
      ++it;
    } else {
      state_->Forget(it->second);
      it = state_->series.erase(it);
    }
  }
  for (const std::string& label : exported) state_->SeriesOf(label);
  state_->left_out = std::move(left_out);
  state_->left_out_gauge.Set(static_cast<double>(state_->left_out.size()));
}

std::size_t LoadMetrics::AddressCount() const { return state_->series.size(); }

std::size_t LoadMetrics::LeftOutCount() const { return state_->left_out.size(); }

std::string LoadMetrics::ExpositionText() const {
  return prometheus::TextSerializer().Serialize(state_->registry->Collect());
}

std::shared_ptr<prometheus::Registry> RegistryOf(const LoadMetrics& metrics) { return metrics.state_->registry; }

}  // namespace tarvelin
