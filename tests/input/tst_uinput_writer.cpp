// The uinput backend's event writer against a pipe: the input_event records it writes for
// moves, buttons, wheel steps (high-resolution and legacy notches with remainders), keys in
// order, characters, and the release of everything held when the backend goes away.

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <linux/input.h>
#include <unistd.h>

#include <QtTest>

#include "input/injection/uinput/uinput_backend.h"

using namespace pd::input;

namespace {

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() {
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) qFatal("pipe2 failed");
  }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  // Every record written so far, as "TYPE CODE VALUE" with SYN as "syn".
  QStringList read() const {
    QStringList out;
    input_event e{};
    while (::read(fds[0], &e, sizeof e) == ssize_t(sizeof e)) {
      if (e.type == EV_SYN)
        out << QStringLiteral("syn");
      else
        out << QStringLiteral("%1 %2 %3").arg(e.type == EV_REL ? "rel" : "key").arg(e.code).arg(e.value);
    }
    return out;
  }
};

QString rel(int code, int value) { return QStringLiteral("rel %1 %2").arg(code).arg(value); }
QString key(int code, int value) { return QStringLiteral("key %1 %2").arg(code).arg(value); }

}  // namespace

class TestUinputWriter : public QObject {
  Q_OBJECT

 private slots:
  void movesButtonsAndWheel() {
    Pipe pipe;
    UinputBackend backend(pipe.fds[1], false);
    backend.mouseEvent(MOUSEEVENTF_MOVE, 7, -3, 0, 0);
    backend.mouseEvent(MOUSEEVENTF_MOVE, 0, 0, 0, 0);  // nothing to write
    backend.mouseEvent(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    backend.mouseEvent(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    backend.mouseEvent(MOUSEEVENTF_RIGHTUP, 0, 0, 0, 0);  // not held: nothing
    // 60 + 60 + 180 + (-300): hi-res every time, legacy notches when whole ones add up.
    backend.mouseEvent(MOUSEEVENTF_WHEEL, 0, 0, 60, 0);
    backend.mouseEvent(MOUSEEVENTF_WHEEL, 0, 0, 60, 0);
    backend.mouseEvent(MOUSEEVENTF_WHEEL, 0, 0, 180, 0);
    backend.mouseEvent(MOUSEEVENTF_WHEEL, 0, 0, static_cast<std::uint32_t>(-300), 0);
    backend.mouseEvent(MOUSEEVENTF_HWHEEL, 0, 0, static_cast<std::uint32_t>(-120), 0);
    QCOMPARE(pipe.read(), QStringList({rel(REL_X, 7), rel(REL_Y, -3), "syn",
                                       key(BTN_LEFT, 1), "syn", key(BTN_LEFT, 0), "syn",
                                       rel(REL_WHEEL_HI_RES, 60), "syn",
                                       rel(REL_WHEEL_HI_RES, 60), rel(REL_WHEEL, 1), "syn",
                                       rel(REL_WHEEL_HI_RES, 180), rel(REL_WHEEL, 1), "syn",
                                       rel(REL_WHEEL_HI_RES, -300), rel(REL_WHEEL, -2), "syn",
                                       rel(REL_HWHEEL_HI_RES, -120), rel(REL_HWHEEL, -1), "syn"}));
  }

  void keysCharactersAndReleaseOnDrop() {
    Pipe pipe;
    {
      UinputBackend backend(pipe.fds[1], false);
      backend.keybdEvent(0x11, 0, 0, 0);                 // Ctrl down
      backend.keybdEvent('C', 0, 0, 0);                  // C down
      backend.keybdEvent('C', 0, KEYEVENTF_KEYUP, 0);    // C up
      backend.keybdEvent(0xFF, 0, 0, 0);                 // no such key: nothing
      backend.typeCharacter(U'?');                       // Shift + /
      backend.typeCharacter(U'€');                       // no key on the layout: skipped
      QVERIFY(backend.skippedCharacters());
      backend.mouseEvent(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
      // Ctrl and the left button are still down when the backend goes away.
    }
    const QStringList records = pipe.read();
    QCOMPARE(records.mid(0, 14),
             QStringList({key(KEY_LEFTCTRL, 1), "syn", key(KEY_C, 1), "syn", key(KEY_C, 0), "syn",
                          key(KEY_LEFTSHIFT, 1), "syn", key(KEY_SLASH, 1), "syn", key(KEY_SLASH, 0), "syn",
                          key(KEY_LEFTSHIFT, 0), "syn"}));
    QCOMPARE(records.mid(14, 2), QStringList({key(BTN_LEFT, 1), "syn"}));
    QStringList released = records.mid(16);
    QCOMPARE(released.size(), 3);
    QCOMPARE(released.last(), QStringLiteral("syn"));
    released.removeLast();
    released.sort();
    QStringList expected{key(KEY_LEFTCTRL, 0), key(BTN_LEFT, 0)};
    expected.sort();
    QCOMPARE(released, expected);
  }

  void keyMapping_data() {
    QTest::addColumn<int>("vk");
    QTest::addColumn<int>("code");
    QTest::newRow("A") << int('A') << KEY_A;
    QTest::newRow("Z") << int('Z') << KEY_Z;
    QTest::newRow("0") << int('0') << KEY_0;
    QTest::newRow("9") << int('9') << KEY_9;
    QTest::newRow("F1") << 0x70 << KEY_F1;
    QTest::newRow("F12") << 0x7B << KEY_F12;
    QTest::newRow("enter") << 0x0D << KEY_ENTER;
    QTest::newRow("left win") << 0x5B << KEY_LEFTMETA;
    QTest::newRow("volume up") << 0xAF << KEY_VOLUMEUP;
    QTest::newRow("play/pause") << 0xB3 << KEY_PLAYPAUSE;
    QTest::newRow("oem minus") << 0xBD << KEY_MINUS;
    QTest::newRow("unmapped") << 0xE7 << 0;
  }
  void keyMapping() {
    QFETCH(int, vk);
    QFETCH(int, code);
    QCOMPARE(int(evdevKeyForVirtualKey(std::uint8_t(vk))), code);
  }

  void missingDeviceIsReported() {
    std::string error;
    QVERIFY(!UinputBackend::open(&error, "/nonexistent/uinput"));
    QVERIFY(QString::fromStdString(error).startsWith("cannot open /nonexistent/uinput: "));
  }
};

QTEST_GUILESS_MAIN(TestUinputWriter)
#include "tst_uinput_writer.moc"
