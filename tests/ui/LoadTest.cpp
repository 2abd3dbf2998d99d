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

        long warm = 0;
        for (int press = 1; press <= 10000; ++press) {
            generate->click();
            if (press % 100 == 0)
                QApplication::processEvents();
            if (press == 1000)
                warm = ResidentKiB();
        }
        QApplication::processEvents();
        const long end = ResidentKiB();
        qInfo("resident after warm-up %ld KiB, after 10000 presses %ld KiB", warm, end);
        QCOMPARE(memo->toPlainText().size(), 1200);
        if (!Sanitized)
            QVERIFY2(end - warm <= 1024, qPrintable(QString::number(end - warm) + " KiB grown"));
    }
};

QTEST_MAIN(LoadTest)
#include "LoadTest.moc"
