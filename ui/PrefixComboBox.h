#pragma once

#include <QComboBox>
#include <QElapsedTimer>

// A drop-down list that selects by typed prefix: keys typed less than PrefixInterval apart build
// one prefix, and the first item starting with it becomes current. Unlike QComboBox's own search,
// typing the item already shown changes nothing and repeating a key does not cycle.
// `activated` is emitted whenever the user makes an item current, never when the program does.
class PrefixComboBox : public QComboBox {
    Q_OBJECT

public:
    static constexpr int PrefixInterval = 500;

    explicit PrefixComboBox(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString prefix_;
    QElapsedTimer sinceLastKey_;
};
