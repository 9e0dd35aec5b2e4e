/*
 * Sends one datagram of state lines to the service manager's notify socket, reporting whether all
 * of it went out.
 */
#include "headless/service_manager.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace tarvelin {

bool NotifyServiceManager(const char* notify_socket, const std::string& message) {
  if (notify_socket == nullptr) return false;
  const std::size_t length = std::strlen(notify_socket);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Below 2 rules out an empty name and a lone "/" or "@"; the upper bound keeps the name within
  // sun_path.
  if (length < 2 || length >= sizeof address.sun_path) return false;
  if (notify_socket[0] != '/' && notify_socket[0] != '@') return false;
  std::memcpy(address.sun_path, notify_socket, length);
  // An abstract socket's name starts with a zero byte and is not ended
  // by one.
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
  // The length covers just the name's bytes with no ending zero, since an abstract name's length
  // is part of the name.
  const auto address_length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);

  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const ssize_t sent = ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), address_length);
  ::close(fd);
  // A partial send counts as failure.
  return sent == static_cast<ssize_t>(message.size());
}

}  // namespace tarvelin
