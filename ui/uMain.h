// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CharSelection.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QFileDialog;
class QGroupBox;
class SaveProgressWindow;

namespace tesilka {
struct SaveFailure;
}

namespace Ui {
class TfMain;
}

// The program's one window. The check boxes are the selection: every handler reads them,
// applies a core operation and writes the result back, so the window keeps no model of its own.
class TfMain : public QWidget {
    Q_OBJECT

public:
    explicit TfMain(QWidget *parent = nullptr);
    ~TfMain() override;

    // The check boxes of a grid in position order; anything else in the group box is skipped.
    static QList<QCheckBox *> Boxes(const QGroupBox *groupBox);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void bNothingClick();
    void bAllClick();
    void bLettersClick();
    void bNumbersClick();
    void bSpecialClick();
    void cbCharClick();
    void bGenerateClick();
    void Button1Click();
    void SaveEnded(const std::optional<tesilka::SaveFailure> &failure, bool shown);

    void ToggleCharClass(tesilka::CharClass charClass);
    // Tells a screen reader how many characters the press of button left ticked.
    void AnnounceTicked(QWidget *button);
    void ChangeSelection(const std::function<void(tesilka::CharSelection &)> &operation);
    tesilka::CharSelection ReadSelection() const;

    std::unique_ptr<Ui::TfMain> ui;
    QFileDialog *dlgSave = nullptr;
    // What the save dialog offers next: the last path chosen, for as long as the program runs.
    QString savePath = QStringLiteral("morse.txt");
    // A save, its dialogs or its message box are up: a screen reader's press reaches "Uložit"
    // under a modal dialog too, and would start a second save inside the first.
    bool saving = false;
    SaveProgressWindow *progress = nullptr; // the save under way
    QPointer<QWidget> focusedBeforeSave;
    bool closeAfterSave = false;
    QPointer<QWindow> sizeKept; // the window whose size is held to the fixed one
};
