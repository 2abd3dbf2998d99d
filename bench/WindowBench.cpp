// SPDX-License-Identifier: GPL-3.0-or-later
// A press of "Generovat" against the least a Qt program pays for the same thing: setting the same
// text into the memo alone. Start-up is measured by bench/startup-*.sh.
#include "AppSetup.h"
#include "SpinEdit.h"
#include "uMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>

namespace {

// Times the real button press, and a bare setPlainText of the same text, in a window set up for
// 1000 characters with the boxes of both groups ticked. Each benchmark function builds its own
// Window, which needs the QApplication that main creates first.
struct Window {
    TfMain window;
    // Members initialise in declaration order, so both lookups must stay below the window they
    // search.
    QPlainTextEdit *memo = window.findChild<QPlainTextEdit *>(QStringLiteral("mText"));
    QPushButton *generate = window.findChild<QPushButton *>(QStringLiteral("bGenerate"));
    Window()
    {
        for (const char *group : {"gbCharSet", "gbPriority"})
            for (QCheckBox *box : TfMain::Boxes(window.findChild<QGroupBox *>(group)))
                box->setChecked(true);
        window.findChild<SpinEdit *>(QStringLiteral("spNumber"))->setText(QStringLiteral("1000"));
        window.show();
        // Handles the events that show() queued before timing begins.
        QApplication::processEvents();
    }
};

void BM_GeneratePress(benchmark::State &state)
{
    Window w;
    for (auto _ : state)
        w.generate->click();
    // 1000 characters and a space after every fifth make 1000 + 200 = 1200.
    if (w.memo->toPlainText().size() != 1200)
        state.SkipWithError("the press did not generate 1000 characters");
}
BENCHMARK(BM_GeneratePress)->Unit(benchmark::kMicrosecond);

void BM_SetTextFloor(benchmark::State &state)
{
    Window w;
    w.generate->click();
    const QString text = w.memo->toPlainText();
    for (auto _ : state)
        w.memo->setPlainText(text);
}
BENCHMARK(BM_SetTextFloor)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char *argv[])
{
    // Must precede QApplication, which picks its platform plugin when constructed; a value already
    // set is kept.
    qputenv("QT_QPA_PLATFORM",
        qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    SetUpApplication(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
