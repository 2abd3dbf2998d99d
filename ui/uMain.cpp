// SPDX-License-Identifier: GPL-3.0-or-later
#include "uMain.h"

#include "Announcer.h"
#include "CharTable.h"
#include "FileDialogFit.h"
#include "FileSave.h"
#include "SaveProgressWindow.h"
#include "TextGenerator.h"
#include "ui_uMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QTextDocument>

#include <algorithm>
#include <filesystem>

using tesilka::CharClass;
using tesilka::CharSelection;

namespace {

constexpr int GridColumns = 10;
constexpr int GridStep = 30;
constexpr int BoxHeight = 17;

QFont PixelFont(const QStringList &families, QFont::StyleHint hint, int pixelSize)
{
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(hint); // where none of them is installed
    font.setPixelSize(pixelSize);
    return font;
}

// Qt's dialog garbles a path whose folder does not exist (as after a failed save), so such a
// path is offered relative to the nearest folder that does: accepting it gives the same path.
void OfferPath(QFileDialog *dialog, const QString &path)
{
    const QFileInfo info(path);
    QString folder = info.absolutePath();
    if (info.isRelative() || QFileInfo(folder).isDir()) {
        dialog->selectFile(path);
        return;
    }
    while (!QFileInfo(folder).isDir() && !QDir(folder).isRoot())
        folder = QFileInfo(folder).absolutePath();
    dialog->setDirectory(folder);
    dialog->selectFile(QDir(folder).relativeFilePath(info.absoluteFilePath()));
}

// The memo's text as it stands, no-break spaces and all; only its line and paragraph breaks
// become the CR LF that text files on every system understand.
QString MemoFileText(const QPlainTextEdit *memo)
{
    QString text = memo->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

// A screen reader's default punctuation level drops "?", the one character of the table it does
// not speak; spelled out, it is heard while the box still shows the character.
QString SpokenName(char c)
{
    return c == '?' ? QStringLiteral("otazník") : QString();
}

std::filesystem::path FileSystemPath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString SaveFailureMessage(const tesilka::SaveFailure &failure, const QString &path)
{
    // The program's own messages are English, as it was designed; only the cause is the
    // system's, in the system's language.
    if (failure.step == tesilka::SaveFailure::Step::Write)
        return QStringLiteral("Stream write error.");
    return QStringLiteral("Cannot create file \"%1\". %2.")
        .arg(QDir::toNativeSeparators(path),
            QString::fromStdString(tesilka::SystemErrorText(failure.code)));
}

// The states a title bar may ask for that would make the window larger than its design.
constexpr Qt::WindowStates Larger = Qt::WindowMaximized | Qt::WindowFullScreen;

} // namespace

TfMain::TfMain(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TfMain>())
{
    // Before the controls exist, so that each is created in the window's font rather than laid
    // out in the default font first and then again. Without Tahoma, Open Sans, in which every
    // caption still fits, or another sans-serif face; never a fixed-width one.
    setFont(
        PixelFont({QStringLiteral("Tahoma"), QStringLiteral("Open Sans")}, QFont::SansSerif, 11));
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(size());
    // uic keeps only the size of a window's designed geometry, so its place is set here.
    move(381, 166);
    ui->mText->setFont(PixelFont({QStringLiteral("Courier New")}, QFont::TypeWriter, 11));

    connect(ui->bNothing, &QPushButton::clicked, this, &TfMain::bNothingClick);
    connect(ui->bAll, &QPushButton::clicked, this, &TfMain::bAllClick);
    connect(ui->bLetters, &QPushButton::clicked, this, &TfMain::bLettersClick);
    connect(ui->bNumbers, &QPushButton::clicked, this, &TfMain::bNumbersClick);
    connect(ui->bSpecial, &QPushButton::clicked, this, &TfMain::bSpecialClick);
    connect(ui->cbChar, &PrefixComboBox::picked, this, &TfMain::cbCharClick);
    connect(ui->bGenerate, &QPushButton::clicked, this, &TfMain::bGenerateClick);
    connect(ui->Button1, &QPushButton::clicked, this, &TfMain::Button1Click);

    FormCreate();
}

TfMain::~TfMain()
{
    // Destroying a shown window hands the focus on, which ends a typed prefix: its selection
    // must not reach a window already half gone.
    ui->cbChar->disconnect(this);
    // The event loop is over (the program was told to quit): the save is still finished first.
    delete progress;
}

void TfMain::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The frame is fixed, but some Wayland compositors and Qt's own title bars maximise any
    // window by button, key or double-click; the window goes back to its one size at once.
    // Once the compositor has seen the state taken up, not while it is being offered: weston
    // ignores a request to undo a state it has not had acknowledged.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Larger))
        QMetaObject::invokeMethod(
            this, [this] { setWindowState(windowState() & ~Larger); }, Qt::QueuedConnection);
}

void TfMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt's own frame hands a corner drag to the compositor, and weston offers sizes past the
    // fixed one, which Qt's window takes up while the widget keeps its size: the window goes
    // back to its one size. Not from a maximised or full-screen size, the screen's: weston ends
    // a client that answers one with another size, and the state's own undo sees to it.
    QWindow *window = windowHandle();
    if (!window || window == sizeKept)
        return;
    sizeKept = window;
    auto keep = [this, window] {
        const QSize size = window->size();
        const QSize screen = window->screen() ? window->screen()->geometry().size() : size;
        if (size == maximumSize() || (windowState() & Larger) || size.width() >= screen.width()
            || size.height() >= screen.height())
            return;
        QMetaObject::invokeMethod(
            window,
            [this, window] {
                if (!(windowState() & Larger))
                    window->resize(maximumSize());
            },
            Qt::QueuedConnection);
    };
    connect(window, &QWindow::widthChanged, this, keep);
    connect(window, &QWindow::heightChanged, this, keep);
}

void TfMain::FormCreate()
{
    for (std::size_t i = 0; i < tesilka::CharCount; ++i) {
        const QString caption(QChar::fromLatin1(tesilka::CharTable[i]));
        const int left = static_cast<int>(i % GridColumns) * GridStep + 10;
        const int top = static_cast<int>(i / GridColumns) * GridStep + 20;
        for (QGroupBox *group : {ui->gbCharSet, ui->gbPriority}) {
            auto *box = new QCheckBox(caption, group);
            box->setGeometry(left, top, GridStep, BoxHeight);
            // Both grids show the same captions: the group tells a screen reader which is which.
            box->setAccessibleDescription(group->title());
            box->setAccessibleName(SpokenName(tesilka::CharTable[i]));
        }
        ui->cbChar->addItem(QString::number(i + 1));
    }

    // The designed controls' tab order is the design's; each grid goes in as one run, the
    // character set where the order wraps round (after spPriority, so before mText), the
    // priorities after bAll.
    auto insertRun = [](QWidget *after, const QList<QCheckBox *> &boxes) {
        for (QCheckBox *box : boxes) {
            setTabOrder(after, box);
            after = box;
        }
    };
    insertRun(ui->spPriority, Boxes(ui->gbCharSet));
    insertRun(ui->bAll, Boxes(ui->gbPriority));

    // Labels take the width of their text, so that no font cuts them off.
    for (QLabel *label : {ui->Label1, ui->Label2, ui->Label3})
        label->resize(std::max(label->width(), label->sizeHint().width()), label->height());

    // Showing "1" does not select it: nothing is ticked until the user acts.
    ui->cbChar->setCurrentIndex(0);
    Boxes(ui->gbCharSet).first()->setFocus();
}

QList<QCheckBox *> TfMain::Boxes(const QGroupBox *groupBox)
{
    QList<QCheckBox *> boxes;
    for (QObject *child : groupBox->children()) {
        if (auto *box = qobject_cast<QCheckBox *>(child))
            boxes.append(box);
    }
    return boxes;
}

CharSelection TfMain::ReadSelection() const
{
    CharSelection selection;
    const QList<QCheckBox *> charSet = Boxes(ui->gbCharSet);
    const QList<QCheckBox *> priority = Boxes(ui->gbPriority);
    for (qsizetype i = 0; i < charSet.size() && i < qsizetype(tesilka::CharCount); ++i) {
        selection.selected[i] = charSet[i]->isChecked();
        selection.prioritized[i] = i < priority.size() && priority[i]->isChecked();
    }
    return selection;
}

void TfMain::ChangeSelection(const std::function<void(CharSelection &)> &operation)
{
    ui->cbChar->finishPrefix(); // the item typed first, then this
    CharSelection selection = ReadSelection();
    operation(selection);
    const QList<QCheckBox *> charSet = Boxes(ui->gbCharSet);
    for (qsizetype i = 0; i < charSet.size() && i < qsizetype(tesilka::CharCount); ++i)
        charSet[i]->setChecked(selection.selected[i]);
}

void TfMain::AnnounceTicked(QWidget *button)
{
    const CharSelection selection = ReadSelection();
    const auto count = std::count(selection.selected.begin(), selection.selected.end(), true);
    Announcer::announce(button, QStringLiteral("Zaškrtnuto znaků: %1").arg(count));
}

void TfMain::ToggleCharClass(CharClass charClass)
{
    ChangeSelection([charClass](CharSelection &s) { s.ToggleCharClass(charClass); });
}

void TfMain::bNothingClick()
{
    ChangeSelection([](CharSelection &s) { s.ClearAll(); });
    AnnounceTicked(ui->bNothing);
}

void TfMain::bAllClick()
{
    ChangeSelection([](CharSelection &s) { s.SelectAll(); });
    AnnounceTicked(ui->bAll);
}

