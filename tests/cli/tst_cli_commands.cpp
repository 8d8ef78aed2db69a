// palmdeck-cli session commands: each line becomes the packets a phone would send.

#include <QtTest>

#include "cli/cli_commands.h"
#include "input/keyboard_text.h"

using pd::input::KeyAction;
using Kind = KeyAction::Kind;

class TestCliCommands : public QObject {
  Q_OBJECT

 private slots:
  // Each row gives a command line, whether parseCommand should accept it, and the waitMs the
  // accepted command should carry. Only "wait" carries a non-zero delay. The verb matches in any
  // case, and a bare "click" is accepted. A number missing, non-numeric or infinite is rejected,
  // as is a negative wait, an argument after a bare verb such as "down", or an unknown verb.
  void parses_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("waitMs");
    QTest::newRow("move") << "move 10 -2.5" << true << 0;
    QTest::newRow("verb case") << "MOVE 1 1" << true << 0;
    QTest::newRow("click default") << "click" << true << 0;
    QTest::newRow("click right") << "click right" << true << 0;
    QTest::newRow("click other") << "click back" << false << 0;
    QTest::newRow("scroll") << "scroll 0 120" << true << 0;
    QTest::newRow("fling") << "fling 0 -8" << true << 0;
    QTest::newRow("zoom") << "zoom 0.1" << true << 0;
    QTest::newRow("key with mods") << "key tab alt shift" << true << 0;
    QTest::newRow("type") << "type Hello, world!" << true << 0;
    QTest::newRow("wait") << "wait 250" << true << 250;
    QTest::newRow("hold") << "hold" << true << 0;
    QTest::newRow("move missing") << "move 1" << false << 0;
    QTest::newRow("move words") << "move a b" << false << 0;
    QTest::newRow("move inf") << "move inf 0" << false << 0;
    QTest::newRow("wait negative") << "wait -1" << false << 0;
    QTest::newRow("down with args") << "down now" << false << 0;
    QTest::newRow("unknown") << "jump" << false << 0;
  }
  void parses() {
    QFETCH(QString, line);
    QFETCH(bool, ok);
    QString error;
    const auto c = pd::cli::parseCommand(line, &error);
    // A returned command and an empty error must go together: a rejected line always explains
    // itself, and an accepted one leaves the error untouched.
    QCOMPARE(bool(c), ok);
    QCOMPARE(error.isEmpty(), ok);
    // The delay is checked only on success, because a rejected line gives no command to read it
    // from.
    if (ok) QTEST(c->waitMs, "waitMs");
  }

  // Blank lines and lines starting with '#' give no command but also no error, so a caller can
  // skip them rather than treat them as mistakes.
  void blankAndCommentLinesAreSkipped() {
    QString error;
    QVERIFY(!pd::cli::parseCommand(QStringLiteral("   "), &error));
    QVERIFY(error.isEmpty());
    QVERIFY(!pd::cli::parseCommand(QStringLiteral("# move 1 1"), &error));
    QVERIFY(error.isEmpty());
  }

  // Typed text travels the way the phone's own keyboard sends it.
  void typedTextAsKeys() {
    // Traced: 'H' becomes shiftDown, "h", shiftUp, and '!' is a shifted "1". '"' is a shifted "'"
    // and '|' is a shifted "\\". A newline becomes "enter" and a space "space". The emoji is two
    // UTF-16 units but must come out as a single key action, and 'é' is sent as itself with no
    // shift.
    const auto actions = pd::input::keyActionsForText(u"Hi! \"|\n😀é");
    const std::vector<KeyAction> expected{
        {Kind::shiftDown, {}}, {Kind::key, "h"}, {Kind::shiftUp, {}},
        {Kind::key, "i"},
        {Kind::shiftDown, {}}, {Kind::key, "1"}, {Kind::shiftUp, {}},
        {Kind::key, "space"},
        {Kind::shiftDown, {}}, {Kind::key, "'"}, {Kind::shiftUp, {}},
        {Kind::shiftDown, {}}, {Kind::key, "\\"}, {Kind::shiftUp, {}},
        {Kind::key, "enter"},
        {Kind::key, QStringLiteral("😀")},  // one whole character, not two halves
        {Kind::key, QStringLiteral("é")},
    };
    // The sizes are compared first so that the index loop below never reads past either vector,
    // and QVERIFY2 names the index of the first differing action.
    QCOMPARE(actions.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) QVERIFY2(actions[i] == expected[i], qPrintable(QString::number(i)));
  }
};

QTEST_GUILESS_MAIN(TestCliCommands)
#include "tst_cli_commands.moc"
