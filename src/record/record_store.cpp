/*
 * Keeps measurement records in a compact form. Add flattens a MeasurementRecord into a Compact
 * entry: empty optionals become the kNone sentinel or unset presence bits, times become wall
 * microseconds plus an offset, and every text is interned into a shared table and kept as its
 * number. At reverses that to rebuild the whole record, while Start, Series and End rebuild one
 * time each. DropDuplicateRecords hashes each record's identity across several stores, confirms
 * equal hashes by full comparison and keeps the first copy. Clear empties the records and the text
 * table together, so no number outlives its text.
 */
#include "record/record_store.h"

#include <algorithm>
#include <array>
#include <functional>
#include <tuple>

namespace tarvelin {

namespace {

// Presence bits for the three int fields, which have no sentinel; each is a separate bit so they
// can be OR-ed into c.present together.
constexpr std::uint8_t kHasRedirects = 1, kHasResources = 2, kHasHttpStatus = 4;

// Add and At both index by this list, so a phase's slot in Compact::phases is its position here.
std::array<std::optional<std::int64_t> LoadPhases::*, 8> PhaseFields() {
  return {&LoadPhases::redirect_us,  &LoadPhases::dns_us,
          &LoadPhases::connect_us,   &LoadPhases::tls_us,
          &LoadPhases::request_to_first_byte_us, &LoadPhases::response_us,
          &LoadPhases::dom_content_loaded_us,    &LoadPhases::load_event_us};
}

}  // namespace

// Equal texts share one number, so an address repeated in many records is stored once. The count
// after the push is the number: the first text gets 1, a second 2, and the first again 1.
std::uint32_t RecordStore::Intern(std::string_view text) {
  if (const auto found = numbers_.find(text); found != numbers_.end()) return found->second;
  texts_.emplace_back(text);
  const auto number = static_cast<std::uint32_t>(texts_.size());
  numbers_.emplace(texts_.back(), number);
  return number;
}

void RecordStore::Add(const MeasurementRecord& r) {
  const auto time = [](const LocalDateTime& t) {
    return Time{t.WallMicroseconds(), static_cast<std::int32_t>(t.utc_offset_seconds)};
  };
  // kNone stands for nullopt, and At maps it back the same way.
  const auto number = [](const std::optional<std::int64_t>& value) { return value ? *value : kNone; };
  Compact c;
  c.series = time(r.series);
  c.start = time(r.start);
  c.end = time(r.end);
  c.duration_us = r.duration_us;
  c.first_document_us = number(r.first_document_us);
  c.page_load_us = number(r.page_load_us);
  const auto phases = PhaseFields();
  for (std::size_t i = 0; i < phases.size(); ++i) c.phases[i] = number(r.phases.*phases[i]);
  c.transfer_bytes = number(r.transfer_bytes);
  c.first_contentful_paint_us = number(r.first_contentful_paint_us);
  c.largest_contentful_paint_us = number(r.largest_contentful_paint_us);
  c.page_hidden = r.page_hidden;
  c.snapshot = InternOptional(r.snapshot);
  c.pass = r.pass;
  c.index = r.index;
  // The comma operator sets the bit and the value together, only when the record has a value.
  if (r.redirects) c.present |= kHasRedirects, c.redirects = *r.redirects;
  if (r.resources) c.present |= kHasResources, c.resources = *r.resources;
  if (r.http_status) c.present |= kHasHttpStatus, c.http_status = *r.http_status;
  c.address = Intern(r.address);
  c.protocol = InternOptional(r.protocol);
  c.final_url = InternOptional(r.final_url);
  c.title = InternOptional(r.title);
  c.site = InternOptional(r.site);
  if (r.failure) {
    c.failure = static_cast<std::uint8_t>(r.failure->kind);
    // The detail is interned even when empty, because At rebuilds the Failure from both kind and
    // detail.
    c.detail = Intern(r.failure->detail);
  }
  // Enums are kept as one byte and cast back in At.
  c.outcome = static_cast<std::uint8_t>(r.outcome);
  c.title_cut = r.title_cut;
  records_.push_back(c);
}

// records_.at throws std::out_of_range for an index past the end.
MeasurementRecord RecordStore::At(std::size_t i) const {
  const Compact& c = records_.at(i);
  const auto time = [](const Time& t) {
    LocalDateTime local = LocalDateTimeFromWallMicroseconds(t.wall_us);
    local.utc_offset_seconds = t.offset_s;
    return local;
  };
  const auto number = [](std::int64_t value) {
    return value == kNone ? std::nullopt : std::optional<std::int64_t>(value);
  };
  MeasurementRecord r;
  r.series = time(c.series);
  r.pass = c.pass;
  r.index = c.index;
  r.address = Text(c.address);
  r.start = time(c.start);
  r.end = time(c.end);
  r.outcome = static_cast<Outcome>(c.outcome);
  r.duration_us = c.duration_us;
  r.first_document_us = number(c.first_document_us);
  r.page_load_us = number(c.page_load_us);
  const auto phases = PhaseFields();
  for (std::size_t p = 0; p < phases.size(); ++p) r.phases.*phases[p] = number(c.phases[p]);
  if (c.present & kHasRedirects) r.redirects = c.redirects;
  r.protocol = OptionalText(c.protocol);
  r.transfer_bytes = number(c.transfer_bytes);
  if (c.present & kHasResources) r.resources = c.resources;
  if (c.present & kHasHttpStatus) r.http_status = c.http_status;
  r.final_url = OptionalText(c.final_url);
  r.title = OptionalText(c.title);
  r.title_cut = c.title_cut;
  if (c.failure != kNoFailure) r.failure = Failure{static_cast<FailureKind>(c.failure), Text(c.detail)};
  r.site = OptionalText(c.site);
  r.first_contentful_paint_us = number(c.first_contentful_paint_us);
  r.largest_contentful_paint_us = number(c.largest_contentful_paint_us);
  r.page_hidden = c.page_hidden;
  r.snapshot = OptionalText(c.snapshot);
  return r;
}

// Rebuilds only the start time, without the cost of a whole record; the at() call checks the
// index, so the [] after it stays in range.
LocalDateTime RecordStore::Start(std::size_t i) const {
  LocalDateTime t = LocalDateTimeFromWallMicroseconds(records_.at(i).start.wall_us);
  t.utc_offset_seconds = records_[i].start.offset_s;
  return t;
}

LocalDateTime RecordStore::Series(std::size_t i) const {
  LocalDateTime t = LocalDateTimeFromWallMicroseconds(records_.at(i).series.wall_us);
  t.utc_offset_seconds = records_[i].series.offset_s;
  return t;
}

LocalDateTime RecordStore::End(std::size_t i) const {
  LocalDateTime t = LocalDateTimeFromWallMicroseconds(records_.at(i).end.wall_us);
  t.utc_offset_seconds = records_[i].end.offset_s;
  return t;
}

// Times are compared in UTC, wall time minus offset: 14:05 at offset +3600 s gives 13:05, so one
// moment written under two offsets counts as the same identity.
RecordStore::Identity RecordStore::IdentityOf(std::size_t i) const {
  const Compact& c = records_.at(i);
  const auto utc = [](const Time& t) { return t.wall_us - std::int64_t{t.offset_s} * 1'000'000; };
  return Identity{Site(i), utc(c.series), c.pass, c.index, utc(c.start), Text(c.address)};
}

std::size_t DropDuplicateRecords(const std::vector<RecordStore*>& stores) {
  struct Entry {
    std::uint64_t hash;
    std::uint32_t store, index;
  };
  std::vector<Entry> entries;
  std::size_t total = 0;
  for (const RecordStore* store : stores) total += store->size();
  entries.reserve(total);
  for (std::uint32_t s = 0; s < stores.size(); ++s) {
    for (std::uint32_t i = 0; i < stores[s]->size(); ++i) {
      const RecordStore::Identity id = stores[s]->IdentityOf(i);
      // A hash combine over site, address, series, start and the pass with index; a record without
      // a site starts from a fixed seed.
      std::uint64_t h = id.site ? std::hash<std::string_view>{}(*id.site) : 0x5eed;
      h ^= std::hash<std::string_view>{}(id.address) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
      // Pass and index share one 64-bit part: pass 2, index 5 gives 0x0000000200000005.
      for (const std::uint64_t part : {static_cast<std::uint64_t>(id.series_utc_us),
                                       static_cast<std::uint64_t>(id.start_utc_us),
                                       static_cast<std::uint64_t>(static_cast<std::uint32_t>(id.pass)) << 32 |
                                           static_cast<std::uint32_t>(id.index)}) {
        h ^= part + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
      }
      entries.push_back({h, s, i});
    }
  }
  // By hash, then in the order of the stores and their records: the first
  // of equal identities is the one kept.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.hash, a.store, a.index) < std::tie(b.hash, b.store, b.index);
  });
  // One flag per record of each store, set for the copies to be removed.
  std::vector<std::vector<bool>> drop(stores.size());
  for (std::size_t s = 0; s < stores.size(); ++s) drop[s].assign(stores[s]->size(), false);
  std::size_t dropped = 0;
  // Each run is a stretch of equal hashes; only records inside a run can be equal.
  for (std::size_t run = 0; run < entries.size();) {
    std::size_t end = run + 1;
    while (end < entries.size() && entries[end].hash == entries[run].hash) ++end;
    // Equal hashes are nearly always equal identities; compare to be sure.
    for (std::size_t a = run; a < end; ++a) {
      // A dropped record is equal to the one that dropped it, so it is not compared again.
      if (drop[entries[a].store][entries[a].index]) continue;
      const RecordStore::Identity first = stores[entries[a].store]->IdentityOf(entries[a].index);
      for (std::size_t b = a + 1; b < end; ++b) {
        if (drop[entries[b].store][entries[b].index]) continue;
        if (stores[entries[b].store]->IdentityOf(entries[b].index) == first) {
          drop[entries[b].store][entries[b].index] = true;
          ++dropped;
        }
      }
    }
    run = end;
  }
  // Stores stay untouched when nothing was dropped.
  if (dropped == 0) return 0;
  // Each store keeps the records whose flag is clear, by their index before removal.
  for (std::size_t s = 0; s < stores.size(); ++s) stores[s]->KeepIf([&](std::size_t i) { return !drop[s][i]; });
  return dropped;
}

// Appending a store to itself copies the Compact entries directly, since their text numbers
// already refer to this table; reserving first sizes the vector once for the doubled count.
void RecordStore::Append(const RecordStore& other) {
  if (this == &other) {
    const std::size_t count = records_.size();
    records_.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) records_.push_back(records_[i]);
    return;
  }
  records_.reserve(records_.size() + other.records_.size());
  // Another store's numbers refer to its own text table, so each record is rebuilt and added again
  // to intern its texts here.
  for (std::size_t i = 0; i < other.size(); ++i) Add(other.At(i));
}

// Only the fixed part of a record; interned texts are counted apart.
std::size_t RecordStore::BytesPerRecord() { return sizeof(Compact); }

// shrink_to_fit gives the records' memory back; clearing numbers_ and texts_ too keeps Intern from
// handing out numbers of removed texts.
void RecordStore::Clear() {
  records_.clear();
  records_.shrink_to_fit();
  numbers_.clear();
  texts_.clear();
}

}  // namespace tarvelin
