#pragma once

// The steps of the benchmark, each adding the rows of its figures (and
// perhaps a note) to the table; tarvelin_bench runs them in its order, or
// the one named by --only. Each lives in the file named beside it.

#include <vector>

#include "local_web.h"
#include "results_table.h"

namespace tarvelin::bench {

// page_load_bench.cpp
void MeasureEndLineLatency(const Options& o, LocalServer& server, std::vector<Row>& rows);
void MeasureTwentyPages(const Options& o, LocalServer& server, std::vector<Row>& rows);
// waiting_cpu_bench.cpp
void MeasureCpuWhileWaiting(const Options& o, LocalServer& server, std::vector<Row>& rows);
// memory_bench.cpp
void MeasureMemory(const Options& o, LocalServer& server, std::vector<Row>& rows);
// log_growth_bench.cpp
void MeasureLogGrowth(const Options& o, std::vector<Row>& rows);
// startup_bench.cpp
void MeasureStartUp(const Options& o, std::vector<Row>& rows);
// settings_save_bench.cpp
void MeasureSettingsSaveAtClose(const Options& o, std::vector<Row>& rows);
// statistics_chart_bench.cpp
void MeasureStatisticsAndChartRows(const Options& o, std::vector<Row>& rows);
// journal_bench.cpp
void MeasureJournalAppend(const Options& o, std::vector<Row>& rows);
// history_bench.cpp
void MeasureHistoryReadRows(const Options& o, std::vector<Row>& rows);
// headless_bench.cpp
void MeasureHeadlessRows(const Options& o, LocalServer& server, std::vector<Row>& rows);
// report_bench.cpp
void MeasureReportRows(const Options& o, std::vector<Row>& rows);
// picture_bench.cpp
void MeasureSnapshotRows(const Options& o, LocalServer& server, std::vector<Row>& rows);

}  // namespace tarvelin::bench
