// The game's arithmetic: 16-bit wrap-around, rounding half to even, flags, and the score limit.

#include "game/Int16.h"

#include <QtTest>

class NumbersTest : public QObject
{
    Q_OBJECT

private slots:
    void roundsHalfToEven_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("315.5 goes up to even") << 315.5 << 316;
        QTest::newRow("316.5 goes down to even") << 316.5 << 316;
        QTest::newRow("0.5") << 0.5 << 0;
        QTest::newRow("1.5") << 1.5 << 2;
        QTest::newRow("-0.5") << -0.5 << 0;
        QTest::newRow("-1.5") << -1.5 << -2;
        QTest::newRow("-2.5") << -2.5 << -2;
        QTest::newRow("just below half") << 315.4999999 << 315;
        QTest::newRow("just above half") << 316.5000001 << 317;
        QTest::newRow("whole") << 374.0 << 374;
        QTest::newRow("top of range") << 32767.0 << 32767;
    }
    void roundsHalfToEven()
    {
        QFETCH(double, value);
        QFETCH(int, expected);
        QCOMPARE(int(round16(value)), expected);
    }

    void wrapsAtSixteenBits_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("sum");
        QTest::addColumn<int>("difference");
        QTest::newRow("ordinary") << 316 << 7 << 323 << 309;
        QTest::newRow("past the top") << 32767 << 1 << -32768 << 32766;
        QTest::newRow("past the bottom") << -32768 << 1 << -32767 << 32767;
        QTest::newRow("negative") << 0 << -39 << -39 << 39;
    }
    void wrapsAtSixteenBits()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, sum);
        QFETCH(int, difference);
        QCOMPARE(int(add16(Int16(a), Int16(b))), sum);
        QCOMPARE(int(sub16(Int16(a), Int16(b))), difference);
        QCOMPARE(int(wrap16(65536 + a)), a);
    }

    void flagsAreMinusOneAndZero()
    {
        QCOMPARE(int(toFlag(true)), -1);
        QCOMPARE(int(toFlag(false)), 0);
        QCOMPARE(int(FlagTrue), -1);
        QCOMPARE(int(FlagFalse), 0);
    }

    void scoreStopsAtTheTop()
    {
        QCOMPARE(int(saturatingIncrement16(41)), 42);
        QCOMPARE(int(saturatingIncrement16(32766)), 32767);
        QCOMPARE(int(saturatingIncrement16(32767)), 32767);
    }

    void roundingNeverLeavesSixteenBitsUndefined()
    {
        // Reals far outside the range still give a defined 16-bit value.
        QCOMPARE(int(round16(std::numeric_limits<double>::infinity())), 0);
        QCOMPARE(int(round16(std::nan(""))), 0);
        QCOMPARE(int(round16(65536.0 + 5)), 5);
    }
};

QTEST_APPLESS_MAIN(NumbersTest)
#include "tst_numbers.moc"
