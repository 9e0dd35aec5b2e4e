// The measurement record with the real window and engine: one pass over
// every kind of address a person may list, checked field by field; cold
// passes; the journal on a full disk; the saved CSV and JSON Lines read
// back by Python's own readers.
//
// A name that does not resolve, and a name whose lookup takes a known
// time, are answered by a resolver of the test's own on 127.0.0.1. The
// engine must reach it through /etc/resolv.conf, so the test runs itself
// again in a mount namespace of its own where that file names our
// resolver; the machine's resolver is never asked. The full disk is a
// tiny tmpfs over the journal's folder in such a namespace too.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>

#include "app/error_message.h"
#include "gui_fixture.h"
#include "record/record_format.h"

extern char** environ;

namespace tarvelin {

void PrintTo(const Failure& f, std::ostream* os) { *os << FailureKindName(f.kind) << " \"" << f.detail << '"'; }

namespace testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Optional;

// Set in the environment of the copy of a test that runs in a mount
// namespace of its own.
constexpr const char* kInsideMarker = "TARVELIN_TEST_PRIVATE_MOUNTS";
// Answered "no such name" by our resolver.
constexpr const char* kMissingName = "nirgendwo.invalid";
// Answered 127.0.0.1 by our resolver, each time after kLookupDelayMs: a
// lookup that was not carried over shows at least that long.
constexpr const char* kSlowName = "kalt.test";
constexpr int kLookupDelayMs = 40;

bool InsidePrivateMounts() { return g_getenv(kInsideMarker) != nullptr; }

// ---------------------------------------------------------------------------
// A DNS server on 127.0.0.1:53 (UDP) that knows one name, answers it after a
// delay, and says NXDOMAIN to everything else. It counts the questions per
// name, so the test can see that the engine asked it.
class OwnResolver {
 public:
  OwnResolver() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(53);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      error_ = std::strerror(errno);
      return;
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~OwnResolver() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  OwnResolver(const OwnResolver&) = delete;
  OwnResolver& operator=(const OwnResolver&) = delete;

  // Why it could not listen, "" when it does.
  const std::string& Error() const { return error_; }
  int Questions(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return questions_[name];
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      unsigned char query[512];
      sockaddr_in from{};
      socklen_t from_len = sizeof from;
      const ssize_t n = ::recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
      if (n < 12) continue;
      // The question: labels up to the empty one, then type and class.
      std::string name;
      std::size_t at = 12;
      while (at < static_cast<std::size_t>(n) && query[at] != 0 && query[at] < 64) {
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<const char*>(query + at + 1), query[at]);
        at += 1 + query[at];
      }
      if (at + 5 > static_cast<std::size_t>(n)) continue;
      const int type = query[at + 1] << 8 | query[at + 2];
      const std::size_t question_end = at + 5;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++questions_[name];
      }
      const bool known = name == kSlowName;
      if (known) std::this_thread::sleep_for(std::chrono::milliseconds(kLookupDelayMs));

      std::vector<unsigned char> answer(query, query + question_end);
      answer[2] = 0x80 | (query[2] & 0x79);  // a response, same opcode, recursion as asked
      answer[3] = 0x80 | (known ? 0 : 3);    // recursion available; NOERROR or NXDOMAIN
      answer[4] = 0, answer[5] = 1;          // the one question
      answer[6] = 0, answer[7] = known && type == 1 ? 1 : 0;
      for (int i = 8; i < 12; ++i) answer[i] = 0;
      if (known && type == 1) {
        // The question's name, type A, class IN, 60 s, 127.0.0.1.
        const unsigned char record[] = {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 1};
        answer.insert(answer.end(), std::begin(record), std::end(record));
      }
      ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), from_len);
    }
  }

  int fd_ = -1;
  std::string error_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, int> questions_;
};

// ---------------------------------------------------------------------------
// What the relaunched copy of a test finds mounted in its namespace.
struct PrivateMounts {
  std::string resolv_conf;  // bound over /etc/resolv.conf, unless ""
  std::string tmpfs_at;     // a tmpfs of tmpfs_bytes mounted over this folder, unless ""
  std::size_t tmpfs_bytes = 0;
  std::vector<std::string> environment;  // NAME=value added for the copy
};

