#pragma once

#include <string_view>

namespace tarvelin {

// The application's title: the window's, and the caption of every error
// message.
inline constexpr const char* kApplicationTitle = "Tarvelin Protokoll";
// The desktop's name for the program: application id, icon, launcher.
inline constexpr const char* kApplicationId = "org.example.TarvelinProtokoll";
// The program file's name, which begins every line the program writes to
// stderr without a window.
inline constexpr std::string_view kProgramName = "tarvelin-protokoll";

}  // namespace tarvelin
