// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackdropCache.h"

#include "PainterPixels.h"

#include <QHashFunctions>
#include <QPainter>

#include <cstring>

namespace {

// Equal to the byte, which for formats with unused bits is stricter than QImage's comparison:
// at worst a drawing is not found and is drawn again.
bool SameBytes(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    const auto rowBytes = static_cast<std::size_t>((a.width() * a.depth() + 7) / 8);
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), rowBytes) != 0)
            return false;
    }
    return true;
}

} // namespace

BackdropCache::BackdropCache(std::size_t capacity)
    : entries_(capacity)
{
}

void BackdropCache::paint(QPainter *painter, const QRect &rect, const Look &look, const Draw &draw)
{
    QPoint offset;
    const QImage *device = PainterPixels::readableImage(painter, &offset);
    const QRect onDevice = rect.translated(offset);
    if (!device || rect.isEmpty() || !device->rect().contains(onDevice)) {
        draw(painter);
        return;
    }

    QImage backdrop = device->copy(onDevice);
    const std::size_t hash = qHashMulti(0, look.style, look.text);
    const Entry *found = entries_.find([&](const Entry &entry) {
        return entry.hash == hash && entry.look == look && SameBytes(entry.backdrop, backdrop);
    });
    if (found) {
        // Every pixel kept is what the drawing left there, so it replaces what is beneath; the
        // painter's clip still bounds it.
        painter->save();
        painter->setCompositionMode(QPainter::CompositionMode_Source);
        painter->drawImage(rect.topLeft(), found->picture);
        painter->restore();
        return;
    }

    draw(painter);
    // What the drawing left can be kept only where all of it was drawn.
    if (!PainterPixels::drawsWholly(painter, onDevice))
        return;
    entries_.add({hash, look, std::move(backdrop), device->copy(onDevice)});
}
