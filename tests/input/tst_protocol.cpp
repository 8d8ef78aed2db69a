// The input packets as text: what the phone's builders write and what the PC's decoder
// accepts, rejects and defaults.

#include <QtTest>

#include "core/utf8.h"
#include "input/mouse_event.h"
#include "input/pd_protocol.h"

class TestProtocol : public QObject {
  Q_OBJECT

 private slots:
  // Each row pairs a packet from a builder with the exact bytes it must produce: move and scroll
  // numbers are written with two decimals, while scroll end and zoom use three.
  void builders_data() {
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("move") << PDProtocol::movePacket(3.25, -1) << QByteArray(R"({"t":"m","dx":3.25,"dy":-1.00})");
    // The dy of 0.004 rounds to 0.00 at two decimals, and -0.5 keeps its sign as -0.50.
    QTest::newRow("move tiny negative") << PDProtocol::movePacket(-0.5, 0.004)
                                        << QByteArray(R"({"t":"m","dx":-0.50,"dy":0.00})");
    // Very large and very small values are still written in fixed notation: 1e21 comes out as a 1
    // followed by 21 zeros and .00, and 1e-9 rounds to 0.00, so no exponent form ever reaches the
    // wire.
    QTest::newRow("move never exponent") << PDProtocol::movePacket(1e21, 1e-9)
                                         << QByteArray(R"({"t":"m","dx":1000000000000000000000.00,"dy":0.00})");
    QTest::newRow("scroll") << PDProtocol::scrollPacket(0, 120) << QByteArray(R"({"t":"s","dx":0.00,"dy":120.00})");
    QTest::newRow("scroll end 3 decimals") << PDProtocol::scrollEndPacket(0.125, -7.5)
                                           << QByteArray(R"({"t":"se","dx":0.125,"dy":-7.500})");
    QTest::newRow("zoom") << PDProtocol::zoomPacket(-0.05) << QByteArray(R"({"t":"z","delta":-0.050})");
    QTest::newRow("click") << PDProtocol::clickPacket(u"right") << QByteArray(R"({"t":"c","btn":"right"})");
    // Modifiers become a JSON array in the order given, and an empty list still writes "mod":[]
    // rather than dropping the field.
    QTest::newRow("key with modifiers") << PDProtocol::keyPacket(u"c", {"ctrl", "shift"})
                                        << QByteArray(R"({"t":"k","key":"c","mod":["ctrl","shift"]})");
    QTest::newRow("key without modifiers") << PDProtocol::keyPacket(u"enter", {})
                                           << QByteArray(R"({"t":"k","key":"enter","mod":[]})");
    // A quote or a backslash in the key is escaped with a backslash so the JSON string stays well
    // formed.
    QTest::newRow("key quote") << PDProtocol::keyPacket(u"\"", {}) << QByteArray("{\"t\":\"k\",\"key\":\"\\\"\",\"mod\":[]}");
    QTest::newRow("key backslash") << PDProtocol::keyPacket(u"\\", {}) << QByteArray("{\"t\":\"k\",\"key\":\"\\\\\",\"mod\":[]}");
    QTest::newRow("key controls") << PDProtocol::keyPacket(u"\n\t\x01", {})
                                  << QByteArray("{\"t\":\"k\",\"key\":\"\\n\\t\\u0001\",\"mod\":[]}");
    QTest::newRow("key non-ASCII as UTF-8") << PDProtocol::keyPacket(u"é€😀", {})
                                            << QByteArray("{\"t\":\"k\",\"key\":\"é€😀\",\"mod\":[]}");
    // The fixed packets are constants, so they are checked as bytes in the same way as the built
    // ones.
    QTest::newRow("fixed button down") << QByteArray(PDProtocol::kButtonDownPacket)
                                       << QByteArray(R"({"t":"d","btn":"left"})");
    QTest::newRow("fixed key up") << QByteArray(PDProtocol::kKeyUpPacket) << QByteArray(R"({"t":"ku","key":"shift"})");
  }
  // The comparison is byte for byte, so any change in spacing, field order or precision fails
  // here.
  void builders() {
    QFETCH(QByteArray, packet);
    QFETCH(QByteArray, expected);
    QCOMPARE(packet, expected);
  }

  // Every built packet decodes back to what was put in.
  void roundTrip() {
    const auto k = MouseEvent::fromDatagram(PDProtocol::keyPacket(u"\"", {"ctrl"}));
    QVERIFY(k);
    QCOMPARE(k->key, std::optional<QString>(QStringLiteral("\"")));
    QCOMPARE(k->mod, QStringList{"ctrl"});
    // -2.5 and 0.75 are exact at two decimals, so the decoded doubles can be compared exactly.
    const auto m = MouseEvent::fromDatagram(PDProtocol::movePacket(-2.5, 0.75));
    QVERIFY(m);
    QCOMPARE(m->t, QStringLiteral("m"));
    QCOMPARE(m->dx, -2.5);
    QCOMPARE(m->dy, 0.75);
  }

