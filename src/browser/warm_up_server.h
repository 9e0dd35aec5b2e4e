#pragma once

#include <gio/gio.h>

#include <list>
#include <memory>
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
//
// It serves our own views and nobody else: the page lives under a path
// drawn at random when the server starts, and every other request gets 404.
// Every answer closes its connection, and a connection that has not sent
// its request within a few seconds is closed too, so neither a retired
// view's network session nor another local process can make the program
// hold sockets that pile up over a long series; with the most connections
// open, a new one pushes out the oldest that is still waiting.
class WarmUpServer {
 public:
  // The most connections held at once: a view loads the page and its two
  // parts, and at most two views warm up at the same time.
  static constexpr size_t kMaxConnections = 16;
  // Seconds a connection may take to send its request.
  static constexpr unsigned kIdleSeconds = 5;

  // Listens on 127.0.0.1 on a port the system picks. Where it cannot, Url()
  // is empty and views warm up on a page that needs no network.
  WarmUpServer();
  ~WarmUpServer();
  WarmUpServer(const WarmUpServer&) = delete;
  WarmUpServer& operator=(const WarmUpServer&) = delete;

  // The page's address, such as "http://127.0.0.1:41234/3f9c…/".
  const std::string& Url() const { return url_; }
  // How many requests were answered, for tests.
  int Requests() const { return requests_; }
  // How many connections are open now, for tests.
  size_t OpenConnections() const { return connections_.size(); }

 private:
  struct Connection;
  struct Read;
  struct Write;

  static gboolean OnIncoming(GSocketService*, GSocketConnection* socket, GObject*, gpointer self);
  static void OnRead(GObject* stream, GAsyncResult* result, gpointer read);
  static void OnWritten(GObject* stream, GAsyncResult* result, gpointer write);
  void Accept(GSocketConnection* socket);
  void ReadMore(const std::shared_ptr<Connection>& connection);
  void Answer(const std::shared_ptr<Connection>& connection);
  void Close(const Connection* connection);
  std::string Response(const std::string& head);

  GObjectPtr<GSocketService> service_;
  SignalConnection incoming_;
  // The open connections, oldest first.
  std::list<std::shared_ptr<Connection>> connections_;
  // "/" and the random part of the path the page lives under.
  std::string base_path_;
  std::string url_;
  int requests_ = 0;
};

}  // namespace tarvelin