// Runs the current test again, alone, in a new process with a mount
// namespace of its own (so nothing it mounts is seen outside), and fails
// here when it fails there. Needs root.
void RelaunchWithPrivateMounts(const PrivateMounts& mounts) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  const std::string program = "/proc/self/exe";
  std::vector<std::string> args{program, filter};
  std::vector<std::string> env{std::string(kInsideMarker) + "=1"};
  env.insert(env.end(), mounts.environment.begin(), mounts.environment.end());
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  const std::string tmpfs_options = "size=" + std::to_string(mounts.tmpfs_bytes) + ",mode=0700";
  // Everything the child needs is made now: after fork it may only make
  // system calls.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto fail = [](const char* what) {
      const char* reason = std::strerror(errno);
      [[maybe_unused]] ssize_t ignored = ::write(2, what, std::strlen(what));
      ignored = ::write(2, reason, std::strlen(reason));
      ignored = ::write(2, "\n", 1);
      ::_exit(99);
    };
    if (::unshare(CLONE_NEWNS) != 0) fail("cannot make a mount namespace: ");
    // Private first, or the mounts below would reach the machine's own.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("cannot make mounts private: ");
    if (!mounts.resolv_conf.empty() &&
        ::mount(mounts.resolv_conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
      fail("cannot bind our resolv.conf: ");
    if (!mounts.tmpfs_at.empty() &&
        ::mount("tarvelin-test", mounts.tmpfs_at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, tmpfs_options.c_str()) != 0)
      fail("cannot mount the small tmpfs: ");
    ::execve(program.c_str(), argv.data(), envp.data());
    fail("cannot start the test again: ");
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the test's copy in its own mount namespace ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the test failed in its own mount namespace (see its output above)";
}

// ---------------------------------------------------------------------------
// Records and their phases.

std::vector<std::optional<std::int64_t>> PhaseList(const LoadPhases& p) {
  return {p.redirect_us, p.dns_us, p.connect_us, p.tls_us, p.request_to_first_byte_us, p.response_us,
          p.dom_content_loaded_us, p.load_event_us};
}

std::string PhasesText(const MeasurementRecord& r) {
  std::string text;
  for (const auto& phase : PhaseList(r.phases)) text += (phase ? MillisecondsText(*phase) : "null") + " ";
  return text;
}

// Every phase measured and not negative, and together no longer than the
// page load: the engine's points are whole milliseconds, so the sum of
// the segments between them may round up by one.
void ExpectPhasesWithinPageLoad(const MeasurementRecord& r) {
  SCOPED_TRACE(r.address + ": phases " + PhasesText(r));
  ASSERT_TRUE(r.page_load_us.has_value());
  std::int64_t sum = 0;
  for (const auto& phase : PhaseList(r.phases)) {
    ASSERT_TRUE(phase.has_value());
    EXPECT_GE(*phase, 0);
    sum += *phase;
  }
  EXPECT_LE(sum, *r.page_load_us + 1000) << "page load " << MillisecondsText(*r.page_load_us);
}

void ExpectNothingArrived(const MeasurementRecord& r) {
  SCOPED_TRACE(r.address);
  for (const auto& phase : PhaseList(r.phases)) EXPECT_FALSE(phase.has_value()) << PhasesText(r);
  EXPECT_FALSE(r.first_document_us.has_value());
  EXPECT_FALSE(r.page_load_us.has_value());
  EXPECT_FALSE(r.redirects.has_value());
  EXPECT_FALSE(r.protocol.has_value());
  EXPECT_FALSE(r.transfer_bytes.has_value());
  EXPECT_FALSE(r.resources.has_value());
  EXPECT_FALSE(r.http_status.has_value());
  EXPECT_FALSE(r.final_url.has_value()) << *r.final_url;
  EXPECT_FALSE(r.title.has_value()) << *r.title;
}

// A list with an abort time per address: the pass reads the field anew
// for every address, so it is set as the address before ends.
class RecordTest : public MainWindowTest {
 protected:
  struct Entry {
    std::string address;
    int abort_minutes;
  };

  void SetUp() override {
    if (relaunch_) return;
    MainWindowTest::SetUp();
    // No timer tick may start a pass of its own during the test.
    main_window->IntervalField().Entry().set_text("1000");
    main_window->LogView().get_buffer()->signal_insert().connect(
        [this](const Gtk::TextBuffer::iterator&, const Glib::ustring& text, int) {
          if (text.raw().find("\tEnde der Downloadaktion") == std::string::npos) return;
          if (++next_ < list_.size()) main_window->AbortField().Entry().set_text(std::to_string(list_[next_].abort_minutes));
        },
        true);
  }
  void TearDown() override {
    if (!relaunch_) MainWindowTest::TearDown();
  }

  void SetList(const std::vector<Entry>& list) {
    list_ = list;
    next_ = 0;
    std::vector<std::string> lines;
    for (const Entry& e : list) lines.push_back(e.address);
    SetAddresses(lines);
    main_window->AbortField().Entry().set_text(std::to_string(list.front().abort_minutes));
  }

  std::vector<MeasurementRecord> PassRecords(int pass) const {
    std::vector<MeasurementRecord> found;
    for (const MeasurementRecord& r : main_window->Records())
      if (r.pass == pass) found.push_back(r);
    return found;
  }

  // Set in the SetUp of a test that must run again with mounts of its own.
  bool relaunch_ = false;
  std::vector<Entry> list_;
  std::size_t next_ = 0;
};

// A self-signed certificate made for the test, and an HTTPS server with it.
class SelfSignedServer {
 public:
  explicit SelfSignedServer(const TempDir& dir)
      : cert_(dir.File("cert.pem")), key_(dir.File("key.pem")), server_(TARVELIN_TEST_SERVER, MakeCertificate(cert_, key_)) {}
  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(server_.Port()) + path;
  }

 private:
  static std::vector<std::string> MakeCertificate(const std::string& cert, const std::string& key) {
    int status = 0;
    std::string out, err;
    const std::vector<std::string> argv{"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                        "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                                        "/CN=tarvelin-test", "-keyout", key, "-out", cert};
    Glib::spawn_sync("", argv, Glib::SPAWN_SEARCH_PATH, Glib::SlotSpawnChildSetup(), &out, &err, &status);
    if (status != 0) throw std::runtime_error("openssl could not make a certificate: " + err);
    return {"--tls", cert, key};
  }
  std::string cert_, key_;
  LocalServer server_;
};

// ---------------------------------------------------------------------------

class RecordPassTest : public RecordTest {
 protected:
  void SetUp() override {
    // As root, the test runs again where /etc/resolv.conf names our
    // resolver; without root there is no such place, and the address that
    // does not resolve is left out rather than asked of the real resolver.
    relaunch_ = ::geteuid() == 0 && !InsidePrivateMounts();
    RecordTest::SetUp();
  }

