#pragma once

// The real main window in this process, driven as the series timer and the
// user would, with its log watched.

#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "bench_support.h"

namespace tarvelin::bench {

inline constexpr const char* kEndText = "\tEnde der Downloadaktion";
inline constexpr const char* kAbortText = "\t\t\tAbbruch der Aktion";
inline constexpr const char* kLoadingText = "\tLade ";

// The window under measurement, with its log watched: when each end line
// arrives, and the abort time set for the next address before the pass
// reads it (the abort field is read anew for every address).
class WindowUnderTest {
 public:
  WindowUnderTest() : window_(std::make_unique<MainWindow>()) {
    window_->show();
    window_->LogView().get_buffer()->signal_insert().connect(
        [this](const Gtk::TextBuffer::iterator&, const Glib::ustring& text, int) { OnLogText(text.raw()); }, true);
    RunFor(100);
  }
  ~WindowUnderTest() {
    window_.reset();
    RunFor(100);
  }

  MainWindow& window() { return *window_; }

  // The address list and each address's abort time in minutes.
  void SetList(const std::vector<std::string>& addresses, std::vector<int> abort_minutes = {}) {
    std::string text;
    for (const auto& a : addresses) text += a + "\n";
    window_->AddressList().get_buffer()->set_text(text);
    abort_plan_ = std::move(abort_minutes);
    next_address_ = 0;
    ApplyAbortTime();
  }

  // Starts a series as the user would, which runs its first pass at once;
  // its timer is set too far out to fire, so Pass() runs the later passes
  // as the timer's ticks would, each with the view its wake-up made
  // (PrepareAndWait).
  void StartSeries() {
    window_->IntervalField().Entry().set_text("100000");
    window_->OnStartClicked();
  }

  // The series timer's wake-up before the next pass, and the lead it
  // gives the view made then.
  void PrepareAndWait() {
    window_->PrepareTimedPass();
    RunFor(MeasurementSeries::kPrepareLeadMs);
  }

  // Runs one pass as the series timer would; its wall time in ms.
  double Pass() {
    loading_times_.clear();
    end_times_.clear();
    aborts_ = 0;
    loading_lines_ = 0;
    const double start = NowMs();
    window_->RunTimedPass();
    return NowMs() - start;
  }

  const std::vector<double>& end_times() const { return end_times_; }
  const std::vector<double>& loading_times() const { return loading_times_; }
  int aborts() const { return aborts_; }
  int loading_lines() const { return loading_lines_; }

 private:
  void OnLogText(const std::string& text) {
    if (text.find(kLoadingText) != std::string::npos) {
      ++loading_lines_;
      loading_times_.push_back(NowMs());
    }
    if (text.find(kAbortText) != std::string::npos) ++aborts_;
    if (text.find(kEndText) == std::string::npos) return;
    end_times_.push_back(NowMs());
    ++next_address_;
    ApplyAbortTime();
  }

  void ApplyAbortTime() {
    if (abort_plan_.empty()) return;
    const int n = static_cast<int>(abort_plan_.size());
    window_->AbortField().Entry().set_text(std::to_string(abort_plan_[static_cast<size_t>(next_address_ % n)]));
  }

  std::unique_ptr<MainWindow> window_;
  std::vector<int> abort_plan_;
  int next_address_ = 0;
  std::vector<double> loading_times_;
  std::vector<double> end_times_;
  int aborts_ = 0;
  int loading_lines_ = 0;
};

}  // namespace tarvelin::bench
