// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeardMessages.h"

namespace {

// Qt's update handler is a plain function with no context argument, so record() reaches the living
// object through this pointer. It holds one object at a time: construct the next only after the
// last is destroyed, as the destructor clears both handler and pointer.
HeardMessages *current = nullptr;

} // namespace

HeardMessages::HeardMessages()
{
    current = this;
    QAccessible::installUpdateHandler(&HeardMessages::record);
    QAccessible::setActive(true);
}

HeardMessages::~HeardMessages()
{
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::setActive(false);
    current = nullptr;
}

void HeardMessages::record(QAccessibleEvent *event)
{
    if (!current)
        return;
    QObject *source = event->object();
    current->events_.append({event->type(), source});
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (event->type() == QAccessible::Announcement) {
        current->announcements_.append(
            {source, static_cast<QAccessibleAnnouncementEvent *>(event)->message()});
    }
#else
    if (event->type() == QAccessible::ObjectShow) {
        // Here an announcement is a shown object whose role is Notification, and its accessible
        // name is the text. Other shows stay in events_ alone.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(source);
        if (iface && iface->role() == QAccessible::Notification)
            current->announcements_.append({source, iface->text(QAccessible::Name)});
    }
#endif
}

QList<QObject *> HeardMessages::sources(QAccessible::Event type) const
{
    // Oldest first, with a source repeated for each of its events; one destroyed since then comes
    // out as nullptr.
    QList<QObject *> out;
    for (const auto &[t, source] : events_) {
        if (t == type)
            out.append(source);
    }
    return out;
}

void HeardMessages::clear()
{
    announcements_.clear();
    events_.clear();
}
