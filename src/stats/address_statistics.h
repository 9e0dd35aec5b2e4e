#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/local_time.h"
#include "record/measurement_record.h"
#include "stats/percentile.h"

namespace tarvelin {

// The statistics of one address as measured from one site, as raw values
// to sort on.
//
// What counts:
// - A load is a record that ran to its end: outcome Loaded or Aborted.
//   An empty line (NoAddress) measures nothing and makes no row at all. A
//   load the user cancelled (Cancelled) tells nothing about the connection,
//   only that the user stopped it: it counts nowhere, but it is the
//   address's last result, so the row says what happened last.
// - aborted: the loads whose abort time ran out.
// - failed: the loads whose record names a failure (DNS, refused, TLS,
//   HTTP status 400 and above, blocked port, no answer, other). The two
//   overlap: a load that ran out of time with nothing arriving is aborted
//   and failed ("keine Antwort"), and so is a refused one whose abort time
//   ran out first.
// - succeeded: loads with outcome Loaded and no failure; success rate is
//   succeeded / loads.
// - The times are over the loads with outcome Loaded, failed or not: a 404
//   page's time is still the connection's time. In seconds.
struct AddressStatistics {
  // The record's site; nullopt for records that name none (the window's own).
  std::optional<std::string> site;
  std::string address;
  int loads = 0;
  int aborted = 0;
  int failed = 0;
  int succeeded = 0;
  // Of the failed loads; on a tie the kind that reached the count first.
  std::optional<FailureKind> most_frequent_failure;
  std::optional<double> success_rate;  // 0..1; nullopt without loads
  std::optional<double> first_document_median_s;
  std::optional<double> first_document_p90_s;
  std::optional<double> first_document_max_s;
  std::optional<double> page_load_median_s;
  // Of the loads whose page painted while it could be seen.
  std::optional<double> first_paint_median_s;
  std::string last_result;  // ResultText of the last record
  LocalDateTime last_time;  // its end
  std::optional<std::string> last_picture;  // its picture, if it has one
};

// The per-address statistics of all records since start (or the last
// Reset), fed record by record. Rows are in the order the addresses first
// appeared, keyed by the site and the address text exactly as recorded:
// the same address measured from two sites is two rows, because their
// times say different things about different connections. An update costs
// a hash look-up and two sorted inserts, not a pass over earlier records.
class AddressStatisticsModel {
 public:
  // The row the record changed, or nullopt when it changed none (an empty
  // line's record). A new address appends a row.
  std::optional<std::size_t> Add(const MeasurementRecord& record);
  void Reset();

  std::size_t RowCount() const { return rows_.size(); }
  // Throws std::out_of_range for a row that does not exist.
  AddressStatistics Row(std::size_t row) const;
  std::vector<AddressStatistics> Rows() const;
  std::optional<std::size_t> Find(const std::string& address,
                                  const std::optional<std::string>& site = std::nullopt) const;
  // How many distinct sites the rows come from, "no site" counting as one:
  // with more than one, a row needs its site beside its address.
  std::size_t SiteCount() const { return sites_.size(); }

 private:
  struct RowKey {
    std::optional<std::string> site;
    std::string address;
    friend bool operator==(const RowKey&, const RowKey&) = default;
  };
  struct RowKeyHash {
    std::size_t operator()(const RowKey& key) const;
  };
  struct Accumulator {
    std::optional<std::string> site;
    std::string address;
    int loads = 0;
    int aborted = 0;
    int failed = 0;
    int succeeded = 0;
    std::array<int, 7> failures_by_kind{};  // indexed by FailureKind
    std::optional<FailureKind> most_frequent_failure;
    SortedSample first_document_s;
    SortedSample page_load_s;
    SortedSample first_paint_s;
    // The last result is that of the latest start, whatever order the
    // records came in (files of older records opened after newer ones).
    std::int64_t last_start_utc_us = std::numeric_limits<std::int64_t>::min();
    std::string last_result;
    LocalDateTime last_time;
    std::optional<std::string> last_picture;
  };

  std::vector<Accumulator> rows_;
  std::unordered_map<RowKey, std::size_t, RowKeyHash> row_of_key_;
  std::set<std::optional<std::string>> sites_;
};

// The texts of a row as the table shows them. Times in seconds with three
// decimals (the engine's times are whole milliseconds), the success rate
// in percent with one decimal; "–" where there is nothing to show.
struct AddressStatisticsTexts {
  std::string site;  // "–" for records that name none
  std::string address;
  std::string loads;
  std::string aborted;
  std::string failed;  // "3 (DNS)": the count and the most frequent kind
  std::string success_rate;  // "66,7 %"
  std::string first_document_median;
  std::string first_document_p90;
  std::string first_document_max;
  std::string page_load_median;
  std::string first_paint_median;
  std::string last_result;
  std::string last_time;
};

struct StatisticsTextFormat {
  std::string decimal_mark = ",";  // the locale's, e.g. from localeconv()
  // The last result's time; empty means "DD.MM.YYYY HH:MM:SS". The window
  // passes the log's own time stamp format so both read alike.
  std::function<std::string(const LocalDateTime&)> time_text;
};

AddressStatisticsTexts StatisticsTexts(const AddressStatistics& row, const StatisticsTextFormat& format);

}  // namespace tarvelin
