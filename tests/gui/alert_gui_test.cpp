// Notices on the desk from the real window, read by a notification service
// of the test's own on the private session bus.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <giomm.h>
#include <gmock/gmock.h>

#include "common/program_identity.h"
#include "gui_fixture.h"
#include "settings/settings_store.h"

namespace tarvelin::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// tests/gui/notification_server.py, owning org.freedesktop.Notifications
// while this object lives.
class NotificationService {
 public:
  explicit NotificationService(bool markup = false) {
    int stdout_fd = -1;
    std::vector<std::string> argv{"/usr/bin/python3", TARVELIN_NOTIFICATION_SERVER};
    if (markup) argv.push_back("--markup");
    Glib::spawn_async_with_pipes(std::string(), argv,
                                 Glib::SPAWN_DEFAULT, Glib::SlotSpawnChildSetup(), &pid_, &stdin_fd_, &stdout_fd,
                                 nullptr);
    std::string line;
    char c = 0;
    while (::read(stdout_fd, &c, 1) == 1 && c != '\n') line += c;
    ::close(stdout_fd);
    ready_ = line == "ready";
  }
  ~NotificationService() {
    ::close(stdin_fd_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool Ready() const { return ready_; }

  // Every Notify so far: app name, summary, body, desktop entry, action
  // keys, tab-separated. Asked on the program's own connection to the bus,
  // so every notice it sent before is counted.
  std::vector<std::string> Calls() {
    const auto answer = Bus()->call_sync(kPath, "org.example.TestNotifications", "Calls",
                                         Glib::VariantContainerBase(), "org.freedesktop.Notifications");
    Glib::Variant<std::vector<Glib::ustring>> calls;
    answer.get_child(calls, 0);
    std::vector<std::string> out;
    for (const Glib::ustring& call : calls.get()) out.push_back(call.raw());
    return out;
  }
  void Click(unsigned id) {
    Bus()->call_sync(kPath, "org.example.TestNotifications", "Click",
                     Glib::VariantContainerBase::create_tuple(Glib::Variant<guint32>::create(id)),
                     "org.freedesktop.Notifications");
  }

 private:
  static constexpr const char* kPath = "/org/freedesktop/Notifications";
  static Glib::RefPtr<Gio::DBus::Connection> Bus() { return Gio::DBus::Connection::get_sync(Gio::DBus::BUS_TYPE_SESSION); }
  GPid pid_ = 0;
  int stdin_fd_ = -1;
  bool ready_ = false;
};

std::string Notice(const std::string& summary, const std::string& body) {
  return std::string(kApplicationTitle) + "\t" + summary + "\t" + body + "\t" + kApplicationId + "\tdefault";
}

class AlertGuiTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ASSERT_TRUE(service.Ready()) << "notification_server.py did not start (python3-dbus, a session bus?)";
    // Passes only when the test runs them: the timer's next tick is half
    // an hour away.
    main_window->IntervalField().Entry().set_text("30");
  }
  // The notices the window has sent by now, as the service got them.
  std::vector<std::string> Sent() {
    EXPECT_TRUE(RunUntil([&] { return main_window->Notifier().Pending() == 0; }));
    return service.Calls();
  }

  NotificationService service;
};

TEST_F(AlertGuiTest, AnAddressDownForTwoPassesIsToldOnceAndItsRecoveryWithTheDowntime) {
  // One page is down for two passes, one for a single pass, one is fine:
  // each name counts its own requests on the server.
  const std::string down = server.Url("/fails/2/alert-down");
  const std::string blip = server.Url("/fails/1/alert-blip");
  SetAddresses({server.Url("/plain"), down, blip});

  main_window->OnStartClicked();
  EXPECT_THAT(Sent(), IsEmpty()) << "one failed pass stays quiet\n" << LogText();

  main_window->RunTimedPass();
  EXPECT_THAT(Sent(), ElementsAre(Notice("Nicht erreichbar", down + " – HTTP"))) << LogText();

  main_window->RunTimedPass();
  const std::vector<std::string> sent = Sent();
  ASSERT_EQ(sent.size(), 2u) << LogText();
  EXPECT_THAT(sent[1], StartsWith(std::string(kApplicationTitle) + "\tWieder erreichbar\t" + down +
                                  " wieder erreichbar nach "));
  EXPECT_THAT(sent[1], MatchesRegex(".* nach [0-9]+ (Sekunden?|Minuten?)\t.*"));

  // A click on the notice brings the window forward with the Verlauf page.
  main_window->Views().set_current_page(0);
  service.Click(1);
  EXPECT_TRUE(RunUntil([&] { return main_window->Views().get_current_page() == 2; }));
  main_window->OnCancelClicked();
  EXPECT_THAT(errors, IsEmpty());
}