  // asked: the name the test must have looked up through our resolver.
  void RelaunchWithOwnResolver(const std::string& asked) {
    OwnResolver resolver;
    ASSERT_EQ(resolver.Error(), "") << "our resolver cannot listen on 127.0.0.1:53";
    TempDir dir("tarvelin-resolv");
    Glib::file_set_contents(dir.File("resolv.conf"), "nameserver 127.0.0.1\noptions attempts:1 timeout:5\n");
    ASSERT_NO_FATAL_FAILURE(RelaunchWithPrivateMounts({dir.File("resolv.conf"), "", 0, {}}));
    EXPECT_GT(resolver.Questions(asked), 0) << "the engine asked our resolver for " << asked;
  }

  // Whether the engine reaches our resolver here.
  bool OwnResolverHere() const { return InsidePrivateMounts(); }
};

TEST_F(RecordPassTest, OnePassRecordsWhyEachAddressFailedAndWhereItsTimeWent) {
  if (relaunch_) return RelaunchWithOwnResolver(kMissingName);
  if (!OwnResolverHere()) std::printf("not root: the address that does not resolve is left out\n");
  TempDir dir;
  SelfSignedServer tls(dir);
  const std::string refused = RefusedAddress();
  const std::string blocked = "http://127.0.0.1:6000/";
  const std::string missing = std::string("http://") + kMissingName + "/";
  // The same pages on another port: another origin.
  LocalServer other(TARVELIN_TEST_SERVER);
  const std::string away = server.Url("/away?to=" + other.Url("/plain"));

  // Addresses that fail run into the abort time: a minute each.
  std::vector<Entry> list{
      {server.Url("/n/Einfach"), 1},    // 0 a plain page
      {server.Url("/plain"), 1},        // 1 a stylesheet and an image
      {server.Url("/redirect/3"), 1},   // 2 three redirects, then /plain
      {away, 1},                        // a redirect to another origin
      {server.Url("/frames"), 1},       // 3 two frames, one slow
      {server.Url("/fehlt"), 1},        // 4 404
      {server.Url("/error"), 1},        // 5 500
      {refused, 1},                     // 6
      {blocked, 1},                     // 7
      {tls.Url("/plain"), 1},           // 8
      {server.Url("/hang"), 0},         // 9 accepts, never answers
      {"", 0},                          // 10
  };
  if (OwnResolverHere()) list.insert(list.begin() + 8, Entry{missing, 1});
  SetList(list);

  main_window->OnStartClicked();

  const std::vector<MeasurementRecord> records = PassRecords(1);
  ASSERT_EQ(records.size(), list.size()) << LogText();
  EXPECT_THAT(errors, IsEmpty());
  std::map<std::string, MeasurementRecord> by;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const MeasurementRecord& r = records[i];
    EXPECT_EQ(r.index, static_cast<int>(i));
    EXPECT_EQ(r.address, list[i].address);
    EXPECT_EQ(r.series, records[0].series);
    EXPECT_LE(IsoDateTime(r.start), IsoDateTime(r.end));
    EXPECT_GE(r.duration_us, 0);
    by[r.address] = r;
  }

  // Pages that load: their status, where they ended, their phases.
  struct Loaded {
    std::string address;
    int status;
    std::string final_url;
    std::string title;
    int redirects;
    int resources;
  };
  const std::string plain_title = "Einfache Seite äöü";
  for (const Loaded& row : std::vector<Loaded>{
           {server.Url("/n/Einfach"), 200, server.Url("/n/Einfach"), "Seite Einfach", 0, 0},
           {server.Url("/plain"), 200, server.Url("/plain"), plain_title, 0, 2},
           {server.Url("/redirect/3"), 200, server.Url("/plain"), plain_title, 3, 2},
           {server.Url("/fehlt"), 404, server.Url("/fehlt"), "Nicht gefunden", 0, 0},
           {server.Url("/error"), 500, server.Url("/error"), "Serverfehler", 0, 0},
       }) {
    SCOPED_TRACE(row.address);
    const MeasurementRecord& r = by[row.address];
    EXPECT_EQ(r.outcome, Outcome::Loaded);
    EXPECT_EQ(r.http_status, row.status);
    EXPECT_EQ(r.final_url, row.final_url);
    EXPECT_EQ(r.title, row.title);
    EXPECT_EQ(r.redirects, row.redirects);
    EXPECT_EQ(r.resources, row.resources);
    EXPECT_EQ(r.protocol, "http/1.1");
    EXPECT_THAT(r.transfer_bytes, Optional(::testing::Gt(0)));
    ASSERT_TRUE(r.first_document_us.has_value());
    EXPECT_LE(*r.first_document_us, r.duration_us);
    ExpectPhasesWithinPageLoad(r);
    if (row.status >= 400) {
      ASSERT_TRUE(r.failure.has_value());
      EXPECT_EQ(r.failure->kind, FailureKind::Http);
    } else {
      EXPECT_EQ(r.failure, std::nullopt);
    }
  }
  EXPECT_EQ(by[server.Url("/fehlt")].failure->detail, "404 Not Found");
  EXPECT_EQ(by[server.Url("/error")].failure->detail, "500 Internal Server Error");
  EXPECT_THAT(by[server.Url("/redirect/3")].phases.redirect_us, Optional(::testing::Ge(0)));
  // Plain http spends nothing on TLS.
  EXPECT_EQ(by[server.Url("/plain")].phases.tls_us, 0);

  // After a redirect to another origin the engine hides where the time
  // went up to the first byte, and does not count the redirect; the record
  // counts it and leaves those phases unknown, not 0.
  {
    const MeasurementRecord& r = by[away];
    SCOPED_TRACE("away: phases " + PhasesText(r));
    EXPECT_EQ(r.outcome, Outcome::Loaded);
    EXPECT_EQ(r.failure, std::nullopt);
    EXPECT_EQ(r.http_status, 200);
    EXPECT_EQ(r.final_url, other.Url("/plain"));
    EXPECT_EQ(r.redirects, 1);
    for (const auto& hidden : {r.phases.redirect_us, r.phases.dns_us, r.phases.connect_us, r.phases.tls_us,
                               r.phases.request_to_first_byte_us, r.phases.response_us})
      EXPECT_FALSE(hidden.has_value());
    EXPECT_THAT(r.phases.dom_content_loaded_us, Optional(::testing::Ge(0)));
    EXPECT_THAT(r.phases.load_event_us, Optional(::testing::Ge(0)));
    ASSERT_TRUE(r.page_load_us.has_value());
    EXPECT_LE(*r.phases.dom_content_loaded_us + *r.phases.load_event_us, *r.page_load_us + 1000);
  }

  // A page with frames: the first frame's document ends the measurement;
  // the top document's own load may come after the next address began,
  // but where its time went up to its arrival is known before.
  {
    const MeasurementRecord& r = by[server.Url("/frames")];
    SCOPED_TRACE("frames: phases " + PhasesText(r));
    EXPECT_EQ(r.outcome, Outcome::Loaded);
    EXPECT_EQ(r.failure, std::nullopt);
    EXPECT_EQ(r.http_status, 200);
    EXPECT_EQ(r.final_url, server.Url("/frames"));
    EXPECT_EQ(r.title, "Rahmen");
    ASSERT_TRUE(r.first_document_us.has_value());
    std::printf("frames: first document %s, page load %s, phases %s\n",
                MillisecondsText(*r.first_document_us).c_str(),
                r.page_load_us ? MillisecondsText(*r.page_load_us).c_str() : "null", PhasesText(r).c_str());
    std::int64_t to_arrival = 0;
    for (const auto& phase : {r.phases.redirect_us, r.phases.dns_us, r.phases.connect_us, r.phases.tls_us,
                              r.phases.request_to_first_byte_us, r.phases.response_us}) {
      ASSERT_TRUE(phase.has_value());
      EXPECT_GE(*phase, 0);
      to_arrival += *phase;
    }
    EXPECT_LE(to_arrival, *r.first_document_us + 1000);
    if (r.page_load_us) {
      EXPECT_GE(*r.page_load_us, *r.first_document_us);
      ExpectPhasesWithinPageLoad(r);
    }
  }

  // Addresses that fail: the cause, nothing that did not arrive, and the
  // abort line in the log.
  struct Failed {
    std::string address;
    FailureKind kind;
    bool has_detail;
  };
  std::vector<Failed> failed{{refused, FailureKind::Refused, true},
                             {blocked, FailureKind::BlockedPort, false},
                             {tls.Url("/plain"), FailureKind::Tls, true},
                             {server.Url("/hang"), FailureKind::NoAnswer, false}};
  if (OwnResolverHere()) failed.push_back({missing, FailureKind::Dns, true});
  for (const Failed& row : failed) {
    SCOPED_TRACE(row.address);
    const MeasurementRecord& r = by[row.address];
    EXPECT_EQ(r.outcome, Outcome::Aborted);
    ASSERT_TRUE(r.failure.has_value());
    EXPECT_EQ(r.failure->kind, row.kind) << r.failure->detail;
    EXPECT_EQ(!r.failure->detail.empty(), row.has_detail) << r.failure->detail;
    ExpectNothingArrived(r);
  }
  std::printf("failure details:\n");
  for (const Failed& row : failed) std::printf("  %s: %s\n", row.address.c_str(), by[row.address].failure->detail.c_str());

  // The empty line loads nothing and fails at nothing.
  const MeasurementRecord& empty = records.back();
  EXPECT_EQ(empty.outcome, Outcome::NoAddress);
  EXPECT_EQ(empty.failure, std::nullopt);
  ExpectNothingArrived(empty);

  // The journal holds the same lines and records as the window.
  const Journal& journal = main_window->MeasurementJournal();
  std::string expected_records;
  for (const MeasurementRecord& r : records) expected_records += ToJsonLine(r);
  EXPECT_EQ(Glib::file_get_contents(journal.RecordsPath()), expected_records);
  EXPECT_EQ(Glib::file_get_contents(journal.TextPath()), LogText());
}

