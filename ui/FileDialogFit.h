// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QFileDialog;

// Makes Qt's own file dialog wide enough for what it lists. Qt sizes its columns for short
// English words ("mp3Folder", "128.88 GB") and its side panel for nothing in particular, so a
// file's type, size and date, and the panel's place names, come out cut in other languages and
// with other fonts. Each time a folder has been read the columns and the panel get the width of
// their texts, and the dialog grows to hold them, within the screen; nothing ever shrinks, so a
// width the user chose stays. A system's own dialog (on Windows) has no such parts, and this
// does nothing there.
class FileDialogFit : public QObject {
public:
    // Lives as the dialog's child.
    explicit FileDialogFit(QFileDialog *dialog);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit();

    QFileDialog *dialog_;
};
