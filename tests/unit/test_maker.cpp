// The maker services as the main windows use them, against the stand-in maker servers: update
// check, updater start, start-up tick, usage ping, affiliate links, companion hand-over.
#include <gtest/gtest.h>

#include "heatlist/core/ranking.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>

#include "common/deploy.h"
#include "common/files.h"
#include "gui/dialogs.h"
#include "gui/maker_services.h"
#include "gui/shell.h"
#include "gui/wait_pump.h"
#include "net/http_client.h"
#include "support/recording.h"
#include "support/services.h"

namespace fs = std::filesystem;
using gui::MakerServices;
using Outcome = MakerServices::UpdateOutcome;
using testsupport::Services;

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // QCoreApplication keeps references to argc and argv for as long as it lives, so they are
    // static and outlast this function.
    static int argc = 1;
    static char name[] = "test_maker";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QCoreApplication>(argc, argv);
  }
  // Destroys the application while the test program is still running, not during the destruction
  // of static objects.
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QCoreApplication> app_;
};
// Registered while static objects are set up, before the tests run. gtest takes ownership of the
// environment, so nothing here deletes it.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Must match the dialog texts to the character, the full stop and blank included.
const QString kNoNewVersion = QString::fromUtf8("新しいバージョンはありません.");
const QString kAskUpdate = QString::fromUtf8("新しいバージョンがあります. 更新しますか？");

// Notes whether friend.kill was still there when the updater was started.
class WatchingShell : public gui::RecordingShell {
 public:
  QString folder;
  bool kill_file_at_start = false;
  bool start_process(const QString& program, const QStringList& args,
                     const QString& working_folder) override {
    // Has to be looked up during the call: once update_check has returned, nobody can tell whether
    // the file was there at this moment.
    kill_file_at_start = QFile::exists(QDir(folder).filePath("friend.kill"));
    // The base class still records the call, so shell_.started is filled as with the plain
    // recorder.
    return RecordingShell::start_process(program, args, working_folder);
  }
};

class Maker : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    shell_.folder = folder_.path();
  }

  // A program folder with deploy.ini; the maker server answers `first_line` ("-": empty list).
  common::DeploySettings deploy(const std::string& program, const std::string& first_line) {
    Services::get().write_deploy(folder_.path().toStdString(), program);
    common::DeploySettings d = common::load_deploy(folder_.path().toStdString() + "/deploy.ini");
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return one.
    EXPECT_TRUE(d.loaded);
    // Puts the wanted answer into the address: with "408" a request goes to
    // /uplist/408/up/uplist.html. The tests later find these requests in the log under the
    // "_probe" service name.
    d.maker_base_url =
        Services::get().base("maker_" + program + "_probe") + "/uplist/" + first_line;
    return d;
  }

  std::unique_ptr<MakerServices> services(const gui::MakerSettings& settings,
                                          common::HandOverTimings timings = {}) {
    // Settings are read from deploy_ as it is now. A test that changes deploy_ afterwards has to
    // call services() again, or the clients keep what they were built with.
    const auto& d = deploy_;
    ping_ = std::make_unique<net::HttpClient>(gui::ripplecast_ping_settings(d));
    update_ = std::make_unique<net::HttpClient>(
        heatlist::client_settings(heatlist::Client::UpdateCheck, d, 15000));
    MakerServices::Hooks hooks;
    // The hooks look up the client when they are called, so they reach whichever one the last
    // services() call created.
    hooks.ping_client = [this]() -> net::HttpClient& { return *ping_; };
    hooks.update_client = [this]() -> net::HttpClient& { return *update_; };
    hooks.close_main = [this] { ++closed_; };
    // A stop request cannot be taken back, but each test has a fixture, and with it a stop source,
    // of its own.
    hooks.stop = closing_.get_token();
    return std::make_unique<MakerServices>(settings, dialogs_, shell_, nullptr, hooks, timings);
  }

  std::unique_ptr<MakerServices> ripplecast(const std::string& first_line) {
    // deploy_ has to be filled first, because services() builds the clients from it.
    deploy_ = deploy("ripplecast", first_line);
    return services(gui::MakerSettings::ripplecast(deploy_, folder_.path()));
  }
  std::unique_ptr<MakerServices> heatlist(const std::string& first_line,
                                          common::HandOverTimings timings = {}) {
    deploy_ = deploy("heatlist", first_line);
    return services(gui::MakerSettings::heatlist(deploy_, folder_.path()), timings);
  }

  void touch(const QString& name) {
    QFile f(folder_.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }

  QTemporaryDir folder_;
  common::DeploySettings deploy_;
  gui::RecordingDialogs dialogs_;
  WatchingShell shell_;
  std::unique_ptr<net::HttpClient> ping_, update_;
  // A counter and not a flag, so closing the main window twice would be noticed.
  int closed_ = 0;
  std::stop_source closing_;
};