// Each pass starts like a freshly started browser: its first address
// opens a new connection after a name lookup of its own, though the pass
// before loaded the same host.
TEST_F(RecordPassTest, EveryPassLooksUpAndConnectsAnew) {
  if (relaunch_) return RelaunchWithOwnResolver(kSlowName);
  const std::string host = OwnResolverHere() ? kSlowName : "127.0.0.1";
  const std::string base = "http://" + host + ":" + std::to_string(server.Port());
  SetList({{base + "/n/Erste", 1}, {base + "/n/Zweite", 1}});
  auto connections = [&] { return std::stoi(server.Fetch("/__connections")); };

  std::vector<int> new_connections;
  int before = connections();
  main_window->OnStartClicked();
  for (int pass = 2; pass <= 3; ++pass) {
    new_connections.push_back(connections() - before);
    before = connections();
    next_ = 0;
    main_window->RunTimedPass();
  }
  new_connections.push_back(connections() - before);
  main_window->OnCancelClicked();

  for (int pass = 1; pass <= 3; ++pass) {
    const std::vector<MeasurementRecord> records = PassRecords(pass);
    ASSERT_EQ(records.size(), 2u) << LogText();
    SCOPED_TRACE("pass " + std::to_string(pass));
    const MeasurementRecord& first = records[0];
    const MeasurementRecord& second = records[1];
    std::printf("pass %d: first dns %s connect %s, second dns %s connect %s; new connections %d\n", pass,
                MillisecondsText(first.phases.dns_us.value_or(-1000)).c_str(),
                MillisecondsText(first.phases.connect_us.value_or(-1000)).c_str(),
                MillisecondsText(second.phases.dns_us.value_or(-1000)).c_str(),
                MillisecondsText(second.phases.connect_us.value_or(-1000)).c_str(), new_connections[pass - 1]);
    EXPECT_EQ(first.outcome, Outcome::Loaded);
    EXPECT_EQ(second.outcome, Outcome::Loaded);
    ExpectPhasesWithinPageLoad(first);
    ExpectPhasesWithinPageLoad(second);
    EXPECT_GE(new_connections[pass - 1], 1) << "no connection of the pass before is used again";
    if (OwnResolverHere()) {
      EXPECT_THAT(first.phases.dns_us, Optional(::testing::Ge(kLookupDelayMs * 1000)))
          << "the pass asked the resolver itself";
    }
  }
}

