// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModalGuard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

class ModalGuardTest : public QObject {
    Q_OBJECT

private slots:
    void unexpectedWindowIsReportedAndClosed()
    {
        QStringList reports;
        ModalGuard guard({}, [&reports](const QString &said) { reports << said; });
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Tesilka"),
            QStringLiteral("Cannot create file"), QMessageBox::Ok);
        box.setInformativeText(QStringLiteral("No room"));
        // Should the guard miss the box, this ends it instead of leaving the test hanging.
        bool hung = false;
        QTimer::singleShot(60000, &box, [&] {
            hung = true;
            box.done(QMessageBox::Cancel);
        });
        box.exec();
        QVERIFY(!hung);
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].contains(QStringLiteral("Tesilka | Cannot create file | No room")),
            qPrintable(reports[0]));
    }

    void expectedWindowIsLeftToTheTest()
    {
        QStringList reports;
        QMessageBox box(QMessageBox::Question, QStringLiteral("Tesilka"),
            QStringLiteral("Overwrite?"), QMessageBox::Yes | QMessageBox::No);
        // Answered once the guard has looked at the box twice and left it up both times.
        int looked = 0;
        ModalGuard guard(
            [&](QWidget *modal) {
                auto *asked = qobject_cast<QMessageBox *>(modal);
                if (asked == &box && ++looked == 2)
                    QTimer::singleShot(0, &box, [&box] { box.button(QMessageBox::Yes)->click(); });
                return asked != nullptr;
            },
            [&reports](const QString &said) { reports << said; });
        // Should the guard never look, this ends the box instead of leaving the test hanging.
        QTimer::singleShot(60000, &box, [&box] { box.done(QMessageBox::Cancel); });
        QCOMPARE(box.exec(), int(QMessageBox::Yes));
        QCOMPARE(reports, QStringList());
    }
};

QTEST_MAIN(ModalGuardTest)
#include "ModalGuardTest.moc"
