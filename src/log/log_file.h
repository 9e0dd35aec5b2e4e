#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvelin {

// Writes lines to path as UTF-8 with "\n" after every line.
//
// The file is replaced atomically: the text goes to a temporary file in the
// same folder, which is flushed to disk and then renamed over the target.
// A failure (no permission, disk full) leaves an existing file as it was and
// throws std::runtime_error naming the file and the reason. An existing
// file's permissions are kept.
void WriteTextFileAtomically(const std::string& path, std::string_view content);
void WriteLogFile(const std::string& path, const std::vector<std::string>& lines);

// path with extension added when its file name has none ("log" becomes
// "log.txt"; "log.csv" and "a.b/log.txt" stay).
std::string WithDefaultExtension(const std::string& path, const std::string& extension);

}  // namespace tarvelin