// ---------------------------------------------------------------------------
// When the page first drew something: shown, and minimised.

TEST_F(RecordTest, FirstPaintIsTimedFromTheNavigationsStartAndNullWhereNothingWasSeen) {
  const std::string late = server.Url("/paint/late"), none = server.Url("/paint/none"),
                    plain = server.Url("/plain");
  SetList({{late, 1}, {none, 1}, {plain, 1}});
  main_window->OnStartClicked();
  {
    const std::vector<MeasurementRecord> records = PassRecords(1);
    ASSERT_EQ(records.size(), 3u) << LogText();
    for (const MeasurementRecord& r : records) {
      std::printf("shown: %s first paint %s, page load %s\n", r.address.c_str(),
                  r.first_contentful_paint_us ? MillisecondsText(*r.first_contentful_paint_us).c_str() : "null",
                  r.page_load_us ? MillisecondsText(*r.page_load_us).c_str() : "null");
      EXPECT_EQ(r.outcome, Outcome::Loaded) << r.address;
      EXPECT_FALSE(r.page_hidden) << r.address;
      EXPECT_EQ(r.largest_contentful_paint_us, std::nullopt) << "this engine reports no largest paint";
    }
    // Text drawn 500 ms after the navigation began, the load event later.
    ASSERT_TRUE(records[0].first_contentful_paint_us.has_value());
    EXPECT_GE(*records[0].first_contentful_paint_us, 500'000);
    ASSERT_TRUE(records[0].page_load_us.has_value());
    EXPECT_LT(*records[0].first_contentful_paint_us, *records[0].page_load_us);
    EXPECT_EQ(records[1].first_contentful_paint_us, std::nullopt) << "a page with nothing to draw";
    ASSERT_TRUE(records[2].first_contentful_paint_us.has_value()) << "a quick page painted a frame after its load";
    EXPECT_GT(*records[2].first_contentful_paint_us, 0);
  }

  // Minimised, the engine draws nothing: no paint time, and the record
  // says why.
  ASSERT_TRUE(SetMinimised(*main_window, true));
  next_ = 0;
  main_window->RunTimedPass();
  ASSERT_TRUE(SetMinimised(*main_window, false));
  main_window->OnCancelClicked();
  const std::vector<MeasurementRecord> records = PassRecords(2);
  ASSERT_EQ(records.size(), 3u) << LogText();
  for (const MeasurementRecord& r : records) {
    SCOPED_TRACE(r.address);
    std::printf("minimised: %s first paint %s, page load %s, page hidden %d\n", r.address.c_str(),
                r.first_contentful_paint_us ? MillisecondsText(*r.first_contentful_paint_us).c_str() : "null",
                r.page_load_us ? MillisecondsText(*r.page_load_us).c_str() : "null", r.page_hidden);
    EXPECT_EQ(r.outcome, Outcome::Loaded);
    EXPECT_TRUE(r.page_hidden);
    EXPECT_EQ(r.first_contentful_paint_us, std::nullopt);
  }
  const std::string journal = Glib::file_get_contents(main_window->MeasurementJournal().RecordsPath());
  EXPECT_NE(journal.find(",\"page_hidden\":true}"), std::string::npos) << journal;
  EXPECT_THAT(errors, IsEmpty());
}

// ---------------------------------------------------------------------------
// Pictures of the loads that went wrong.

// The PNG files in folder, by name.
std::vector<std::string> Pictures(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().extension() == ".png") names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(RecordTest, APictureOfEveryLoadThatWentWrongWhereTheViewShowedSomething) {
  LocalServer other(TARVELIN_TEST_SERVER);
  const std::string taken_over = server.Url("/away?to=" + other.Url("/login"));
  const std::string missing = server.Url("/fehlt");
  const std::string refused = RefusedAddress();
  const std::string password = server.Url("/auth");
  SetList({{taken_over, 1}, {missing, 1}, {refused, 0}, {server.Url("/plain"), 1}, {password, 1}});

  main_window->OnStartClicked();

  const std::vector<MeasurementRecord> records = PassRecords(1);
  ASSERT_EQ(records.size(), 5u) << LogText();
  const Journal& journal = main_window->MeasurementJournal();
  const std::string folder = journal.PicturesFolder();
  const std::string folder_name = std::filesystem::path(folder).filename();
  EXPECT_THAT(folder_name, ::testing::EndsWith("-bilder"));
  EXPECT_EQ(std::filesystem::path(folder).parent_path(), std::filesystem::path(journal.Folder()));

  // A login page of another host took over: its address, and its picture
  // shows its colour.
  EXPECT_EQ(records[0].final_url, other.Url("/login"));
  EXPECT_EQ(records[0].failure, std::nullopt);
  ASSERT_EQ(records[0].snapshot, folder_name + "/durchgang-1-adresse-1.png");
  const Glib::RefPtr<Gdk::Pixbuf> login =
      Gdk::Pixbuf::create_from_file(Glib::build_filename(journal.Folder(), *records[0].snapshot));
  std::printf("picture of the login page: %d x %d\n", login->get_width(), login->get_height());
  EXPECT_LE(login->get_width(), 800);
  EXPECT_GT(login->get_width(), 50);
  const guint8* pixel = login->get_pixels() + (login->get_height() - 5) * login->get_rowstride() +
                        (login->get_width() / 2) * login->get_n_channels();
  EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2]}), (std::vector<int>{0x1e, 0x90, 0xff}))
      << "the login page's own blue";

  // A 404 page shows what the server said.
  EXPECT_EQ(records[1].snapshot, folder_name + "/durchgang-1-adresse-2.png");
  // A refused port shows nothing, and a page that loaded needs no picture.
  EXPECT_EQ(records[2].snapshot, std::nullopt);
  EXPECT_EQ(records[3].snapshot, std::nullopt);
  // A page that asks for a password answered at once: a failed load with
  // its status and the page the server sent along, not a minute's wait.
  const MeasurementRecord& asked = records[4];
  EXPECT_EQ(asked.http_status, 401);
  ASSERT_TRUE(asked.failure.has_value());
  EXPECT_EQ(asked.failure->kind, FailureKind::Http);
  EXPECT_EQ(asked.failure->detail, "401 Unauthorized");
  EXPECT_EQ(asked.title, "Anmeldung");
  EXPECT_LT(asked.duration_us, 30'000'000) << "ended when it failed, not at the abort time";
  EXPECT_EQ(asked.snapshot, folder_name + "/durchgang-1-adresse-5.png");
  EXPECT_THAT(Pictures(folder), ElementsAre("durchgang-1-adresse-1.png", "durchgang-1-adresse-2.png",
                                            "durchgang-1-adresse-5.png"));
  // Kept as the journal is: for the user alone, and nothing beside them.
  struct stat st {};
  ASSERT_EQ(::stat((folder + "/durchgang-1-adresse-1.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 3);
  EXPECT_EQ(main_window->Pictures().Count(), 3u);
  const std::string lines = Glib::file_get_contents(journal.RecordsPath());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 5);
  EXPECT_NE(lines.find(",\"snapshot\":\"" + folder_name + "/durchgang-1-adresse-2.png\"}"), std::string::npos);
  EXPECT_THAT(errors, IsEmpty());
}

TEST_F(RecordTest, APictureLargerThanTheWholeLimitIsNotKeptWithOneNotice) {
  const Journal& journal = main_window->MeasurementJournal();
  // Less than any picture: none is kept, and it is said once.
  main_window->Pictures().SetLimit(100);
  SetList({{server.Url("/fehlt"), 1}, {server.Url("/error"), 1}, {server.Url("/fehlt?2"), 1}});

  main_window->OnStartClicked();

  const std::vector<MeasurementRecord> records = PassRecords(1);
  ASSERT_EQ(records.size(), 3u) << LogText();
  RunFor(50);
  for (const MeasurementRecord& r : records) EXPECT_EQ(r.snapshot, std::nullopt) << r.address;
  EXPECT_THAT(Pictures(journal.PicturesFolder()), IsEmpty());
  EXPECT_THAT(errors, ElementsAre("Ein Bild ist größer als die Grenze von 100 Bytes für alle Bilder und wird nicht "
                                  "behalten."));
}

// A settings file that sets the pictures' limit, and a pictures folder
// with what a crash left, before the window starts.
class PictureSettingsTest : public MainWindowTest {
 protected:
  std::string old_series;
  void PrepareSettings() override {
    Glib::file_set_contents(SettingsFileOfTests(), "[Tarvelin.Bilder]\nGrenzeMB=5\n");
    old_series = state_home->path() + "/tarvelin-protokoll/2026-12-12T14-05-00-bilder";
    std::filesystem::create_directories(old_series);
    Glib::file_set_contents(old_series + "/durchgang-1-adresse-1.png", std::string(1000, 'p'));
    Glib::file_set_contents(old_series + "/durchgang-1-adresse-2.png.teil", "halb");
    const struct utimbuf long_ago {1'600'000'000, 1'600'000'000};
    ::utime((old_series + "/durchgang-1-adresse-2.png.teil").c_str(), &long_ago);
  }
};

TEST_F(PictureSettingsTest, TheLimitComesFromTheSettingsFileAndWhatACrashLeftIsGone) {
  EXPECT_EQ(main_window->Pictures().LimitBytes(), 5 * kBytesPerMb);
  EXPECT_EQ(main_window->Pictures().TotalBytes(), 1000) << "the pictures of earlier runs count";
  EXPECT_FALSE(std::filesystem::exists(old_series + "/durchgang-1-adresse-2.png.teil"));
  EXPECT_TRUE(std::filesystem::exists(old_series + "/durchgang-1-adresse-1.png"));
  main_window->close();
  RunFor(50);
  EXPECT_THAT(Glib::file_get_contents(SettingsFileOfTests()), HasSubstr("[Tarvelin.Bilder]\nGrenzeMB=5\n"));

  // A value the program would not write leaves the limit as it was.
  main_window.reset();
  Glib::file_set_contents(SettingsFileOfTests(), "[Tarvelin.Bilder]\nGrenzeMB=0\n");
  main_window = std::make_unique<MainWindow>();
  main_window->show();
  RunFor(50);
  EXPECT_EQ(main_window->Pictures().LimitBytes(), kDefaultPictureLimitMb * kBytesPerMb);
}

// ---------------------------------------------------------------------------
// A disk that fills up while a series runs: a tmpfs of two pages over the
// journal's folder. (A cap on the size of the files this process writes,
// as the settings tests use, caps the engine's shared memory too: under it
// the engine fails to allocate the buffers it draws pages into.)

class JournalFullDiskTest : public RecordTest {
 protected:
  static constexpr std::size_t kDiskBytes = 8192;

  void SetUp() override {
    relaunch_ = !InsidePrivateMounts();
    RecordTest::SetUp();
  }

  // Inside the relaunch the journal goes to the small disk the relaunch
  // mounted, not to the folder of its own every test gets.
  const std::string small_disk_state_home_ = Glib::getenv("XDG_STATE_HOME");
  void PrepareSettings() override { Glib::setenv("XDG_STATE_HOME", small_disk_state_home_, true); }

  void RelaunchOnASmallDisk() {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting the small disk needs root";
    TempDir state("tarvelin-state");
    const std::string folder = state.File("tarvelin-protokoll");
    ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0700), 0);
    RelaunchWithPrivateMounts({"", folder, kDiskBytes, {"XDG_STATE_HOME=" + state.path()}});
  }
};

