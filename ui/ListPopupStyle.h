// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

// Keeps a drop-down list's popup a plain scrolling list, so that it shows a fixed number of items
// at a time; Fusion would open a menu as tall as all the items instead.
class ListPopupStyle : public QProxyStyle {
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
        QStyleHintReturn *returnData) const override;
};
