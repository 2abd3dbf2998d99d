// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModalGuard.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

// Polls every 50 ms for the active modal window, which works while that window blocks its caller
// because its own event loop runs timers too. A window that expected_ accepts is left alone; any
// other is described, closed and then reported.
ModalGuard::ModalGuard(Expected expected, Report report)
    : expected_(std::move(expected))
    , report_(std::move(report))
{
    connect(&timer_, &QTimer::timeout, this, [this] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || (expected_ && expected_(modal)))
            return;
        // Read before closing, as a window may be deleted once closed.
        const QString said = Describe(modal);
        // Closed first: a report that fails the test must not leave the window's loop running.
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        report_(said);
    });
    timer_.start(50);
}

QString ModalGuard::Describe(QWidget *modal)
{
    QStringList texts {QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle()};
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        texts << box->text() << box->informativeText();
    } else {
        for (const QLabel *label : modal->findChildren<QLabel *>())
            if (label->isVisible())
                texts << label->text();
    }
    // An empty title or text would leave a bare separator: an untitled QMessageBox saying "Disk
    // full" gives "unexpected modal window: QMessageBox | Disk full".
    texts.removeAll(QString());
    return QStringLiteral("unexpected modal window: ") + texts.join(QStringLiteral(" | "));
}

void ModalGuard::FailTest(const QString &said)
{
    QTest::qFail(qPrintable(said), __FILE__, __LINE__);
}
