// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppSetup.h"
#include "FileSave.h"
#include "SaveProgressWindow.h"
#include "ShownWindow.h"
#include "uMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <QAccessible>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// The keyer's end of a named pipe: a FIFO in the test's folder, or on Windows a pipe server.
class PipeEnd {
public:
    explicit PipeEnd([[maybe_unused]] const QString &folder)
    {
#ifdef Q_OS_WIN
        static int made = 0;
        path_ = QStringLiteral("\\\\.\\pipe\\tesilka-keyer-%1-%2.txt")
                    .arg(::GetCurrentProcessId())
                    .arg(++made);
        // As much as a Linux pipe holds: a long text waits on the reader.
        pipe_ = ::CreateNamedPipeW(reinterpret_cast<const wchar_t *>(path_.utf16()),
            PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr);
        event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (pipe_ == INVALID_HANDLE_VALUE || !event_)
            return;
        connecting_ = {};
        connecting_.hEvent = event_;
        if (::ConnectNamedPipe(pipe_, &connecting_))
            connected_ = true;
        else if (::GetLastError() == ERROR_PIPE_CONNECTED)
            connected_ = true;
        else
            valid_ = ::GetLastError() == ERROR_IO_PENDING;
        valid_ = valid_ || connected_;
#else
        path_ = QDir(folder).filePath(QStringLiteral("keyer.txt"));
        const QByteArray fifo = QFile::encodeName(path_);
        if (::mkfifo(fifo.constData(), 0600) != 0)
            return;
        fd_ = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        valid_ = fd_ >= 0 && ::fcntl(fd_, F_SETFL, 0) == 0;
#endif
    }
    ~PipeEnd()
    {
        close();
    }
    PipeEnd(const PipeEnd &) = delete;
    PipeEnd &operator=(const PipeEnd &) = delete;

    bool isValid() const
    {
        return valid_;
    }
    QString path() const
    {
        return path_;
    }

    // Whether the save has its end open (on POSIX: has written), after at most `ms`. Until
    // then a read would find the pipe's end.
    bool waitForWriter(int ms)
    {
#ifdef Q_OS_WIN
        if (!connected_ && ::WaitForSingleObject(event_, DWORD(ms)) == WAIT_OBJECT_0) {
            DWORD unused = 0;
            connected_ = ::GetOverlappedResult(pipe_, &connecting_, &unused, FALSE) != 0;
        }
        return connected_;
#else
        ::pollfd ready {fd_, POLLIN, 0};
        return ::poll(&ready, 1, ms) != 0;
#endif
    }

    // Up to `size` bytes; 0 or less once the writer has gone.
    qint64 read(char *buffer, int size)
    {
#ifdef Q_OS_WIN
        OVERLAPPED reading {};
        reading.hEvent = event_;
        DWORD got = 0;
        if (!::ReadFile(pipe_, buffer, DWORD(size), nullptr, &reading)
            && ::GetLastError() != ERROR_IO_PENDING)
            return -1;
        return ::GetOverlappedResult(pipe_, &reading, &got, TRUE) ? qint64(got) : -1;
#else
        return ::read(fd_, buffer, std::size_t(size));
#endif
    }

    void close()
    {
#ifdef Q_OS_WIN
        if (pipe_ != INVALID_HANDLE_VALUE) {
            if (!connected_ && valid_) {
                ::CancelIoEx(pipe_, &connecting_);
                DWORD unused = 0;
                ::GetOverlappedResult(pipe_, &connecting_, &unused, TRUE);
            }
            ::CloseHandle(pipe_);
        }
        if (event_)
            ::CloseHandle(event_);
        pipe_ = INVALID_HANDLE_VALUE;
        event_ = nullptr;
#else
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
#endif
    }

private:
    QString path_;
    bool valid_ = false;
#ifdef Q_OS_WIN
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
    OVERLAPPED connecting_ {};
    bool connected_ = false;
#else
    int fd_ = -1;
#endif
};

// Answers the modal windows that come up, in order, as a user would: each step waits for a
// modal window of its kind and then acts on it. The action runs from a fresh event so that a
// window it opens in turn (the overwrite question) can be answered by the next step.
class ModalScript : public QObject {
public:
    struct Step {
        const QMetaObject *kind;
        std::function<void(QWidget *)> act;
    };

