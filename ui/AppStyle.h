// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPixmap>
#include <QProxyStyle>

// Fusion, the style the fixed design is drawn in, as the whole program uses it: the hints that
// single widgets need, and Fusion's group-box frame drawn without a pixel changed from a picture
// read once. That copies a detail of Fusion's drawing; a test compares it with Fusion's own.
class AppStyle : public QProxyStyle {
    Q_OBJECT

public:
    AppStyle();

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
        QStyleHintReturn *returnData) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget) const override;

    // Where Fusion keeps the picture of its group-box frame.
    static const QString GroupBoxFrameImage;

private:
    void drawGroupBoxFrame(
        const QStyleOption *option, QPainter *painter, const QWidget *widget) const;

    mutable QPixmap groupBoxFrame_;
};
