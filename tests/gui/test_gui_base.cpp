// The shared Qt layer: wait pump, general error box, dialogs, images, application set-up.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "gui/app_setup.h"
#include "gui/dialogs.h"
#include "gui/guarded.h"
#include "gui/images.h"
#include "gui/main_window.h"
#include "gui/qtext.h"
#include "gui/wait_pump.h"
#include "net/http_client.h"
#include "support/recording.h"
#include "support/x_title.h"

using namespace gui;

namespace {

// The smallest GIF: one transparent pixel (Qt has no GIF writer).
const QByteArray kOnePixelGif =
    QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");

// Acts on the next modal dialog once it is up.
void on_next_dialog(std::function<void(QWidget*)> act) {
  // The zero timer fires from an event loop, so the act runs inside the loop that the modal dialog
  // itself spins. Callers must therefore arm it before the call that opens the dialog, because
  // that call blocks until the dialog is answered.
  QTimer::singleShot(0, [act] {
    QWidget* box = QApplication::activeModalWidget();
    // With no modal widget up yet the function arms itself again, so it polls once per round of
    // the event loop. There is no time limit: it stays armed until some modal dialog appears.
    if (!box) return on_next_dialog(act);
    act(box);
  });
}

// Presses a key in the next modal dialog, and remembers its caption.
void answer_next_dialog(Qt::Key key, QString* caption = nullptr) {
  on_next_dialog([key, caption](QWidget* box) {
    // The caption is read before the key is sent, since the key may close the box. The pointer is
    // kept until then, so the caller's string must outlive the dialog.
    if (caption) *caption = box->windowTitle();
    QTest::keyClick(box, key);
  });
}

// Types into the next dialog's line edit and presses Return.
void type_into_next_dialog(const QString& text) {
  on_next_dialog([text](QWidget* box) {
    auto* edit = box->findChild<QLineEdit*>();
    if (!edit) return;
    // Replaces whatever initial text the dialog put there, so the result is this text alone and
    // not an addition to it.
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
  });
}

// The X title of a window once it has one.
QString wait_for_x_title(QWidget* window) {
  // Any non-empty title ends the wait, right or wrong; comparing it with the expected caption is
  // left to the caller.
  return testsupport::wait_for_x_title(window, [](const QString& t) { return !t.isEmpty(); });
}

// A clock that moves only when the test moves it.
class ManualClock : public WaitClock {
 public:
  time_point now() const override { return t; }
  // Public so that a test can add to it directly. It starts one hour past the epoch, so a time
  // computed a little before the start is still positive.
  time_point t{std::chrono::hours(1)};
};

// The smallest main window: creation steps and a gate given by the test.
class TestWindow : public MainWindow {
 public:
  explicit TestWindow(Dialogs& dialogs, const std::filesystem::path& folder)
      : MainWindow(dialogs, shell_, folder, {}, QStringLiteral("built-in"), {400, 300}, nullptr) {}
  using MainWindow::create;
  using MainWindow::when_painted;
  // Counts the requests to stop running work, so a test can tell that a close put off asks for the
  // stop once.
  int stops = 0;
  // Counts the closes really carried out, as against those only asked for.
  int closes = 0;

 protected:
  // Static, so it is already constructed when the base constructor takes it; an ordinary member
  // would be constructed only after MainWindow. All TestWindow objects share this one shell.
  static inline RecordingShell shell_;
  void stop_for_close() override { ++stops; }
  void closed() override { ++closes; }
};

}  // namespace

