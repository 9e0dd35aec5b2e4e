#include "browser/warm_up_server.h"

#include <glibmm/main.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "common/program_identity.h"

namespace tarvelin {
namespace {

struct Part {
  const char* name;  // below the page's random path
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
    {"", "text/html; charset=utf-8", {kPage, sizeof kPage - 1}},
    {"style.css", "text/css", {kStyle, sizeof kStyle - 1}},
    {"image.png", "image/png", {reinterpret_cast<const char*>(kImage), sizeof kImage}},
};

// A request's head larger than this is no request of our views.
constexpr size_t kMaxHead = 8 * 1024;

// 128 bits from the kernel's random source, as hex: a path no other
// process can guess. Empty where the kernel gives none.
std::string RandomPathPart() {
  std::array<unsigned char, 16> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return "";
  std::string text;
  for (unsigned char b : bytes) {
    constexpr char kHex[] = "0123456789abcdef";
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

std::string StatusResponse(const char* status, const char* extra_headers = "") {
  return std::string("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\n" + extra_headers +
         "Connection: close\r\n\r\n";
}

}  // namespace

struct WarmUpServer::Connection {
  GObjectPtr<GSocketConnection> socket;
  GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::Adopt(g_cancellable_new());
  std::string head;         // what arrived of the request so far
  bool answering = false;   // the request is complete; the answer is on its way or sent
  bool answered = false;    // the answer is out; only the other side's close is awaited
  ScopedConnection deadline;

  ~Connection() {
    g_cancellable_cancel(cancellable.get());
    // Closes the descriptor now, even while a cancelled read or write
    // still holds the stream until the main loop has run its callback.
    g_socket_close(g_socket_connection_get_socket(socket.get()), nullptr);
  }
  GInputStream* input() const { return g_io_stream_get_input_stream(G_IO_STREAM(socket.get())); }
  GOutputStream* output() const { return g_io_stream_get_output_stream(G_IO_STREAM(socket.get())); }
};

// What an unfinished read or write needs: it holds its own buffer, so a
// connection closed meanwhile leaves nothing for the engine to write into.
struct WarmUpServer::Read {
  WarmUpServer* server;
  std::weak_ptr<Connection> connection;
  std::array<char, 2048> buffer;
};

struct WarmUpServer::Write {
  WarmUpServer* server;
  std::weak_ptr<Connection> connection;
  std::string bytes;
};

WarmUpServer::WarmUpServer() {
  const std::string random_part = RandomPathPart();
  service_ = GObjectPtr<GSocketService>::Adopt(g_socket_service_new());
  GObjectPtr<GInetAddress> loopback = GObjectPtr<GInetAddress>::Adopt(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  GObjectPtr<GSocketAddress> wanted = GObjectPtr<GSocketAddress>::Adopt(g_inet_socket_address_new(loopback.get(), 0));
  // Room for a burst of connections waiting to be taken: once the queue
  // is full the kernel drops new ones, and a view's connection would wait
  // a second for its retry while some other process floods the port.
  g_socket_listener_set_backlog(G_SOCKET_LISTENER(service_.get()), 128);
  GSocketAddress* bound = nullptr;
  GError* error = nullptr;
  if (random_part.empty()) {
    error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "no random numbers from the kernel");
  } else if (g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), wanted.get(), G_SOCKET_TYPE_STREAM,
                                           G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error)) {
    const GObjectPtr<GSocketAddress> bound_address = GObjectPtr<GSocketAddress>::Adopt(bound);
    const guint16 port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound_address.get()));
    base_path_ = "/" + random_part + "/";
    url_ = "http://127.0.0.1:" + std::to_string(port) + base_path_;
    incoming_ = SignalConnection(service_.get(), g_signal_connect(service_.get(), "incoming",
                                                                 G_CALLBACK(&WarmUpServer::OnIncoming), this));
    g_socket_service_start(service_.get());
    return;
  }
  // The views then warm up on a page that needs no network, and the first
  // address of a pass pays for setting up the network path.
  std::fprintf(stderr, "%s: new browser views warm up without the network: %s.\n", kApplicationTitle, error->message);
  g_error_free(error);
}

WarmUpServer::~WarmUpServer() {
  incoming_.reset();
  g_socket_service_stop(service_.get());
  g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
  // Closes every connection now; their unfinished reads and writes find
  // them gone.
  connections_.clear();
}

gboolean WarmUpServer::OnIncoming(GSocketService*, GSocketConnection* socket, GObject*, gpointer self) {
  try {
    static_cast<WarmUpServer*>(self)->Accept(socket);
  } catch (...) {
    // The connection is dropped with its last reference; the view that
    // asked warms up on its own retry or not at all.
  }
  return TRUE;
}

