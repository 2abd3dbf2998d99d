// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>

#include <cstddef>
#include <memory>

class QProgressDialog;
class QWidget;

// What the window shows while a save goes on: nothing for the first half second, within which a
// file or a pipe with room is done, then a small modal window with the progress and "Zrušit".
// The save's system calls run on a thread of their own; the GUI thread waits in the save and
// asks carryOn() every few hundredths of a second, and that is where the program's windows are
// painted and answer, however long a write or a flush blocks. Once the text is in place there is
// nothing left to stop, and "Zrušit" goes.
class SaveProgressWindow {
public:
    explicit SaveProgressWindow(QWidget *parent);
    SaveProgressWindow(const SaveProgressWindow &) = delete;
    SaveProgressWindow &operator=(const SaveProgressWindow &) = delete;
    ~SaveProgressWindow();

    // The save's progress function: false once the user has pressed "Zrušit".
    bool carryOn(std::size_t written, std::size_t total, bool stoppable);
    // Takes the window away; whether it had come up.
    bool finish();

private:
    QWidget *parent_;
    QElapsedTimer started_;
    std::unique_ptr<QProgressDialog> dialog_;
    bool committed_ = false;
};
