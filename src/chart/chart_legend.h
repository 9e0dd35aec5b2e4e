#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelin {

struct ChartColour {
  double red = 0, green = 0, blue = 0;  // 0..1, as Cairo takes them

  friend bool operator==(const ChartColour&, const ChartColour&) = default;
};

// One colour per address in the order the addresses appeared, from a fixed
// palette of nine that repeats; none of them is the marks' red.
ChartColour SeriesColour(std::size_t series);
inline constexpr ChartColour kMarkColour{214 / 255.0, 39 / 255.0, 40 / 255.0};

// Beyond the nine colours the lines differ by their dash: the first nine
// addresses are solid, the next nine dashed, then dotted, then dash-dotted,
// so 36 addresses each draw a line of their own before any repeats.
enum class ChartDash { Solid, Dashed, Dotted, DashDotted };
ChartDash SeriesDash(std::size_t series);
// On and off lengths in pixels, as cairo_set_dash takes them; empty for
// a solid line.
const std::vector<double>& DashLengths(ChartDash dash);

// The width of a text in pixels as the painter draws it. The layout uses
// EstimatedTextWidth where none is given: 6 px a character, about the
// painter's 10 px sans font over addresses.
using TextWidth = std::function<double(std::string_view)>;
double EstimatedTextWidth(std::string_view text);

// The addresses as the legend shows them in max_width pixels, each made
// shorter only where needed, so that the part in which an address differs
// from the others stays visible:
// 1. "http://" and "https://" go, unless that makes two addresses alike;
// 2. with two addresses or more, the path that all share goes, from the
//    host up to its last "/" ("…/status" and "…/login" for two pages of
//    one site);
// 3. a label still too wide keeps its start and, after "…", the part from
//    where it differs from its nearest neighbour (the tail when there is
//    room, "…" at both ends of that part when not).
// Labels that would still read the same fall back to the end of their
// address. Addresses are UTF-8 and are never cut inside a character.
std::vector<std::string> ShortenLabels(const std::vector<std::string>& addresses, double max_width,
                                       const TextWidth& width_of);

}  // namespace tarvelin
