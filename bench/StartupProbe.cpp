// SPDX-License-Identifier: GPL-3.0-or-later
// One start of the program, timed from constructing the application to the window exposed.
// Prints "<microseconds> <peak resident KiB>". With "floor", an empty QWidget is shown instead.
#include "AppSetup.h"
#include "ProcessMemory.h"
#include "uMain.h"

#include <QApplication>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char *argv[])
{
    const auto start = std::chrono::steady_clock::now();
    const bool floor = argc > 1 && std::strcmp(argv[1], "floor") == 0;
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> window;
    if (floor) {
        window = std::make_unique<QWidget>();
        window->resize(535, 550);
    } else {
        SetUpApplication(app);
        window = std::make_unique<TfMain>();
    }
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return 1;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%lld %ld\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()),
        PeakResidentKiB());
    return 0;
}
