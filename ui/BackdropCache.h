// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecentlyUsed.h"

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>

class QPainter;

// Drawings that depend on nothing but their look and the pixels they are drawn over. Each is
// kept as the pixels it left, with the pixels it was drawn over; drawn again with the same look
// over the same pixels, those pixels are copied instead, which is the same drawing to the pixel.
// Only a painter on an image, moved by whole pixels and blending plainly, can be read; any other
// painter is drawn on directly.
class BackdropCache {
public:
    using Draw = std::function<void(QPainter *)>;

    // Everything a drawing depends on besides the pixels beneath.
    struct Look {
        QByteArray style; // the style option's values that the drawing reads
        QString text;
        QFont font; // the painter's
        bool operator==(const Look &) const = default;
    };

    explicit BackdropCache(std::size_t capacity);

    // Draws within rect (painter coordinates), which the drawing must not leave.
    void paint(QPainter *painter, const QRect &rect, const Look &look, const Draw &draw);

    std::size_t size() const { return entries_.size(); }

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

private:
    struct Entry {
        std::size_t hash; // of the look, to pass over most entries at a glance
        Look look;
        QImage backdrop;
        QImage picture;
    };

    RecentlyUsed<Entry> entries_;
};