    explicit ModalScript(QList<Step> steps)
        : steps_(std::move(steps))
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || steps_.isEmpty()
                || !steps_.first().kind->cast(modal))
                return;
            auto act = steps_.takeFirst().act;
            answered_ << modal;
            QTimer::singleShot(0, modal, [act, modal] { act(modal); });
        });
        timer_.start(20);
    }
    bool finished() const { return steps_.isEmpty(); }
    // Whether this modal window is one the script answers, or is answering already.
    bool answers(QWidget *modal) const
    {
        return answered_.contains(modal) || (!steps_.isEmpty() && steps_.first().kind->cast(modal));
    }

private:
    QList<Step> steps_;
    QList<QPointer<QWidget>> answered_;
    QTimer timer_;
};

namespace {

QString Offered(QFileDialog *dialog)
{
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    return QDir(dialog->directory()).filePath(edit->text());
}

ModalScript::Step TypeInDialog(const QString &path, QString *offered = nullptr)
{
    return {&QFileDialog::staticMetaObject, [=](QWidget *w) {
                auto *dialog = static_cast<QFileDialog *>(w);
                if (offered)
                    *offered = Offered(dialog);
                auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                edit->setText(path);
                QTest::keyClick(edit, Qt::Key_Return);
            }};
}

// What the save dialog shows cut: each column of the list of files narrower than its widest
// text or its title, a list wider than its view, and a side panel narrower than its names.
QStringList CutInDialog(const QFileDialog *dialog)
{
    QStringList cut;
    const auto *tree = dialog->findChild<QTreeView *>();
    if (!tree)
        return {QStringLiteral("no list of files")};
    const QHeaderView *header = tree->header();
    const QAbstractItemView *files = tree; // where the column's size hint is public
    for (int column = 0; column < header->count(); ++column) {
        const int needs
            = std::max(files->sizeHintForColumn(column), header->sectionSizeHint(column));
        if (!header->isSectionHidden(column) && header->sectionSize(column) < needs)
            cut << QStringLiteral("column %1 \"%2\" %3 < %4")
                       .arg(column)
                       .arg(files->model()->headerData(column, Qt::Horizontal).toString())
                       .arg(header->sectionSize(column))
                       .arg(needs);
    }
    if (header->length() > files->viewport()->width())
        cut << QStringLiteral("columns %1 wide in %2")
                   .arg(header->length())
                   .arg(files->viewport()->width());
    for (const QListView *panel : dialog->findChildren<QListView *>()) {
        if (panel->model() == files->model() || !panel->isVisible())
            continue;
        const int needs = panel->sizeHintForColumn(0);
        if (panel->viewport()->width() < needs || panel->horizontalScrollBar()->maximum() > 0)
            cut << QStringLiteral("side panel %1 < %2").arg(panel->viewport()->width()).arg(needs);
    }
    return cut;
}

ModalScript::Step AcceptOffer(QString *offered = nullptr)
{
    return {&QFileDialog::staticMetaObject, [=](QWidget *w) {
                if (offered)
                    *offered = Offered(static_cast<QFileDialog *>(w));
                QTest::keyClick(
                    w->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")), Qt::Key_Return);
            }};
}

ModalScript::Step CancelDialog(QString *offered = nullptr)
{
    return {&QFileDialog::staticMetaObject, [=](QWidget *w) {
                auto *dialog = static_cast<QFileDialog *>(w);
                if (offered)
                    *offered = Offered(dialog);
                dialog->reject();
            }};
}

ModalScript::Step Answer(QMessageBox::StandardButton button, QString *text = nullptr)
{
    return {&QMessageBox::staticMetaObject, [=](QWidget *w) {
                auto *box = static_cast<QMessageBox *>(w);
                if (text)
                    *text = box->text();
                QVERIFY(box->button(button));
                box->button(button)->click();
            }};
}

QByteArray Read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void Write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Counts the events of one type that a widget gets while this lives.
class EventCounter : public QObject {
public:
    EventCounter(QWidget *widget, QEvent::Type type, int *count)
        : type_(type)
        , count_(count)
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == type_)
            ++*count_;
        return false;
    }

private:
    QEvent::Type type_;
    int *count_;
};