// The lines of text, each without its line end; false when the last one
// has none.
bool WholeLines(const std::string& text, std::vector<std::string>& lines) {
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
    lines.push_back(text.substr(begin, end - begin));
  return begin == text.size();
}

TEST_F(JournalFullDiskTest, AFullDiskIsReportedOnceAndTheJournalCatchesUpWhenThereIsRoomAgain) {
  if (relaunch_) return RelaunchOnASmallDisk();
  // Enough pages to fill the disk, a slow one while which room is made,
  // then a few more.
  std::vector<Entry> list;
  for (int i = 0; i < 10; ++i) list.push_back({server.Url("/n/" + std::to_string(i)), 1});
  list.push_back({server.Url("/slow?s=2"), 1});
  for (int i = 10; i < 13; ++i) list.push_back({server.Url("/n/" + std::to_string(i)), 1});
  SetList(list);
  const Journal& journal = main_window->MeasurementJournal();
  // As soon as the journal fails, the disk grows, while the pass goes on.
  int remount_error = -1;
  std::size_t records_before_room = 0;
  std::size_t written_before_room = 0;
  sigc::connection watch = Glib::signal_timeout().connect(
      [&] {
        if (journal.TextPath().empty() || journal.Writing()) return true;
        records_before_room = main_window->Records().size();
        written_before_room = journal.RecordsWritten();
        remount_error = ::mount("tarvelin-test", journal.Folder().c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV,
                                "size=1048576,mode=0700") == 0
                            ? 0
                            : errno;
        return false;
      },
      10);

  main_window->OnStartClicked();
  RunFor(200);  // the messages are shown from the main loop
  watch.disconnect();

  ASSERT_EQ(remount_error, 0) << std::strerror(remount_error);
  std::printf("journal: %zu of %zu records on disk when it filled up; room again at record %zu; on disk at the end %zu\n",
              written_before_room, records_before_room, records_before_room, journal.RecordsWritten());
  EXPECT_LT(records_before_room, list.size()) << "room came while the pass still ran";
  // One message when it failed, one when it was written again.
  EXPECT_THAT(errors, ElementsAre(HasSubstr("Das Journal in " + journal.Folder() + " kann nicht geschrieben werden: " +
                                            std::strerror(ENOSPC)),
                                  HasSubstr("Journal wird wieder geschrieben")));
  // The series went on: every address has its lines and its record.
  EXPECT_EQ(CountLogLines("\tLade "), 14);
  EXPECT_EQ(CountLogLines("\tEnde der Downloadaktion"), 14);
  const std::vector<MeasurementRecord> records(main_window->Records().begin(), main_window->Records().end());
  ASSERT_EQ(records.size(), 14u);

  // The journal holds them all, whole lines in order, the kept ones where
  // they belong; where records came late is marked once.
  EXPECT_TRUE(journal.Writing());
  EXPECT_EQ(journal.LinesKept(), 0u);
  EXPECT_EQ(journal.RecordsWritten(), 14u);
  std::vector<std::string> lines;
  ASSERT_TRUE(WholeLines(Glib::file_get_contents(journal.RecordsPath()), lines)) << "half a line";
  ASSERT_EQ(lines.size(), 14u);
  const std::string mark = ",\"journal_gap\":{\"lost\":0}";
  int marked = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (const auto at = lines[i].find(mark); at != std::string::npos) {
      ++marked;
      EXPECT_EQ(at, lines[i].size() - mark.size() - 1) << "a field added at the end";
      lines[i].erase(at, mark.size());
    }
    EXPECT_EQ(lines[i] + "\n", ToJsonLine(records[i])) << i;
  }
  EXPECT_EQ(marked, 1);
  lines.clear();
  ASSERT_TRUE(WholeLines(Glib::file_get_contents(journal.TextPath()), lines)) << "half a line";
  const std::string text_mark = "Journal: Schreiben war unterbrochen, die folgenden Zeilen sind nachgetragen";
  // The log lines of these few addresses fit into the text file's own
  // page, so it may have had room all along; if not, one mark.
  EXPECT_LE(std::count(lines.begin(), lines.end(), text_mark), 1);
  std::string text;
  for (const std::string& line : lines)
    if (line != text_mark) text += line + "\n";
  EXPECT_EQ(text, LogText());
}