TEST_F(AlertGuiTest, SwitchedOffNothingIsTold) {
  const std::string down = server.Url("/fails/2/alert-off");
  SetAddresses({server.Url("/plain"), down});
  main_window->AlertSwitch().set_active(false);

  main_window->OnStartClicked();
  main_window->RunTimedPass();
  main_window->RunTimedPass();
  main_window->OnCancelClicked();

  EXPECT_EQ(CountLogLines("\tLade " + down), 3) << LogText();
  EXPECT_THAT(Sent(), IsEmpty());
}

TEST_F(MainWindowTest, TheSwitchIsKeptInASectionOfItsOwn) {
  EXPECT_TRUE(main_window->AlertSwitch().get_active()) << "on by default";
  main_window->AlertSwitch().set_active(false);
  EXPECT_FALSE(main_window->Alerts().Enabled());
  main_window->close();
  RunFor(50);
  const std::string saved = Glib::file_get_contents(SettingsFileOfTests());
  EXPECT_THAT(saved, HasSubstr(std::string("[") + kAlertSection + "]\nBeiAusfall=0\nFehlversuche=2\n"));

  main_window.reset();
  main_window = std::make_unique<MainWindow>();
  main_window->show();
  EXPECT_FALSE(main_window->AlertSwitch().get_active());
  EXPECT_FALSE(main_window->Alerts().Enabled());
}

// Whether the session bus would start a program for name when a message
// is sent to it.
bool Activatable(const Glib::ustring& name) {
  const auto answer = Gio::DBus::Connection::get_sync(Gio::DBus::BUS_TYPE_SESSION)
                          ->call_sync("/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames",
                                      Glib::VariantContainerBase(), "org.freedesktop.DBus");
  Glib::Variant<std::vector<Glib::ustring>> names;
  answer.get_child(names, 0);
  const std::vector<Glib::ustring> list = names.get();
  return std::find(list.begin(), list.end(), name) != list.end();
}

TEST(DesktopNotifierTest, WithoutANotificationServiceOneLineSaysSo) {
  // A notification service of the machine (dunst, a desktop's daemon)
  // would be started by the first notice and show it.
  ASSERT_FALSE(Activatable("org.freedesktop.Notifications"))
      << "the session bus starts a notification service of this machine: the tests' bus must read only "
         "tests/session_bus/session.conf, as scripts/test starts it";
  std::vector<std::string> lines;
  DesktopNotifier notifier([] {}, [&](const std::string& line) { lines.push_back(line); });
  const AlertNotice notice{AlertNotice::Kind::AddressDown, std::nullopt, "http://a.test/", "Nicht erreichbar",
                           "http://a.test/ – DNS"};
  notifier.Notify(notice);
  notifier.Notify(notice);
  ASSERT_TRUE(RunUntil([&] { return notifier.Pending() == 0; }));
  notifier.Notify(notice);
  ASSERT_TRUE(RunUntil([&] { return notifier.Pending() == 0; }));
  EXPECT_THAT(lines, ElementsAre(StartsWith("Benachrichtigungen werden nicht angezeigt: kein Benachrichtigungsdienst")));
}

TEST(DesktopNotifierTest, AnAddressIsShownAsItIsWhereTheServiceReadsMarkup) {
  // A query's "&" and a "<" would break the body of a service that reads
  // markup, or make it show something else; one that reads plain text
  // must get the address unchanged.
  const std::string address = "http://a.test/?q=<b>&x=1";
  const AlertNotice notice{AlertNotice::Kind::AddressDown, std::nullopt, address, "Nicht erreichbar",
                           address + " – HTTP"};
  for (bool markup : {true, false}) {
    SCOPED_TRACE(markup ? "markup" : "plain text");
    NotificationService service(markup);
    ASSERT_TRUE(service.Ready());
    DesktopNotifier notifier([] {}, [](const std::string&) {});
    notifier.Notify(notice);
    ASSERT_TRUE(RunUntil([&] { return notifier.Pending() == 0; }));
    const std::string body = markup ? "http://a.test/?q=&lt;b&gt;&amp;x=1 – HTTP" : address + " – HTTP";
    EXPECT_THAT(service.Calls(), ElementsAre(Notice("Nicht erreichbar", body)));
  }
}

}  // namespace
}  // namespace tarvelin::testing
