/*
 * Builds result rows from summaries, keeps a process-wide list of notes and writes the rows as a
 * Markdown table under a fixed six-column header.
 */
#include "results_table.h"

#include <utility>

namespace tarvelin::bench {
namespace {

std::vector<std::string>& NoteList() {
  // A function-local static, built on first use and shared by AddNote and Notes.
  static std::vector<std::string> notes;
  return notes;
}

}  // namespace

Row MakeRow(const std::string& figure, const Summary& s, int digits, const std::string& unit,
            const std::string& target, int met) {
  Row r{figure, Fixed(s.median, digits) + " " + unit, Fixed(s.min, digits) + "–" + Fixed(s.max, digits),
        std::to_string(s.runs), target, ""};
  // The default met of −1 leaves the verdict empty; 0 gives a bold "missed", any other value
  // "met".
  if (met >= 0) r.verdict = met ? "met" : "**missed**";
  return r;
}

void AddNote(std::string note) { NoteList().push_back(std::move(note)); }

const std::vector<std::string>& Notes() { return NoteList(); }

std::string Table(const std::vector<Row>& rows) {
  std::string t =
      "| Figure | Median | Spread (min–max) | Runs | Target | |\n"
      "|---|---|---|---|---|---|\n";
  for (const Row& r : rows)
    t += "| " + r.figure + " | " + r.value + " | " + r.spread + " | " + r.runs + " | " + r.target + " | " + r.verdict +
         " |\n";
  return t;
}

}  // namespace tarvelin::bench
