/*
 * Tests NotifyServiceManager, which sends a text message to a datagram socket named by its first
 * argument. ManagerSocket plays the manager: it binds a Unix datagram socket and reads one message
 * without waiting. The first test reaches a filesystem path and an abstract name written with a
 * leading '@'. The second expects false for a null, empty, bare "@", relative or unbound target.
 */
#include "headless/service_manager.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "file_test_support.h"

namespace tarvelin::testing {
namespace {

// A datagram socket as the service manager listens on, at a path or (name
// starting with a zero byte) in the abstract namespace.
class ManagerSocket {
 public:
  // The address length counts only the name's bytes, with no terminating zero, because an abstract
  // name is exactly the bytes after its leading zero. A failed bind is reported through EXPECT
  // without stopping the test.
  explicit ManagerSocket(const std::string& name) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())),
              0);
  }
  ~ManagerSocket() { ::close(fd_); }
  std::string Receive() {
    char buffer[512];
    // MSG_DONTWAIT makes a message that never arrived show as "(nothing)" at once instead of
    // blocking the test.
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    return n < 0 ? "(nothing)" : std::string(buffer, static_cast<std::size_t>(n));
  }

 private:
  int fd_ = -1;
};

class ServiceManagerTest : public TempDirTest {};

TEST_F(ServiceManagerTest, ReachesTheManagerAtAPathOrAnAbstractName) {
  const std::string path = (dir / "notify").string();
  ManagerSocket at_path(path);
  EXPECT_TRUE(NotifyServiceManager(path.c_str(), "MAINPID=42\nREADY=1"));
  EXPECT_EQ(at_path.Receive(), "MAINPID=42\nREADY=1");

  // The process id keeps concurrent runs apart in the abstract namespace, which has no file to
  // remove afterwards.
  const std::string name = "tarvelin-test-" + std::to_string(::getpid());
  // The leading zero byte here is the socket form of the '@' that NotifyServiceManager is given.
  ManagerSocket abstract(std::string(1, '\0') + name);
  EXPECT_TRUE(NotifyServiceManager(("@" + name).c_str(), "STOPPING=1"));
  EXPECT_EQ(abstract.Receive(), "STOPPING=1");
}

TEST_F(ServiceManagerTest, WithoutAManagerNothingIsSent) {
  const std::string missing = (dir / "nobody-listens").string();
  for (const char* value : {static_cast<const char*>(nullptr), "", "@", "relative/notify", missing.c_str()})
    EXPECT_FALSE(NotifyServiceManager(value, "READY=1")) << (value ? value : "(null)");
}

}  // namespace
}  // namespace tarvelin::testing
