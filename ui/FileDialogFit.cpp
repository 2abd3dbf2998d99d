// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileDialogFit.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

namespace {

// The list of files in detail: the one tree view.
QTreeView *FileList(const QFileDialog *dialog)
{
    return dialog->findChild<QTreeView *>();
}

// The side panel: the list beside the files, across the splitter from them (the combo boxes'
// lists and the list of files in the icon mode are elsewhere).
QListView *SidePanel(const QTreeView *files)
{
    const QWidget *side = files;
    while (side->parentWidget() && !qobject_cast<QSplitter *>(side->parentWidget()))
        side = side->parentWidget();
    auto *splitter = qobject_cast<QSplitter *>(side->parentWidget());
    for (int i = 0; splitter && i < splitter->count(); ++i) {
        if (auto *list = qobject_cast<QListView *>(splitter->widget(i)); list && list != side)
            return list;
    }
    return nullptr;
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
    if (!files)
        return;
    // Queued: the views take the rows in on the same signals.
    if (auto *model = qobject_cast<QFileSystemModel *>(files->model()))
        connect(model, &QFileSystemModel::directoryLoaded, this, &FileDialogFit::fit,
            Qt::QueuedConnection);
    // The panel's names come as its places are found.
    if (const QListView *panel = SidePanel(files)) {
        connect(panel->model(), &QAbstractItemModel::rowsInserted, this, &FileDialogFit::fit,
            Qt::QueuedConnection);
        connect(panel->model(), &QAbstractItemModel::dataChanged, this, &FileDialogFit::fit,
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

    if (QListView *panel = SidePanel(files)) {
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
