// Twenty error pages in a pass, each of which gets a picture, with pictures
// on and off; and the time from each end line to the next loading line,
// in which the pass waits for the page's timing and its paint times (a
// frame after the load event) before it starts the next address.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_steps.h"
#include "record/journal.h"
#include "record/picture_store.h"
#include "window_under_test.h"

namespace tarvelin::bench {

void MeasureSnapshotRows(const Options& o, LocalServer& server, std::vector<Row>& rows) {
  Progress("pictures of 20 error pages: a pass with pictures on and off");
  constexpr int kPages = 20;
  WindowUnderTest w;
  MeasurementSeries& series = w.window().Series();
  const Journal& journal = w.window().MeasurementJournal();
  // The window's own store, with its limit: the pictures' cost as a user pays it.
  PictureStore pictures(journal.Folder(), kDefaultPictureLimitMb * kBytesPerMb);
  auto pictures_on = [&] { series.EnableSnapshots([&journal] { return journal.PicturesFolder(); }, pictures); };
  std::vector<std::string> list;
  // Small 404 pages of an address each ("Nicht gefunden"): each gets a picture.
  for (int i = 0; i < kPages; ++i) list.push_back(server.Url("/fehlt/" + std::to_string(i)));
  w.SetList({server.Url("/small/warmup")}, {1});
  w.StartSeries();
  w.SetList(list, {1});

  std::vector<double> on, off, ratio, per_picture, after_end;
  for (int run = 0; run < (o.quick ? 3 : 9); ++run) {
    for (bool with_pictures : {true, false}) {
      if (with_pictures) pictures_on();
      else series.DisableSnapshots();
      RunFor(1000);
      const double pass_ms = w.Pass();
      Require(static_cast<int>(w.end_times().size()) == kPages && w.aborts() == 0, "every page of the pass loaded");
      (with_pictures ? on : off).push_back(pass_ms / kPages);
      if (!with_pictures) {
        const auto& ends = w.end_times();
        const auto& loads = w.loading_times();
        for (int i = 0; i + 1 < kPages; ++i) after_end.push_back(loads[i + 1] - ends[i]);
      }
    }
    ratio.push_back(on.back() / off.back());
    per_picture.push_back(on.back() - off.back());
  }
  // A picture alone: the view still shows the pass's last error page.
  std::vector<double> one_picture;
  for (int i = 0; i < (o.quick ? 5 : 20); ++i) {
    bool done = false;
    std::optional<std::int64_t> bytes;
    const double start = NowMs();
    w.window().EmbeddedBrowser().TakeSnapshot(journal.Folder() + "/bench-bild.png",
                                              [&](std::optional<std::int64_t> b) { done = true, bytes = b; });
    RunUntil([&] { return done; }, 5000);
    Require(done && bytes, "the picture was written");
    one_picture.push_back(NowMs() - start);
  }
  std::filesystem::remove(journal.Folder() + "/bench-bild.png");
  const std::size_t taken = [&] {
    std::size_t n = 0;
    for (const MeasurementRecord& r : w.window().Records()) n += r.snapshot.has_value();
    return n;
  }();
  Require(taken >= static_cast<std::size_t>(kPages), "the passes with pictures on took them");
  rows.push_back(MakeRow("Pass of 20 error pages, pictures on, per address", Summarise(on), 1, "ms"));
  rows.push_back(MakeRow("  the same, pictures off, per address", Summarise(off), 1, "ms"));
  rows.push_back(MakeRow("  a picture's cost: (on − off) per address", Summarise(per_picture), 1, "ms"));
  rows.push_back(MakeRow("A picture alone: the engine's snapshot of the view, scaled and written as PNG",
                         Summarise(one_picture), 1, "ms"));
  rows.push_back(MakeRow("Ratio: pass with a picture of every address / without", Summarise(ratio), 2, "×"));
  rows.push_back(MakeRow("End line to the next loading line (the page's timing and paint times read, the next "
                         "address started), each",
                         Summarise(after_end), 1, "ms"));
}

}  // namespace tarvelin::bench
