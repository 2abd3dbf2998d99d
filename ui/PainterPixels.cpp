// SPDX-License-Identifier: GPL-3.0-or-later
#include "PainterPixels.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>

// Tells a drawing routine which shortcuts a painter permits. readableImage builds on paintsPlainly
// and also demands a raster image and no clip, while drawsWholly looks only at the system clip.
bool PainterPixels::paintsPlainly(const QPainter *painter)
{
    const QTransform &transform = painter->deviceTransform();
    // An offset of 3.0 passes and 3.5 does not; scaling or rotation fails on the type.
    return transform.type() <= QTransform::TxTranslate && transform.dx() == qRound(transform.dx())
        && transform.dy() == qRound(transform.dy())
        && painter->compositionMode() == QPainter::CompositionMode_SourceOver
        && painter->opacity() == 1.0;
}

const QImage *PainterPixels::readableImage(const QPainter *painter, QPoint *offset)
{
    const QPaintEngine *engine = painter->paintEngine();
    const bool readable = engine && engine->type() == QPaintEngine::Raster && engine->paintDevice()
        && engine->paintDevice()->devType() == QInternal::Image && paintsPlainly(painter)
        && !painter->hasClipping();
    if (!readable)
        return nullptr;
    const QTransform &transform = painter->deviceTransform();
    *offset = QPoint(qRound(transform.dx()), qRound(transform.dy()));
    // The devType check above is what makes this cast valid.
    return static_cast<const QImage *>(engine->paintDevice());
}

bool PainterPixels::drawsWholly(const QPainter *painter, const QRect &onDevice)
{
    const QRegion clip = painter->paintEngine()->systemClip();
    // An empty system clip means that none is set.
    return clip.isEmpty() || clip.intersected(onDevice) == QRegion(onDevice);
}
