// SPDX-License-Identifier: GPL-3.0-or-later
// A frame drawn from a picture is what qDrawBorderPixmap draws from it, to the pixel, whatever
// drawing it spares.
#include "BorderPicture.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTest>
#include <qdrawutil.h>

#include <functional>

namespace {

constexpr int Margin = 6;

// Translucent edges a little darker towards the outside, round a middle of one colour that their
// inner lines share, as a frame picture is; then changed as the test asks.
QImage Picture(const std::function<void(QImage &)> &change)
{
    QImage picture(30, 30, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const int fromEdge
                = std::min({x, y, picture.width() - 1 - x, picture.height() - 1 - y});
            const int alpha = fromEdge < Margin - 1 ? 200 - 30 * fromEdge : 3;
            picture.setPixel(x, y, qRgba(20, 30, 40, alpha));
        }
    }
    change(picture);
    return picture;
}

} // namespace

class BorderPictureTest : public QObject {
    Q_OBJECT

private slots:
    void sameAsStretched_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::newRow("plain sides and middle") << Picture([](QImage &) {});
        QTest::newRow("left side shaded along its length") << Picture([](QImage &p) {
            for (int y = Margin; y < p.height() - Margin; ++y)
                p.setPixel(2, y, qRgba(20, 30, 40, 40 + 5 * y));
        });
        QTest::newRow("right side with one odd row") << Picture(
            [](QImage &p) { p.setPixel(p.width() - 2, p.height() / 2, qRgba(200, 0, 0, 255)); });
        QTest::newRow("middle not plain") << Picture(
            [](QImage &p) { p.setPixel(p.width() / 2, p.height() / 2, qRgba(0, 200, 0, 120)); });
    }

    // On a backdrop of one colour, as the window's, and smoothly, as Fusion draws.
    void sameAsStretched()
    {
        QFETCH(QImage, picture);
        QImage ours(200, 150, QImage::Format_RGB32);
        ours.fill(QColor(239, 239, 239));
        QImage stretched = ours;
        const QRect target(10, 10, 150, 120);
        for (QImage *image : {&ours, &stretched}) {
            QPainter painter(image);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            if (image == &ours) {
                BorderPicture(picture, Margin).draw(&painter, target);
            } else {
                qDrawBorderPixmap(&painter, target, QMargins(Margin, Margin, Margin, Margin),
                    QPixmap::fromImage(picture));
            }
        }
        QCOMPARE(ours, stretched);
    }
};

QTEST_MAIN(BorderPictureTest)
#include "BorderPictureTest.moc"