  // Only t is required here: missing or null numbers decode to 0, missing strings stay absent, and
  // a missing mod becomes an empty list.
  void decodeAccepts_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("t");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<double>("delta");
    QTest::addColumn<QString>("btn");  // "<none>" for absent
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("mod");
    const QString none = QStringLiteral("<none>");
    QTest::newRow("move without numbers") << QByteArray(R"({"t":"m"})") << "m" << 0.0 << 0.0 << 0.0 << none << none << QStringList();
    QTest::newRow("integers") << QByteArray(R"({"t":"m","dx":3,"dy":-4})") << "m" << 3.0 << -4.0 << 0.0 << none << none << QStringList();
    // A null in any optional field decodes as if the field were missing.
    QTest::newRow("nulls are defaults")
        << QByteArray(R"({"t":"k","dx":null,"btn":null,"key":null,"mod":null,"delta":null})") << "k" << 0.0 << 0.0
        << 0.0 << none << none << QStringList();
    QTest::newRow("click without btn") << QByteArray(R"({"t":"c"})") << "c" << 0.0 << 0.0 << 0.0 << none << none << QStringList();
    // Fields the decoder does not know are skipped, even when they hold nested arrays or objects.
    QTest::newRow("unknown keys ignored") << QByteArray(R"({"t":"z","delta":0.5,"extra":[1,{}],"x":"y"})") << "z" << 0.0
                                          << 0.0 << 0.5 << none << none << QStringList();
    // The value of t is not checked against the known packet types.
    QTest::newRow("unknown type decodes") << QByteArray(R"({"t":"x"})") << "x" << 0.0 << 0.0 << 0.0 << none << none << QStringList();
    QTest::newRow("key and mods") << QByteArray(R"({"t":"k","key":"tab","mod":["alt","shift"]})") << "k" << 0.0 << 0.0
                                  << 0.0 << none << "tab" << QStringList{"alt", "shift"};
    // The decoder accepts exponent forms even though the builders never write them: 1e2 gives 100
    // and -2.5E-1 gives -0.25.
    QTest::newRow("exponent numbers") << QByteArray(R"({"t":"s","dx":1e2,"dy":-2.5E-1})") << "s" << 100.0 << -0.25
                                      << 0.0 << none << none << QStringList();
    QTest::newRow("btn") << QByteArray(R"({"t":"d","btn":"middle"})") << "d" << 0.0 << 0.0 << 0.0 << "middle" << none << QStringList();
  }
  void decodeAccepts() {
    QFETCH(QByteArray, datagram);
    QString error;
    const auto e = MouseEvent::fromDatagram(datagram, &error);
    QVERIFY2(e, qPrintable(error));
    QTEST(e->t, "t");
    QTEST(e->dx, "dx");
    QTEST(e->dy, "dy");
    QTEST(e->delta, "delta");
    QTEST(e->btn.value_or(QStringLiteral("<none>")), "btn");
    QTEST(e->key.value_or(QStringLiteral("<none>")), "key");
    QTEST(e->mod, "mod");
  }

  // Rejected here: input that is not JSON, a top level that is not an object, a t that is missing
  // or not a string, a field of the wrong type, and text that is not strict UTF-8.
  void decodeRejects_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not json") << QByteArray("hello");
    QTest::newRow("truncated") << QByteArray(R"({"t":"m","dx":1)");
    QTest::newRow("array") << QByteArray(R"(["t","m"])");
    QTest::newRow("string") << QByteArray(R"("m")");
    QTest::newRow("no t") << QByteArray(R"({"dx":1})");
    QTest::newRow("t null") << QByteArray(R"({"t":null})");
    QTest::newRow("t number") << QByteArray(R"({"t":1})");
    // A number sent as a string is rejected rather than converted.
    QTest::newRow("dx string") << QByteArray(R"({"t":"m","dx":"1","dy":2})");
    QTest::newRow("dy bool") << QByteArray(R"({"t":"m","dy":true})");
    QTest::newRow("delta object") << QByteArray(R"({"t":"z","delta":{}})");
    QTest::newRow("btn number") << QByteArray(R"({"t":"c","btn":1})");
    QTest::newRow("key array") << QByteArray(R"({"t":"k","key":["a"]})");
    QTest::newRow("mod string") << QByteArray(R"({"t":"k","key":"a","mod":"ctrl"})");
    QTest::newRow("mod with number") << QByteArray(R"({"t":"k","key":"a","mod":["ctrl",1]})");
    // Every element of mod must be a string, so a null element rejects the whole packet.
    QTest::newRow("mod with null") << QByteArray(R"({"t":"k","key":"a","mod":[null]})");
    // Invalid bytes, overlong forms, encoded surrogates and cut sequences are each rejected
    // instead of being replaced.
    QTest::newRow("invalid utf-8") << QByteArray("{\"t\":\"k\",\"key\":\"\xff\"}");
    QTest::newRow("overlong utf-8") << QByteArray("{\"t\":\"k\",\"key\":\"\xc0\xaf\"}");
    QTest::newRow("utf-8 surrogate") << QByteArray("{\"t\":\"k\",\"key\":\"\xed\xa0\x80\"}");
    QTest::newRow("cut utf-8") << QByteArray("{\"t\":\"k\",\"key\":\"\xe2\x82");
  }
  // Each rejection must also fill in a non-empty error message.
  void decodeRejects() {
    QFETCH(QByteArray, datagram);
    QString error;
    QVERIFY(!MouseEvent::fromDatagram(datagram, &error));
    QVERIFY(!error.isEmpty());
  }

  // The strict decoder keeps a leading byte order mark as U+FEFF in the text instead of stripping
  // it.
  void strictUtf8KeepsByteOrderMark() {
    const auto text = pd::decodeUtf8Strict("\xef\xbb\xbfPD");
    QVERIFY(text);
    QCOMPARE(*text, QStringLiteral("\uFEFFPD"));
  }
};

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
