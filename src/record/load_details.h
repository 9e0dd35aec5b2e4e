#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvelin {

// The engine's error domains and codes the record tells apart. The values
// are those of the GLib and WebKit enums named beside them; the core keeps
// its own copy because it must build without either library's headers.
namespace engine_error {
inline constexpr std::string_view kResolverDomain = "g-resolver-error-quark";  // G_RESOLVER_ERROR, every code
inline constexpr std::string_view kIoDomain = "g-io-error-quark";  // G_IO_ERROR
inline constexpr int kIoConnectionRefused = 39;  // G_IO_ERROR_CONNECTION_REFUSED
inline constexpr std::string_view kTlsDomain = "g-tls-error-quark";  // G_TLS_ERROR, every code
// Not a GLib domain: the adapter's name for a certificate the engine
// refused (load-failed-with-tls-errors); the code is the GTlsCertificateFlags.
inline constexpr std::string_view kCertificateDomain = "tls";
inline constexpr std::string_view kWebKitNetworkDomain = "WebKitNetworkError";  // WEBKIT_NETWORK_ERROR
inline constexpr int kWebKitNetworkCancelled = 302;  // WEBKIT_NETWORK_ERROR_CANCELLED
}  // namespace engine_error

// An error the engine reported for the current navigation. The domain is
// the error's domain as its quark string ("g-resolver-error-quark",
// "g-io-error-quark", "WebKitNetworkError", ...), so the core can tell the
// causes apart without the engine's headers. A certificate the engine
// refused arrives as domain "tls" with the certificate's problem flags as
// code.
struct EngineFailure {
  std::string domain;
  int code = 0;
  std::string message;
};

// The top document's Navigation Timing entry: milliseconds from the
// navigation's start, 0 where a point does not apply or is hidden (after a
// redirect to another origin every point from fetch_start to
// response_start reads 0).
struct NavigationTimingEntry {
  double redirect_start = 0;
  double redirect_end = 0;
  double fetch_start = 0;
  double domain_lookup_start = 0;
  double domain_lookup_end = 0;
  double connect_start = 0;
  double connect_end = 0;
  double secure_connection_start = 0;
  double request_start = 0;
  double response_start = 0;
  double response_end = 0;
  double dom_content_loaded_event_end = 0;
  double load_event_end = 0;
  int redirect_count = 0;
  std::string next_hop_protocol;  // "http/1.1", "h2", ...; "" when unknown
  std::int64_t transfer_size = 0;  // bytes of the top document
  int resources = 0;  // subresources the page fetched
  std::int64_t resource_transfer_bytes = 0;  // their transfer sizes summed
};

// The top document's Paint Timing, as the page script read it a frame
// after the load event (or later, when the page painted later): ms from
// the navigation's start, like the Navigation Timing. nullopt where the
// page has not painted, or where the engine does not report the entry
// type at all (largest-contentful-paint is missing from some versions).
struct PaintTimingEntry {
  std::optional<double> first_contentful_paint;
  std::optional<double> largest_contentful_paint;
  // The page was hidden (window minimised or withdrawn) before it first
  // painted: the engine draws nothing for a hidden page, so its paint
  // times say when it was shown again, not when it could have been.
  bool page_hidden = false;
  // The script's reading after the load event has arrived: what is still
  // missing then did not paint by then.
  bool read_after_load = false;
};

// What the engine adapter reports about the current address's navigation.
struct LoadDetails {
  std::optional<int> http_status;  // of the top document, once it arrived
  std::string status_text;  // "Not Found"; "" when the server sent none
  std::string final_url;  // after redirects; "" when none was committed
  std::string title;  // in full, as the page had it
  std::optional<EngineFailure> failure;
  bool blocked_port = false;  // the engine refused the port and showed about:blank instead
  bool anything_arrived = false;  // a committed document was seen
  std::optional<NavigationTimingEntry> timing;
  PaintTimingEntry paint{};
  // Server redirects of the top document, as the engine reported them. The
  // timing's own count leaves out a chain that led to another origin.
  int redirects = 0;
};

}  // namespace tarvelin
