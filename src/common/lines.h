#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvelin {

// Address lists and logs are read by their lines as typed, never by display
// rows: a long address that the view wraps is still one address.
//
// A line ends at "\n", "\r\n", "\r" or U+2029, the breaks a GTK text buffer
// counts. One empty last line (after a final break, or the only line of an
// empty text) is not counted; any other empty line is.
int CountLines(std::string_view text);

// Line i (0-based) without its break; "" for an index beyond the last line.
std::string LineAt(std::string_view text, int index);

// Every counted line, in order.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace tarvelin
