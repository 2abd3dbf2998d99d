// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecentlyUsed.h"

#include <QByteArray>
#include <QImage>
#include <QRect>

#include <functional>

class QPainter;

// Panels whose columns between their ends are all alike, as a button's shaded from top to bottom
// is: each look is drawn once, narrow, onto a clear picture, and widened to any width by
// repeating its middle column, which is the drawing at that width to the pixel. Drawn at its
// place, the widened picture blends as the drawing's own cached picture would. Panels of a few
// columns, and painters that scale, turn or blend otherwise, are drawn directly.
class WidePanel {
public:
    // Draws the panel within rect, onto painter.
    using Draw = std::function<void(QPainter *painter, const QRect &rect)>;

    // Columns at either end drawn as they are.
    static constexpr int EndWidth = 6;

    explicit WidePanel(std::size_t capacity);

    // look: everything the drawing depends on but its width.
    void paint(QPainter *painter, const QRect &rect, const QByteArray &look, const Draw &draw);

private:
    struct Entry {
        QByteArray look;
        int height;
        QImage narrow;
    };

    const QImage &narrow(const QByteArray &look, int height, const Draw &draw);

    RecentlyUsed<Entry> entries_;
};
