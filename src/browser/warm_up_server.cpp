#include "browser/warm_up_server.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/error_text.h"

namespace tarvelin {
namespace {

struct Part {
  const char* path;
  const char* type;
  std::string_view body;
};

constexpr char kPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>.</title>"
    "<link rel=\"stylesheet\" href=\"style.css\"></head>"
    "<body><p>Tarvelin Protokoll</p><img alt=\"\" src=\"image.png\"></body></html>";
constexpr char kStyle[] = "p { font: 12px sans-serif; color: #222; }";
// A 1×1 PNG.
constexpr unsigned char kImage[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d,
    0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

const Part kParts[] = {
    {"/", "text/html; charset=utf-8", {kPage, sizeof kPage - 1}},
    {"/style.css", "text/css", {kStyle, sizeof kStyle - 1}},
    {"/image.png", "image/png", {reinterpret_cast<const char*>(kImage), sizeof kImage}},
};

}  // namespace

WarmUpServer::WarmUpServer() {
  server_ = GObjectPtr<SoupServer>::Adopt(soup_server_new(nullptr, nullptr));
  soup_server_add_handler(server_.get(), nullptr, &WarmUpServer::OnRequest, this, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    // The views then warm up on a page that needs no network, and the
    // first address of a pass pays for setting up the network path.
    std::fprintf(stderr, "%s: new browser views warm up without the network: %s.\n", kApplicationTitle,
                 error->message);
    g_error_free(error);
    return;
  }
  GSList* uris = soup_server_get_uris(server_.get());
  if (uris) {
    char* text = g_uri_to_string(static_cast<GUri*>(uris->data));
    url_ = text;
    g_free(text);
  }
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

WarmUpServer::~WarmUpServer() {
  // Closes every connection now, so no request can reach a handler whose
  // object is gone, whoever else still holds the server.
  soup_server_remove_handler(server_.get(), nullptr);
  soup_server_disconnect(server_.get());
}

void WarmUpServer::OnRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
  static_cast<WarmUpServer*>(self)->requests_++;
  const char* method = soup_server_message_get_method(message);
  if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) {
    soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    return;
  }
  for (const Part& part : kParts) {
    if (std::strcmp(path, part.path) != 0) continue;
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    // Fetched anew by every view, like the tested pages.
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Cache-Control", "no-store");
    soup_server_message_set_response(message, part.type, SOUP_MEMORY_STATIC, part.body.data(), part.body.size());
    return;
  }
  soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
}

}  // namespace tarvelin
