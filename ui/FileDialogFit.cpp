// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileDialogFit.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

namespace {

// The list of files in detail: the one tree view. The side panel is the list view that does not
// show the files' model (the other one is the list of files in the icon mode).
QTreeView *FileList(const QFileDialog *dialog)
{
    return dialog->findChild<QTreeView *>();
}

QListView *SidePanel(const QFileDialog *dialog, const QTreeView *files)
{
    const QList<QListView *> lists = dialog->findChildren<QListView *>();
    const auto panel = std::find_if(lists.begin(), lists.end(),
        [files](const QListView *list) { return list->model() != files->model(); });
    return panel == lists.end() ? nullptr : *panel;
}

// The width a column needs: its widest text among the rows read, or its title.
int Needed(const QTreeView *view, int column)
{
    const QAbstractItemView *items = view; // where the column's size hint is public
    return std::max(items->sizeHintForColumn(column), view->header()->sectionSizeHint(column));
}

} // namespace

FileDialogFit::FileDialogFit(QFileDialog *dialog)
    : QObject(dialog)
    , dialog_(dialog)
{
    dialog->installEventFilter(this);
    QTreeView *files = FileList(dialog);
    if (auto *model = files ? qobject_cast<QFileSystemModel *>(files->model()) : nullptr) {
        // Queued: the view takes the rows in on the same signal.
        connect(model, &QFileSystemModel::directoryLoaded, this, &FileDialogFit::fit,
            Qt::QueuedConnection);
    }
}

bool FileDialogFit::eventFilter(QObject *watched, QEvent *event)
{
    // Before the dialog reaches the screen, with what has been read by then.
    if (watched == dialog_ && event->type() == QEvent::Show)
        fit();
    return false;
}

void FileDialogFit::fit()
{
    QTreeView *files = FileList(dialog_);
    if (!files || !dialog_->isVisible())
        return;
    QHeaderView *header = files->header();
    // The name keeps Qt's width, room for some 26 letters: a longer name is cut as anywhere.
    int lastShown = -1;
    int others = 0; // the shown columns' widths but the last one's
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (header->isSectionHidden(column))
            continue;
        if (lastShown >= 0)
            others += header->sectionSize(lastShown);
        lastShown = column;
        if (column != 0)
            header->resizeSection(
                column, std::max(header->sectionSize(column), Needed(files, column)));
    }
    if (lastShown < 0)
        return;
    // The last column takes what is left when it stretches; a vertical scroll bar may come with
    // the rows still to be read.
    const int lastNeeds
        = header->stretchLastSection() ? Needed(files, lastShown) : header->sectionSize(lastShown);
    const int filesNeed = others + lastNeeds + 2 * files->frameWidth()
        + files->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, files);
    int grow = std::max(0, filesNeed - files->width());

    if (QListView *panel = SidePanel(dialog_, files)) {
        const int panelNeeds = panel->sizeHintForColumn(0) + 2 * panel->frameWidth()
            + (panel->verticalScrollBar()->isVisible() ? panel->verticalScrollBar()->width() : 0);
        if (panelNeeds > panel->minimumWidth()) {
            // The splitter gives the panel at least this, from the files' side: the dialog grows
            // by as much again.
            grow += std::max(0, panelNeeds - panel->width());
            panel->setMinimumWidth(panelNeeds);
        }
    }
    if (grow == 0)
        return;
    int width = dialog_->width() + grow;
    if (const QScreen *screen = dialog_->screen())
        width = std::min(width, std::max(dialog_->width(), screen->availableGeometry().width()));
    dialog_->resize(width, dialog_->height());
}
