#pragma once

#include <string>
#include <vector>

namespace tarvelin {

// The lines as UTF-8 with "\n" after every line, written as
// WriteTextFileAtomically writes (a failure throws naming the file and
// leaves an existing file as it was).
void WriteLogFile(const std::string& path, const std::vector<std::string>& lines);

// path with extension added when its file name has none ("log" becomes
// "log.txt"; "log.csv" and "a.b/log.txt" stay).
std::string WithDefaultExtension(const std::string& path, const std::string& extension);

}  // namespace tarvelin
