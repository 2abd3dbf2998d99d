// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>

// What a screen reader is told while this lives: Qt's accessibility events are taken in place of
// the platform's. An announcement is what the program meant to be spoken, in whichever form its
// Qt gives it (an announcement event, or a notification shown).
class HeardMessages {
public:
    struct Message {
        // The control pressed, or the notification that told it.
        QPointer<QObject> source;
        QString text;
    };

    HeardMessages();
    HeardMessages(const HeardMessages &) = delete;
    HeardMessages &operator=(const HeardMessages &) = delete;
    ~HeardMessages();

    const QList<Message> &announcements() const { return announcements_; }
    // The events of one kind, by source.
    QList<QObject *> sources(QAccessible::Event type) const;
    void clear();

private:
    static void record(QAccessibleEvent *event);

    QList<Message> announcements_;
    QList<std::pair<QAccessible::Event, QPointer<QObject>>> events_;
};
