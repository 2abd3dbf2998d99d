// SPDX-License-Identifier: GPL-3.0-or-later
#include "SaveProgressWindow.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace {

constexpr qint64 ShowAfterMs = 500;
constexpr int Steps = 1000; // a text can have more bytes than an int counts

} // namespace

SaveProgressWindow::SaveProgressWindow(QWidget *parent)
    : parent_(parent)
{
    started_.start();
}

SaveProgressWindow::~SaveProgressWindow() = default;

bool SaveProgressWindow::carryOn(std::size_t written, std::size_t total, bool stoppable)
{
    if (!dialog_) {
        if (!started_.hasExpired(ShowAfterMs))
            return true;
        dialog_ = std::make_unique<QProgressDialog>(
            QStringLiteral("Ukládá se text…"), QStringLiteral("Zrušit"), 0, Steps, parent_);
        dialog_->setObjectName(QStringLiteral("saveProgress"));
        dialog_->setWindowTitle(QStringLiteral("Ukládání"));
        dialog_->setWindowModality(Qt::ApplicationModal);
        // Shown and taken away here alone, not by the dialog's own timing.
        dialog_->setAutoReset(false);
        dialog_->setAutoClose(false);
        dialog_->setMinimumDuration(0);
        dialog_->show();
    }
    if (!stoppable && !committed_) {
        committed_ = true;
        dialog_->setCancelButton(nullptr); // pressed now, it would promise the old file
    }
    dialog_->setValue(total == 0
            ? Steps
            : static_cast<int>(static_cast<double>(written) / static_cast<double>(total) * Steps));
    // A pipe that takes nothing brings no new value, and the windows must be painted all the
    // same.
    QCoreApplication::processEvents();
    return !dialog_->wasCanceled();
}

bool SaveProgressWindow::finish()
{
    const bool shown = dialog_ != nullptr;
    dialog_.reset();
    return shown;
}
