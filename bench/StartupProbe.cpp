// SPDX-License-Identifier: GPL-3.0-or-later
// One start of the program, as Tesilka.cpp starts it, or with "floor" of the least window with
// text that any such program shows: one fixed-size window of the same size with one label and
// one button. Once the window is exposed and drawn, prints "<wall-clock microseconds since the
// epoch> <processor microseconds> <peak resident KiB>" (the caller, who knows when it started
// the process, takes the time from there), then waits until the start has settled and ends.
#include "AppSetup.h"
#include "ProcessMemory.h"
#include "uMain.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

std::unique_ptr<QWidget> TextFloor()
{
    auto window = std::make_unique<QWidget>();
    window->setFixedSize(535, 550);
    auto *label = new QLabel(QStringLiteral("Vygenerovat znaků:"), window.get());
    label->move(336, 204);
    auto *button = new QPushButton(QStringLiteral("Generovat"), window.get());
    button->setGeometry(336, 256, 83, 25);
    return window;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool floor = argc > 1 && std::strcmp(argv[1], "floor") == 0;
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> window;
    if (floor) {
        window = TextFloor();
    } else {
        QGuiApplication::setDesktopFileName(QStringLiteral("cz.tesilka.Tesilka"));
        SetUpApplication(app);
        window = std::make_unique<TfMain>();
    }
    window->show();
    // However long a busy machine or an emulator takes: the time is what is measured.
    if (!QTest::qWaitForWindowExposed(window.get(), 120000))
        return 1;
    QCoreApplication::processEvents();
    const auto drawn = std::chrono::system_clock::now().time_since_epoch();
    std::printf("%lld %lld %ld\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(drawn).count()),
        CpuMicroseconds(), PeakResidentKiB());
    std::fflush(stdout);
    // What the first paint set in motion (activation, the focus) is drawn within a few frames;
    // the loop waits for it without running, so the wait costs no instructions.
    QTest::qWait(300);
    // The end of the program is no part of its start.
    std::_Exit(0);
}
