// SPDX-License-Identifier: GPL-3.0-or-later
#include "BorderPicture.h"

#include "BackdropCache.h"

#include <QImage>
#include <QPainter>
#include <qdrawutil.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// The one pixel value of part of a 32-bit image (an ARGB32 pixel is a QRgb), if it has one.
std::optional<QRgb> PlainPixel(const QImage &image, const QRect &part)
{
    const auto *first
        = reinterpret_cast<const QRgb *>(image.constScanLine(part.top())) + part.left();
    const QRgb pixel = *first;
    if (!std::all_of(first, first + part.width(), [pixel](QRgb p) { return p == pixel; }))
        return std::nullopt;
    const auto rowBytes = static_cast<std::size_t>(part.width()) * sizeof(QRgb);
    for (int y = part.top() + 1; y <= part.bottom(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y)) + part.left();
        if (std::memcmp(row, first, rowBytes) != 0)
            return std::nullopt;
    }
    return pixel;
}

} // namespace

BorderPicture::BorderPicture(const QImage &picture, int margin)
    : pixmap_(QPixmap::fromImage(picture))
    , margin_(margin)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    // The middle and the line round it, which a smooth stretch samples along with it.
    const QRect middle = image.rect().adjusted(margin - 1, margin - 1, 1 - margin, 1 - margin);
    if (margin < 1 || middle.isEmpty())
        return;
    if (const auto colour = PlainPixel(image, middle))
        middle_ = QColor::fromRgba(*colour);
}

void BorderPicture::draw(QPainter *painter, const QRect &target) const
{
    const QMargins margins(margin_, margin_, margin_, margin_);
    const QRect inner = target - margins;
    // A filled rectangle and a stretched picture meet the pixel grid alike only when the
    // painter moves by whole pixels and blends plainly.
    if (!hasPlainMiddle() || !BackdropCache::paintsPlainly(painter) || inner.isEmpty()) {
        qDrawBorderPixmap(painter, target, margins, pixmap_);
        return;
    }
    // qDrawBorderPixmap places and scales each piece from that piece's rectangles alone, so the
    // pieces come out the same drawn a strip at a time: the top and bottom with their corners,
    // then the sides between them. Only the middle is left out.
    const int m = margin_;
    const QRect source = pixmap_.rect();
    const QMargins sides(m, 0, m, 0);
    qDrawBorderPixmap(painter, QRect(target.left(), target.top(), target.width(), m), sides,
        pixmap_, QRect(0, 0, source.width(), m), sides);
    qDrawBorderPixmap(painter, QRect(target.left(), inner.bottom() + 1, target.width(), m), sides,
        pixmap_, QRect(0, source.height() - m, source.width(), m), sides);
    qDrawBorderPixmap(painter, QRect(target.left(), inner.top(), m, inner.height()), {}, pixmap_,
        QRect(0, m, m, source.height() - 2 * m), {});
    qDrawBorderPixmap(painter, QRect(inner.right() + 1, inner.top(), m, inner.height()), {},
        pixmap_, QRect(source.width() - m, m, m, source.height() - 2 * m), {});
    fillMiddle(painter, inner);
}

// Over an opaque backdrop of one colour the blended middle is one colour too, found by blending
// one pixel: filled with it, the middle is written instead of blended pixel by pixel.
void BorderPicture::fillMiddle(QPainter *painter, const QRect &middle) const
{
    QPoint offset;
    const QImage *device = BackdropCache::readableImage(painter, &offset);
    const QRect onDevice = middle.translated(offset);
    const bool argb = device
        && (device->format() == QImage::Format_RGB32 || device->format() == QImage::Format_ARGB32
            || device->format() == QImage::Format_ARGB32_Premultiplied);
    if (argb && device->rect().contains(onDevice)) {
        if (const auto beneath = PlainPixel(*device, onDevice);
            beneath && qAlpha(*beneath) == 255) {
            QImage pixel(1, 1, device->format());
            pixel.setPixel(0, 0, *beneath);
            QPainter(&pixel).fillRect(pixel.rect(), middle_);
            painter->fillRect(middle, QColor::fromRgb(pixel.pixel(0, 0)));
            return;
        }
    }
    painter->fillRect(middle, middle_);
}