// A cause of failure by its number on each system.
struct Cause {
    int posix, windows;
};
// Whether the save dialog takes a pipe that is there for a file to replace: Qt's dialog sees no
// Windows pipe as there.
#ifdef Q_OS_WIN
constexpr bool PipeAsksToReplace = false;
#else
constexpr bool PipeAsksToReplace = true;
#endif

// The save dialog given a pipe's path.
QList<ModalScript::Step> IntoPipe(const QString &path)
{
    QList<ModalScript::Step> steps {TypeInDialog(path)};
    if (PipeAsksToReplace)
        steps << Answer(QMessageBox::Yes);
    return steps;
}

constexpr Cause NoSuchFolder {ENOENT, 3}; // ERROR_PATH_NOT_FOUND
constexpr Cause RefusedName {ENOENT, 123}; // ERROR_INVALID_NAME: Windows refuses "<" and ">"

// The window's words for a file it cannot create: the path in the system's own form and the
// system's own cause.
QString CannotCreate(const QString &path, Cause cause)
{
#ifdef Q_OS_WIN
    const QString text = QString::fromStdString(tesilka::SystemErrorText(cause.windows));
#else
    const QString text = QString::fromLocal8Bit(std::strerror(cause.posix));
#endif
    return QStringLiteral("Cannot create file \"%1\". %2.")
        .arg(QDir::toNativeSeparators(path), text);
}

} // namespace

class SaveTest : public QObject {
    Q_OBJECT

private:
    ShownWindow fixture;
    TfMain *window = nullptr;
    // What answers the modal windows of the save under way.
    const ModalScript *script = nullptr;
    std::unique_ptr<QTemporaryDir> dir;

    QPlainTextEdit *memo() const { return window->findChild<QPlainTextEdit *>("mText"); }
    QString path(const QString &name) const { return dir->filePath(name); }

