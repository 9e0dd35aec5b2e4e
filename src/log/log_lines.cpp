#include "log/log_lines.h"

namespace tarvelin {

std::string LoadingLine(const std::string& time_stamp, const std::string& address) {
  return time_stamp + "\tLade " + address;
}

std::string DocumentLine(const std::string& document_name) {
  return "Status/\xC3\x9C" "berschrift\t\t" + document_name;
}

std::string AbortLine() { return "\t\t\tAbbruch der Aktion"; }

std::string EndLine(const std::string& time_stamp, const std::string& duration) {
  return time_stamp + "\tEnde der Downloadaktion; Dauer: " + duration;
}

}  // namespace tarvelin