void WarmUpServer::Accept(GSocketConnection* socket) {
  if (connections_.size() >= kMaxConnections) {
    // Holding connections open must not lock our views out: the oldest
    // that has not yet sent its request, or has had its answer, makes
    // room. Only one whose answer is still being written is kept.
    auto waiting = std::find_if(connections_.begin(), connections_.end(),
                                [](const std::shared_ptr<Connection>& c) { return !c->answering || c->answered; });
    if (waiting == connections_.end()) return;  // all busy answering: this one is closed unanswered
    connections_.erase(waiting);
  }
  auto connection = std::make_shared<Connection>();
  connection->socket = GObjectPtr<GSocketConnection>::Adopt(G_SOCKET_CONNECTION(g_object_ref(socket)));
  const Connection* key = connection.get();
  connection->deadline = Glib::signal_timeout().connect_seconds(
      [this, key] {
        Close(key);
        return false;
      },
      kIdleSeconds);
  connections_.push_back(connection);
  ReadMore(connection);
}

void WarmUpServer::ReadMore(const std::shared_ptr<Connection>& connection) {
  auto* read = new Read{this, connection, {}};
  g_input_stream_read_async(connection->input(), read->buffer.data(), read->buffer.size(), G_PRIORITY_DEFAULT,
                            connection->cancellable.get(), &WarmUpServer::OnRead, read);
}

void WarmUpServer::OnRead(GObject* stream, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Read> read(static_cast<Read*>(data));
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
  std::shared_ptr<Connection> connection = read->connection.lock();
  if (!connection) return;
  WarmUpServer& server = *read->server;
  try {
    if (n <= 0) {
      // The other side has closed (or the read failed): so do we.
      server.Close(connection.get());
      return;
    }
    if (connection->answering) {
      // After our answer only the other side's close is awaited; anything
      // it still sends is read and dropped, so that closing does not reset
      // the connection and lose the answer.
      server.ReadMore(connection);
      return;
    }
    connection->head.append(read->buffer.data(), static_cast<size_t>(n));
    const size_t end = connection->head.find("\r\n\r\n");
    if (end == std::string::npos && connection->head.size() <= kMaxHead) {
      server.ReadMore(connection);
      return;
    }
    // A head without its end within the limit is answered as a bad request.
    connection->head.resize(end == std::string::npos ? 0 : end);
    server.Answer(connection);
  } catch (...) {
    server.Close(connection.get());
  }
}

void WarmUpServer::Answer(const std::shared_ptr<Connection>& connection) {
  connection->answering = true;
  ++requests_;
  auto* write = new Write{this, connection, Response(connection->head)};
  g_output_stream_write_all_async(connection->output(), write->bytes.data(), write->bytes.size(), G_PRIORITY_DEFAULT,
                                  connection->cancellable.get(), &WarmUpServer::OnWritten, write);
}

void WarmUpServer::OnWritten(GObject* stream, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Write> write(static_cast<Write*>(data));
  const bool written = g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, nullptr);
  std::shared_ptr<Connection> connection = write->connection.lock();
  if (!connection) return;
  WarmUpServer& server = *write->server;
  try {
    // Our side is done: the other learns so at once, and its close (or the
    // deadline) ends the connection.
    connection->answered = written;
    if (written && g_socket_shutdown(g_socket_connection_get_socket(connection->socket.get()), FALSE, TRUE, nullptr))
      server.ReadMore(connection);
    else
      server.Close(connection.get());
  } catch (...) {
    server.Close(connection.get());
  }
}

void WarmUpServer::Close(const Connection* connection) {
  connections_.remove_if([connection](const std::shared_ptr<Connection>& c) { return c.get() == connection; });
}

std::string WarmUpServer::Response(const std::string& head) {
  // The request line: method, target, version, one blank between each.
  const std::string line = head.substr(0, head.find("\r\n"));
  const size_t first = line.find(' ');
  const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
  if (second == std::string::npos || line.find(' ', second + 1) != std::string::npos ||
      !line.substr(second + 1).starts_with("HTTP/1."))
    return StatusResponse("400 Bad Request");
  const std::string method = line.substr(0, first);
  const std::string target = line.substr(first + 1, second - first - 1);
  if (method != "GET" && method != "HEAD") return StatusResponse("405 Method Not Allowed", "Allow: GET, HEAD\r\n");
  for (const Part& part : kParts) {
    if (target != base_path_ + part.name) continue;
    // Fetched anew by every view, like the tested pages.
    std::string response = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + part.type +
                           "\r\nContent-Length: " + std::to_string(part.body.size()) +
                           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    if (method == "GET") response += part.body;
    return response;
  }
  return StatusResponse("404 Not Found");
}

}  // namespace tarvelin
