#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "alerts/alert_watcher.h"
#include "settings/settings_section.h"

namespace tarvelin {

// The keys of the notifications' section of the settings file
// (kAlertSection): "BeiAusfall" 1 or 0, "Fehlversuche" the failed loads in
// a row that make an address down.
inline constexpr const char* kAlertSwitchKey = "BeiAusfall";
inline constexpr const char* kAlertFailuresKey = "Fehlversuche";

// The watcher's choices as the settings file keeps them. A value that is
// not what the program writes leaves the choice as it is.
class AlertChoices : public SettingsSection {
 public:
  // show_switch puts a restored switch into the window's check box.
  AlertChoices(AlertWatcher& watcher, std::function<void(bool)> show_switch)
      : watcher_(watcher), show_switch_(std::move(show_switch)) {}

  std::vector<std::pair<std::string, std::string>> Choices() override;
  void SetChoice(const std::string& key, const std::string& value) override;

 private:
  AlertWatcher& watcher_;
  std::function<void(bool)> show_switch_;
};

}  // namespace tarvelin
