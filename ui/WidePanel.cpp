// SPDX-License-Identifier: GPL-3.0-or-later
#include "WidePanel.h"

#include "PainterPixels.h"

#include <QGuiApplication>
#include <QPainter>

#include <algorithm>

namespace {

// Both ends and the one middle column that gets repeated: 13 pixels.
constexpr int NarrowWidth = 2 * WidePanel::EndWidth + 1;

} // namespace

WidePanel::WidePanel(std::size_t capacity)
    : entries_(capacity)
{
}

const QImage &WidePanel::narrow(const QByteArray &look, int height, const Draw &draw)
{
    // Width is no part of the key, so one picture serves a look at every width of that height.
    if (const Entry *found = entries_.find(
            [&](const Entry &entry) { return entry.height == height && entry.look == look; }))
        return found->narrow;
    QImage picture(NarrowWidth, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; whatever the drawing leaves uncovered must stay
    // transparent to blend later.
    picture.fill(Qt::transparent);
    QPainter onto(&picture);
    // Drawn at the origin, not at the panel's place, so the drawing must go by the rect it is
    // given.
    draw(&onto, picture.rect());
    // Painting must end before the picture is moved into the cache.
    onto.end();
    return entries_.add({look, height, std::move(picture)}).narrow;
}

void WidePanel::paint(
    QPainter *painter, const QRect &rect, const QByteArray &look, const Draw &draw)
{
    // A drawing's own picture is as many device pixels as the panel has pixels only at a device
    // pixel ratio of 1.
    const bool plainPixels
        = qGuiApp->devicePixelRatio() == 1.0 && painter->device()->devicePixelRatio() == 1.0;
    // Up to 13 columns there is nothing to widen, and narrower ends would overlap.
    if (rect.width() <= NarrowWidth || rect.height() <= 0 || !plainPixels
        || !PainterPixels::paintsPlainly(painter)) {
        draw(painter, rect);
        return;
    }
    const QImage &from = narrow(look, rect.height(), draw);
    QImage wide(rect.size(), QImage::Format_ARGB32_Premultiplied);
    const int right = rect.width() - EndWidth;
    for (int y = 0; y < rect.height(); ++y) {
        const auto *source = reinterpret_cast<const QRgb *>(from.constScanLine(y));
        auto *row = reinterpret_cast<QRgb *>(wide.scanLine(y));
        std::copy_n(source, EndWidth, row);
        // At width 100, columns 0 to 5 are copied, 6 to 93 repeat source column 6, and 94 to 99
        // take source columns 7 to 12.
        std::fill(row + EndWidth, row + right, source[EndWidth]);
        std::copy_n(source + EndWidth + 1, EndWidth, row + right);
    }
    painter->drawImage(rect.topLeft(), wide);
}
