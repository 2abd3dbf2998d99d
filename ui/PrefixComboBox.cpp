#include "PrefixComboBox.h"

#include "ListPopupStyle.h"
#include "TypedKey.h"

#include <QKeyEvent>
#include <QStyleFactory>

PrefixComboBox::PrefixComboBox(QWidget *parent)
    : QComboBox(parent)
{
    // Same look as the rest of the window; only the popup's kind differs.
    auto *popupStyle = new ListPopupStyle(QStyleFactory::create(style()->name()));
    popupStyle->setParent(this);
    setStyle(popupStyle);
}

void PrefixComboBox::keyPressEvent(QKeyEvent *event)
{
    if (!IsTypedKey(event)) {
        QComboBox::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!sinceLastKey_.isValid() || sinceLastKey_.elapsed() >= PrefixInterval)
        prefix_.clear();
    sinceLastKey_.start();
    prefix_ += event->text();

    for (int i = 0; i < count(); ++i) {
        if (!itemText(i).startsWith(prefix_))
            continue;
        if (i != currentIndex()) {
            setCurrentIndex(i);
            emit activated(i);
            emit textActivated(itemText(i));
        }
        return;
    }
}
