/*
 * Tests the load-metrics exporter end to end. A LoadMetrics for site "box1" receives measurement
 * records, address lists and pass and series events, and a MetricsEndpoint serves its exposition
 * text over loopback HTTP. Get opens a raw TCP connection, sends one GET with a chosen Host header
 * and splits the reply into status line and body. Samples turns a body into a map keyed by metric
 * name plus labels, and SeriesOf counts the samples of one address label. In the fixture, members
 * are built in declaration order, so metrics exists before the endpoint that is given it.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <sstream>

#include "metrics/load_metrics.h"
#include "metrics/metric_names.h"
#include "metrics/metrics_endpoint.h"

namespace tarvelin {
namespace {

namespace names = metric_names;

// A socket that is closed however the test ends.
struct Socket {
  // The descriptor is made in the member initializer; if socket() fails it is -1, which the
  // destructor's check skips. SOCK_CLOEXEC keeps it out of any child process.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// Port 0 lets bind pick a free port, which the port-in-use test reads back; htons and htonl put
// port and address into network byte order.
sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// What a scraper gets for GET path: the status line and the body.
struct Response {
  std::string status;
  std::string body;
};

// host: the Host header's value; "" for the one a scraper of the endpoint
// sends, none for no header at all.
Response Get(int port, const std::string& path, std::optional<std::string> host = "") {
  // Closed on every return below, including the early error returns.
  Socket s;
  // A server that never answers fails the test instead of hanging the run.
  const timeval timeout{10, 0};
  ::setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const sockaddr_in address = Loopback(port);
  // A failed connect yields a readable status instead of an error, so the caller's status check
  // fails with "no connection" in its message.
  if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {"no connection", ""};
  if (host && host->empty()) host = "127.0.0.1:" + std::to_string(port);
  const std::string request = "GET " + path + " HTTP/1.0\r\n" + (host ? "Host: " + *host + "\r\n" : "") + "\r\n";
  // MSG_NOSIGNAL turns a peer that closed early into an error return instead of SIGPIPE; a short
  // send is reported as "not sent".
  if (::send(s.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    return {"not sent", ""};
  std::string raw;
  char buffer[16384];
  // Reads until the server closes the connection (recv returns 0) or the receive timeout or an
  // error ends it (-1); whatever arrived up to then is kept.
  for (ssize_t n; (n = ::recv(s.fd, buffer, sizeof buffer, 0)) > 0;) raw.append(buffer, static_cast<std::size_t>(n));
  const std::size_t head_end = raw.find("\r\n\r\n");
  // Without a blank line ending the headers, the raw bytes are handed back as the body so the
  // failure message can show them.
  if (head_end == std::string::npos) return {"no answer", raw};
  // The status is the first line, e.g. "HTTP/1.1 200 OK"; the body starts four bytes after the
  // first CRLFCRLF.
  return {raw.substr(0, raw.find("\r\n")), raw.substr(head_end + 4)};
}

// The samples of an exposition, by their name and labels as written:
// "tarvelin_passes_total{site=\"box1\"}" -> 2.
std::map<std::string, double> Samples(const std::string& text) {
  std::map<std::string, double> samples;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Skips blank lines and the "# HELP" and "# TYPE" comment lines.
    if (line.empty() || line.starts_with('#')) continue;
    // Splitting at the last space keeps spaces inside label values in the key; a repeated key
    // keeps its last value.
    const std::size_t space = line.rfind(' ');
    samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
  }
  return samples;
}

std::size_t SeriesOf(const std::string& text, const std::string& address) {
  const std::map<std::string, double> samples = Samples(text);
  const std::string label = "address=\"" + address + "\"";
  return static_cast<std::size_t>(std::count_if(samples.begin(), samples.end(), [&](const auto& sample) {
    return sample.first.find(label) != std::string::npos;
  }));
}

// Every record ends at the same local time, so a test shifts one field of end to get a different
// timestamp.
MeasurementRecord Record(const std::string& address, Outcome outcome, std::int64_t duration_us) {
  MeasurementRecord r;
  r.address = address;
  r.outcome = outcome;
  r.duration_us = duration_us;
  // 2026-03-01 12:00:00 at UTC+1: 1772362800 as Unix time.
  r.end = LocalDateTime{2026, 3, 1, 12, 0, 0, 0, 3600};
  return r;
}

// Counters must end in "_total" and durations in "_seconds"; the load-time buckets must be
// ascending from 0.05 to 120.
TEST(MetricNamesTest, FollowPrometheusNaming) {
  for (std::string_view counter : {names::kLoadsTotal, names::kFailuresTotal, names::kPassesTotal})
    EXPECT_TRUE(counter.ends_with("_total")) << counter;
  for (std::string_view seconds : {names::kFirstDocumentSeconds, names::kPageLoadSeconds,
                                   names::kFirstContentfulPaintSeconds, names::kLastLoadSeconds,
                                   names::kLastLoadTimestampSeconds})
    EXPECT_TRUE(seconds.ends_with("_seconds")) << seconds;
  EXPECT_TRUE(std::is_sorted(names::kLoadSecondsBuckets.begin(), names::kLoadSecondsBuckets.end()));
  EXPECT_EQ(names::kLoadSecondsBuckets.front(), 0.05);
  EXPECT_EQ(names::kLoadSecondsBuckets.back(), 120);
}

class ScrapedMetricsTest : public ::testing::Test {
 protected:
  LoadMetrics metrics{"box1"};
  // Port 0 lets the endpoint pick a free port, which Port() reports.
  MetricsEndpoint endpoint{"127.0.0.1", 0, metrics};

  // Checks the 200 status on every scrape, so a refused or failed request shows up at the caller.
  std::map<std::string, double> Scrape() {
    const Response response = Get(endpoint.Port(), "/metrics");
    EXPECT_EQ(response.status, "HTTP/1.1 200 OK");
    return Samples(response.body);
  }
};

TEST_F(ScrapedMetricsTest, RecordsBecomeCountsBucketsAndGauges) {
  // The series is set running and then stopped before the scrape, so the running gauge is expected
  // at 0.
  metrics.SetSeriesRunning(true);
  // Two PassStarted calls in this test give passes_total 2.
  metrics.PassStarted();
  MeasurementRecord a1 = Record("http://a/", Outcome::Loaded, 1'500'000);
  a1.first_document_us = 300'000;
  a1.page_load_us = 1'200'000;
  a1.first_contentful_paint_us = 450'000;
  metrics.Record(a1);
  MeasurementRecord b1 = Record("http://b/", Outcome::Loaded, 40'000);
  b1.first_document_us = 40'000;
  b1.page_load_us = 40'000;
  // A Loaded record can still carry a failure: b1 counts both as loaded and under the http failure
  // kind.
  b1.failure = Failure{FailureKind::Http, "500 Internal Server Error"};
  metrics.Record(b1);
  // A NoAddress record with an empty address is counted nowhere under an address label, as the
  // SeriesOf check at the end confirms.
  metrics.Record(Record("", Outcome::NoAddress, 60'000'000));

  metrics.PassStarted();
  MeasurementRecord a2 = Record("http://a/", Outcome::Aborted, 60'000'000);
  a2.failure = Failure{FailureKind::NoAnswer, ""};
  // Minute 5 moves a2's end 300 s later, which is the +300 in a's expected timestamp; a's last
  // load time is a2's 60 s because a2 was recorded last for a.
  a2.end.minute = 5;
  metrics.Record(a2);
  // Cancelled on the way: counted, but its cut-short time is no load time.
  metrics.Record(Record("http://b/", Outcome::Cancelled, 10'000));
  metrics.SetSeriesRunning(false);

  std::map<std::string, double> s = Scrape();
  // Entries with value 0 check that counters exist for outcomes and failure kinds never recorded
  // for that address.
  const std::map<std::string, double> expected = {
      {R"(tarvelin_loads_total{site="box1",address="http://a/",outcome="loaded"})", 1},
      {R"(tarvelin_loads_total{site="box1",address="http://a/",outcome="aborted"})", 1},
      {R"(tarvelin_loads_total{site="box1",address="http://a/",outcome="cancelled"})", 0},
      {R"(tarvelin_loads_total{site="box1",address="http://b/",outcome="loaded"})", 1},
      {R"(tarvelin_loads_total{site="box1",address="http://b/",outcome="cancelled"})", 1},
      {R"(tarvelin_failures_total{site="box1",address="http://a/",kind="no_answer"})", 1},
      {R"(tarvelin_failures_total{site="box1",address="http://a/",kind="dns"})", 0},
      {R"(tarvelin_failures_total{site="box1",address="http://b/",kind="http"})", 1},
      // 1.2 s lies in the bucket up to 2 s; the abort gave no load time.
      {R"(tarvelin_page_load_seconds_bucket{site="box1",address="http://a/",le="1"})", 0},
      {R"(tarvelin_page_load_seconds_bucket{site="box1",address="http://a/",le="2"})", 1},
      {R"(tarvelin_page_load_seconds_bucket{site="box1",address="http://a/",le="+Inf"})", 1},
      {R"(tarvelin_page_load_seconds_count{site="box1",address="http://a/"})", 1},
      {R"(tarvelin_page_load_seconds_sum{site="box1",address="http://a/"})", 1.2},
      // The page drew at 0.45 s; b never painted, its histogram stays empty.
      {R"(tarvelin_first_contentful_paint_seconds_bucket{site="box1",address="http://a/",le="0.25"})", 0},
      {R"(tarvelin_first_contentful_paint_seconds_bucket{site="box1",address="http://a/",le="0.5"})", 1},
      {R"(tarvelin_first_contentful_paint_seconds_count{site="box1",address="http://a/"})", 1},
      {R"(tarvelin_first_contentful_paint_seconds_sum{site="box1",address="http://a/"})", 0.45},
      {R"(tarvelin_first_contentful_paint_seconds_count{site="box1",address="http://b/"})", 0},
      {R"(tarvelin_first_document_seconds_bucket{site="box1",address="http://a/",le="0.25"})", 0},
      {R"(tarvelin_first_document_seconds_bucket{site="box1",address="http://a/",le="0.5"})", 1},
      // 40 ms lies in the first bucket, the same page on the same network.
      {R"(tarvelin_page_load_seconds_bucket{site="box1",address="http://b/",le="0.05"})", 1},
      {R"(tarvelin_last_load_seconds{site="box1",address="http://a/"})", 60},
      {R"(tarvelin_last_load_timestamp_seconds{site="box1",address="http://a/"})", 1772362800 + 300},
      {R"(tarvelin_last_load_seconds{site="box1",address="http://b/"})", 0.04},
      {R"(tarvelin_last_load_timestamp_seconds{site="box1",address="http://b/"})", 1772362800},
      {R"(tarvelin_passes_total{site="box1"})", 2},
      {R"(tarvelin_series_running{site="box1"})", 0},
  };
  for (const auto& [sample, value] : expected) {
    // ASSERT stops at the first missing sample and prints the whole exposition for diagnosis.
    ASSERT_TRUE(s.contains(sample)) << sample << "\nin:\n" << metrics.ExpositionText();
    EXPECT_DOUBLE_EQ(s[sample], value) << sample;
  }
  // The empty line of the list left no trace.
  EXPECT_EQ(SeriesOf(metrics.ExpositionText(), ""), 0u);
  // Only a and b count; the empty address of the NoAddress record adds none.
  EXPECT_EQ(metrics.AddressCount(), 2u);
}

TEST_F(ScrapedMetricsTest, AddressesAreEscapedLabelValues) {
  // A settings file can hold any text as an address; none of it may end
  // the label, start a sample of its own or break the UTF-8 of the page.
  metrics.Record(Record("http://x/\"q\"\\back\nline", Outcome::Loaded, 1'000'000));
  // The lone byte 0xFC is not valid UTF-8 on its own.
  metrics.Record(Record("http://m\xFCnchen/", Outcome::Loaded, 1'000'000));
  const Response response = Get(endpoint.Port(), "/metrics");
  EXPECT_NE(response.body.find(R"(tarvelin_loads_total{site="box1",address="http://x/\"q\"\\back\nline",outcome="loaded"} 1)"),
            std::string::npos)
      << response.body;
  // The invalid byte is expected to be replaced by the replacement character, and below, never to
  // appear raw.
  EXPECT_NE(response.body.find("address=\"http://m�nchen/\""), std::string::npos);
  EXPECT_EQ(response.body.find("m\xFCnchen"), std::string::npos);
}

TEST_F(ScrapedMetricsTest, EachAddressCostsAFixedNumberOfSeriesUntilItLeavesTheList) {
  // The empty entry is skipped, so three addresses are counted.
  metrics.UseAddressList({"http://a/", "http://b/", "", "http://c/"});
  std::string text = metrics.ExpositionText();
  // Before any load: every counter at zero, the gauges not yet there.
  EXPECT_EQ(SeriesOf(text, "http://a/"), names::kSeriesPerAddress - 2);
  EXPECT_EQ(Samples(text).at(R"(tarvelin_loads_total{site="box1",address="http://c/",outcome="loaded"})"), 0);
  EXPECT_EQ(metrics.AddressCount(), 3u);

  // Five passes over three addresses, alternating Loaded and Aborted and taking failure kinds from
  // the pass number, fill every series an address can have; the count then stays at
  // kSeriesPerAddress.
  for (int pass = 0; pass < 5; ++pass) {
    for (const char* address : {"http://a/", "http://b/", "http://c/"}) {
      MeasurementRecord r = Record(address, pass % 2 ? Outcome::Aborted : Outcome::Loaded, 1'000'000);
      r.first_document_us = 500'000;
      r.page_load_us = 900'000;
      r.failure = Failure{static_cast<FailureKind>(pass), ""};
      metrics.Record(r);
    }
  }
  text = metrics.ExpositionText();
  EXPECT_EQ(SeriesOf(text, "http://a/"), names::kSeriesPerAddress) << text;

  // Taken off the list, an address gives its series up; the others keep
  // their counts.
  metrics.UseAddressList({"http://a/", "http://c/"});
  // Checked through the served page as well, not only through ExpositionText.
  EXPECT_EQ(Get(endpoint.Port(), "/metrics").body.find("http://b/"), std::string::npos);
  text = metrics.ExpositionText();
  EXPECT_EQ(SeriesOf(text, "http://b/"), 0u);
  EXPECT_EQ(SeriesOf(text, "http://c/"), names::kSeriesPerAddress);
  // c was Loaded in passes 0, 2 and 4 (pass % 2 == 0), hence 3.
  EXPECT_EQ(Samples(text).at(R"(tarvelin_loads_total{site="box1",address="http://c/",outcome="loaded"})"), 3);
  EXPECT_EQ(metrics.AddressCount(), 2u);
}

TEST_F(ScrapedMetricsTest, LabelsNeverCarryAPassword) {
  struct Case {
    const char* address;
    const char* label;
  };
  // The user information between "://" and the last "@" is dropped, and the host part ends at '/',
  // '?', '#' or '\\', so an "@" after one of these stays; without "://" nothing is removed.
  const Case cases[] = {
      {"http://user:pw@host/", "http://host/"},
      {"https://user@host:8443/a?b#c", "https://host:8443/a?b#c"},
      {"http://u:p@w@host/", "http://host/"},  // the last "@" ends the user information
      {"http://host/path@x", "http://host/path@x"},
      {"http://host?mail=a@b", "http://host?mail=a@b"},
      {"http://host#a@b", "http://host#a@b"},
      {"http://u:p@host\\x@y", "http://host\\x@y"},
      {"ftp://anonymous:secret@[::1]:21/", "ftp://[::1]:21/"},
      {"host/no-scheme@x", "host/no-scheme@x"},
      {"http://h\xFC:pw@host/", "http://host/"},
  };
  for (const Case& c : cases) EXPECT_EQ(AddressLabel(c.address), c.label) << c.address;

  // The list entry and the record both carry the password; the record must still be counted under
  // the stripped label, and the page must never contain the password.
  metrics.UseAddressList({"http://user:geheim@a/"});
  metrics.Record(Record("http://user:geheim@a/", Outcome::Loaded, 1'000'000));
  const std::string body = Get(endpoint.Port(), "/metrics").body;
  EXPECT_EQ(body.find("geheim"), std::string::npos) << body;
  EXPECT_EQ(Samples(body).at(R"(tarvelin_loads_total{site="box1",address="http://a/",outcome="loaded"})"), 1);
}

TEST_F(ScrapedMetricsTest, TheFirstAddressesOfAListAreExportedAndTheRestCounted) {
  std::vector<std::string> addresses;
  for (std::size_t i = 0; i < names::kMaxExportedAddresses + 5; ++i)
    addresses.push_back("http://a" + std::to_string(i) + "/");
  // The same address twice is one label, and no address beyond the limit.
  addresses.insert(addresses.begin() + 1, "http://a0/");
  metrics.UseAddressList(addresses);
  EXPECT_EQ(metrics.AddressCount(), names::kMaxExportedAddresses);
  EXPECT_EQ(metrics.LeftOutCount(), 5u);
  const std::string last_kept = "http://a" + std::to_string(names::kMaxExportedAddresses - 1) + "/";
  const std::string first_left = "http://a" + std::to_string(names::kMaxExportedAddresses) + "/";
  metrics.Record(Record(last_kept, Outcome::Loaded, 1'000'000));
  // A record for a left-out address is accepted but produces no series.
  metrics.Record(Record(first_left, Outcome::Loaded, 1'000'000));

  std::map<std::string, double> s = Scrape();
  EXPECT_EQ(s.at(R"(tarvelin_addresses_left_out{site="box1"})"), 5);
  EXPECT_EQ(SeriesOf(metrics.ExpositionText(), last_kept), names::kSeriesPerAddress);
  EXPECT_EQ(SeriesOf(metrics.ExpositionText(), first_left), 0u);

  // A shorter list (SIGHUP) exports all of it again.
  addresses.resize(10);
  // Ten entries are a0, a0 again and a1 to a8, which is 9 distinct addresses, so none is left out.
  metrics.UseAddressList(addresses);
  EXPECT_EQ(metrics.AddressCount(), 9u);
  EXPECT_EQ(Scrape().at(R"(tarvelin_addresses_left_out{site="box1"})"), 0);
}

TEST_F(ScrapedMetricsTest, AnsweredOnlyForTheLoopbackNamesOfItsPort) {
  // A page whose name an attacker rebinds to 127.0.0.1 sends its own name.
  const std::string port = std::to_string(endpoint.Port());
  struct Case {
    std::optional<std::string> host;
    const char* code;
  };
  // Accepted: a loopback name in any letter case with the endpoint's own port, or with no port at
  // all. Refused: another name, another port, a loopback prefix of a longer name, and a missing
  // Host header.
  const Case cases[] = {
      {"127.0.0.1:" + port, "200"},
      {"localhost:" + port, "200"},
      {"LocalHost:" + port, "200"},
      {"[::1]:" + port, "200"},
      {"evil.example:" + port, "403"},
      {"evil.example", "403"},
      {"127.0.0.1", "200"},  // as simple clients send it
      {"127.0.0.1:" + std::to_string(endpoint.Port() + 1), "403"},
      {"127.0.0.1.evil.example:" + port, "403"},
      {std::nullopt, "403"},
  };
  for (const Case& c : cases) {
    const Response response = Get(endpoint.Port(), "/metrics", c.host);
    // "HTTP/1.x 403 Forbidden": the server answers in the request's version.
    EXPECT_EQ(response.status.substr(9, 3), c.code) << c.host.value_or("(no Host)") << ": " << response.status;
    if (std::string_view(c.code) != "200") {
      // A refused request must not receive any metric in its body.
      EXPECT_EQ(response.body.find("tarvelin_"), std::string::npos);
    }
  }
}

TEST(LoopbackHostTest, NameAndPortMustBothMatch) {
  struct Case {
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.2:9464", true},  {"localhost:9464", true}, {"[::1]:9464", true},   {"127.0.0.1:9464", false},
      {"localhost:09464", true}, {"localhost:", false},    {"localhost:x", false}, {"[::1]", true},
      {"::1:9464", false},       {"", false},              {":9464", false},       {"localhost:9464:9464", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LoopbackHostAllowed(c.host, "127.0.0.2", 9464), c.allowed) << c.host;
  // The name is matched regardless of letter case, and a Host without a port is accepted.
  EXPECT_TRUE(LoopbackHostAllowed("LOCALHOST", "127.0.0.1", 9464));
  EXPECT_FALSE(LoopbackHostAllowed("evil.example", "127.0.0.1", 9464));
}

TEST_F(ScrapedMetricsTest, IdleConnectionsDoNotKeepAScrapeWaiting) {
  // Ten connections that never send a request, held while Prometheus
  // scrapes: the scrape is answered within Prometheus's default scrape
  // timeout (10 s, Get's own limit).
  std::vector<std::unique_ptr<Socket>> idle;
  // Each socket stays open in idle until the test ends; connect returns once the listening socket
  // has queued the connection, whether or not the server has taken it up.
  for (int i = 0; i < 10; ++i) {
    idle.push_back(std::make_unique<Socket>());
    const sockaddr_in address = Loopback(endpoint.Port());
    ASSERT_EQ(::connect(idle.back()->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  metrics.PassStarted();
  // The scrape must be answered before Get's 10 s receive timeout while the ten connections are
  // still open.
  EXPECT_EQ(Scrape().at(R"(tarvelin_passes_total{site="box1"})"), 1);
}

TEST_F(ScrapedMetricsTest, OnlyTheMetricsPathIsServed) {
  // Any path other than /metrics must be answered with 404.
  EXPECT_NE(Get(endpoint.Port(), "/").status.find(" 404 "), std::string::npos);
}

TEST(MetricsEndpointTest, APortInUseGivesOneClearLine) {
  Socket taken;
  // Binding port 0 and then reading the chosen port back gives a port surely in use while taken
  // stays open.
  sockaddr_in address = Loopback(0);
  ASSERT_EQ(::bind(taken.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken.fd, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(taken.fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);

  LoadMetrics metrics("box1");
  try {
    // The constructor must throw; ADD_FAILURE marks the case where it returned instead.
    MetricsEndpoint endpoint("127.0.0.1", port, metrics);
    ADD_FAILURE() << "listening on a port in use";
  } catch (const MetricsEndpointError& e) {
    // The message names host and port and ends with the system error text in parentheses.
    EXPECT_EQ(std::string(e.what()), "Metriken: 127.0.0.1:" + std::to_string(port) +
                                         " lässt sich nicht öffnen (Address already in use)");
    // PortTaken distinguishes a port in use from an address that cannot be bound.
    EXPECT_TRUE(e.PortTaken());
  }
  // An address of another machine cannot be listened on either.
  try {
    // An address that no local interface has fails bind with a different error.
    MetricsEndpoint endpoint("192.0.2.1", port, metrics);
    ADD_FAILURE() << "listening on another machine's address";
  } catch (const MetricsEndpointError& e) {
    EXPECT_EQ(std::string(e.what()), "Metriken: 192.0.2.1:" + std::to_string(port) +
                                         " lässt sich nicht öffnen (Cannot assign requested address)");
    EXPECT_FALSE(e.PortTaken()) << "the address may yet come up with the network";
  }
}

TEST(MetricsEndpointTest, StopsAtOnceAfterAScrape) {
  // The program must end soon after SIGTERM; the HTTP server on its own
  // takes up to 2 s to notice that it should stop.
  LoadMetrics metrics("box1");
  auto endpoint = std::make_unique<MetricsEndpoint>("127.0.0.1", 0, metrics);
  // A scrape first, so the server has handled a request before it is stopped.
  ASSERT_NE(Get(endpoint->Port(), "/metrics").body.find("tarvelin_series_running"), std::string::npos);
  const auto before = std::chrono::steady_clock::now();
  // Destroying the endpoint stops its server, and it must return within one second.
  endpoint.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
}

TEST(MetricsEndpointTest, AnIPv6AddressIsRefusedWithAClearLine) {
  LoadMetrics metrics("box1");
  try {
    // The IPv6 address is refused with the address written in brackets, as in "[::1]:9464".
    MetricsEndpoint endpoint("::1", 9464, metrics);
    ADD_FAILURE() << "listening on IPv6";
  } catch (const MetricsEndpointError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Metriken: [::1]:9464 lässt sich nicht öffnen (nur IPv4-Adressen)");
  }
}

TEST(MetricsEndpointTest, ANameIsResolvedToItsAddress) {
  LoadMetrics metrics("box1");
  // The name is resolved before binding; the scrape then reaches it through 127.0.0.1.
  MetricsEndpoint endpoint("localhost", 0, metrics);
  metrics.PassStarted();
  EXPECT_NE(Get(endpoint.Port(), "/metrics").body.find("tarvelin_passes_total{site=\"box1\"} 1"), std::string::npos);
}

}  // namespace
}  // namespace tarvelin