    // Presses "Uložit" and lets the script answer what comes up.
    void save(QList<ModalScript::Step> steps)
    {
        ModalScript answers(std::move(steps));
        script = &answers;
        const auto unset = qScopeGuard([this] { script = nullptr; });
        QTest::mouseClick(window->findChild<QPushButton *>("Button1"), Qt::LeftButton);
        // The save goes on after the click, in the window's own event loop.
        QTRY_VERIFY_WITH_TIMEOUT(answers.finished() && window->isEnabled(), 30000);
        QTest::qWait(0);
        QTRY_COMPARE(QApplication::activeWindow(), window);
        QCOMPARE(QApplication::focusWidget(), window->findChild<QWidget *>("Button1"));
    }

private slots:
    void initTestCase()
    {
        SetUpApplication(*qApp);
        // Qt's dialog keeps its columns, panel and places between runs, in a file of the user's:
        // the tests' own, and each run starts from none.
        QStandardPaths::setTestModeEnabled(true);
        const QString kept
            = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QVERIFY(!QFile::exists(QDir(kept).filePath(QStringLiteral("QtProject.conf")))
            || QFile::remove(QDir(kept).filePath(QStringLiteral("QtProject.conf"))));
    }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QDir::setCurrent(dir->path()); // where the first offer, "morse.txt", points
        // A save that takes over half a second, as on a busy machine, shows its progress: no
        // fault unless a test says otherwise.
        window = fixture.show(std::make_unique<TfMain>(), [this](QWidget *modal) {
            return (script && script->answers(modal)) || qobject_cast<QProgressDialog *>(modal);
        });
        QVERIFY(window);
    }

    void cleanup()
    {
        fixture.close();
        QDir::setCurrent(QDir::tempPath());
        dir.reset();
    }

    void nextSaveOffersTheLastChoice()
    {
        QString offered;
        save({CancelDialog(&offered)});
        // First offer: "morse.txt" in the current folder. Qt remembers the last folder visited
        // for the whole process, so this test must run before any other accepts a dialog.
        QCOMPARE(offered, path("morse.txt"));
        QVERIFY(QDir().mkdir(path("sub")));
        save({TypeInDialog(path("sub/first.txt"), &offered)});
        QCOMPARE(offered, path("morse.txt")); // a cancel kept the offer
        save({CancelDialog(&offered)});
        QCOMPARE(offered, path("sub/first.txt"));
        // After a failure the failed path is offered.
        const QString failing = path("missing/second.txt");
        save({TypeInDialog(failing), Answer(QMessageBox::Ok)});
        save({CancelDialog(&offered)});
        QCOMPARE(offered, failing);
    }

    void saves_data()
    {
        QTest::addColumn<QString>("memoText");
        QTest::addColumn<QByteArray>("existing"); // empty: no file there before
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("savedAs");
        QTest::addColumn<QByteArray>("bytes");
        const QString groups = QStringLiteral("KMRKM ").repeated(30);
        QTest::newRow("empty memo") << "" << QByteArray() << "morse.txt"
                                    << "morse.txt" << QByteArray();
        QTest::newRow("start values") << groups << QByteArray() << "morse.txt"
                                      << "morse.txt" << groups.toLatin1();
        QTest::newRow("shorter over longer") << "KM" << QByteArray(1000, 'x') << "morse.txt"
                                             << "morse.txt" << QByteArray("KM");
        QTest::newRow("no extension") << "K" << QByteArray() << "notes"
                                      << "notes.txt" << QByteArray("K");
        QTest::newRow("line breaks and non-ASCII") << "KMR\nčau\n"
                                                   << QByteArray() << "morse.txt"
                                                   << "morse.txt"
                                                   << QByteArray("KMR\r\n\xc4\x8d"
                                                                 "au\r\n");
        QTest::newRow("no-break space and line separator")
            << QStringLiteral("K\u00a0M\u2028R") << QByteArray() << "morse.txt"
            << "morse.txt" << QByteArray("K\xc2\xa0M\r\nR");
    }

    void saves()
    {
        QFETCH(QString, memoText);
        QFETCH(QByteArray, existing);
        QFETCH(QString, typed);
        QFETCH(QString, savedAs);
        QFETCH(QByteArray, bytes);
        memo()->setPlainText(memoText);
        const QString shown = memo()->document()->toRawText();
        QList<ModalScript::Step> steps {TypeInDialog(path(typed))};
        if (!existing.isEmpty()) {
            Write(path(savedAs), existing);
            steps << Answer(QMessageBox::Yes); // the overwrite question
        }
        save(steps);
        QCOMPARE(Read(path(savedAs)), bytes);
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList {savedAs});
        QCOMPARE(memo()->document()->toRawText(), shown);
    }

    void generatedTextSavesAsOneLine()
    {
        window->findChild<QWidget *>("bAll")->setFocus();
        QTest::mouseClick(window->findChild<QPushButton *>("bAll"), Qt::LeftButton);
        QTest::mouseClick(window->findChild<QPushButton *>("bGenerate"), Qt::LeftButton);
        save({TypeInDialog(path("morse.txt"))});
        const QByteArray bytes = Read(path("morse.txt"));
        QCOMPARE(bytes.size(), 180);
        QVERIFY(bytes.endsWith(' ') && !bytes.contains('\n') && !bytes.contains('\r'));
    }

    void overwriteDeclinedAndCancelWriteNothing()
    {
        Write(path("morse.txt"), "old");
        memo()->setPlainText(QStringLiteral("new"));
        save({TypeInDialog(path("morse.txt")), Answer(QMessageBox::No), CancelDialog()});
        QCOMPARE(Read(path("morse.txt")), QByteArray("old"));
        save({CancelDialog()});
        QCOMPARE(Read(path("morse.txt")), QByteArray("old"));
        QCOMPARE(
            QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList {"morse.txt"});
    }

    void failureIsReportedAndTheMemoKept()
    {
        memo()->setPlainText(QStringLiteral("KMRKM"));
        const QString failing = path("missing/morse.txt");
        QString message;
        save({TypeInDialog(failing), Answer(QMessageBox::Ok, &message)});
        // The cause is the system's own words, in the user's language.
        QCOMPARE(message, CannotCreate(failing, NoSuchFolder));
        QCOMPARE(memo()->toPlainText(), QStringLiteral("KMRKM"));
        QVERIFY(!QFile::exists(failing));
        // Accepting the offer as it stands tries the same path again.
        QString again;
        save({AcceptOffer(), Answer(QMessageBox::Ok, &again)});
        QCOMPARE(again, message);
        // The user can go on and save elsewhere.
        save({TypeInDialog(path("morse.txt"))});
        QCOMPARE(Read(path("morse.txt")), QByteArray("KMRKM"));
    }

    // A screen reader's press reaches "Uložit" under the save's own error box, where neither a
    // click nor a key does: it must not start a second save inside the first.
    void noSecondSaveWhileOneIsUp()
    {
        memo()->setPlainText(QStringLiteral("KMRKM"));
        // Counts the save dialogs shown while the error box is up, and sends away every dialog
        // after the first, so that none can hang the test.
        struct DialogCounter : QObject {
            int shown = 0;
            int nested = 0;
            bool eventFilter(QObject *object, QEvent *event) override
            {
                auto *dialog = qobject_cast<QFileDialog *>(object);
                if (!dialog || event->type() != QEvent::Show || ++shown == 1)
                    return false;
                const QWidgetList windows = QApplication::topLevelWidgets();
                nested += std::any_of(windows.begin(), windows.end(), [](QWidget *w) {
                    return w->objectName() == QLatin1String("saveError") && w->isVisible();
                });
                QTimer::singleShot(0, dialog, &QDialog::reject);
                return false;
            }
        } counter;
        qApp->installEventFilter(&counter);
        save({TypeInDialog(path("missing/morse.txt")),
            {&QMessageBox::staticMetaObject, [this](QWidget *w) {
                 auto *saveButton = window->findChild<QPushButton *>("Button1");
                 QAccessibleInterface *button = QAccessible::queryAccessibleInterface(saveButton);
                 QVERIFY(button && button->actionInterface());
                 // The press is animated: its click comes later, from the event loop.
                 QSignalSpy clicked(saveButton, &QPushButton::clicked);
                 button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                 QTRY_COMPARE_WITH_TIMEOUT(clicked.count(), 1, 60000);
                 static_cast<QMessageBox *>(w)->button(QMessageBox::Ok)->click();
             }}});
        QTest::qWait(0);
        qApp->removeEventFilter(&counter);
        QCOMPARE(counter.nested, 0);
    }

    // Once the text is taking the file's place there is nothing left to stop, and the progress
    // window stops offering "Zrušit".
    void progressWindowDropsItsStopOnceNothingIsLeftToStop()
    {
        ModalScript answers({{&QProgressDialog::staticMetaObject, [](QWidget *) {}}});
        script = &answers;
        const auto unset = qScopeGuard([this] { script = nullptr; });
        // A save that goes on a step each time the test says.
        std::mutex mutex;
        std::condition_variable told;
        int step = 0;
        auto waitFor = [&](int wanted) {
            std::unique_lock lock(mutex);
            told.wait(lock, [&] { return step >= wanted; });
        };
        auto go = [&](int next) {
            const std::lock_guard lock(mutex);
            step = next;
            told.notify_all();
        };
        bool ended = false;
        bool shown = false;
        std::optional<tesilka::SaveFailure> failure {tesilka::SaveFailure {}};
        QElapsedTimer since; // started first, so that it is never behind the window's own
        since.start();
        SaveProgressWindow progress(
            window,
            [&](const tesilka::SaveProgress &carryOn) -> std::optional<tesilka::SaveFailure> {
                carryOn(10, 100, true);
                waitFor(1);
                carryOn(100, 100, false);
                waitFor(2);
                return std::nullopt;
            },
            [&](std::optional<tesilka::SaveFailure> result, bool up) {
                ended = true;
                shown = up;
                failure = result;
            });
        // Not within the first half second; a busy machine may be past it already.
        if (!since.hasExpired(500))
            QVERIFY(!window->findChild<QProgressDialog *>());
        QTRY_VERIFY_WITH_TIMEOUT(
            window->findChild<QProgressDialog *>(QStringLiteral("saveProgress")), 60000);
        auto *dialog = window->findChild<QProgressDialog *>(QStringLiteral("saveProgress"));
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->findChild<QPushButton *>());
        go(1);
        QTRY_VERIFY(!dialog->findChild<QPushButton *>());
        go(2);
        QTRY_VERIFY(ended);
        QVERIFY(shown);
        QCOMPARE(failure, std::nullopt);
        QVERIFY(!window->findChild<QProgressDialog *>(QStringLiteral("saveProgress")));
    }

    // While the save runs the window takes no input, and a close waits for the save's end; the
    // program's event loop goes on all the while.
    void windowWaitsForTheSaveWithoutTakingInput()
    {
        PipeEnd keyer(dir->path());
        QVERIFY(keyer.isValid());
        std::atomic<bool> read = false;
        QByteArray received;
        std::thread reader([&] {
            while (!read)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Until the save has its end open, a read finds the pipe's end.
            if (!keyer.waitForWriter(60000))
                return;
            QByteArray buffer(65536, '\0');
            qint64 got;
            while ((got = keyer.read(buffer.data(), 65536)) > 0)
                received.append(buffer.constData(), got);
        });
        const auto joined = qScopeGuard([&] {
            read = true;
            reader.join();
        });
        const QString text = QStringLiteral("KMRKM ").repeated(20000); // more than a pipe holds
        memo()->setPlainText(text);
        ModalScript answers(IntoPipe(keyer.path()));
        script = &answers;
        const auto unset = qScopeGuard([this] { script = nullptr; });
        QTest::mouseClick(window->findChild<QPushButton *>("Button1"), Qt::LeftButton);
        QVERIFY(answers.finished());
        QVERIFY(!window->isEnabled());
        QTest::keyClicks(memo(), QStringLiteral("x"));
        QCOMPARE(memo()->toPlainText(), text);
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        read = true;
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 30000);
        QCOMPARE(received.size(), text.size());
    }

    void pathIsShownAsWritten()
    {
        const QString failing = path("<b>x</b>/morse.txt");
        QString shown;
        save({TypeInDialog(failing),
            {&QMessageBox::staticMetaObject, [&shown](QWidget *w) {
                 // What the label shows, as a screen reader reads it.
                 auto *label = w->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
                 shown = QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
                 static_cast<QMessageBox *>(w)->button(QMessageBox::Ok)->click();
             }}});
        // Windows refuses the name itself.
        QCOMPARE(shown, CannotCreate(failing, RefusedName));
    }