// ---------------------------------------------------------------------------
// What Save writes as CSV and JSON Lines, read by Python's csv and json.

// Reads the CSV and the JSON Lines file and compares them with each other
// and with the expected addresses, outcomes and failure kinds (one record
// per line, tab-separated). Prints what is wrong, and exits 1 then.
constexpr const char* kReadBack = R"py(
import csv, json, sys
csv_path, jsonl_path, expected_path = sys.argv[1:4]
expected = [line.split('\t') for line in open(expected_path, encoding='utf-8').read().split('\n')[:-1]]
problems = []
with open(csv_path, newline='', encoding='utf-8') as f:
    table = list(csv.reader(f, strict=True))
header, rows = table[0], table[1:]
with open(jsonl_path, encoding='utf-8') as f:
    text = f.read()
if not text.endswith('\n'):
    problems.append('the JSON Lines file does not end with a line end')
objects = [json.loads(line) for line in text.split('\n')[:-1]]
if len(rows) != len(expected) or len(objects) != len(expected):
    problems.append(f'{len(rows)} rows and {len(objects)} JSON lines for {len(expected)} records')
# The fields added late are left out of a line where the record has none;
# the CSV always has their columns, in the same order.
left_out = {'site', 'first_contentful_paint_ms', 'largest_contentful_paint_ms', 'page_hidden', 'snapshot'}
for n, obj in enumerate(objects):
    keys = [k for k in obj if k != 'v']
    keys = keys[:keys.index('failure')] + ['failure_kind', 'failure_detail'] + keys[keys.index('failure') + 1:]
    if [h for h in header if h in keys or h not in left_out] != keys:
        problems.append(f'line {n} has the fields {keys}, the header {header}')
