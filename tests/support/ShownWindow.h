// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ModalGuard.h"

#include <QWidget>

#include <memory>

// The window of one widget test, shown and active, while a modal window that the test does not
// answer fails the test instead of hanging it.
class ShownWindow {
public:
    ShownWindow() = default;
    ShownWindow(const ShownWindow &) = delete;
    ShownWindow &operator=(const ShownWindow &) = delete;
    ~ShownWindow() { close(); }

    // The window, once it is shown and active; nullptr if it never became active. The modal
    // windows that `expected` says yes to are the test's own to answer.
    template<typename Window>
    Window *show(std::unique_ptr<Window> window, ModalGuard::Expected expected = {})
    {
        Window *shown = window.get();
        return showWidget(std::unique_ptr<QWidget>(std::move(window)), std::move(expected))
            ? shown
            : nullptr;
    }
    // Destroys the window, then ends the guard.
    void close();

private:
    bool showWidget(std::unique_ptr<QWidget> window, ModalGuard::Expected expected);

    std::unique_ptr<ModalGuard> guard_;
    std::unique_ptr<QWidget> window_;
};
