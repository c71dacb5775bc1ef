// The hit test of boxes: inclusive on the last column and row, symmetric in its two boxes,
// and exact at the ends of the offsets for the three pairs the game tests.

#include "game/collision.h"

#include <QRect>
#include <QtTest>

namespace {

Flag collide(const QRect& a, const QRect& b)
{
    return collision(Int16(a.x()), Int16(a.y()), Int16(a.width()), Int16(a.height()),
                     Int16(b.x()), Int16(b.y()), Int16(b.width()), Int16(b.height()));
}

} // namespace

class CollisionTest : public QObject
{
    Q_OBJECT

private slots:
    void boxesThatShareAPixelCollide_data()
    {
        QTest::addColumn<QRect>("first");
        QTest::addColumn<QRect>("second");
        QTest::addColumn<bool>("hit");
        const QRect big(0, 0, 64, 64);
        QTest::newRow("corner pixel") << big << QRect(63, 63, 32, 32) << true;
        QTest::newRow("top-right corner pixel") << big << QRect(63, -31, 32, 32) << true;
        QTest::newRow("diagonal neighbour") << big << QRect(64, 64, 32, 32) << false;
        QTest::newRow("beside on the right") << big << QRect(64, 0, 32, 32) << false;
        QTest::newRow("beside below") << big << QRect(0, 64, 32, 32) << false;
        QTest::newRow("beside on the left") << big << QRect(-32, 0, 32, 32) << false;
        QTest::newRow("last column on column 0") << big << QRect(-31, 0, 32, 32) << true;
        QTest::newRow("beside above") << big << QRect(0, -32, 32, 32) << false;
        QTest::newRow("last row on row 0") << big << QRect(0, -31, 32, 32) << true;
        QTest::newRow("wholly inside") << big << QRect(16, 16, 32, 32) << true;
        QTest::newRow("same box") << big << big << true;
        QTest::newRow("far apart") << big << QRect(300, 200, 32, 32) << false;
        QTest::newRow("overlap in x only") << big << QRect(10, 100, 32, 32) << false;
        QTest::newRow("overlap in y only") << big << QRect(100, 10, 32, 32) << false;
        QTest::newRow("negative places") << QRect(-100, -80, 64, 78) << QRect(-40, -10, 32, 32) << true;
    }
    void boxesThatShareAPixelCollide()
    {
        QFETCH(QRect, first);
        QFETCH(QRect, second);
        QFETCH(bool, hit);
        const Flag expected = hit ? FlagTrue : FlagFalse;
        QCOMPARE(int(collide(first, second)), int(expected));
        QCOMPARE(int(collide(second, first)), int(expected));
    }

    // Every offset around each range, both axes at once: true exactly inside both ranges.
    void offsetRangesOfTheGamesPairs_data()
    {
        QTest::addColumn<QSize>("firstSize");
        QTest::addColumn<QSize>("secondSize");
        QTest::addColumn<QPoint>("firstPlace");
        QTest::addColumn<int>("lowX");
        QTest::addColumn<int>("highX");
        QTest::addColumn<int>("lowY");
        QTest::addColumn<int>("highY");
        const QSize ship(64, 78), enemy(64, 64), shot(32, 32);
        QTest::newRow("ship and enemy") << ship << enemy << QPoint(316, 374) << -63 << 63 << -63 << 77;
        QTest::newRow("ship and enemy, ship at the top-left") << ship << enemy << QPoint(0, 0) << -63 << 63 << -63 << 77;
        QTest::newRow("enemy and player's shot") << enemy << shot << QPoint(300, 100) << -31 << 63 << -31 << 63;
        QTest::newRow("enemy and player's shot, enemy at the top") << enemy << shot << QPoint(0, 0) << -31 << 63 << -31 << 63;
        QTest::newRow("ship and enemy's shot") << ship << shot << QPoint(316, 374) << -31 << 63 << -31 << 77;
        QTest::newRow("ship and enemy's shot, ship at the top-left") << ship << shot << QPoint(0, 0) << -31 << 63 << -31 << 77;
    }
    void offsetRangesOfTheGamesPairs()
    {
        QFETCH(QSize, firstSize);
        QFETCH(QSize, secondSize);
        QFETCH(QPoint, firstPlace);
        QFETCH(int, lowX);
        QFETCH(int, highX);
        QFETCH(int, lowY);
        QFETCH(int, highY);
        const QRect first(firstPlace, firstSize);
        for (int dy = lowY - 2; dy <= highY + 2; ++dy) {
            for (int dx = lowX - 2; dx <= highX + 2; ++dx) {
                const QRect second(firstPlace + QPoint(dx, dy), secondSize);
                const bool inside = dx >= lowX && dx <= highX && dy >= lowY && dy <= highY;
                const Flag expected = inside ? FlagTrue : FlagFalse;
                const QByteArray where = QByteArray("offset ") + QByteArray::number(dx) + ", " + QByteArray::number(dy);
                QVERIFY2(collide(first, second) == expected, where.constData());
                QVERIFY2(collide(second, first) == expected, where.constData());
            }
        }
    }
};

QTEST_APPLESS_MAIN(CollisionTest)
#include "tst_collision.moc"
