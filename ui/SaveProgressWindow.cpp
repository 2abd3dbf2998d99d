// SPDX-License-Identifier: GPL-3.0-or-later
#include "SaveProgressWindow.h"

#include <QProgressBar>
#include <QProgressDialog>

#include <system_error>

namespace {

constexpr qint64 ShowAfterMs = 500;
constexpr int TickMs = 50;
constexpr int Steps = 1000; // a text can have more bytes than an int counts

} // namespace

SaveProgressWindow::SaveProgressWindow(QWidget *parent, Save save, Ended ended)
    : parent_(parent)
    , ended_(std::move(ended))
{
    started_.start();
    connect(&ticks_, &QTimer::timeout, this, &SaveProgressWindow::show);
    ticks_.start(TickMs);
    auto run = [this, save = std::move(save)] {
        return save([this](std::size_t written, std::size_t total, bool stoppable) {
            written_ = written;
            total_ = total;
            stoppable_ = stoppable;
            return !stop_;
        });
    };
    try {
        thread_ = std::thread([this, run] {
            const auto failure = run();
            QMetaObject::invokeMethod(
                this, [this, failure] { finish(failure); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error &) {
        // Threads have run out for the whole program: the save still runs, only the window
        // waits for it.
        QMetaObject::invokeMethod(
            this, [this, run] { finish(run()); }, Qt::QueuedConnection);
    }
}

SaveProgressWindow::~SaveProgressWindow()
{
    if (thread_.joinable())
        thread_.join();
}

void SaveProgressWindow::show()
{
    if (!dialog_) {
        if (!started_.hasExpired(ShowAfterMs))
            return;
        dialog_ = std::make_unique<QProgressDialog>(
            QStringLiteral("Ukládá se text…"), QStringLiteral("Zrušit"), 0, Steps, parent_);
        dialog_->setObjectName(QStringLiteral("saveProgress"));
        dialog_->setWindowTitle(QStringLiteral("Ukládání"));
        dialog_->setWindowModality(Qt::ApplicationModal);
        bar_ = new QProgressBar(dialog_.get());
        bar_->setRange(0, Steps);
        dialog_->setBar(bar_);
        // Shown and taken away here alone, not by the dialog's own timing.
        dialog_->setAutoReset(false);
        dialog_->setAutoClose(false);
        dialog_->setMinimumDuration(0);
        // The window under it takes no input while the save runs; this one does.
        dialog_->setEnabled(true);
        connect(dialog_.get(), &QProgressDialog::canceled, this, [this] { stop_ = true; });
        dialog_->show();
    }
    if (!stoppable_ && !committed_) {
        committed_ = true;
        dialog_->setCancelButton(nullptr); // pressed now, it would promise the old file
    }
    const std::size_t total = total_;
    bar_->setValue(total == 0
            ? Steps
            : static_cast<int>(static_cast<double>(written_) / static_cast<double>(total) * Steps));
}

void SaveProgressWindow::finish(std::optional<tesilka::SaveFailure> failure)
{
    ticks_.stop();
    if (thread_.joinable())
        thread_.join();
    const bool shown = dialog_ != nullptr;
    dialog_.reset();
    ended_(failure, shown);
}
