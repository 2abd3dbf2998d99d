// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

// Fusion, the style the fixed design is drawn in, with the hints the program's controls need:
// the list's plain popup, the spin fields' repeat timings and single steps, and a palette in
// which every control's edge shows on dark faces too. Fusion draws everything.
class AppStyle : public QProxyStyle {
    Q_OBJECT

public:
    AppStyle();

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
        QStyleHintReturn *returnData) const override;
    // Qt passes every palette that comes from the system through here.
    void polish(QPalette &palette) override;
    using QProxyStyle::polish;
};
