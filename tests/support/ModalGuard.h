// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

// Fails the running test as soon as a modal window comes up that the test does not answer
// itself, with what the window says as the reason, and closes that window: the test then goes
// on instead of waiting in the window's event loop until CTest's time-out.
class ModalGuard : public QObject {
public:
    // A test that answers some modal windows itself says which ones.
    using Expected = std::function<bool(QWidget *modal)>;
    using Report = std::function<void(const QString &said)>;

    explicit ModalGuard(Expected expected = {}, Report report = FailTest);

    // The window's title and the texts it shows.
    static QString Describe(QWidget *modal);
    static void FailTest(const QString &said);

private:
    Expected expected_;
    Report report_;
    QTimer timer_;
};
