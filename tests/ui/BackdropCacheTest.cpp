// SPDX-License-Identifier: GPL-3.0-or-later
// A drawing kept with the pixels beneath it is copied only over the same pixels, with the same
// look, and the copy is the drawing to the pixel.
#include "BackdropCache.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QTest>

namespace {

// Darker down the rows and the same along each: a drawing at the same height sees the same
// pixels beneath, one at another height does not.
QImage Backdrop()
{
    QImage image(120, 60, QImage::Format_RGB32);
    QLinearGradient gradient(0, 0, 0, image.height());
    gradient.setColorAt(0, QColor(250, 240, 200));
    gradient.setColorAt(1, QColor(20, 60, 120));
    QPainter(&image).fillRect(image.rect(), gradient);
    return image;
}

// Antialiased and translucent, so that every pixel depends on the one beneath.
void Mark(QPainter *painter, const QRect &rect, const QColor &colour)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(colour, 1.5));
    painter->setBrush(QColor(0, 0, 0, 90));
    painter->drawEllipse(QRectF(rect).adjusted(1.3, 1.3, -1.3, -1.3));
    painter->restore();
}

const BackdropCache::Look Red {QByteArrayLiteral("red"), {}, {}};
const BackdropCache::Look Blue {QByteArrayLiteral("blue"), {}, {}};

QColor ColourOf(const BackdropCache::Look &look)
{
    return look == Red ? QColor(200, 0, 0, 160) : QColor(0, 0, 200, 160);
}

} // namespace

class BackdropCacheTest : public QObject {
    Q_OBJECT

private slots:
    // Each row paints looks in turn at places in one picture, through one cache; the picture
    // must equal the same marks drawn directly, and only the listed paints may draw.
    void copiesOnlyTheSameLookOverTheSamePixels_data()
    {
        QTest::addColumn<QList<QPoint>>("places");
        QTest::addColumn<QList<bool>>("red");
        QTest::addColumn<QList<bool>>("drawn");
        QTest::addColumn<int>("capacity");
        const QPoint a(4, 10), sameRow(60, 10), lower(4, 35);
        QTest::newRow("same look, same pixels")
            << QList {a, sameRow} << QList {true, true} << QList {true, false} << 4;
        QTest::newRow("same look, other pixels")
            << QList {a, lower} << QList {true, true} << QList {true, true} << 4;
        QTest::newRow("other look, same pixels")
            << QList {a, sameRow} << QList {true, false} << QList {true, true} << 4;
        // Red is used again before blue comes, so the least recently used, blue, makes way.
        QTest::newRow("the least recently used makes way")
            << QList {a, lower, sameRow, QPoint(30, 10), QPoint(90, 35)}
            << QList {true, false, true, false, false} << QList {true, true, false, true, true}
            << 2;
    }

    void copiesOnlyTheSameLookOverTheSamePixels()
    {
        QFETCH(QList<QPoint>, places);
        QFETCH(QList<bool>, red);
        QFETCH(QList<bool>, drawn);
        QFETCH(int, capacity);
        QImage cached = Backdrop();
        QImage direct = Backdrop();
        BackdropCache cache(static_cast<std::size_t>(capacity));
        QList<bool> drew;
        for (qsizetype i = 0; i < places.size(); ++i) {
            const BackdropCache::Look &look = red[i] ? Red : Blue;
            const QRect rect(0, 0, 20, 16);
            {
                QPainter painter(&cached);
                painter.translate(places[i]);
                bool called = false;
                cache.paint(&painter, rect, look, [&](QPainter *onto) {
                    called = true;
                    Mark(onto, rect, ColourOf(look));
                });
                drew.append(called);
            }
            QPainter painter(&direct);
            Mark(&painter, rect.translated(places[i]), ColourOf(look));
        }
        QCOMPARE(drew, drawn);
        QCOMPARE(cached, direct);
    }

    // What the cache cannot read or cannot see whole it draws directly and does not keep.
    void drawsDirectlyWhatItCannotRead_data()
    {
        QTest::addColumn<QTransform>("transform");
        QTest::addColumn<QRegion>("systemClip");
        QTest::newRow("scaled") << QTransform::fromScale(1.5, 1.5) << QRegion();
        QTest::newRow("half a pixel across") << QTransform::fromTranslate(0.5, 0) << QRegion();
        QTest::newRow("partly outside the system clip") << QTransform() << QRegion(0, 0, 120, 14);
    }

    void drawsDirectlyWhatItCannotRead()
    {
        QFETCH(QTransform, transform);
        QFETCH(QRegion, systemClip);
        QImage cached = Backdrop();
        QImage direct = Backdrop();
        BackdropCache cache(4);
        const QRect rect(4, 10, 20, 16);
        for (QImage *image : {&cached, &direct}) {
            image->paintEngine()->setSystemClip(systemClip);
            QPainter painter(image);
            painter.setTransform(transform);
            if (image == &cached)
                cache.paint(
                    &painter, rect, Red, [&](QPainter *onto) { Mark(onto, rect, Qt::red); });
            else
                Mark(&painter, rect, Qt::red);
        }
        QCOMPARE(cached, direct);
        QCOMPARE(cache.size(), std::size_t(0));
    }
};

QTEST_MAIN(BackdropCacheTest)
#include "BackdropCacheTest.moc"
