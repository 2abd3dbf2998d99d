// SPDX-License-Identifier: GPL-3.0-or-later
#include "BorderPicture.h"

#include "PainterPixels.h"

#include <QImage>
#include <QPainter>
#include <qdrawutil.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

bool Is32Bit(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
}

const QRgb *Row(const QImage &image, int y, int x)
{
    return reinterpret_cast<const QRgb *>(image.constScanLine(y)) + x;
}

// Whether every row of part of a 32-bit image (an ARGB32 pixel is a QRgb) is the same.
bool SameRows(const QImage &image, const QRect &part)
{
    const auto rowBytes = static_cast<std::size_t>(part.width()) * sizeof(QRgb);
    for (int y = part.top() + 1; y <= part.bottom(); ++y) {
        if (std::memcmp(Row(image, y, part.left()), Row(image, part.top(), part.left()), rowBytes)
            != 0)
            return false;
    }
    return true;
}

// The one pixel value of part of a 32-bit image, if it has one.
std::optional<QRgb> PlainPixel(const QImage &image, const QRect &part)
{
    const QRgb *first = Row(image, part.top(), part.left());
    const QRgb pixel = *first;
    if (!std::all_of(first, first + part.width(), [pixel](QRgb p) { return p == pixel; })
        || !SameRows(image, part))
        return std::nullopt;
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
    // Whether each side is one row repeated. A stretch samples a piece of the picture only
    // within the piece.
    const int h = image.height() - 2 * margin;
    plainLeft_ = SameRows(image, QRect(0, margin, margin, h));
    plainRight_ = SameRows(image, QRect(image.width() - margin, margin, margin, h));
}

void BorderPicture::draw(QPainter *painter, const QRect &target) const
{
    const QMargins margins(margin_, margin_, margin_, margin_);
    const QRect inner = target - margins;
    // A filled rectangle and a stretched picture meet the pixel grid alike only when the
    // painter moves by whole pixels and blends plainly.
    if (!hasPlainMiddle() || !PainterPixels::paintsPlainly(painter) || inner.isEmpty()) {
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
    drawSide(painter, QRect(target.left(), inner.top(), m, inner.height()), plainLeft_,
        QRect(0, m, m, source.height() - 2 * m));
    drawSide(painter, QRect(inner.right() + 1, inner.top(), m, inner.height()), plainRight_,
        QRect(source.width() - m, m, m, source.height() - 2 * m));
    fillMiddle(painter, inner);
}

// Stretched along its length, a side of one repeated row is sampled alike in every row. Over a
// backdrop whose rows are alike too, it leaves every row alike: its first row is drawn, as it
// always is, and copied down the rest, which spares scaling it pixel by pixel in several threads.
void BorderPicture::drawSide(
    QPainter *painter, const QRect &target, bool plain, const QRect &source) const
{
    QPoint offset;
    const QImage *device = plain ? PainterPixels::readableImage(painter, &offset) : nullptr;
    const QRect onDevice = target.translated(offset);
    if (!device || !Is32Bit(device->format()) || target.height() < 2
        || !device->rect().contains(onDevice) || !PainterPixels::drawsWholly(painter, onDevice)
        || !SameRows(*device, onDevice)) {
        qDrawBorderPixmap(painter, target, {}, pixmap_, source, {});
        return;
    }
    painter->save();
    painter->setClipRect(QRect(target.topLeft(), QSize(target.width(), 1)));
    qDrawBorderPixmap(painter, target, {}, pixmap_, source, {});
    painter->restore();

    QImage rest(target.width(), target.height() - 1, device->format());
    const auto rowBytes = static_cast<std::size_t>(target.width()) * sizeof(QRgb);
    for (int y = 0; y < rest.height(); ++y)
        std::memcpy(rest.scanLine(y), Row(*device, onDevice.top(), onDevice.left()), rowBytes);
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->drawImage(target.topLeft() + QPoint(0, 1), rest);
    painter->restore();
}

// Over an opaque backdrop of one colour the blended middle is one colour too, found by blending
// one pixel: filled with it, the middle is written instead of blended pixel by pixel.
void BorderPicture::fillMiddle(QPainter *painter, const QRect &middle) const
{
    QPoint offset;
    const QImage *device = PainterPixels::readableImage(painter, &offset);
    const QRect onDevice = middle.translated(offset);
    if (device && Is32Bit(device->format()) && device->rect().contains(onDevice)) {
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
