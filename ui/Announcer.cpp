// SPDX-License-Identifier: GPL-3.0-or-later
#include "Announcer.h"

#include <QAccessible>

// Passes messages to assistive technology: from Qt 6.8 as an announcement event, before that
// through an empty child widget, created once per top-level window and reused.
Announcer::Announcer(QWidget *window)
    : QWidget(window)
{
    // Nothing to see or click: it is there to be heard.
    setGeometry(0, 0, 0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void Announcer::announce(QWidget *source, const QString &message)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(source, message);
    QAccessible::updateAccessibility(&event);
#else
    QWidget *window = source->window();
    auto *notice = window->findChild<Announcer *>(QString(), Qt::FindDirectChildrenOnly);
    if (!notice)
        notice = new Announcer(window);
    // Hiding first makes show() a real change, so a reused notice is reported again with its new
    // name.
    notice->hide();
    notice->setAccessibleName(message);
    notice->show();
#endif
}
