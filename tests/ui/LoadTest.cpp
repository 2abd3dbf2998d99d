// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppSetup.h"
#include "ModalGuard.h"
#include "ProcessMemory.h"
#include "SpinEdit.h"
#include "uMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true; // its quarantine grows by design; leaks are its own report
#else
constexpr bool Sanitized = false;
#endif

} // namespace

class LoadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetUpApplication(*qApp); }

    void tenThousandPressesKeepMemoryFlat()
    {
        ModalGuard modalGuard;
        TfMain window;
        for (const char *group : {"gbCharSet", "gbPriority"})
            for (QCheckBox *box : TfMain::Boxes(window.findChild<QGroupBox *>(group)))
                box->setChecked(true);
        window.findChild<SpinEdit *>("spNumber")->setText(QStringLiteral("1000"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *generate = window.findChild<QPushButton *>("bGenerate");
        auto *memo = window.findChild<QPlainTextEdit *>("mText");

        // A leak grows the memory round after round; what the allocator, Qt's caches or an
        // emulator's translated code take comes in steps that stop. Ten thousand presses in
        // rounds of 500: in the second half, some round must add nothing.
        constexpr int Rounds = 20, PerRound = 500;
        QList<long> resident;
        QStringList shown;
        for (int round = 0; round < Rounds; ++round) {
            for (int press = 1; press <= PerRound; ++press) {
                generate->click();
                if (press % 100 == 0)
                    QApplication::processEvents();
            }
            resident << ResidentKiB();
            shown << QString::number(resident.last());
        }
        const QString series = shown.join(u' ');
        qInfo("resident after each %d presses, KiB: %s", PerRound, qPrintable(series));
        QCOMPARE(memo->toPlainText().size(), 1200);
        if (Sanitized)
            return;
        bool rested = false;
        for (int round = Rounds / 2; round < Rounds; ++round)
            rested = rested || resident[round] <= resident[round - 1];
        QVERIFY2(rested, qPrintable(QStringLiteral("grew in every round: ") + series));
    }
};

QTEST_MAIN(LoadTest)
#include "LoadTest.moc"