#ifndef Q_OS_WIN
    void sizeLimitIsAWriteErrorAndTheProgramLives()
    {
        Write(path("morse.txt"), QByteArray(500, 'o'));
        memo()->setPlainText(QStringLiteral("KMRKM ").repeated(100));
        ::rlimit saved {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        ::rlimit small {100, saved.rlim_max};
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        QString message;
        save({TypeInDialog(path("morse.txt")), Answer(QMessageBox::Yes),
            Answer(QMessageBox::Ok, &message)});
        ::setrlimit(RLIMIT_FSIZE, &saved);
        QCOMPARE(message, QStringLiteral("Stream write error."));
        QCOMPARE(Read(path("morse.txt")), QByteArray(500, 'o'));
        QCOMPARE(
            QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList {"morse.txt"});
        QCOMPARE(memo()->toPlainText(), QStringLiteral("KMRKM ").repeated(100));
    }

    // However the program ends while a save writes in place, the old text is put back first:
    // the display server going away (Qt then calls exit(1)), or exit() called by the program.
    void endingDuringASaveInPlaceKeepsTheOldText_data()
    {
        QTest::addColumn<bool>("displayLost");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("display server killed") << true << 1;
        QTest::newRow("exit() from the event loop") << false << 3;
    }

    void endingDuringASaveInPlaceKeepsTheOldText()
    {
        QFETCH(bool, displayLost);
        QFETCH(int, exitCode);
        const QByteArray old(9000, 'o');
        Write(path("morse.txt"), old);
        // A second name: the file is written in place.
        QVERIFY(::link(QFile::encodeName(path("morse.txt")).constData(),
                    QFile::encodeName(path("other.txt")).constData())
            == 0);
        QProcess server;
        server.start(QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("320x240x24")});
        QVERIFY2(server.waitForStarted(), "no Xvfb");
        QByteArray display;
        while (!display.endsWith('\n') && server.waitForReadyRead(30000))
            display += server.readAllStandardOutput();
        QVERIFY2(display.endsWith('\n'), "Xvfb gave no display");
        QProcess saver;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), ':' + QString::fromLatin1(display.trimmed()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        saver.setProcessEnvironment(environment);
        saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QString program = QStringLiteral(TESILKA_ENDING_SAVER);
        QStringList arguments {
            path("morse.txt"), displayLost ? QStringLiteral("display") : QStringLiteral("exit")};
        if (const QString emulator = QStringLiteral(TESILKA_EMULATOR); !emulator.isEmpty()) {
            arguments.prepend(program);
            program = emulator;
        }
        saver.start(program, arguments);
        QVERIFY(saver.waitForStarted());
        QVERIFY2(saver.waitForReadyRead(60000), "the save did not begin");
        if (displayLost) {
            server.kill();
            server.waitForFinished();
        }
        QVERIFY(saver.waitForFinished(120000));
        server.kill();
        server.waitForFinished();
        QCOMPARE(saver.exitStatus(), QProcess::NormalExit);
        QCOMPARE(saver.exitCode(), exitCode);
        const QByteArray now = Read(path("morse.txt"));
        QVERIFY2(now == old,
            qPrintable(
                QStringLiteral("%1 bytes, %2 of them new").arg(now.size()).arg(now.count('K'))));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList {"morse.txt", "other.txt"}));
    }

    // A start folder whose name Qt cannot decode: the program says so and offers the home folder,
    // rather than let the dialog open elsewhere and save there.
    void startFolderQtCannotNameIsNotSwappedSilently()
    {
        const QByteArray base = QFile::encodeName(dir->path());
        const QByteArray start = base
            + "/x/bad\xe8"
              "dir";
        QVERIFY(::mkdir((base + "/x").constData(), 0700) == 0);
        QVERIFY(::mkdir(start.constData(), 0700) == 0);
        QVERIFY(::chdir(start.constData()) == 0);
        // Qt cannot remove what it cannot name.
        const auto removed = qScopeGuard([&] {
            QDir::setCurrent(QDir::tempPath());
            ::rmdir(start.constData());
        });
        const QByteArray home = qgetenv("HOME");
        const auto restored = qScopeGuard([&home] { qputenv("HOME", home); });
        QVERIFY(QDir().mkpath(path("home")));
        qputenv("HOME", QFile::encodeName(path("home")));
        memo()->setPlainText(QStringLiteral("KMRKM"));
        QString notice;
        QString offered;
        save({Answer(QMessageBox::Ok, &notice), AcceptOffer(&offered)});
        QVERIFY(!notice.isEmpty());
        QCOMPARE(offered, path("home/morse.txt"));
        QCOMPARE(Read(path("home/morse.txt")), QByteArray("KMRKM"));
        QCOMPARE(QDir(path("x")).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

#endif

    void pipeWhoseReaderQuitsIsAWriteErrorAndTheProgramLives()
    {
        // A keyer that takes one byte and goes: the rest of the text meets a closed pipe.
        PipeEnd keyer(dir->path());
        QVERIFY(keyer.isValid());
        std::thread reader([&keyer] {
            char one = 0;
            if (keyer.waitForWriter(20000))
                keyer.read(&one, 1);
            keyer.close();
        });
        const QString text = QStringLiteral("KMRKM\n").repeated(50000); // more than a pipe holds
        memo()->setPlainText(text);
        QString message;
        save(IntoPipe(keyer.path()) << Answer(QMessageBox::Ok, &message));
        reader.join();
        QCOMPARE(message, QStringLiteral("Stream write error."));
        QCOMPARE(memo()->toPlainText(), text);
    }

    // A keyer at the other end of a named pipe that reads the text slowly, or never: the window
    // keeps answering, and after half a second shows how far the save has come, with a way to
    // stop it. A generated text is taken at once and shows nothing.
    void slowPipeKeepsTheWindowAnswering_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("startMs"); // before the keyer's first read; negative: never
        QTest::addColumn<int>("chunk"); // bytes the keyer reads at a time
        QTest::addColumn<int>("pauseMs"); // between its reads
        QTest::addColumn<bool>("stop"); // the user presses "Zrušit"
        QTest::addColumn<bool>("failed"); // "Stream write error."
        QTest::newRow("generated text") << 1200 << 1000 << 65536 << 0 << false << false;
        QTest::newRow("slow but steady") << (2 << 20) << 0 << 65536 << 40 << false << false;
        QTest::newRow("stopped") << (2 << 20) << 0 << 4096 << 50 << true << false;
        QTest::newRow("never read") << (2 << 20) << -1 << 0 << 0 << false << true;
    }

    void slowPipeKeepsTheWindowAnswering()
    {
        QFETCH(int, size);
        QFETCH(int, startMs);
        QFETCH(int, chunk);
        QFETCH(int, pauseMs);
        QFETCH(bool, stop);
        QFETCH(bool, failed);
        PipeEnd pipe(dir->path());
        QVERIFY(pipe.isValid());
        std::atomic<bool> saved = false;
        QByteArray received;
        std::thread keyer([&] {
            using namespace std::chrono;
            const auto end = steady_clock::now() + seconds(60);
            while (startMs < 0 && !saved && steady_clock::now() < end)
                std::this_thread::sleep_for(milliseconds(10));
            std::this_thread::sleep_for(milliseconds(std::max(startMs, 0)));
            // However long a busy machine takes to open the pipe, unless the save is over
            // without it.
            while (!saved && !pipe.waitForWriter(50)) { }
            QByteArray buffer(std::max(chunk, 1), '\0');
            qint64 got;
            while (startMs >= 0 && (got = pipe.read(buffer.data(), chunk)) > 0) {
                received.append(buffer.constData(), got);
                std::this_thread::sleep_for(milliseconds(pauseMs));
            }
            pipe.close();
        });
        const QString text = QStringLiteral("KMRKM ").repeated(size / 6);
        memo()->setPlainText(text);

        // Watches the memo paint while the progress window is up.
        int paints = 0;
        EventCounter counter(memo()->viewport(), QEvent::Paint, &paints);
        bool progressShown = false;
        QString message;
        QList<ModalScript::Step> steps = IntoPipe(pipe.path());
        if (size > 1200)
            steps << ModalScript::Step {
                &QProgressDialog::staticMetaObject, [&](QWidget *w) {
                    auto *progress = static_cast<QProgressDialog *>(w);
                    progressShown = true;
                    QCOMPARE(progress->windowTitle(), QStringLiteral("Ukládání"));
                    auto *button = progress->findChild<QPushButton *>();
                    QVERIFY(button);
                    QCOMPARE(button->text(), QStringLiteral("Zrušit"));
                    const int before = paints;
                    memo()->viewport()->update();
                    QTRY_VERIFY(paints > before);
                    if (stop)
                        button->click();
                }};
        if (failed)
            steps << Answer(QMessageBox::Ok, &message);
        save(steps);
        saved = true;
        keyer.join();
        QCOMPARE(progressShown, size > 1200);
        QCOMPARE(message, failed ? QStringLiteral("Stream write error.") : QString());
        QCOMPARE(memo()->toPlainText(), text);
        if (stop || failed)
            QVERIFY(received.size() < text.size());
        else
            QVERIFY2(received == text.toLatin1(),
                qPrintable(
                    QStringLiteral("%1 of %2 bytes came").arg(received.size()).arg(text.size())));
    }

    // At its first size the save dialog shows a file's type, size and date, and the side panel's
    // names, whole: Qt's own widths are for short English words.
    void dialogShowsItsTextsWhole()
    {
        Write(path("morse.txt"), QByteArray(1953, 'K'));
        QVERIFY(QDir().mkdir(path("sub")));
        QVERIFY(QDir().mkdir(path("Cvičení Morseovky")));
        save({{&QFileDialog::staticMetaObject, [this](QWidget *w) {
                   auto *dialog = static_cast<QFileDialog *>(w);
                   const auto done = qScopeGuard([dialog] { dialog->reject(); });
                   // A place with a long name, as a user's own may be.
                   dialog->setSidebarUrls({QUrl::fromLocalFile(QDir::rootPath()),
                       QUrl::fromLocalFile(path("Cvičení Morseovky"))});
                   // The folder Qt offers is the last one visited by any test.
                   dialog->setDirectory(dir->path());
                   auto *files = dialog->findChild<QTreeView *>();
                   QVERIFY(files);
                   QTRY_COMPARE(files->model()->rowCount(files->rootIndex()), 3);
                   QTRY_VERIFY2(CutInDialog(dialog).isEmpty(),
                       qPrintable(CutInDialog(dialog).join(QStringLiteral("; "))));
               }}});
    }

    void qtTextsAreCzech()
    {
        QString title;
        save({{&QFileDialog::staticMetaObject, [&title](QWidget *w) {
                   title = w->windowTitle();
                   static_cast<QFileDialog *>(w)->reject();
               }}});
        QVERIFY(!title.isEmpty());
        QCOMPARE(title, QCoreApplication::translate("QFileDialog", "Save As"));
        QVERIFY(title != QLatin1String("Save As"));
    }
};

QTEST_MAIN(SaveTest)
#include "SaveTest.moc"
