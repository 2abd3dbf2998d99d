// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QImage;
class QPainter;
class QPoint;
class QRect;

// What a painter's pixels allow a drawing to skip: only a painter that lands on the pixel grid as
// drawn, and whose image can be read, lets a drawing be copied, filled or stretched otherwise
// with the same result.
class PainterPixels {
public:
    PainterPixels() = delete;

    // Whether a painter moves by whole pixels and blends plainly (SourceOver, fully opaque), so
    // that what it draws lands on the pixel grid as drawn.
    static bool paintsPlainly(const QPainter *painter);
    // The image a painter draws on, when its pixels can be read as the painter's own: a raster
    // painter that paints plainly, moved by offset to the image, with no clip of its own.
    // Otherwise nullptr.
    static const QImage *readableImage(const QPainter *painter, QPoint *offset);
    // Whether a paint draws all of a rectangle of its device: whether the rectangle lies within
    // the paint's system clip.
    static bool drawsWholly(const QPainter *painter, const QRect &onDevice);
};
