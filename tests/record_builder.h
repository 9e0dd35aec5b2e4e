#pragma once

// Measurement records for the statistics and chart tests, built in one line
// each: an address, when it started, and how it ended.

#include <optional>
#include <string>

#include "record/measurement_record.h"

namespace tarvelin::testing {

// A wall-clock reading in March 2025.
inline LocalDateTime March2025(int day, int hour, int minute, int second = 0, int microsecond = 0) {
  LocalDateTime t;
  t.year = 2025;
  t.month = 3;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.microsecond = microsecond;
  return t;
}

class RecordBuilder {
 public:
  RecordBuilder(std::string address, LocalDateTime start) {
    r_.address = std::move(address);
    r_.start = start;
    r_.end = start;
    r_.series = start;
  }
  // A load that arrived: first document and load event after so many ms.
  RecordBuilder& Loaded(double first_document_ms, std::optional<double> page_load_ms = std::nullopt) {
    r_.outcome = Outcome::Loaded;
    r_.first_document_us = static_cast<std::int64_t>(first_document_ms * 1000);
    if (page_load_ms) r_.page_load_us = static_cast<std::int64_t>(*page_load_ms * 1000);
    return *this;
  }
  // The page first drew something so many ms after the navigation began.
  RecordBuilder& Painted(double first_contentful_paint_ms) {
    r_.first_contentful_paint_us = static_cast<std::int64_t>(first_contentful_paint_ms * 1000);
    return *this;
  }
  // The page was hidden before it painted (the window minimised).
  RecordBuilder& Hidden() {
    r_.page_hidden = true;
    return *this;
  }
  RecordBuilder& Aborted() {
    r_.outcome = Outcome::Aborted;
    return *this;
  }
  RecordBuilder& Cancelled() {
    r_.outcome = Outcome::Cancelled;
    return *this;
  }
  RecordBuilder& NoAddress() {
    r_.outcome = Outcome::NoAddress;
    return *this;
  }
  RecordBuilder& Failed(FailureKind kind) {
    r_.failure = Failure{kind, ""};
    return *this;
  }
  RecordBuilder& Status(int http_status) {
    r_.http_status = http_status;
    return *this;
  }
  RecordBuilder& Ended(LocalDateTime end) {
    r_.end = end;
    return *this;
  }
  RecordBuilder& InSeries(LocalDateTime series_start) {
    r_.series = series_start;
    return *this;
  }
  RecordBuilder& InPass(int pass) {
    r_.pass = pass;
    return *this;
  }
  RecordBuilder& FromSite(std::optional<std::string> site) {
    r_.site = std::move(site);
    return *this;
  }
  operator MeasurementRecord() const { return r_; }

 private:
  MeasurementRecord r_;
};

}  // namespace tarvelin::testing
