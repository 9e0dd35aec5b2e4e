#pragma once

// Fakes for the series' outside world. They record what the pass did so a
// test reads as the list of log lines and calls it produced.

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/error_text.h"
#include "common/clock.h"
#include "record/picture_store.h"
#include "series/browser.h"
#include "series/event_pump.h"
#include "series/series_listener.h"
#include "series/series_settings.h"
#include "series/series_timer.h"

namespace tarvelin::testing {

// Both clocks move together; the wall clock starts at 2026-12-12 10:00:00.
class FakeClock : public Clock {
 public:
  std::int64_t monotonic_ms = 5'000;
  std::int64_t wall_us = LocalDateTime{2026, 12, 12, 10, 0, 0, 0}.WallMicroseconds();

  std::int64_t extra_us = 0;  // below the millisecond, on the monotonic clock only

  std::int64_t MonotonicMs() override { return monotonic_ms; }
  std::int64_t MonotonicUs() override { return monotonic_ms * 1000 + extra_us; }
  LocalDateTime Now() override { return LocalDateTimeFromWallMicroseconds(wall_us); }
  void AdvanceTo(std::int64_t ms) {
    if (ms <= monotonic_ms) return;
    wall_us += (ms - monotonic_ms) * 1000;
    monotonic_ms = ms;
  }
};

// An event loop whose events are scripted at points of monotonic time.
// Waiting handles the next event due by the deadline, or jumps to the
// deadline when there is none: the pass never sees time pass otherwise.
class FakePump : public EventPump {
 public:
  explicit FakePump(FakeClock& clock) : clock_(clock) {}

  void At(std::int64_t ms, std::function<void()> action) { events_.emplace(ms, std::move(action)); }
  void After(std::int64_t ms, std::function<void()> action) { At(clock_.monotonic_ms + ms, std::move(action)); }

  void WaitUntil(std::int64_t deadline_ms) override {
    if (++waits > 100'000) throw std::logic_error("the pass keeps waiting without end");
    auto next = events_.begin();
    if (next == events_.end() || next->first > deadline_ms) {
      clock_.AdvanceTo(deadline_ms);
      return;
    }
    auto action = std::move(next->second);
    clock_.AdvanceTo(next->first);
    events_.erase(next);
    action();
  }

  int waits = 0;

 private:
  FakeClock& clock_;
  std::multimap<std::int64_t, std::function<void()>> events_;
};

// What a page does after Navigate: after so many milliseconds, announce a
// navigation, complete a document (a frame's, say) whose top-level title is
// then title, or complete the top document itself, which like the real
// adapter reports the document and then the page's load event; the details
// then read as loaded_details; or deliver the page's complete timing,
// late_timing, as the real page does a moment after its load event; or its
// paint times, late_paint, which the real page reads a frame after that.
struct PageEvent {
  enum Kind { Navigation, DocumentComplete, PageLoaded, Timing, Paint } kind;
  std::int64_t after_ms;
  std::string title;
};

class FakeBrowser : public Browser {
 public:
  explicit FakeBrowser(FakePump& pump) : pump_(pump) {}

  std::map<std::string, std::vector<PageEvent>> pages;
  std::vector<std::string> calls;
  std::vector<std::string> errors;  // what the standard error message showed
  std::optional<std::string> document_name;
  bool document_not_html = false;
  bool stop_fails = false;
  bool navigate_fails = false;
  int replacements = 0;
  bool prepared = false;
  bool current = false;  // an instance made by Replace and not released
  int replaced_by_prepared = 0;  // Replaces that took the instance made ahead
  int navigations = 0;