for n, (row, obj, (address, outcome, kind)) in enumerate(zip(rows, objects, expected)):
    if len(row) != len(header):
        problems.append(f'row {n} has {len(row)} fields')
    cells = dict(zip(header, row))
    failure = obj.get('failure') or {}
    if obj.get('v') != 1:
        problems.append(f'line {n}: v is {obj.get("v")!r}')
    for what, got, want in (('address', cells['address'], address), ('address', obj['address'], address),
                            ('outcome', cells['outcome'], outcome), ('outcome', obj['outcome'], outcome),
                            ('failure kind', cells['failure_kind'], kind),
                            ('failure kind', failure.get('kind', ''), kind),
                            ('failure detail', cells['failure_detail'], failure.get('detail') or '')):
        if got != want:
            problems.append(f'record {n}: {what} {got!r}, expected {want!r}')
    for key, value in obj.items():
        if key in ('v', 'failure'):
            continue
        want = ('' if value is None else str(value).lower() if isinstance(value, bool)
                else f'{value:.3f}' if key.endswith('_ms') else str(value))
        if cells.get(key) != want:
            problems.append(f'record {n}: {key} is {cells.get(key)!r} in the CSV, {value!r} in the JSON')
    for key in left_out - obj.keys():
        if cells.get(key) != '':
            problems.append(f'record {n}: {key} is {cells.get(key)!r} in the CSV, left out in the JSON')
print('\n'.join(problems) or f'{len(rows)} rows')
sys.exit(1 if problems else 0)
)py";

TEST_F(RecordTest, SavedCsvAndJsonLinesReadBackWithOneRowPerRecord) {
  // Text that needs quoting in a CSV and escaping in JSON: a comma and
  // quotes in the address, separators and a broken surrogate in a title.
  const std::string awkward = server.Url("/n/Komma,\"Zitat\"");
  SetList({{server.Url("/plain"), 1},
           {server.Url("/fehlt"), 1},
           {awkward, 1},
           {server.Url("/separatortitle"), 1},
           {server.Url("/hang"), 0},
           {"", 0}});

  main_window->OnStartClicked();

  ASSERT_EQ(main_window->Records().size(), 6u);
  EXPECT_THAT(main_window->Records()[2].title, Optional(HasSubstr("Komma,")));
  TempDir dir;
  main_window->SaveTo(dir.File("messwerte.csv"), MainWindow::SaveFormat::Csv);
  main_window->SaveTo(dir.File("messwerte.jsonl"), MainWindow::SaveFormat::JsonLines);
  std::string expected;
  for (const MeasurementRecord& r : main_window->Records())
    expected += r.address + "\t" + OutcomeName(r.outcome) + "\t" + (r.failure ? FailureKindName(r.failure->kind) : "") +
                "\n";
  Glib::file_set_contents(dir.File("expected.txt"), expected);

  int status = 0;
  std::string out, err;
  const std::vector<std::string> argv{"/usr/bin/python3", "-c", kReadBack, dir.File("messwerte.csv"),
                                      dir.File("messwerte.jsonl"), dir.File("expected.txt")};
  Glib::spawn_sync("", argv, Glib::SPAWN_DEFAULT, Glib::SlotSpawnChildSetup(), &out, &err, &status);
  EXPECT_EQ(status, 0) << out << err;
  EXPECT_EQ(out, "6 rows\n") << err;
  EXPECT_THAT(errors, IsEmpty());
}

}  // namespace
}  // namespace testing
}  // namespace tarvelin
