// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrefixComboBox.h"

#include "TypedKey.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QStyledItemDelegate>

namespace {

// Rows of the list's own height rather than the font's.
class RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(PrefixComboBox *list)
        : QStyledItemDelegate(list)
        , list_(list)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (list_->itemHeight() > 0)
            size.setHeight(list_->itemHeight());
        return size;
    }

private:
    const PrefixComboBox *list_;
};

bool IsMoveKey(int key)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

} // namespace

PrefixComboBox::PrefixComboBox(QWidget *parent)
    : QComboBox(parent)
{
    prefixEnd_.setSingleShot(true);
    prefixEnd_.setInterval(PrefixInterval);
    connect(&prefixEnd_, &QTimer::timeout, this, [this] { endPrefix(); });
    connect(this, &QComboBox::activated, this, &PrefixComboBox::picked);
}

void PrefixComboBox::pick(int index)
{
    emit picked(index);
}

void PrefixComboBox::choose(int index)
{
    if (index < 0 || index >= count() || index == currentIndex())
        return;
    endPrefix(false);
    setCurrentIndex(index);
    pick(index);
}

void PrefixComboBox::typePrefix(const QString &text)
{
    if (prefix_.isEmpty())
        shownBeforePrefix_ = currentIndex();
    prefix_ += text;
    prefixEnd_.start();
    for (int i = 0; i < count(); ++i) {
        if (!itemText(i).startsWith(prefix_))
            continue;
        setCurrentIndex(i);
        if (view()->isVisible())
            view()->setCurrentIndex(model()->index(i, modelColumn(), rootModelIndex()));
        return;
    }
}

void PrefixComboBox::endPrefix(bool apply)
{
    if (prefix_.isEmpty())
        return;
    prefix_.clear();
    prefixEnd_.stop();
    if (apply && currentIndex() != shownBeforePrefix_)
        pick(currentIndex());
}

void PrefixComboBox::keyPressEvent(QKeyEvent *event)
{
    if (IsTypedKey(event)) {
        event->accept();
        typePrefix(event->text());
        return;
    }
    endPrefix();
    QComboBox::keyPressEvent(event);
}

void PrefixComboBox::mousePressEvent(QMouseEvent *event)
{
    endPrefix();
    QComboBox::mousePressEvent(event);
}

void PrefixComboBox::wheelEvent(QWheelEvent *event)
{
    endPrefix();
    QComboBox::wheelEvent(event);
}

void PrefixComboBox::focusOutEvent(QFocusEvent *event)
{
    endPrefix();
    QComboBox::focusOutEvent(event);
}

void PrefixComboBox::showPopup()
{
    // Set here rather than at creation, where it would build the popup before anyone opens it.
    if (!dynamic_cast<RowDelegate *>(itemDelegate()))
        setItemDelegate(new RowDelegate(this));
    // Installed anew, so that the list's keys come here before QComboBox's own filter of them.
    view()->installEventFilter(this);
    QComboBox::showPopup();
}

void PrefixComboBox::hidePopup()
{
    // Escape or a click outside keeps the item moved to: the selection follows it.
    endPrefix();
    QComboBox::hidePopup();
}

bool PrefixComboBox::eventFilter(QObject *watched, QEvent *event)
{
    const bool isKey
        = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    if (watched != view() || !isKey || forwarding_)
        return QComboBox::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // The list picks the item on its own (already at the shortcut override); the prefix
        // must not pick it a second time.
        endPrefix(false);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    if (IsTypedKey(key)) {
        typePrefix(key->text());
        return true;
    }
    endPrefix();
    if (!IsMoveKey(key->key()))
        return false;
    // The list moves its highlight as usual, and the item moved to becomes the list's.
    forwarding_ = true;
    QCoreApplication::sendEvent(view(), event);
    forwarding_ = false;
    const int row = view()->currentIndex().row();
    if (row >= 0 && row != currentIndex()) {
        setCurrentIndex(row);
        pick(row);
    }
    return true;
}
