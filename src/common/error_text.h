#pragma once

#include <string>

namespace tarvelin {

// The application's title: the caption of every error message.
inline constexpr const char* kApplicationTitle = "Tarvelin Protokoll";
// The desktop's name for the program: application id, icon, launcher.
inline constexpr const char* kApplicationId = "org.example.TarvelinProtokoll";

// The text of the standard error message: a full stop is added only when
// the message is not empty and its last character's code lies above the
// full stop's, so "Fehler" gets one and "Fehler.", "Fehler!" or "(x)" do not.
std::string StandardErrorText(const std::string& message);

}  // namespace tarvelin
