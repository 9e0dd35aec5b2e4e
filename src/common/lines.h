#pragma once

#include <functional>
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

// Calls visit with every counted line, in order, as a view into text: for
// a file of many short lines a string per line would cost many times the
// file's size (32 bytes of string for a line of two).
void VisitLines(std::string_view text, const std::function<void(std::string_view line)>& visit);

}  // namespace tarvelin
