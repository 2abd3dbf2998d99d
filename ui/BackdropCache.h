// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecentlyUsed.h"

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include <functional>

class QPainter;

// Drawings that depend on nothing but their look and the pixels they are drawn over. Each is
// kept as the pixels it left, with the pixels it was drawn over; drawn again with the same look
// over the same pixels, those pixels are copied instead, which is the same drawing to the pixel.
// Only a painter whose pixels can be read (PainterPixels) is copied onto; any other painter is
// drawn on directly.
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

private:
    struct Entry {
        std::size_t hash; // of the look, to pass over most entries at a glance
        Look look;
        QImage backdrop;
        QImage picture;
    };

    RecentlyUsed<Entry> entries_;
};
