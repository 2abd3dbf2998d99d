// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileSave.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QProgressBar;
class QProgressDialog;
class QWidget;

// A save under way and what the window shows of it: nothing for the first half second, within
// which a file or a pipe with room is done, then a small modal window with the progress and
// "Zrušit". The save runs on a thread of its own and only leaves its progress there; the GUI
// thread stays in its own event loop, reads it every few hundredths of a second and hears of the
// end through a queued call, so the program's windows are painted and answer however long a
// write or a flush blocks. Once the text is in place there is nothing left to stop, and "Zrušit"
// goes.
class SaveProgressWindow : public QObject {
public:
    // Runs on the save's thread, asking the given progress function as it goes.
    using Save = std::function<std::optional<tesilka::SaveFailure>(const tesilka::SaveProgress &)>;
    // On the GUI thread once the save is over: its failure, and whether the window had come up.
    using Ended = std::function<void(std::optional<tesilka::SaveFailure> failure, bool shown)>;

    // Starts the save at once.
    SaveProgressWindow(QWidget *parent, Save save, Ended ended);
    SaveProgressWindow(const SaveProgressWindow &) = delete;
    SaveProgressWindow &operator=(const SaveProgressWindow &) = delete;
    // Waits for a save still under way.
    ~SaveProgressWindow() override;

private:
    void show();
    void finish(std::optional<tesilka::SaveFailure> failure);

    QWidget *parent_;
    Ended ended_;
    QElapsedTimer started_;
    QTimer ticks_;
    std::unique_ptr<QProgressDialog> dialog_;
    QProgressBar *bar_ = nullptr; // the dialog's; set directly, as the dialog's own value would
                                  // process events inside a modal window
    bool committed_ = false;
    // From the save's thread.
    std::atomic<std::size_t> written_ {0};
    std::atomic<std::size_t> total_ {0};
    std::atomic<bool> stoppable_ {true};
    std::atomic<bool> stop_ {false};
    std::thread thread_;
};
