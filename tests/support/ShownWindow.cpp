// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShownWindow.h"

#include <QTest>

// Replaces any earlier window and starts the guard before show(), so a modal window opened during
// showing is met too.
bool ShownWindow::showWidget(std::unique_ptr<QWidget> window, ModalGuard::Expected expected)
{
    close();
    guard_ = std::make_unique<ModalGuard>(std::move(expected));
    window_ = std::move(window);
    window_->show();
    return QTest::qWaitForWindowActive(window_.get());
}

void ShownWindow::close()
{
    // The guard still watches while the window's destructor runs.
    window_.reset();
    guard_.reset();
}
