// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BackdropCache.h"
#include "BorderPicture.h"
#include "WidePanel.h"

#include <QProxyStyle>

#include <optional>

// Fusion, the style the fixed design is drawn in, as the whole program uses it: the hints that
// single widgets need, and Fusion's drawings made cheaper without a pixel changed: the group-box
// frame from a picture read once, its plain middle filled, check boxes and their indicators
// copied where they are drawn again with the same look over the same pixels, and button panels
// drawn once narrow per look and widened. The frame and the panels rely on details of Fusion's
// drawing; tests compare all of it with Fusion's own.
class AppStyle : public QProxyStyle {
    Q_OBJECT

public:
    AppStyle();

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
        QStyleHintReturn *returnData) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget) const override;

    // Where Fusion keeps the picture of its group-box frame.
    static const QString GroupBoxFrameImage;

private:
    void drawGroupBoxFrame(
        const QStyleOption *option, QPainter *painter, const QWidget *widget) const;

    const BorderPicture &groupBoxFrame() const;

    mutable std::optional<BorderPicture> groupBoxFrame_;
    mutable BackdropCache indicators_;
    mutable BackdropCache checkBoxes_;
    mutable WidePanel buttonPanels_;
};