  void Replace(BrowserEvents& events) override {
    events_ = &events;
    ++replacements;
    ++navigations;
    replaced_by_prepared += prepared;
    prepared = false;
    current = true;
    document_name.reset();
    calls.push_back("Replace");
  }
  void PrepareNext() override { prepared = true; }
  void DropPrepared() override { prepared = false; }
  void ReleaseCurrent() override {
    current = false;
    details = {};
    document_name.reset();
  }
  bool Ready() const override { return true; }
  void Stop() override {
    calls.push_back("Stop");
    if (stop_fails) throw std::runtime_error("Stop failed");
  }
  void Navigate(const std::string& url) override {
    calls.push_back("Navigate " + url);
    const int navigation = ++navigations;
    document_name.reset();
    details = {};
    if (navigate_fails) throw std::runtime_error("Navigate refused");
    for (const PageEvent& e : pages[url]) {
      pump_.After(e.after_ms, [this, e, navigation, url] {
        // Like the real adapter: nothing of an earlier load or instance.
        if (navigation != navigations) return;
        if (e.kind == PageEvent::Navigation) {
          Deliver([&](BrowserEvents& h) { h.OnBeforeNavigate(); });
        } else if (e.kind == PageEvent::Timing) {
          details.timing = late_timing[url];
        } else if (e.kind == PageEvent::Paint) {
          details.paint = late_paint[url];
        } else if (e.kind == PageEvent::PageLoaded) {
          document_name = e.title;
          details = loaded_details[url];
          Deliver([&](BrowserEvents& h) {
            h.OnDocumentComplete();
            h.OnPageLoaded();
          });
        } else {
          document_name = e.title;
          Deliver([&](BrowserEvents& h) { h.OnDocumentComplete(); });
        }
      });
    }
  }
  LoadDetails details;  // what Details() reports for the latest Navigate
  std::map<std::string, LoadDetails> loaded_details;  // details after a page's load event
  std::map<std::string, NavigationTimingEntry> late_timing;  // the timing a Timing event brings
  std::map<std::string, PaintTimingEntry> late_paint;  // the paint times a Paint event brings
  LoadDetails Details() const override { return details; }

  // Pictures: answered snapshot_delay_ms later with snapshot_bytes (nullopt:
  // none written); a negative delay never answers. With snapshot_files the
  // picture is written to its path first, through the writer the engine's
  // pictures go through.
  std::int64_t snapshot_delay_ms = 10;
  std::optional<std::int64_t> snapshot_bytes = 5000;
  bool snapshot_files = false;
  void TakeSnapshot(const std::string& png_path, SnapshotDone done) override {
    calls.push_back("Snapshot " + png_path);
    if (snapshot_delay_ms < 0) return;
    pump_.After(snapshot_delay_ms, [done, png_path, bytes = snapshot_bytes, write = snapshot_files] {
      if (write && bytes) {
        try {
          WritePictureFile(png_path, std::string(static_cast<std::size_t>(*bytes), 'p'));
        } catch (const std::runtime_error&) {
          return done(std::nullopt);
        }
      }
      done(bytes);
    });
  }

  std::optional<std::string> DocumentName() override {
    if (document_not_html) throw InterfaceNotSupported();
    return document_name;
  }

  // Events reach the handlers through here; like the real adapter it stops
  // a handler's failure and reports it by the standard error message.
  template <typename Fn>
  void Deliver(Fn fn) {
    ASSERT_NE(events_, nullptr);
    try {
      fn(*events_);
    } catch (const std::exception& e) {
      errors.push_back(StandardErrorText(e.what()));
    }
  }

 private:
  FakePump& pump_;
  BrowserEvents* events_ = nullptr;
};

// The series' owner as a fake: its settings, its timer, and a listener
// that keeps what the series told it.
class FakeFields : public SeriesSettings, public SeriesTimer, public SeriesListener {
 public:
  std::vector<std::string> addresses;
  int abort_minutes = 1;
  int interval_minutes = 5;
  std::vector<std::string> log;
  bool series_running = false;  // between SeriesStarted and SeriesEnded
  std::optional<int> timer_minutes;  // running timer's interval
  std::optional<std::int64_t> wake_in_ms;  // the wake-up still to come
  std::vector<SeriesProgress> progress;

  std::vector<std::string> Addresses() override { return addresses; }
  int AbortMinutes() override { return abort_minutes; }
  int IntervalMinutes() override { return interval_minutes; }
  void Start(int minutes) override { timer_minutes = minutes; }
  void Stop() override {
    timer_minutes.reset();
    wake_in_ms.reset();
  }
  void WakeIn(std::int64_t delay_ms) override { wake_in_ms = delay_ms; }
  void SeriesStarted(const LocalDateTime&) override { series_running = true; }
  void SeriesEnded() override { series_running = false; }
  void LogLine(const std::string& line) override { log.push_back(line); }
  void ProgressChanged(const SeriesProgress& p) override { progress.push_back(p); }
};

}  // namespace tarvelin::testing
