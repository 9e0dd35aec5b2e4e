#include "chart/chart_legend.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace tarvelin {
namespace {

// Tableau's ten colours without its red, which marks aborts and failures.
constexpr ChartColour kPalette[] = {
    {31 / 255.0, 119 / 255.0, 180 / 255.0},  {255 / 255.0, 127 / 255.0, 14 / 255.0},
    {44 / 255.0, 160 / 255.0, 44 / 255.0},   {148 / 255.0, 103 / 255.0, 189 / 255.0},
    {140 / 255.0, 86 / 255.0, 75 / 255.0},   {227 / 255.0, 119 / 255.0, 194 / 255.0},
    {127 / 255.0, 127 / 255.0, 127 / 255.0}, {188 / 255.0, 189 / 255.0, 34 / 255.0},
    {23 / 255.0, 190 / 255.0, 207 / 255.0},
};
constexpr std::size_t kColours = std::size(kPalette);
constexpr ChartDash kDashes[] = {ChartDash::Solid, ChartDash::Dashed, ChartDash::Dotted, ChartDash::DashDotted};

constexpr std::string_view kEllipsis = "…";
// Where a part of an address begins: the window around the differing part
// starts at one of these when there is one close before it.
constexpr std::string_view kBoundaries = "/.?&=-_#:";
constexpr std::size_t kMostContextBytes = 16;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The start of the character that byte i belongs to.
std::size_t CharStart(std::string_view s, std::size_t i) {
  while (i > 0 && i < s.size() && IsContinuationByte(s[i])) --i;
  return std::min(i, s.size());
}

std::size_t CommonPrefix(std::string_view a, std::string_view b) {
  const auto [ai, bi] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<std::size_t>(ai - a.begin());
}

std::string_view WithoutScheme(std::string_view s) {
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (s.size() >= scheme.size() &&
        std::equal(scheme.begin(), scheme.end(), s.begin(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
      return s.substr(scheme.size());
  }
  return s;
}

bool AllFit(const std::vector<std::string>& labels, double max_width, const TextWidth& width_of) {
  return std::all_of(labels.begin(), labels.end(), [&](const std::string& l) { return width_of(l) <= max_width; });
}

bool AllDistinct(const std::vector<std::string>& labels) {
  return std::set<std::string>(labels.begin(), labels.end()).size() == labels.size();
}

// The largest n in [low, high] for which fits(n) holds, fits being true up
// to some n and false beyond; low when none fits.
template <typename Fits>
std::size_t Largest(std::size_t low, std::size_t high, Fits fits) {
  while (low < high) {
    const std::size_t middle = low + (high - low + 1) / 2;
    if (fits(middle)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

// One label cut to max_width around byte `differs`, the first where it
// parts from its nearest neighbour.
std::string Ellipsize(std::string_view s, std::size_t differs, double max_width, const TextWidth& width_of) {
  differs = CharStart(s, std::min(differs, s.empty() ? 0 : s.size() - 1));
  std::size_t window = differs >= 4 ? CharStart(s, differs - 4) : 0;
  for (std::size_t i = differs; i > 0 && differs - i < kMostContextBytes; --i) {
    if (kBoundaries.find(s[i - 1]) != std::string_view::npos) {
      window = i - 1;
      break;
    }
  }
  const auto head_and_tail = [&](std::size_t head) {
    return std::string(s.substr(0, CharStart(s, head))) + std::string(kEllipsis) + std::string(s.substr(window));
  };
  if (width_of(head_and_tail(0)) <= max_width)
    return head_and_tail(Largest(0, window, [&](std::size_t h) { return width_of(head_and_tail(h)) <= max_width; }));
  // Not even the part from the difference to the end fits: that part alone,
  // cut at its end.
  const std::string before = window > 0 ? std::string(kEllipsis) : "";
  const auto middle = [&](std::size_t end) {
    return before + std::string(s.substr(window, CharStart(s, end) - window)) + std::string(kEllipsis);
  };
  return middle(Largest(differs + 1, s.size(), [&](std::size_t e) { return width_of(middle(e)) <= max_width; }));
}

// The end of an address, as much as fits after "…".
std::string Tail(std::string_view s, double max_width, const TextWidth& width_of) {
  const auto tail = [&](std::size_t start) {
    return std::string(kEllipsis) + std::string(s.substr(CharStart(s, start)));
  };
  std::size_t low = 0, high = s.size();
  while (low < high) {  // the smallest start that fits
    const std::size_t middle = low + (high - low) / 2;
    if (width_of(tail(middle)) <= max_width) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return tail(low);
}

}  // namespace

ChartColour SeriesColour(std::size_t series) { return kPalette[series % kColours]; }

ChartDash SeriesDash(std::size_t series) { return kDashes[(series / kColours) % std::size(kDashes)]; }

const std::vector<double>& DashLengths(ChartDash dash) {
  static const std::vector<double> solid, dashed{7, 4}, dotted{2, 3}, dash_dotted{7, 3, 2, 3};
  switch (dash) {
    case ChartDash::Dashed:
      return dashed;
    case ChartDash::Dotted:
      return dotted;
    case ChartDash::DashDotted:
      return dash_dotted;
    case ChartDash::Solid:
      break;
  }
  return solid;
}

double EstimatedTextWidth(std::string_view text) {
  const auto characters = std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuationByte(c); });
  return 6.0 * static_cast<double>(characters);
}

std::vector<std::string> ShortenLabels(const std::vector<std::string>& addresses, double max_width,
                                       const TextWidth& width_of) {
  std::vector<std::string> labels = addresses;
  if (AllFit(labels, max_width, width_of)) return labels;

  std::vector<std::string> bare;
  for (const std::string& a : addresses) bare.emplace_back(WithoutScheme(a));
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const bool alike = std::count(bare.begin(), bare.end(), bare[i]) > 1;
    if (!alike) labels[i] = bare[i];
  }
  if (AllFit(labels, max_width, width_of)) return labels;

  if (labels.size() >= 2) {
    std::size_t shared = labels[0].size();
    for (const std::string& l : labels) shared = std::min(shared, CommonPrefix(labels[0], l));
    // Only whole path parts after the host go, so that "…/" starts a path.
    const std::string_view first = labels[0];
    const std::size_t scheme = first.find("://");
    const std::size_t host_end = first.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    const std::size_t cut = shared == 0 ? std::string_view::npos : first.substr(0, shared).rfind('/');
    if (host_end != std::string_view::npos && cut != std::string_view::npos && cut >= host_end &&
        cut > kEllipsis.size()) {
      for (std::string& l : labels) l = std::string(kEllipsis) + l.substr(cut);
    }
  }
  if (AllFit(labels, max_width, width_of)) return labels;

  std::vector<std::string> shortened = labels;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (width_of(labels[i]) <= max_width) continue;
    // With no other address, the end tells most: it names the page.
    std::size_t differs = labels.size() == 1 ? labels[i].size() : 0;
    for (std::size_t j = 0; j < labels.size(); ++j)
      if (j != i) differs = std::max(differs, CommonPrefix(labels[i], labels[j]));
    shortened[i] = Ellipsize(labels[i], differs, max_width, width_of);
  }
  if (!AllDistinct(shortened)) {
    for (std::size_t i = 0; i < shortened.size(); ++i) {
      if (std::count(shortened.begin(), shortened.end(), shortened[i]) > 1 && width_of(labels[i]) > max_width)
        shortened[i] = Tail(labels[i], max_width, width_of);
    }
  }
  return shortened;
}

}  // namespace tarvelin
