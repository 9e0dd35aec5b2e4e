#pragma once

// The run without a window against the window's, on the same 20 small
// pages of the local test server, the memory of the headless process, and
// what a Prometheus scrape of /metrics costs with 1,000 addresses.

#include <map>
#include <string>
#include <vector>

#include "bench_support.h"

namespace tarvelin::bench {

struct HeadlessFigures {
  // One first pass of the 20 pages (a new browser, its web process started
  // at the pass's start), from the series' start to the last end line, in
  // ms per address; the program with --headless and the real window.
  Summary headless_pass_per_address_ms;
  Summary window_pass_per_address_ms;
  // Addresses 2–20 alone, as the log measures them (loading to end line).
  Summary headless_rest_ms;
  Summary window_rest_ms;
  // headless / window, pass against pass.
  Summary pass_ratio;
  // Resident memory after the pass, while the headless program waits for
  // its next one, in MB: the program, its web processes, its network
  // processes; and all of them added up, as PSS and as resident size.
  Summary headless_self_mb;
  Summary headless_web_mb;
  Summary headless_network_mb;
  Summary headless_pss_mb;
  Summary headless_rss_mb;
  // From the start of the process to its first pass's last end line, in ms.
  Summary headless_start_to_end_ms;
  // /metrics with 1,000 addresses, each with one load: the body's size
  // (kB), its series (lines that are no comment), one scrape over HTTP on
  // 127.0.0.1 (ms), and the growth of this process's memory for the
  // metrics of those addresses (MB).
  double scrape_kb = 0;
  int scrape_series = 0;
  Summary scrape_ms;
  double metrics_memory_mb = 0;
};

// A headless series in this process over addresses, each pass's wake-up
// and tick given in turn as the program's timer would; the memory of this
// process and its browser processes while it waits after each pass named
// in samples.
std::map<int, TreeMemory> MeasureHeadlessSeriesMemory(const std::vector<std::string>& addresses, int passes,
                                                      const std::vector<int>& samples);

// program: the tarvelin-protokoll to run with --headless. Needs gtkmm set
// up, a display and a session bus, as the rest of the benchmark. Quick runs
// fewer repetitions.
HeadlessFigures MeasureHeadless(const std::string& program, LocalServer& server, bool quick);

}  // namespace tarvelin::bench