TEST_F(Maker, UpdateCheckOffersOnlyANewerVersion) {
  struct Case {
    const char* program;
    const char* first_line;  // "-": empty list, "404": the list is missing
    bool silent;
    bool asked;
  };
  // For ripplecast 407 brings no question and 408 does; for heatlist the step lies between 100 and
  // 101. "4.08" must not count as newer, and an empty or missing list counts as no update, not as
  // an error. Silent mode holds back the "no new version" message, but not the question.
  const Case cases[] = {
      {"ripplecast", "407", false, false},  {"ripplecast", "408", false, true},
      {"ripplecast", "4.08", false, false}, {"ripplecast", "407", true, false},
      {"ripplecast", "408", true, true},    {"ripplecast", "-", false, false},
      {"ripplecast", "404", false, false},  {"ripplecast", "404", true, false},
      {"heatlist", "100", false, false},    {"heatlist", "101", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.first_line + (c.silent ? " silent" : ""));
    // The fixture lives through the whole table, so the calls of the previous row have to go.
    dialogs_.calls.clear();
    auto maker =
        std::string(c.program) == "ripplecast" ? ripplecast(c.first_line) : heatlist(c.first_line);
    // Remembers the place in the request log, so that requests of earlier rows are not counted.
    const size_t mark = Services::get().mark();
    const Outcome outcome = maker->update_check(c.silent);
    // No answer is queued in dialogs_, and a question that was put is expected to end as Declined.
    EXPECT_EQ(outcome, c.asked ? Outcome::Declined : Outcome::NoUpdate);
    if (c.asked) {
      ASSERT_EQ(dialogs_.calls.size(), 1u);
      EXPECT_EQ(dialogs_.calls[0].kind, "question");
      EXPECT_EQ(dialogs_.calls[0].caption, QString::fromUtf8("更新"));
      EXPECT_EQ(dialogs_.calls[0].text, kAskUpdate);
    } else if (c.silent) {
      EXPECT_TRUE(dialogs_.calls.empty());
    } else {
      EXPECT_EQ(dialogs_.messages(), QStringList{kNoNewVersion});
    }
    EXPECT_TRUE(shell_.started.empty());
    EXPECT_EQ(closed_, 0);
    const auto requests =
        Services::get().requests_since(mark, std::string("maker_") + c.program + "_probe");
    // ASSERT, because the next line reads the first element.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], std::string("/uplist/") + c.first_line + "/up/uplist.html");
  }
}

TEST_F(Maker, UnreachableServerShowsTheMessageOnlyWhenAsked) {
  for (bool silent : {true, false}) {
    dialogs_.calls.clear();
    auto maker = ripplecast("408");
    // The first call is there to fill deploy_. After the address is swapped everything is built
    // again, so that both the settings and the clients come from the changed values.
    deploy_.maker_base_url = Services::get().base("refused");
    maker = services(gui::MakerSettings::ripplecast(deploy_, folder_.path()));
    EXPECT_EQ(maker->update_check(silent), Outcome::NoUpdate);
    EXPECT_EQ(dialogs_.messages(), silent ? QStringList{} : QStringList{kNoNewVersion});
  }
}

