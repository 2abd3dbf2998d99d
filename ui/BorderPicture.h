// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>

class QPainter;

// A frame drawn from a picture in nine pieces, as qDrawBorderPixmap draws it: the corners as
// they are, the edges and the middle stretched. A middle of one colour that its edges' inner
// lines share too looks the same however it is stretched and sampled, so it is filled with that
// colour instead of scaling the picture over the whole frame, at a fraction of the cost; a side
// of one repeated row is stretched only along its first row, which is then copied. The result is
// the same to the pixel.
class BorderPicture {
public:
    BorderPicture() = default;
    BorderPicture(const QImage &picture, int margin);

    // Whether the middle is plain enough to be filled.
    bool hasPlainMiddle() const { return middle_.isValid(); }
    void draw(QPainter *painter, const QRect &target) const;

private:
    void fillMiddle(QPainter *painter, const QRect &middle) const;
    void drawSide(QPainter *painter, const QRect &target, bool plain, const QRect &source) const;

    QPixmap pixmap_;
    int margin_ = 0;
    QColor middle_;
    bool plainLeft_ = false; // the side one row repeated
    bool plainRight_ = false;
};