void TfMain::bLettersClick()
{
    ToggleCharClass(CharClass::Letters);
    AnnounceTicked(ui->bLetters);
}

void TfMain::bNumbersClick()
{
    ToggleCharClass(CharClass::Digits);
    AnnounceTicked(ui->bNumbers);
}

void TfMain::bSpecialClick()
{
    ToggleCharClass(CharClass::Signs);
    AnnounceTicked(ui->bSpecial);
}

void TfMain::cbCharClick()
{
    const int k = ui->cbChar->currentIndex();
    ChangeSelection([k](CharSelection &s) { s.SelectFirst(k); });
}

void TfMain::bGenerateClick()
{
    // Bounded here too: a value can arrive with no focus change that would have bounded it
    // (dropped text, a screen reader's press, click()).
    ui->cbChar->finishPrefix();
    const std::string pool = tesilka::BuildPool(ReadSelection(), ui->spPriority->boundedValue());
    if (pool.empty())
        return;
    const int count = ui->spNumber->boundedValue();
    const std::string text = tesilka::GenerateText(pool, count);
    ui->mText->setPlainText(QString::fromLatin1(text.data(), qsizetype(text.size())));
    Announcer::announce(ui->bGenerate, QStringLiteral("Vygenerováno znaků: %1").arg(count));
}

void TfMain::Button1Click()
{
    if (saving)
        return;
    saving = true;
    auto saved = qScopeGuard([this] { saving = false; });
    // Built on first use: a file dialog costs more to create than the rest of the window.
    if (!dlgSave) {
        dlgSave = new QFileDialog(this);
        dlgSave->setObjectName(QStringLiteral("dlgSave"));
        dlgSave->setAcceptMode(QFileDialog::AcceptSave);
        dlgSave->setFileMode(QFileDialog::AnyFile);
        dlgSave->setDefaultSuffix(QStringLiteral("txt"));
        dlgSave->setNameFilter(QStringLiteral("*.txt"));
        dlgSave->setSizeGripEnabled(true);
        new FileDialogFit(dlgSave);
    }
    // A relative offer names a file in the folder the program started in; where Qt cannot name
    // that folder (its name is not valid in the system's encoding, or it is gone), the dialog
    // would open elsewhere without a word.
    if (QFileInfo(savePath).isRelative() && !QFileInfo(QDir::currentPath()).isDir()) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Tesilka"),
            QStringLiteral("Složku, ve které program běží, nelze otevřít: %1. Nabízí se domovská "
                           "složka.")
                .arg(QDir::toNativeSeparators(QDir::currentPath())),
            QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("startFolderLost"));
        box.setTextFormat(Qt::PlainText);
        box.exec();
        savePath = QDir::home().filePath(savePath);
    }
    OfferPath(dlgSave, savePath);
    const bool chosen = dlgSave->exec() == QDialog::Accepted && !dlgSave->selectedFiles().isEmpty();
    // Not every window system hands the activation back when a dialog closes.
    activateWindow();
    if (!chosen)
        return;
    savePath = dlgSave->selectedFiles().constFirst();

    // The window takes no input until the save is over; the GUI thread stays in its event loop.
    focusedBeforeSave = focusWidget(); // which a disabled window gives up
    setEnabled(false);
    const QByteArray bytes = MemoFileText(ui->mText).toUtf8();
    const std::filesystem::path target = FileSystemPath(savePath);
    progress = new SaveProgressWindow(
        this,
        [bytes, target](const tesilka::SaveProgress &told) {
            return tesilka::SaveFile(target, {bytes.constData(), std::size_t(bytes.size())},
                tesilka::StreamPatience, told);
        },
        [this](std::optional<tesilka::SaveFailure> failure, bool shown) {
            SaveEnded(failure, shown);
        });
    saved.dismiss(); // until it ends
}

void TfMain::SaveEnded(const std::optional<tesilka::SaveFailure> &failure, bool shown)
{
    const auto over = qScopeGuard([this] {
        saving = false;
        if (closeAfterSave)
            close();
    });
    progress->deleteLater();
    progress = nullptr;
    setEnabled(true);
    if (focusedBeforeSave)
        focusedBeforeSave->setFocus();
    if (shown)
        activateWindow();
    if (!failure) {
        Announcer::announce(ui->Button1,
            QStringLiteral("Uloženo do souboru %1").arg(QFileInfo(savePath).fileName()));
        return;
    }
    // Stopped by the user, who knows.
    if (failure->step == tesilka::SaveFailure::Step::Cancelled)
        return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tesilka"),
        SaveFailureMessage(*failure, savePath), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("saveError"));
    box.setTextFormat(Qt::PlainText); // a path is no markup
    box.exec();
    activateWindow();
}

void TfMain::closeEvent(QCloseEvent *event)
{
    // A save under way is finished before the window goes, and the program with it.
    if (progress) {
        closeAfterSave = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
