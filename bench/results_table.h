#pragma once

// The benchmark's results: what every step is given, the rows it adds to
// the table, and the sentences under the table.

#include <string>
#include <vector>

#include "bench_support.h"

namespace tarvelin::bench {

struct Options {
  std::string server_script, probe, program, out;
  bool quick = false;
  std::string only;  // the one step to run, by its name; all when empty
};

// One line of the results table.
struct Row {
  std::string figure;
  std::string value;   // median, or the single value
  std::string spread;  // min–max over the runs
  std::string runs;
  std::string target;
  std::string verdict;  // "met", "missed" or ""
};

// A row of a figure's summary in unit with digits after the point; with a
// target, met says whether the figure met it (1) or not (0).
Row MakeRow(const std::string& figure, const Summary& s, int digits, const std::string& unit,
            const std::string& target = "", int met = -1);

// Sentences under the table that a figure alone does not say.
void AddNote(std::string note);
const std::vector<std::string>& Notes();

// The rows as a Markdown table.
std::string Table(const std::vector<Row>& rows);

}  // namespace tarvelin::bench
