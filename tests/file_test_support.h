#pragma once

// Helpers for tests that write files: a private folder per test, a
// stand-in for a full disk, and ways to meet file modes as an ordinary
// user does although the tests run as root.

#include <grp.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvelin::testing {

// The lines of a text file, each without its line end; the last line
// must be ended.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
    lines.push_back(text.substr(begin, end - begin));
  EXPECT_EQ(begin, text.size()) << "the file ends in half a line";
  return lines;
}

// Caps the size of any file this process writes, as a full disk would, for
// as long as it lives. Unlike a read-only file this also stops root.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old_limit_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    ::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_limit_ {};
  sighandler_t old_handler_ = SIG_DFL;
};

// The user id tests switch to when they run as root: "nobody" on Debian.
inline constexpr uid_t kUnprivilegedId = 65534;

// Hands dir and everything in it to another owner. Root without the
// capability to ignore file modes cannot look into someone else's private
// folder: giving away, the folder goes last; taking back, first.
inline void GiveTo(const std::filesystem::path& dir, uid_t uid, gid_t gid, bool folder_first) {
  if (folder_first) {
    ASSERT_EQ(::lchown(dir.c_str(), uid, gid), 0) << dir;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
  if (!folder_first) {
    ASSERT_EQ(::lchown(dir.c_str(), uid, gid), 0) << dir;
  }
}

// Runs body in a forked child that, when the tests run as root (as CI
// does), has first given up root for an ordinary user id, so file modes
// apply to it as to any user. Everything under dir belongs to that user
// while the child runs. The child's failed expectations are printed by the
// child and fail the test here.
inline void RunAsOrdinaryUser(const std::filesystem::path& dir, const std::function<void()>& body,
                              unsigned limit_seconds = 60) {
  const bool root = ::geteuid() == 0;
  if (root) GiveTo(dir, kUnprivilegedId, kUnprivilegedId, false);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A child that blocks (on a FIFO, say) is ended instead of hanging the run.
    ::alarm(limit_seconds);
    bool dropped = true;
    if (::geteuid() == 0) {
      dropped = ::setgroups(0, nullptr) == 0 && ::setgid(kUnprivilegedId) == 0 && ::setuid(kUnprivilegedId) == 0 &&
                ::setuid(0) != 0;
    }
    if (!dropped) {
      std::fprintf(stderr, "could not give up root\n");
      std::fflush(nullptr);
      ::_exit(3);
    }
    // Nothing may leave the child but its exit: an exception would run the
    // rest of the tests a second time in it.
    try {
      body();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "exception in the child: " << e.what();
    } catch (...) {
      ADD_FAILURE() << "exception in the child";
    }
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (root) GiveTo(dir, 0, 0, true);
  if (WIFSIGNALED(status)) {
    ADD_FAILURE() << "the child ended by signal " << WTERMSIG(status)
                  << (WTERMSIG(status) == SIGALRM ? " (it blocked)" : "");
  } else {
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's expectations failed (see above)";
  }
}

// While it lives, the calling thread loses the capabilities that let root
// ignore file modes and ownership, so a read-only file or folder stops it
// as it stops any user. Without root this does nothing. For tests that
// cannot fork (a window with its browser threads): the program's file
// writes all run on the main thread.
class WithoutFileOverrides {
 public:
  WithoutFileOverrides() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) reduced[0].effective &= ~(1u << cap);
    active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~WithoutFileOverrides() {
    if (active_) ::syscall(SYS_capset, &header_, saved_);
  }
  WithoutFileOverrides(const WithoutFileOverrides&) = delete;
  WithoutFileOverrides& operator=(const WithoutFileOverrides&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] {};
  bool active_ = false;
};

// A fixture with an empty folder of its own, removed after the test.
class TempDirTest : public ::testing::Test {
 protected:
  std::filesystem::path dir;

  void SetUp() override {
    // A fresh name that nobody can have planted a link at beforehand.
    std::string name = (std::filesystem::temp_directory_path() / "tarvelin-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  static std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void WriteFile(const std::filesystem::path& p, const std::string& content) {
    std::ofstream(p, std::ios::binary) << content;
  }
  std::size_t EntriesInDir() const {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
  }
};

// A fixture with a settings file's place in a folder of its own.
class SettingsFileTest : public TempDirTest {
 protected:
  std::filesystem::path path;

  void SetUp() override {
    TempDirTest::SetUp();
    path = dir / "TARVELIN.INI";
  }
  void Put(const std::string& content) const { WriteFile(path, content); }
  std::string Get() const { return ReadFile(path); }
};

}  // namespace tarvelin::testing
