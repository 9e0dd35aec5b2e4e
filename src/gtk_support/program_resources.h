#pragma once

#include <gio/gio.h>

#include <string>

namespace tarvelin {

// The files compiled into the program from resources/tarvelin.gresource.xml.
// Registered with GLib on first use, and only once: registering the same
// resource twice would link it into GLib's list twice.
GResource* ProgramResources();

// The path of one of them, by its name in that list ("logo.jpg").
std::string ProgramResourcePath(const std::string& name);

// One of them as text. Throws std::runtime_error when it is not there,
// which only a broken build can cause.
std::string ProgramResourceText(const std::string& name);

}  // namespace tarvelin
