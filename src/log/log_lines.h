#pragma once

#include <string>

namespace tarvelin {

// The four kinds of line a pass writes, in the exact form users and their
// evaluation scripts rely on. Fields are separated by tabs.
std::string LoadingLine(const std::string& time_stamp, const std::string& address);
std::string DocumentLine(const std::string& document_name);
std::string AbortLine();
std::string EndLine(const std::string& time_stamp, const std::string& duration);

}  // namespace tarvelin
