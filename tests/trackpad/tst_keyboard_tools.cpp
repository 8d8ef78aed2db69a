// The keyboard and media tools: the exact key packets for the full keyboard's one-shot
// modifiers and Fn row, the system keyboard's length-based following of the text field,
// and the volume and media buttons.

#include <QtTest>

#include "trackpad/keyboard_tools.h"

namespace {
// Key packets as text: "k name", with the modifiers in brackets in the order given; shift presses
// and releases each get their own line.
struct Recorder final : KeyOutput {
  QStringList packets;
  void sendKey(const QString& key, const QStringList& mods) override {
    packets << (mods.isEmpty() ? "k " + key : "k " + key + " [" + mods.join(',') + "]");
  }
  void sendShiftDown() override { packets << QStringLiteral("kd shift"); }
  void sendShiftUp() override { packets << QStringLiteral("ku shift"); }
};
}  // namespace

class TestKeyboardTools : public QObject {
  Q_OBJECT

 private slots:
  void fullKeyboard() {
    Recorder out;
    int haptics = 0;
    VirtualKeyboard kb(out, [&](const char*) { ++haptics; });
    kb.toggleMod("shift");
    kb.tap("a");
    // Only the first a carries shift: a modifier clears after one key.
    kb.tap("a");
    kb.toggleMod("shift");
    kb.toggleMod("alt");
    kb.toggleMod("ctrl");
    // Listed as Ctrl, Alt, Shift although they were armed as shift, alt, ctrl; the delete packet
    // carries them in that same order, in lowercase.
    QCOMPARE(kb.armed(), QStringList({"Ctrl", "Alt", "Shift"}));
    kb.tap(VirtualKeyboard::keyNameFor("Del"));
    kb.toggleMod("shift");
    kb.toggleMod("shift");  // twice: disarmed
    kb.tap("\\");
    QCOMPARE(out.packets, QStringList({"k a [shift]", "k a", "k delete [ctrl,alt,shift]", "k \\"}));
    // Six toggles and four taps so far, one haptic each.
    QCOMPARE(haptics, 10);
    QCOMPARE(kb.topRow().at(10), QStringLiteral("Pause"));
    // Without fn the twelfth slot is empty; with fn latched, slots 0 and 11 give f1 and f12.
    QVERIFY(kb.topRow().at(11).isEmpty());
    kb.toggleMod("fn");
    kb.tap(VirtualKeyboard::keyNameFor(kb.topRow().at(0)));
    kb.tap(VirtualKeyboard::keyNameFor(kb.topRow().at(11)));
    QVERIFY(kb.fn());  // a latch
    // mid(4) skips the four packets sent before fn.
    QCOMPARE(out.packets.mid(4), QStringList({"k f1", "k f12"}));
  }

