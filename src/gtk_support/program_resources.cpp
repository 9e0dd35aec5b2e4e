/*
 * Gives out the files compiled into the program by name, as their resource path or as text,
 * through one GResource that is registered on first use. ProgramResourceText looks the file up
 * under the path ProgramResourcePath builds, so callers need no order of calls.
 */
#include "gtk_support/program_resources.h"

#include <memory>
#include <stdexcept>

#include "gtk_support/c_handle.h"
#include "tarvelin_resources.h"

namespace tarvelin {
namespace {

constexpr const char* kPrefix = "/org/example/TarvelinProtokoll/";

}  // namespace

GResource* ProgramResources() {
  // A function-local static is initialized once, even with several threads, so registering happens
  // only on the first call.
  static GResource* const resources = [] {
    tarvelin_resources_register_resource();
    return tarvelin_resources_get_resource();
  }();
  return resources;
}

std::string ProgramResourcePath(const std::string& name) { return kPrefix + name; }

std::string ProgramResourceText(const std::string& name) {
  GResource* resources = ProgramResources();
  if (!resources) throw std::runtime_error("the program's resources are missing");
  GError* error = nullptr;
  CHandle<GBytes, g_bytes_unref> bytes(
      g_resource_lookup_data(resources, ProgramResourcePath(name).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error));
  // The GBytes and the GError each get an owner before anything can throw, so both are released on
  // every path.
  CHandle<GError, g_error_free> owned_error(error);
  if (!bytes) throw std::runtime_error(owned_error ? owned_error->message : "resource missing: " + name);
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  // The guard keeps std::string from reading a null pointer, so a resource without bytes gives an
  // empty text.
  return std::string(data ? data : "", size);
}

}  // namespace tarvelin
