// SPDX-License-Identifier: GPL-3.0-or-later
// The window's costs against the least a Qt program pays for the same thing: start-up and peak
// memory against a window with one label and one button, and a press of "Generovat" against
// setting the same text into the memo alone.
#include "AppSetup.h"
#include "SpinEdit.h"
#include "uMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

std::string ProbePath;

void Startup(benchmark::State &state, const char *mode)
{
    for (auto _ : state) {
        const std::string command = ProbePath + " " + mode;
        FILE *probe = ::popen(command.c_str(), "r");
        long long micros = 0;
        long rssKiB = 0;
        const bool read = probe && std::fscanf(probe, "%lld %ld", &micros, &rssKiB) == 2;
        if (probe)
            ::pclose(probe);
        if (!read) {
            state.SkipWithError("the start-up probe failed");
            return;
        }
        state.SetIterationTime(double(micros) / 1e6);
        state.counters["peak_rss_KiB"] = double(rssKiB);
    }
}

void BM_StartupWindow(benchmark::State &state)
{
    Startup(state, "window");
}
void BM_StartupFloor(benchmark::State &state)
{
    Startup(state, "floor");
}
BENCHMARK(BM_StartupWindow)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupFloor)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

struct Window {
    TfMain window;
    QPlainTextEdit *memo = window.findChild<QPlainTextEdit *>(QStringLiteral("mText"));
    QPushButton *generate = window.findChild<QPushButton *>(QStringLiteral("bGenerate"));
    Window()
    {
        for (const char *group : {"gbCharSet", "gbPriority"})
            for (QCheckBox *box : TfMain::Boxes(window.findChild<QGroupBox *>(group)))
                box->setChecked(true);
        window.findChild<SpinEdit *>(QStringLiteral("spNumber"))->setText(QStringLiteral("1000"));
        window.show();
        QApplication::processEvents();
    }
};

void BM_GeneratePress(benchmark::State &state)
{
    Window w;
    for (auto _ : state)
        w.generate->click();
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
    ProbePath = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath().toStdString()
        + "/startup_probe";
    qputenv("QT_QPA_PLATFORM",
        qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    SetUpApplication(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
