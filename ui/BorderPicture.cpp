// SPDX-License-Identifier: GPL-3.0-or-later
#include "BorderPicture.h"

#include <QImage>
#include <QPainter>
#include <qdrawutil.h>

#include <algorithm>

BorderPicture::BorderPicture(const QImage &picture, int margin)
    : pixmap_(QPixmap::fromImage(picture))
    , margin_(margin)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    // The middle and the line round it, which a smooth stretch samples along with it.
    const QRect middle = image.rect().adjusted(margin - 1, margin - 1, 1 - margin, 1 - margin);
    if (margin < 1 || middle.isEmpty())
        return;
    const QRgb colour = image.pixel(middle.topLeft());
    for (int y = middle.top(); y <= middle.bottom(); ++y) {
        // An ARGB32 pixel is a QRgb.
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        if (!std::all_of(line + middle.left(), line + middle.right() + 1,
                [colour](QRgb pixel) { return pixel == colour; }))
            return;
    }
    middle_ = QColor::fromRgba(colour);
}

void BorderPicture::draw(QPainter *painter, const QRect &target) const
{
    const QMargins margins(margin_, margin_, margin_, margin_);
    const QRect inner = target - margins;
    // A filled rectangle and a stretched picture meet the pixel grid alike only when the
    // painter moves by whole pixels and blends plainly.
    const QTransform &transform = painter->deviceTransform();
    const bool plain = transform.type() <= QTransform::TxTranslate
        && transform.dx() == qRound(transform.dx()) && transform.dy() == qRound(transform.dy())
        && painter->compositionMode() == QPainter::CompositionMode_SourceOver
        && painter->opacity() == 1.0;
    if (!hasPlainMiddle() || !plain || inner.isEmpty()) {
        qDrawBorderPixmap(painter, target, margins, pixmap_);
        return;
    }
    painter->save();
    painter->setClipRegion(QRegion(target) - QRegion(inner), Qt::IntersectClip);
    qDrawBorderPixmap(painter, target, margins, pixmap_);
    painter->restore();
    painter->fillRect(inner, middle_);
}
