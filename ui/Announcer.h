// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QWidget;

// Tells a screen reader what a press did. From Qt 6.8 as an announcement. Before it Qt has no
// public way to speak a message, so the message becomes the description of the control that
// was pressed, which a screen reader speaks when the focused control's description changes;
// it is taken back when the focus leaves the control, so that it is not read again later.
class Announcer : public QObject {
    Q_OBJECT

public:
    static void announce(QWidget *source, const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit Announcer(QWidget *source);
};
