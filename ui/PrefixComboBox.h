// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>
#include <QTimer>

// A drop-down list that selects by typed prefix: keys typed less than PrefixInterval apart build
// one prefix, and the first item starting with it is shown as each key comes. The prefix ends
// PrefixInterval after its last key, or at once when the focus leaves, another key or a click
// comes or the open list closes; only then is `picked` emitted, and only if the item differs
// from the one shown before the prefix began, so retyping the item shown changes nothing. Unlike
// QComboBox's own search, repeating a key does not cycle. In the open list too, every move by key
// makes the item current and emits `picked`, as do QComboBox's own picks (a click, a key or the
// wheel on the closed list, Enter in the open one). Never emitted when the program sets the item.
class PrefixComboBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(int itemHeight READ itemHeight WRITE setItemHeight)

public:
    static constexpr int PrefixInterval = 500;

    explicit PrefixComboBox(QWidget *parent = nullptr);

    // The height of a row of the open list; 0 leaves it to the style.
    int itemHeight() const { return itemHeight_; }
    void setItemHeight(int height) { itemHeight_ = height; }

    // The pause that ends a prefix, in milliseconds.
    int prefixInterval() const { return prefixEnd_.interval(); }
    void setPrefixInterval(int milliseconds) { prefixEnd_.setInterval(milliseconds); }
    // Whether keys typed now would lengthen a prefix.
    bool isTypingPrefix() const { return !prefix_.isEmpty(); }

    // Ends a typed prefix now, as its pause would: a screen reader's press of another control
    // moves no focus, yet must see the item typed.
    void finishPrefix() { endPrefix(); }

    // Shows the item at index as the user's pick, as a screen reader asks.
    void choose(int index);

    void showPopup() override;
    void hidePopup() override;

signals:
    // The user picked the item at index.
    void picked(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void typePrefix(const QString &text);
    void endPrefix(bool apply = true);
    void pick(int index);

    QString prefix_;
    QTimer prefixEnd_;
    int shownBeforePrefix_ = -1;
    int itemHeight_ = 0;
    bool forwarding_ = false;
};
