// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class QWidget;

// Tells a screen reader what a press did. From Qt 6.8 as an announcement. Before it Qt has no
// public way to speak a message: the pressed control takes the message as its accessible name
// for as long as it keeps the focus, and a screen reader speaks the new name of the focused
// control. (A new description would be the natural place, but Qt 6.4 sends its change to AT-SPI
// without the text, and Orca then speaks nothing.) The name comes back when the focus leaves.
class Announcer : public QObject {
    Q_OBJECT

public:
    static void announce(QWidget *source, const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit Announcer(QWidget *source);

    QString name_;
};
