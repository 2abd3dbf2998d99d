// SPDX-License-Identifier: GPL-3.0-or-later
#include "Announcer.h"

#include <QAccessible>
#include <QEvent>
#include <QWidget>

Announcer::Announcer(QWidget *source)
    : QObject(source)
    , name_(source->accessibleName())
{
    source->installEventFilter(this);
}

void Announcer::announce(QWidget *source, const QString &message)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(source, message);
    QAccessible::updateAccessibility(&event);
#else
    // One at a time: a second press while the first message stands keeps the control's own name.
    if (!source->findChild<Announcer *>(QString(), Qt::FindDirectChildrenOnly))
        new Announcer(source);
    // The same message again is still a change.
    if (source->accessibleName() == message)
        source->setAccessibleName(message + QChar(u' '));
    else
        source->setAccessibleName(message);
#endif
}

bool Announcer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        static_cast<QWidget *>(watched)->setAccessibleName(name_);
        deleteLater();
    }
    return QObject::eventFilter(watched, event);
}
