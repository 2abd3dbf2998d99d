// SPDX-License-Identifier: GPL-3.0-or-later
#include "Announcer.h"

#include <QAccessible>
#include <QEvent>
#include <QWidget>

Announcer::Announcer(QWidget *source)
    : QObject(source)
{
    source->installEventFilter(this);
}

void Announcer::announce(QWidget *source, const QString &message)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(source, message);
    QAccessible::updateAccessibility(&event);
#else
    if (!source->findChild<Announcer *>(QString(), Qt::FindDirectChildrenOnly))
        new Announcer(source);
    // Emptied first: the same message again is still a change.
    source->setAccessibleDescription(QString());
    source->setAccessibleDescription(message);
#endif
}

bool Announcer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut)
        static_cast<QWidget *>(watched)->setAccessibleDescription(QString());
    return QObject::eventFilter(watched, event);
}
