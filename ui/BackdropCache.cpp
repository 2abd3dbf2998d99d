// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackdropCache.h"

#include <QHashFunctions>
#include <QPaintEngine>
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

bool BackdropCache::paintsPlainly(const QPainter *painter)
{
    const QTransform &transform = painter->deviceTransform();
    return transform.type() <= QTransform::TxTranslate && transform.dx() == qRound(transform.dx())
        && transform.dy() == qRound(transform.dy())
        && painter->compositionMode() == QPainter::CompositionMode_SourceOver
        && painter->opacity() == 1.0;
}

const QImage *BackdropCache::readableImage(const QPainter *painter, QPoint *offset)
{
    const QPaintEngine *engine = painter->paintEngine();
    const bool readable = engine && engine->type() == QPaintEngine::Raster && engine->paintDevice()
        && engine->paintDevice()->devType() == QInternal::Image && paintsPlainly(painter)
        && !painter->hasClipping();
    if (!readable)
        return nullptr;
    const QTransform &transform = painter->deviceTransform();
    *offset = QPoint(qRound(transform.dx()), qRound(transform.dy()));
    return static_cast<const QImage *>(engine->paintDevice());
}

bool BackdropCache::drawsWholly(const QPainter *painter, const QRect &onDevice)
{
    const QRegion clip = painter->paintEngine()->systemClip();
    return clip.isEmpty() || clip.intersected(onDevice) == QRegion(onDevice);
}

void BackdropCache::paint(QPainter *painter, const QRect &rect, const Look &look, const Draw &draw)
{
    QPoint offset;
    const QImage *device = readableImage(painter, &offset);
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
    if (!drawsWholly(painter, onDevice))
        return;
    entries_.add({hash, look, std::move(backdrop), device->copy(onDevice)});
}
