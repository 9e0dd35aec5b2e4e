#include "app/history_controller.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/program_identity.h"

namespace tarvelin {

HistoryController::HistoryController(std::string journal_folder, RecordStore& this_run,
                                     const LocalDateTime& program_start, std::function<void()> status_changed,
                                     std::function<void()> read)
    : journal_folder_(std::move(journal_folder)),
      this_run_(this_run),
      program_start_(program_start),
      status_changed_(std::move(status_changed)),
      read_(std::move(read)) {}

bool HistoryController::Open(const std::vector<std::string>& paths) {
  // A file that is not there is said at once and kept out: it would switch
  // the span for nothing and be reported again by every later reading.
  open_notices_.clear();
  bool added = false;
  for (const std::string& path : paths) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
      open_notices_.push_back(HistoryNoticeText({HistoryNoticeKind::Unreadable, path, 0, 0,
                                                 std::generic_category().message(error ? error.value() : ENOENT)}));
      continue;
    }
    added = true;
    if (std::find(opened_paths_.begin(), opened_paths_.end(), path) == opened_paths_.end())
      opened_paths_.push_back(path);
  }
  return added;
}

void HistoryController::Read(HistorySpan span, const LocalDateTime& now) {
  HistoryReading::Sources sources;
  // A first start has no journals yet; nothing to wait for.
  std::error_code error;
  reading_journals_ = ReadsJournals(span) && std::filesystem::is_directory(journal_folder_, error);
  if (reading_journals_) sources.push_back(journal_folder_);
  sources.insert(sources.end(), opened_paths_.begin(), opened_paths_.end());
  if (sources.empty()) {
    // A reading of the wider span still under way would otherwise land
    // its journal's records among the opened files' when it ends.
    reading_.Stop();
    reading_percent_.reset();
    history_.Clear();
    history_notices_.clear();
    status_changed_();
    return;
  }
  reading_.Start(std::move(sources), ShownTime(span, now, program_start_));
  reading_percent_ = 0;
  status_changed_();
}

void HistoryController::OnRead(std::vector<RecordHistory> read) {
  reading_percent_.reset();
  history_.Clear();
  opened_.Clear();
  history_notices_ = std::move(open_notices_);
  open_notices_.clear();
  for (std::size_t i = 0; i < read.size(); ++i) {
    RecordHistory& history = read[i];
    if (i == 0 && reading_journals_) {
      // This run's records are in memory already, also those its journal
      // holds by now.
      const std::int64_t started = UtcMicroseconds(program_start_);
      history.records.KeepIf(
          [&](std::size_t r) { return UtcMicroseconds(history.records.Series(r)) < started; });
      history_ = std::move(history.records);
    } else {
      opened_.Append(history.records);
    }
    for (const HistoryNotice& notice : history.notices) {
      history_notices_.push_back(HistoryNoticeText(notice));
      // An opened file that could not be read at all is said once, not
      // again at every later reading.
      if (notice.kind == HistoryNoticeKind::Unreadable && notice.first_line == 0)
        std::erase(opened_paths_, notice.path);
    }
  }
  // The journals opened as records of elsewhere, or a file opened twice
  // under two names, hold the same measurements: each counts once.
  if (const std::size_t twice = DropDuplicateRecords({&this_run_, &history_, &opened_}); twice > 0)
    history_notices_.push_back(HistoryNoticeText({HistoryNoticeKind::Duplicates, {}, 0, twice, {}}));
  for (const std::string& text : history_notices_) std::fprintf(stderr, "%s: %s\n", kApplicationTitle, text.c_str());
  read_();
}

}  // namespace tarvelin
