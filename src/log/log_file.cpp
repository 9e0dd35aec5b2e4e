#include "log/log_file.h"

#include "common/atomic_file.h"

namespace tarvelin {

void WriteLogFile(const std::string& path, const std::vector<std::string>& lines) {
  std::string content;
  std::size_t size = 0;
  for (const auto& line : lines) size += line.size() + 1;
  content.reserve(size);
  for (const auto& line : lines) {
    content += line;
    content += '\n';
  }
  WriteTextFileAtomically(path, content);
}

std::string WithDefaultExtension(const std::string& path, const std::string& extension) {
  const std::size_t name = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
  const std::size_t dot = path.rfind('.');
  // A leading dot names a hidden file; it is no extension.
  if (dot != std::string::npos && dot > name) return path;
  return path + extension;
}

}  // namespace tarvelin
