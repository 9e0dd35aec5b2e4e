#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "record/measurement_record.h"

namespace tarvelin {

// Many records held at once, a month of them or more, in a third of the
// memory a vector of MeasurementRecord takes. A record's texts repeat from
// pass to pass (the address, its title, its final address, the protocol,
// a failure's message, the site), so each text is kept once and a record
// holds its number; times are kept as wall-clock microseconds and offset,
// the optional numbers with a mark for "none" (the lowest 64-bit number,
// which no count or duration reaches). Nothing is lost: At(i) gives back a
// record equal to the one added, for every record whose times are real
// calendar times.
class RecordStore {
 public:
  void Add(const MeasurementRecord& record);
  void Reserve(std::size_t records) { records_.reserve(records); }
  void Clear();

  std::size_t size() const { return records_.size(); }
  std::size_t capacity() const { return records_.capacity(); }
  bool empty() const { return records_.empty(); }
  // How many different texts the records hold.
  std::size_t TextCount() const { return texts_.size(); }
  // What a record takes here, its texts not counted.
  static std::size_t BytesPerRecord();
  MeasurementRecord At(std::size_t i) const;
  MeasurementRecord operator[](std::size_t i) const { return At(i); }
  // The i-th record's start and its series' start, without making the
  // whole record: enough to choose records by time.
  LocalDateTime Start(std::size_t i) const;
  LocalDateTime Series(std::size_t i) const;
  // The i-th record's end, and its site (nullopt for none), without making
  // the whole record.
  LocalDateTime End(std::size_t i) const;
  std::optional<std::string_view> Site(std::size_t i) const {
    const std::uint32_t site = records_.at(i).site;
    return site == kNoText ? std::nullopt : std::optional<std::string_view>(Text(site));
  }

  // What makes a record the one it is: the same measurement read twice
  // (the same file in two places, a copy among the journals) has the same
  // identity, and two measurements never share one.
  struct Identity {
    std::optional<std::string_view> site;
    std::int64_t series_utc_us = 0;
    std::int32_t pass = 0, index = 0;
    // Two machines that name no site could start a series in the same
    // millisecond; their loads did not also start together at one address.
    std::int64_t start_utc_us = 0;
    std::string_view address;
    friend bool operator==(const Identity&, const Identity&) = default;
  };
  Identity IdentityOf(std::size_t i) const;

  // Keeps the records for which keep(i) is true, in their order.
  template <typename Keep>
  void KeepIf(Keep keep) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < records_.size(); ++i)
      if (keep(i)) records_[kept++] = records_[i];
    records_.resize(kept);
  }
  // Appends the records of another store.
  void Append(const RecordStore& other);

  // Reads records one by one, each made when it is reached: a range-for
  // binds each to a temporary.
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = MeasurementRecord;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = MeasurementRecord;

    const_iterator(const RecordStore* store, std::size_t i) : store_(store), i_(i) {}
    MeasurementRecord operator*() const { return store_->At(i_); }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++i_;
      return before;
    }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;

   private:
    const RecordStore* store_;
    std::size_t i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, records_.size()}; }

 private:
  static constexpr std::uint32_t kNoText = 0;  // nullopt, for the optional texts
  static constexpr std::int64_t kNone = INT64_MIN;
  static constexpr std::uint8_t kNoFailure = 0xFF;

  struct Time {
    std::int64_t wall_us = 0;
    std::int32_t offset_s = 0;
  };
  struct Compact {
    Time series, start, end;
    std::int64_t duration_us = 0;
    std::int64_t first_document_us = kNone, page_load_us = kNone;
    std::int64_t phases[8] = {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
    std::int64_t transfer_bytes = kNone;
    std::int64_t first_contentful_paint_us = kNone, largest_contentful_paint_us = kNone;
    std::int32_t pass = 0, index = 0;
    std::int32_t redirects = 0, resources = 0, http_status = 0;
    std::uint32_t address = 0, protocol = kNoText, final_url = kNoText, title = kNoText, detail = 0,
                  site = kNoText, snapshot = kNoText;
    std::uint8_t outcome = 0;
    std::uint8_t failure = kNoFailure;  // the FailureKind, or kNoFailure
    std::uint8_t present = 0;  // bits: redirects, resources, http_status
    bool title_cut = false;
    bool page_hidden = false;
  };

  // A text's number; 1 and up, the same for the same text.
  std::uint32_t Intern(std::string_view text);
  std::uint32_t InternOptional(const std::optional<std::string>& text) {
    return text ? Intern(*text) : kNoText;
  }
  const std::string& Text(std::uint32_t number) const { return texts_[number - 1]; }
  std::optional<std::string> OptionalText(std::uint32_t number) const {
    return number == kNoText ? std::nullopt : std::optional<std::string>(Text(number));
  }

  std::vector<Compact> records_;
  std::deque<std::string> texts_;  // a deque: the index's views into it stay valid
  std::unordered_map<std::string_view, std::uint32_t> numbers_;
};

// Drops every record that one of the stores, or an earlier record of the
// same store, already holds (the same Identity): what is read twice counts
// once. Stores earlier in the list keep theirs. Returns how many were
// dropped. Takes a sort of the records' identities, not a second copy.
std::size_t DropDuplicateRecords(const std::vector<RecordStore*>& stores);

}  // namespace tarvelin
