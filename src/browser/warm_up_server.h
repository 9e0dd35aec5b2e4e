#pragma once

#include <libsoup/soup.h>

#include <string>

#include "gtk_support/gobject_ptr.h"

namespace tarvelin {

// A small page of our own, served on the loopback interface, that a new
// view loads before its first address.
//
// A fresh view pays for much more than its web process: the first page it
// fetches over HTTP also sets up the network process's session, its
// connection to the web process and the loaders for a page's parts. A page
// of our own carried over the same path moves all of that before the
// measurement, without ever asking a tested site for anything. The page
// holds text, a stylesheet and an image, the parts of most pages.
class WarmUpServer {
 public:
  // Listens on 127.0.0.1 on a port the system picks. Where it cannot, Url()
  // is empty and views warm up on a page that needs no network.
  WarmUpServer();
  ~WarmUpServer();
  WarmUpServer(const WarmUpServer&) = delete;
  WarmUpServer& operator=(const WarmUpServer&) = delete;

  // The page's address, such as "http://127.0.0.1:41234/".
  const std::string& Url() const { return url_; }
  // How many requests were answered, for tests.
  int Requests() const { return requests_; }

 private:
  static void OnRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);

  GObjectPtr<SoupServer> server_;
  std::string url_;
  int requests_ = 0;
};

}  // namespace tarvelin
