/*
 * Turns the alert watcher's switch and failure count into settings pairs and back. SetChoice
 * applies only a switch of "0" or "1" and a count from 1 to kMaxFailuresBeforeAlert. Any other
 * value keeps the current choice.
 */
#include "alerts/alert_choices.h"

#include "common/integer_text.h"

namespace tarvelin {

std::vector<std::pair<std::string, std::string>> AlertChoices::Choices() {
  return {{kAlertSwitchKey, watcher_.Enabled() ? "1" : "0"},
          {kAlertFailuresKey, std::to_string(watcher_.FailuresBeforeAlert())}};
}

void AlertChoices::SetChoice(const std::string& key, const std::string& value) {
  if (key == kAlertSwitchKey && (value == "0" || value == "1")) {
    watcher_.SetEnabled(value == "1");
    // Only the switch goes back to the window; a restored count has no callback.
    if (show_switch_) show_switch_(value == "1");
  } else if (key == kAlertFailuresKey) {
    const std::optional<int> failures = ParseInteger(value);
    if (failures && *failures >= 1 && *failures <= kMaxFailuresBeforeAlert) watcher_.SetFailuresBeforeAlert(*failures);
  }
}

}  // namespace tarvelin