  void labelNames_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");
    // Symbols, short forms and letters all map to lowercase names; the arrow pair yields "up".
    const char* rows[][2] = {{"⌫", "backspace"}, {"↵", "enter"}, {"Esc", "escape"}, {"PgDn", "pagedown"},
                             {"PrtSc", "printscreen"}, {"↑↓", "up"}, {"F5", "f5"}, {"Win", "win"}, {"Q", "q"}};
    for (const auto& r : rows) QTest::newRow(r[0]) << QString::fromUtf8(r[0]) << QString::fromUtf8(r[1]);
  }
  void labelNames() {
    QFETCH(QString, label);
    QFETCH(QString, name);
    QCOMPARE(VirtualKeyboard::keyNameFor(label), name);
  }

  void systemKeyboard_data() {
    QTest::addColumn<QStringList>("edits");  // successive field texts
    QTest::addColumn<QStringList>("packets");
    // Uppercase letters and shifted symbols become the unshifted key between shift down and up: H
    // → h, ! → 1.
    QTest::newRow("H i !") << QStringList{"H", "Hi", "Hi!"}
                           << QStringList{"kd shift", "k h", "ku shift", "k i", "kd shift", "k 1", "ku shift"};
    QTest::newRow("space and new line") << QStringList{"a b", "a b\n"} << QStringList{"k a", "k space", "k b", "k enter"};
    // Only the change in length counts: 5 → 2 characters gives three backspaces.
    QTest::newRow("delete three") << QStringList{"hello", "he"} << QStringList{"k h", "k e", "k l", "k l", "k o",
                                                                              "k backspace", "k backspace", "k backspace"};
    // Same length but different text: nothing is sent, because only the lengths are compared.
    QTest::newRow("same-length autocorrect sends nothing") << QStringList{"teh", "the"} << QStringList{"k t", "k e", "k h"};
    // Going from 4 to 5 characters sends the last character of the new text, t, and not the
    // inserted apostrophe.
    QTest::newRow("longer autocorrect sends the tail") << QStringList{"dont", "don't"}
                                                       << QStringList{"k d", "k o", "k n", "k t", "k t"};
    QTest::newRow("paste") << QStringList{"ok?"} << QStringList{"k o", "k k", "kd shift", "k /", "ku shift"};
    // 😀 is two UTF-16 units in a QString, yet it goes out as one key and is removed with one
    // backspace.
    QTest::newRow("emoji is one key, and one backspace") << QStringList{"x😀", "x"}
                                                         << QStringList{"k x", "k 😀", "k backspace"};
    QTest::newRow("quote and bar") << QStringList{"\"", "\"|"}
                                   << QStringList{"kd shift", "k '", "ku shift", "kd shift", "k \\", "ku shift"};
  }
  void systemKeyboard() {
    QFETCH(QStringList, edits);
    QFETCH(QStringList, packets);
    Recorder out;
    SystemKeyboard kb(out);
    for (const QString& text : edits) kb.onTextChanged(text);
    QCOMPARE(out.packets, packets);
  }

  void systemKeyboardButtons() {
    Recorder out;
    SystemKeyboard kb(out);
    kb.onTextChanged("ab");
    out.packets.clear();
    // Enter: one packet, a new line in the field, nothing more when the field reports it.
    const auto withLine = kb.sendSpecial("enter", "ab");
    // value_or("-") turns a missing result into a failed comparison instead of reading an empty
    // optional.
    QCOMPARE(withLine.value_or("-"), QStringLiteral("ab\n"));
    kb.onTextChanged(*withLine);
    // Backspace on text: the field loses its last character and that change sends it.
    const auto shorter = kb.sendSpecial("backspace", *withLine);
    QCOMPARE(shorter.value_or("-"), QStringLiteral("ab"));
    kb.onTextChanged(*shorter);
    // Clear: nothing sent; then backspace on the empty field sends one.
    kb.clear();
    kb.onTextChanged(QString());
    // On an empty field backspace returns no new text but still sends its packet, as the expected
    // list shows.
    QVERIFY(!kb.sendSpecial("backspace", QString()));
    // Only its packet matters here; the returned text is ignored.
    kb.sendSpecial("f5", QString());
    QCOMPARE(out.packets, QStringList({"k enter", "k backspace", "k backspace", "k f5"}));
  }

  void volumeAndMedia() {
    Recorder out;
    int haptics = 0;
    VolumeActions volume(out, [&](const char*) { ++haptics; });
    volume.bumpVolume(5);
    // Each step of bumpVolume is one packet and one haptic.
    QCOMPARE(out.packets, QStringList(5, "k volumeup"));
    QCOMPARE(haptics, 5);
    out.packets.clear();
    volume.bumpVolume(-5);
    volume.bumpVolume(-1);
    volume.sendMedia("mediaplay");
    volume.sendMedia("volumemute");
    // −5 and −1 add up to six volumedown packets; media names pass through unchanged.
    QStringList expected(6, "k volumedown");
    expected << "k mediaplay" << "k volumemute";
    QCOMPARE(out.packets, expected);
  }
};

QTEST_GUILESS_MAIN(TestKeyboardTools)
#include "tst_keyboard_tools.moc"