TEST_F(Maker, YesStartsTheUpdaterFromTheProgramFolderAndCloses) {
  auto maker = ripplecast("408");
  // Queued in advance: the question is put and answered inside update_check.
  dialogs_.question_answers = {true};
  EXPECT_EQ(maker->update_check(false), Outcome::UpdaterStarted);
  ASSERT_EQ(shell_.started.size(), 1u);
  // The updater is named by its full path in the program folder and gets one argument, the maker's
  // address with "/up/" added.
  EXPECT_EQ(shell_.started[0].program, QDir(folder_.path()).filePath("patchrun"));
  EXPECT_EQ(shell_.started[0].args,
            QStringList{QString::fromStdString(deploy_.maker_base_url + "/up/")});
  EXPECT_EQ(shell_.started[0].working_folder, folder_.path());
  EXPECT_EQ(closed_, 1);
  EXPECT_TRUE(dialogs_.messages().isEmpty());
}

TEST_F(Maker, RealUpdaterGetsOneArgumentAndTheProgramFolder) {
  deploy_ = deploy("ripplecast", "408");
  const auto settings = gui::MakerSettings::ripplecast(deploy_, folder_.path());
  const std::string base = deploy_.maker_base_url;
  const QString patchrun = folder_.filePath("patchrun");
  {
    // The inner block closes the file before it is started. That writes out its contents, and
    // Linux refuses to run a file that is still open for writing.
    QFile f(patchrun);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script writes under another name and renames at the end, so once started.txt exists it
    // is complete. Its lines are the working folder, the number of arguments and the first
    // argument.
    f.write(
        "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$#\" \"$1\" > started.tmp\n"
        "mv started.tmp started.txt\n");
  }
  QFile::setPermissions(patchrun, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  gui::QtShell real_shell;
  gui::RecordingDialogs dialogs;
  dialogs.question_answers = {true};
  net::HttpClient client(heatlist::client_settings(heatlist::Client::UpdateCheck, deploy_, 15000));
  MakerServices::Hooks hooks;
  // This check needs just the update client, so the ping hook stays unset.
  hooks.update_client = [&]() -> net::HttpClient& { return client; };
  hooks.close_main = [this] { ++closed_; };
  MakerServices maker(settings, dialogs, real_shell, nullptr, hooks);
  EXPECT_EQ(maker.update_check(false), Outcome::UpdaterStarted);
  const QString started = folder_.filePath("started.txt");
  // update_check does not wait for the script, so the test pumps events until the file appears,
  // giving up after 5000 steps.
  for (int i = 0; i < 5000 && !QFile::exists(started); ++i) gui::pump_step();
  const std::string text = common::read_file(started.toStdString());
  // canonicalPath() resolves links in the path of the temporary folder, because the script may
  // report the resolved form. The 1 shows that the address arrived as a single argument.
  EXPECT_EQ(text, QDir(folder_.path()).canonicalPath().toStdString() + "\n1\n" + base + "/up/\n");
  EXPECT_EQ(closed_, 1);
}

TEST_F(Maker, StartUpTickPingsThenChecksSilently) {
  struct Case {
    const char* first_line;
    bool asked;
  };
  for (const Case& c : {Case{"407", false}, Case{"408", true}}) {
    SCOPED_TRACE(c.first_line);
    dialogs_.calls.clear();
    auto maker = ripplecast(c.first_line);
    QTimer timer;
    // Started with a short interval, so that the check below proves that the tick itself stops the
    // timer.
    timer.setInterval(1);
    timer.start();
    // Passed by reference, so the test can see that it is false again when the tick has returned.
    bool silent_check = false;
    const size_t mark = Services::get().mark();
    maker->start_up_tick(&timer, silent_check);
    EXPECT_FALSE(timer.isActive());
    EXPECT_FALSE(silent_check);
    // Holds for both rows: messages() leaves questions out, so the one for 408 shows up just in
    // the count of calls below.
    EXPECT_TRUE(dialogs_.messages().isEmpty());
    EXPECT_EQ(dialogs_.calls.size(), c.asked ? 1u : 0u);
    const auto requests = Services::get().requests_since(mark, "maker_ripplecast_probe");
    // Exactly two requests, and their order matters: first the ping, then the update list.
    ASSERT_EQ(requests.size(), 2u);
    const std::string prefix = std::string("/uplist/") + c.first_line;
    EXPECT_EQ(requests[0]["path"], prefix + "/hozon/uselog.php");
    EXPECT_EQ(requests[0]["query"], "");
    EXPECT_EQ(requests[0]["headers"]["user-agent"], "Glintview");
    EXPECT_EQ(requests[1]["path"], prefix + "/up/uplist.html");
  }
}

TEST_F(Maker, FailedPingIsIgnored) {
  auto maker = ripplecast("407");
  deploy_.maker_base_url = Services::get().base("refused");
  maker = services(gui::MakerSettings::ripplecast(deploy_, folder_.path()));
  bool silent_check = false;
  // Without a timer the tick must work as well, and a refused ping must neither throw nor open a
  // dialog.
  EXPECT_NO_THROW(maker->start_up_tick(nullptr, silent_check));
  EXPECT_TRUE(dialogs_.calls.empty());
  EXPECT_FALSE(silent_check);
}

TEST_F(Maker, AffiliateBannerOpensTheNetworkLink) {
  struct Case {
    int aff_type;
    std::string link;  // empty: nothing opened
  };
  auto maker = ripplecast("407");
  // The type picks the network and the distributor name goes into the link: type 1 with "dist01"
  // gives aid=dist01 in the query, type 2 puts it into the path. Type 0 has no link, so nothing
  // may be opened.
  const Case cases[] = {
      {1, "http://" + Services::get().host("infotop") + "/click.php?aid=dist01&iid=RC407"},
      {2, "http://" + Services::get().host("infocart") + "/t/7001/dist01/"},
      {0, ""},
  };
  for (const Case& c : cases) {
    shell_.opened.clear();
    maker->open_affiliate(c.aff_type, "dist01");
    if (c.link.empty()) {
      EXPECT_TRUE(shell_.opened.empty());
      continue;
    }
    ASSERT_EQ(shell_.opened.size(), 1u);
    EXPECT_EQ(shell_.opened[0].toStdString(), c.link);
    // The address reaches the network's stand-in as it is.
    const size_t mark = Services::get().mark();
    // Really fetches the recorded link, which shows that the address is usable and not merely the
    // expected text.
    ping_->get(c.link);
    const auto service = c.aff_type == 1 ? "infotop" : "infocart";
    // Only this address: the affiliate stand-ins are shared with the window tests.
    size_t arrived = 0;
    for (const auto& r : Services::get().requests_since(mark, service)) {
      // The log keeps path and query apart, so the address is put together again before it is
      // compared: "/click.php", then "?" and "aid=dist01&iid=RC407".
      std::string at = "http://" + Services::get().host(service) + r.at("path").get<std::string>();
      if (!r.at("query").get<std::string>().empty()) at += "?" + r.at("query").get<std::string>();
      arrived += at == c.link ? 1 : 0;
    }
    EXPECT_EQ(arrived, 1u);
  }
}

// A companion program, really started: it waits for friend.kill, shows what it was asked and,
// when `answers`, removes friend.kill a little later.
class Companion {
 public:
  Companion(const QString& folder, bool answers) {
    process_.setWorkingDirectory(folder);
    // The script does not remove friend.run, so when a test finds it gone, the hand-over has
    // deleted it. The copy asked.txt keeps the request readable after friend.kill is removed.
    // Without an answer the script stays alive and leaves friend.kill where it is.
    const QString script = QStringLiteral(
                               "touch friend.run; while [ ! -e friend.kill ]; do sleep 0.01; done; "
                               "cp friend.kill asked.txt; ") +
                           (answers ? "sleep 0.3; rm friend.kill" : "sleep 60");
    process_.start("/bin/sh", {"-c", script});
    process_.waitForStarted();
    // Returns once friend.run exists, or after 5000 steps, so that update_check finds a companion
    // that is already running.
    for (int i = 0; i < 5000 && !QFile::exists(QDir(folder).filePath("friend.run")); ++i)
      gui::pump_step();
  }
  ~Companion() {
    // Ends a companion that is still sleeping, so the test need not wait for the rest of its 60
    // seconds.
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  bool finished(int ms) { return process_.waitForFinished(ms); }

 private:
  QProcess process_;
};

TEST_F(Maker, HeatlistWaitsForTheCompanionBeforeTheUpdater) {
  // Has to be running before the update check, since friend.run is the sign that there is a
  // companion to wait for.
  Companion companion(folder_.path(), true);
  auto maker = heatlist("101", {std::chrono::milliseconds(50), std::chrono::seconds(15)});
  dialogs_.question_answers = {true};
  EXPECT_EQ(maker->update_check(false), Outcome::UpdaterStarted);
  ASSERT_EQ(shell_.started.size(), 1u);
  // friend.kill was already gone when the updater started, so the wait lasted until the
  // companion's answer, which comes about 0.3 s after it has seen the request.
  EXPECT_FALSE(shell_.kill_file_at_start);
  EXPECT_EQ(common::read_file(folder_.filePath("asked.txt").toStdString()), "kill\r\n");
  EXPECT_FALSE(QFile::exists(folder_.filePath("friend.run")));
  EXPECT_EQ(closed_, 1);
  EXPECT_TRUE(companion.finished(5000));
}

TEST_F(Maker, CompanionThatNeverAnswersDoesNotStopTheUpdate) {
  Companion companion(folder_.path(), false);
  auto maker = heatlist("101", {std::chrono::milliseconds(50), std::chrono::milliseconds(400)});
  dialogs_.question_answers = {true};
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(maker->update_check(false), Outcome::UpdaterStarted);
  // The two times add up: 50 ms and 400 ms give at least 450 ms before the updater may start.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(450));
  ASSERT_EQ(shell_.started.size(), 1u);
  // Nobody removed friend.kill, which shows that the wait ended by its limit. The update goes on
  // regardless, and friend.run is cleared.
  EXPECT_TRUE(shell_.kill_file_at_start);
  EXPECT_FALSE(QFile::exists(folder_.filePath("friend.run")));
  EXPECT_EQ(closed_, 1);
}

TEST_F(Maker, ClosingTheWindowDuringTheWaitAbandonsTheUpdate) {
  Companion companion(folder_.path(), false);
  // With a limit of 30 s, the stop request after 200 ms is what ends the wait.
  auto maker = heatlist("101", {std::chrono::milliseconds(50), std::chrono::seconds(30)});
  dialogs_.question_answers = {true};
  // The close box, clicked while the wait pumps.
  QTimer::singleShot(200, [this] { closing_.request_stop(); });
  EXPECT_EQ(maker->update_check(false), Outcome::Abandoned);
  EXPECT_TRUE(shell_.started.empty());
  EXPECT_EQ(closed_, 0);
  // Abandoning leaves friend.run in place, whereas in the test above the wait that ran out removed
  // it.
  EXPECT_TRUE(QFile::exists(folder_.filePath("friend.run")));
}

TEST_F(Maker, RipplecastHasNoCompanionHandOver) {
  // The sign of a running companion is there, so a hand-over would leave traces: friend.kill
  // written or friend.run removed. For this program neither may happen, even though the updater
  // starts.
  touch("friend.run");
  auto maker = ripplecast("408");
  dialogs_.question_answers = {true};
  EXPECT_EQ(maker->update_check(false), Outcome::UpdaterStarted);
  EXPECT_FALSE(QFile::exists(folder_.filePath("friend.kill")));
  EXPECT_TRUE(QFile::exists(folder_.filePath("friend.run")));
}

}  // namespace
