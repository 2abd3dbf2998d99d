// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

// Tells a screen reader what a press did. From Qt 6.8 as an announcement. Before it Qt has no
// public way to speak a message, and its AT-SPI bridge sends a new name or description without
// the text, so Orca speaks nothing of it. There the window holds an empty notification, shown
// with the message as its name each time: a screen reader speaks a notification that appears.
class Announcer : public QWidget {
    Q_OBJECT

public:
    static void announce(QWidget *source, const QString &message);

private:
    explicit Announcer(QWidget *window);
};