// Qt Test runs the private slots one after another in a single process with one QApplication. The
// working folder, the application title and the installed wait clock are therefore common to them,
// and a slot that changes one has to mind what the next slot finds.
class GuiBaseTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs once before the other slots. The font, the style and the default caption that later slots
  // check come from this call.
  void initTestCase() { setup_application(QString::fromUtf8(kRipplecastIdentity.title)); }

  void version_text_has_two_digit_minor() {
    // The number counts hundredths: 407 splits into 4 and 7, and the 7 is padded to 07, as "4.7"
    // would read like 470.
    QCOMPARE(version_text(407), QStringLiteral("Ver 4.07"));
    QCOMPARE(version_text(100), QStringLiteral("Ver 1.00"));
    QCOMPARE(version_text(1210), QStringLiteral("Ver 12.10"));
  }

  // Each creation step is guarded on its own, so a throw is shown and the next step still runs.
  // The gate is then decided, and a gate that returns false or throws makes the window ask to
  // quit.
  void creation_runs_every_step_then_the_gate() {
    struct Case {
      const char* name;
      bool step_fails;
      // What the gate returns. It has no effect where gate_throws is set, because the throw comes
      // first.
      bool gate_passes;
      bool gate_throws;
      // The boxes expected, in order. A thrown "step failed" is listed as "step failed." because
      // the error text gets a full stop.
      QStringList messages;
    };
    const QString profile = QString::fromUtf8(kProfileMessage);
    const Case cases[] = {
        {"all well", false, true, false, {}},
        {"a failing step does not keep the gate from being decided",
         true,
         true,
         false,
         {QStringLiteral("step failed.")}},
        {"closed gate", false, false, false, {profile}},
        {"unreadable profile: its reason, then the profile message",
         false,
         true,
         true,
         {QStringLiteral("init.tbx unreadable."), profile}},
    };
    QTemporaryDir dir;
    // Creating a window makes its folder the working folder. The old one is put back at the end,
    // before the temporary folder is removed.
    const QString was = QDir::currentPath();
    for (const Case& c : cases) {
      RecordingDialogs dialogs;
      TestWindow w(dialogs, dir.path().toStdString());
      QStringList ran;
      const bool passed = w.create({[&] {
                                      ran << QStringLiteral("first");
                                      if (c.step_fails) throw std::runtime_error("step failed");
                                    },
                                    [&] { ran << QStringLiteral("second"); }},
                                   [&] {
                                     if (c.gate_throws)
                                       throw std::runtime_error("init.tbx unreadable");
                                     return c.gate_passes;
                                   });
      // Both names are there even when the first step threw, which shows that a failure does not
      // cut the list of steps short.
      QCOMPARE(ran, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
      // step_fails is left out on purpose: a failed step is shown, but only the gate decides
      // whether the program goes on.
      const bool expect_pass = c.gate_passes && !c.gate_throws;
      QVERIFY2(passed == expect_pass, c.name);
      QVERIFY2(w.quit_requested() == !expect_pass, c.name);
      QVERIFY2(dialogs.messages() == c.messages, qPrintable(dialogs.messages().join(u'|')));
      // The canonical path is needed because the system reports the working folder with symbolic
      // links resolved, and the temporary folder may lie behind one.
      QCOMPARE(QDir::currentPath(), QDir(dir.path()).canonicalPath());
    }
    QDir::setCurrent(was);
  }

  // Busy objects nest. A close asked for while one is alive is refused but remembered, and it is
  // carried out after the outermost has ended.
  void close_waits_for_the_last_busy_operation() {
    RecordingDialogs dialogs;
    TestWindow w(dialogs, QDir::tempPath().toStdString());
    w.show();
    {
      const MainWindow::Busy outer(w);
      {
        const MainWindow::Busy inner(w);
        // close() reports false because the window stays, while closing() already tells the
        // running work that the user wants out.
        QVERIFY(!w.close());
        QVERIFY(w.closing());
        QCOMPARE(w.stops, 1);
      }
      // The inner operation is over but the outer one still holds the window. If the end of a
      // single Busy were enough, this round of events would carry out the close.
      pump_step();
      QVERIFY(w.isVisible());
    }
    // Carried out once the last one has ended, on the message loop.
    QVERIFY(w.isVisible());
    // The window was still visible just after the last Busy ended, so the close is not done in its
    // destructor. This wait runs the event loop, which carries it out.
    QTRY_VERIFY(!w.isVisible());
    QCOMPARE(w.closes, 1);
  }

  // Work put off until the window is on screen: none of it before the first paint, all of it
  // after, in the order asked for; asked for later, at the next idle moment.
  void work_waits_for_the_first_paint() {
    RecordingDialogs dialogs;
    TestWindow w(dialogs, QDir::tempPath().toStdString());
    std::vector<int> done;
    w.when_painted([&] { done.push_back(1); });
    w.when_painted([&] { done.push_back(2); });
    // Work put on a plain zero timer would have run within these rounds; as the window has not
    // been shown, nothing may have happened yet.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    QVERIFY(done.empty());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(done, (std::vector<int>{1, 2}));
    w.when_painted([&] { done.push_back(3); });
    // Even with the window already painted, the work does not run inside the when_painted call; it
    // still goes through the event loop.
    QCOMPARE(done.size(), size_t(2));
    QTRY_COMPARE(done, (std::vector<int>{1, 2, 3}));
    // An error in the work is shown like any handler's.
    w.when_painted([] { throw std::runtime_error("late work failed"); });
    QTRY_COMPARE(dialogs.calls.size(), size_t(1));
  }

  // The wait must last at least the time given and deliver events meanwhile. With 0 ms the queued
  // call must arrive too, so at least one round of events is processed; no upper limit is checked.
  void wait_pump_delivers_events_and_lasts() {
    for (uint32_t ms : {0u, 1u, 30u, 200u}) {
      int queued = 0, timed = 0;
      // A queued call is only posted here, so the counter stays 0 until wait_pump processes
      // events.
      QMetaObject::invokeMethod(
          qApp, [&] { ++queued; }, Qt::QueuedConnection);
      // The timer falls due well inside the wait: after 10 ms of 30, or 66 ms of 200. The two
      // shortest waits leave no room for it.
      if (ms >= 30) QTimer::singleShot(int(ms) / 3, qApp, [&] { ++timed; });
      QElapsedTimer clock;
      clock.start();
      wait_pump(ms);
      QVERIFY2(clock.elapsed() >= qint64(ms), qPrintable(QString::number(ms)));
      QCOMPARE(queued, 1);
      if (ms >= 30) QCOMPARE(timed, 1);
    }
  }

  // The condition is asked first, then the stop and the deadline are looked at, and only then are
  // events pumped. A condition that holds from the start thus costs one call and no step.
  void pump_until_ends_on_condition_stop_or_deadline() {
    using std::chrono::milliseconds;
    ManualClock clock;
    // Puts the manual clock in place for this scope only, so the next test waits on the real clock
    // again.
    const ScopedWaitClock use(clock);
    struct Case {
      const char* name;
      int condition_at;  // call of the condition from which it holds; 0: never
      int stop_at;       // call of the condition that requests the stop; 0: none
      bool deadline;     // 20 ms, the clock moving 5 ms per call of the condition
      WaitEnd end;
      int calls;  // the first call comes before any step, then one after each step
    };
    const Case cases[] = {
        {"holds already: no step", 1, 0, true, WaitEnd::Condition, 1},
        {"holds after some steps", 3, 0, false, WaitEnd::Condition, 3},
        {"stop", 0, 2, false, WaitEnd::Stopped, 2},
        {"the condition goes before the stop", 2, 2, false, WaitEnd::Condition, 2},
        {"deadline passed only once the clock is beyond it", 0, 0, true, WaitEnd::Deadline, 5},
        {"stop before the deadline", 0, 4, true, WaitEnd::Stopped, 4},
    };
    for (const Case& c : cases) {
      std::stop_source stop;
      int calls = 0;
      // Made anew for each case, since the manual clock is shared and keeps the time that earlier
      // cases added.
      const Deadline deadline = c.deadline ? Deadline::in(milliseconds(20)) : Deadline::never();
      const WaitEnd end = pump_until(
          [&] {
            ++calls;
            // Time moves only here, so the number of calls decides when the deadline passes. With
            // 20 ms allowed, call 4 reaches exactly 20 and the wait goes on; call 5 reaches 25 and
            // ends it.
            if (c.deadline) clock.t += milliseconds(5);
            // Requested within the call, so in the case where both fall on call 2 the condition
            // returns true with the stop already set, and the condition wins.
            if (calls == c.stop_at) stop.request_stop();
            // The first test keeps a condition_at of 0 from holding at once, as calls is at least
            // 1.
            return c.condition_at && calls >= c.condition_at;
          },
          deadline, stop.get_token());
      QVERIFY2(end == c.end, c.name);
      QVERIFY2(calls == c.calls, qPrintable(QStringLiteral("%1: %2").arg(c.name).arg(calls)));
    }
  }

  void pump_until_pumps_events_and_takes_a_stop_from_them() {
    std::stop_source stop;
    int queued = 0;
    QMetaObject::invokeMethod(
        qApp, [&] { ++queued; }, Qt::QueuedConnection);
    QTimer::singleShot(20, qApp, [&] { stop.request_stop(); });
    // With an empty condition and no deadline, only the stop can end this wait. It comes from a
    // timer that the wait itself has to deliver.
    QCOMPARE(pump_until({}, Deadline::never(), stop.get_token()), WaitEnd::Stopped);
    QCOMPARE(queued, 1);
    // The real clock is back once no test clock is in place.
    const auto before = std::chrono::steady_clock::now();
    // Without a stop token and with an empty condition, the deadline is the only way out.
    QCOMPARE(pump_until({}, Deadline::in(std::chrono::milliseconds(30))), WaitEnd::Deadline);
    QVERIFY(std::chrono::steady_clock::now() - before >= std::chrono::milliseconds(30));
  }

  void pump_step_processes_pending_events() {
    bool ran = false;
    QMetaObject::invokeMethod(
        qApp, [&] { ran = true; }, Qt::QueuedConnection);
    pump_step();
    QVERIFY(ran);
  }

  // Qt Test calls this slot to fill the table, then runs the slot of the same name without "_data"
  // once per row. The column names must match the names fetched there.
  void error_text_full_stop_rule_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* name, const QString& message, const QString& expected) {
      QTest::newRow(name) << message << expected;
    };
    row("letter", "Access denied", "Access denied.");
    row("already a full stop", "Done.", "Done.");
    // There is no last character to judge, so an empty message does not turn into a lone full
    // stop.
    row("empty", "", "");
    row("exclamation sorts before", "Oops!", "Oops!");
    // The rule compares the last character with the full stop, U+002E. The hyphen is U+002D, just
    // below, and gets nothing; the slash in the next row is U+002F, just above, and gets a stop.
    row("hyphen sorts before", "a-", "a-");
    row("slash sorts after", "a/", "a/.");
    row("digit", "HTTP/1.1 404", "HTTP/1.1 404.");
    row("trailing blank", "end ", "end ");
    row("japanese", QString::fromUtf8("書き込めません"), QString::fromUtf8("書き込めません."));
    // The Japanese full stop is U+3002, far above U+002E, so the rule adds a second stop behind
    // it.
    row("full-width stop", QString::fromUtf8("終了。"), QString::fromUtf8("終了。."));
  }
  void error_text_full_stop_rule() {
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(error_text(message), expected);
  }

  // run_guarded returns true when the function ends normally, without a box. Whatever is thrown
  // becomes exactly one error box and a false result.
  void run_guarded_shows_what_escapes() {
    struct Case {
      const char* name;
      std::function<void()> fn;
      bool ok;
      QString shown;
    };
    // The same kind of message in the other encoding. Both must come out readable, so the text is
    // converted according to the bytes found in it.
    const std::string cp932_text = common::utf8_to_cp932("壊れています");
    // A failed request leads with the status number carried by the error, 503, and keeps the
    // message in brackets; the closing bracket sorts before the full stop, so none is added. A
    // thrown int has no message and gets a fixed text.
    const Case cases[] = {
        {"no failure", [] {}, true, {}},
        {"runtime_error", [] { throw std::runtime_error("HTTP/1.1 500 Internal Server Error"); },
         false, "HTTP/1.1 500 Internal Server Error."},
        {"utf-8 message", [] { throw std::runtime_error("config.iniに書き込めません"); }, false,
         QString::fromUtf8("config.iniに書き込めません.")},
        {"code page 932 message", [&] { throw std::runtime_error(cp932_text); }, false,
         QString::fromUtf8("壊れています.")},
        {"failed request", [] { throw net::HttpError("HTTP/1.1 503 Service Unavailable", 503); },
         false,
         QString::fromUtf8(
             "サーバーがエラー 503 を返しました. (HTTP/1.1 503 Service Unavailable)")},
        {"not a std::exception", [] { throw 42; }, false,
         QString::fromUtf8("予期しないエラーが発生しました.")},
    };
    for (const Case& c : cases) {
      RecordingDialogs dialogs;
      QCOMPARE(run_guarded(dialogs, nullptr, c.fn), c.ok);
      if (c.ok) {
        QVERIFY2(dialogs.calls.empty(), c.name);
        continue;
      }
      QCOMPARE(dialogs.calls.size(), size_t(1));
      QCOMPARE(dialogs.calls[0].kind, QString("message"));
      QCOMPARE(dialogs.calls[0].icon, Icon::Error);
      QCOMPARE(dialogs.calls[0].text, c.shown);
    }
  }

  void guarded_slot_keeps_the_program_going() {
    RecordingDialogs dialogs;
    QPushButton button;
    int clicks = 0;
    // The button as context object ties the connection to its lifetime. The wrapper has to catch
    // the error itself, since Qt does not support exceptions leaving a slot.
    QObject::connect(&button, &QPushButton::clicked, &button, guarded(dialogs, &button, [&] {
      ++clicks;
      throw std::runtime_error("boom");
    }));
    button.click();
    button.click();
    QCOMPARE(clicks, 2);
    QCOMPARE(dialogs.messages(), QStringList({"boom.", "boom."}));
  }

  // The test double must be reliable itself, as other tests build on it. Answers are taken from
  // the front of each queue, and an empty queue means No for a question and cancel for the rest.
  void recording_dialogs_answer_from_queues() {
    RecordingDialogs d;
    d.question_answers = {true};
    // A queued nullopt is a cancel on purpose. The second input call below takes it and the third
    // finds the queue empty, with the same result.
    d.input_answers = {QString("typed"), std::nullopt};
    d.save_answers = {QString("/tmp/x.csv")};
    QVERIFY(d.question(nullptr, "Q", "first?"));
    QVERIFY(!d.question(nullptr, "Q", "second? (queue empty: No)"));
    QCOMPARE(d.input(nullptr, "C", "P", "init"), std::optional<QString>("typed"));
    QCOMPARE(d.input(nullptr, "C", "P", "init"), std::optional<QString>());
    QCOMPARE(d.input(nullptr, "C", "P", "init"), std::optional<QString>());
    QCOMPARE(d.save_file(nullptr, "a.csv", "*.csv", "csv"), std::optional<QString>("/tmp/x.csv"));
    QCOMPARE(d.save_file(nullptr, "a.csv", "*.csv", "csv"), std::optional<QString>());
    d.message(nullptr, "one", Icon::Information, {});
    d.message(nullptr, "two", Icon::None, "cap");
    QCOMPARE(d.messages(), QStringList({"one", "two"}));
    // messages() lists the message boxes only, while calls holds everything in order: 2 questions,
    // 3 inputs, 2 save dialogs and 2 messages make 9.
    QCOMPARE(d.calls.size(), size_t(9));
    QCOMPARE(d.calls[0].kind, QString("question"));
    QCOMPARE(d.calls[0].caption, QString("Q"));
    QCOMPARE(d.calls[0].text, QString("first?"));
    QCOMPARE(d.calls.back().caption, QString("cap"));
  }

  void question_enter_answers_no_and_caption_defaults_to_title() {
    QtDialogs dialogs;
    QString caption;
    // Return presses the default button, so this shows that No is the default and a hasty Enter
    // agrees to nothing.
    answer_next_dialog(Qt::Key_Return, &caption);
    QVERIFY(!dialogs.question(nullptr, QString::fromUtf8("更新"), "?"));
    QCOMPARE(caption, QString::fromUtf8("更新"));
    answer_next_dialog(Qt::Key_Y);
    QVERIFY(dialogs.question(nullptr, QString::fromUtf8("更新"), "?"));
    answer_next_dialog(Qt::Key_Escape);
    QVERIFY(!dialogs.question(nullptr, QString::fromUtf8("更新"), "?"));
    answer_next_dialog(Qt::Key_Return, &caption);
    // An empty caption is replaced by the application title that initTestCase set.
    dialogs.message(nullptr, "text", Icon::Error, {});
    QCOMPARE(caption, QString::fromUtf8("ミルテオ　リプルキャスト"));
  }

  void input_box_returns_text_or_cancel() {
    QtDialogs dialogs;
    type_into_next_dialog(QString::fromUtf8("キーワード"));
    QCOMPARE(dialogs.input(nullptr, "C", "P", "x"),
             std::optional<QString>(QString::fromUtf8("キーワード")));
    answer_next_dialog(Qt::Key_Escape);
    // Cancel gives no value at all, so a caller can tell it from an empty text that was confirmed.
    QCOMPARE(dialogs.input(nullptr, "C", "P", "x"), std::optional<QString>());
  }

  void save_dialog_keeps_the_working_folder() {
    QTemporaryDir work, other;
    QDir::setCurrent(work.path());
    QtDialogs dialogs;
    // Lies outside the working folder and has no extension: the dialog has to add ".csv" and must
    // not move to the folder chosen.
    const QString target = other.filePath("list");
    type_into_next_dialog(target);
    const auto chosen = dialogs.save_file(nullptr, "kwd.csv", "CSV (*.csv)", "csv");
    QCOMPARE(chosen, std::optional<QString>(target + ".csv"));
    // Relative paths anywhere in the process are resolved against the working folder, so a dialog
    // that changed it would redirect later file access.
    QCOMPARE(QDir::currentPath(), QDir(work.path()).canonicalPath());
  }

  // The extension, in either case, picks the format, and the content must then match it. PNG data
  // named .jpg or .txt gives a null image, although the data itself is a valid picture.
  void images_load_by_extension() {
    QTemporaryDir dir;
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(dir.filePath("a.png"), "PNG"));
    QVERIFY(picture.save(dir.filePath("a.jpg"), "JPEG"));
    QVERIFY(picture.save(dir.filePath("a.JPEG"), "JPEG"));
    QVERIFY(picture.save(dir.filePath("a.bmp"), "BMP"));
    // The format argument overrides the name, so this file really holds PNG data.
    QVERIFY(picture.save(dir.filePath("png-named.jpg"), "PNG"));
    QVERIFY(picture.save(dir.filePath("a.txt"), "PNG"));
    QFile gif(dir.filePath("a.Gif"));
    QVERIFY(gif.open(QIODevice::WriteOnly));
    gif.write(kOnePixelGif);
    gif.close();
    QFile broken(dir.filePath("broken.png"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // The signature is right but no PNG data follows, so the failure comes from decoding and not
    // from an unknown format.
    broken.write("\x89PNG\r\n\x1a\nnot really");
    broken.close();
    struct Case {
      const char* file;
      QSize size;  // empty: null image
    };
    const Case cases[] = {
        {"a.png", {4, 3}},   {"a.jpg", {4, 3}},     {"a.JPEG", {4, 3}}, {"a.bmp", {4, 3}},
        {"a.Gif", {1, 1}},   {"png-named.jpg", {}}, {"a.txt", {}},      {"broken.png", {}},
        {"missing.png", {}}, {"noextension", {}},
    };
    for (const Case& c : cases) {
      const QImage image = load_image_by_extension(dir.filePath(c.file));
      // The default QSize counts as empty, so a case with {} expects a null image.
      QVERIFY2(image.isNull() == c.size.isEmpty(), c.file);
      if (!c.size.isEmpty()) QCOMPARE(image.size(), c.size);
    }
  }

  void ui_font_has_japanese_glyphs() {
    QCOMPARE(application_title(), QString::fromUtf8("ミルテオ　リプルキャスト"));
    QCOMPARE(QApplication::style()->name().toLower(), QString("fusion"));
    const QFont font = QApplication::font();
    QCOMPARE(font.pixelSize(), 12);
    QCOMPARE(font.families().value(0), QString::fromUtf8("ＭＳ Ｐゴシック"));
    // The family really drawn must hold kana and kanji, or the windows show boxes.
    const QString drawn = QFontInfo(font).family();
    QVERIFY2(QFontMetrics(font).inFontUcs4(U'リ') && QFontMetrics(font).inFontUcs4(U'検'),
             qPrintable(drawn));
    // When the named font is not installed, the family really drawn must be one of the known
    // fallbacks, not just some font that happens to have the two characters tried above.
    QVERIFY2(japanese_fallback_families().contains(drawn) || drawn == font.families().value(0),
             qPrintable(drawn));
    // A font made afresh by name, not the application font, has to find Japanese glyphs as well.
    QFont named(QString::fromUtf8("ＭＳ Ｐゴシック"));
    QVERIFY(QFontMetrics(named).inFontUcs4(U'ト'));
  }

  // Qt's X11 backend appends the application display name to window titles; every box must
  // carry exactly its own caption, as the X server holds it.
  void real_window_titles_are_the_captions_alone() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      QSKIP("needs an X display (run through tools/test-session.sh)");
    const QString program = QString::fromUtf8(kRipplecastIdentity.title);
    const QString profile = QString::fromUtf8("配布者の題名");
    QtDialogs dialogs;
    QWidget main_window;
    set_main_title(&main_window, program);
    main_window.show();
    QCOMPARE(wait_for_x_title(&main_window), program);
    struct Case {
      const char* name;
      std::function<void()> open;
      QString title;
    };
    // The order matters: the last case changes the main title, and from then on that title is the
    // default caption.
    const Case cases[] = {
        {"input box", [&] { dialogs.input(&main_window, QString::fromUtf8("PIN入力"), "PIN", ""); },
         QString::fromUtf8("PIN入力")},
        {"question", [&] { dialogs.question(&main_window, QString::fromUtf8("更新"), "?"); },
         QString::fromUtf8("更新")},
        {"message with its own caption",
         [&] { dialogs.message(&main_window, "text", Icon::Information, "Caption"); }, "Caption"},
        {"message under the application title",
         [&] { dialogs.message(&main_window, "text", Icon::Error, {}); }, program},
        {"message after the profile's title",
         [&] {
           set_main_title(&main_window, profile);
           dialogs.message(&main_window, "text", Icon::None, {});
         },
         profile},
    };
    for (const Case& c : cases) {
      QString seen;
      on_next_dialog([&seen](QWidget* box) {
        // The title has to be read while the box is still up, from within its own event loop;
        // rejecting it afterwards lets the blocking call return.
        seen = wait_for_x_title(box);
        if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->reject();
      });
      c.open();
      QCOMPARE(seen, c.title);
    }
    QCOMPARE(wait_for_x_title(&main_window), profile);
    // The title reaches beyond this window, since a box without a caption takes it over, so the
    // program's own title is put back.
    set_main_title(&main_window, program);
  }

  void text_edges_round_trip() {
    const common::Text t = lit("検索キーワード");
    QCOMPARE(t, common::utf8_to_cp932("検索キーワード"));
    QCOMPARE(to_q(t), QString::fromUtf8("検索キーワード"));
    QCOMPARE(from_q(to_q(t)), t);
    // Hangul does not exist in code page 932, so this direction loses it and leaves a question
    // mark.
    QCOMPARE(from_q(QString::fromUtf8("한")), common::Text("?"));
  }
};

// Supplies main() with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(GuiBaseTest)
#include "test_gui_base.moc"
