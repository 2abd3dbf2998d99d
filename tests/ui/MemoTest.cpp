// SPDX-License-Identifier: GPL-3.0-or-later
#include "Memo.h"
#include "AppSetup.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>

#include <functional>

namespace {

constexpr qsizetype MostCharacters = Memo::MostCharacters;

// What the clipboard (and the selection, for the middle button) holds before the paste.
struct Clipboard {
    const char *name;
    std::function<QMimeData *()> make; // nullptr: no owner at all
    QString pasted; // what the memo gains
};

const QList<Clipboard> &Clipboards()
{
    static const QList<Clipboard> clipboards {
        {"no owner", [] { return nullptr; }, {}},
        {"offers nothing", [] { return new QMimeData; }, {}},
        {"offers no text",
            [] {
                auto *data = new QMimeData;
                data->setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
                return data;
            },
            {}},
        {"Markdown first",
            [] {
                auto *data = new QMimeData;
                data->setData(QStringLiteral("text/markdown"), "**KMR**");
                data->setText(QStringLiteral("**KMR**"));
                return data;
            },
            QStringLiteral("**KMR**")},
        {"more than the memo holds",
            [] {
                auto *data = new QMimeData;
                data->setText(QStringLiteral("KMRKM ").repeated(MostCharacters / 6 + 1));
                return data;
            },
            {}},
        {"text",
            [] {
                auto *data = new QMimeData;
                data->setText(QStringLiteral("KMR\r\nRKM"));
                return data;
            },
            QStringLiteral("KMR\nRKM")},
    };
    return clipboards;
}

enum class Gesture { CtrlV, ShiftInsert, MiddleButton };

// How a screen reader changes the memo's text. AT-SPI's setTextContents replaces all of it.
enum class Edit { ReplaceAll, InsertAtEnd, SetValue };

// The ways text gets into the memo at its cursor, or at its top left for a drop.
enum class Way { Key, InputMethod, Paste, Drop, ScreenReader };

// A line of practice text, with spaces, so that a full memo is quick to lay out.
QString PracticeText(qsizetype size)
{
    return QStringLiteral("KMRKM ").repeated(size / 6 + 1).left(size);
}

// A drag over the memo's top left corner from elsewhere, and its drop there; whether the drop
// was taken, and as what.
Qt::DropAction Drop(Memo &memo, const QString &text, Qt::DropAction action)
{
    QMimeData data;
    data.setText(text);
    const QPointF at(1, 1);
    // The drop goes where the entering drag was taken, as in a drag the window system runs.
    QDragEnterEvent enter(at.toPoint(), action, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(memo.viewport(), &enter);
    QDropEvent drop(at, action, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(memo.viewport(), &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

void Put(Memo &memo, Way way, const QString &text)
{
    switch (way) {
    case Way::Key:
        if (text == u'\n') {
            QTest::keyClick(&memo, Qt::Key_Return);
        } else {
            // A key of a layout that types the character, whatever its code.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
            QApplication::sendEvent(&memo, &press);
        }
        break;
    case Way::InputMethod: {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(&memo, &commit);
        break;
    }
    case Way::Paste: {
        auto *data = new QMimeData;
        data->setText(text);
        QGuiApplication::clipboard()->setMimeData(data);
        QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
        break;
    }
    case Way::Drop:
        Drop(memo, text, Qt::CopyAction);
        break;
    case Way::ScreenReader:
        QAccessible::queryAccessibleInterface(&memo)->editableTextInterface()->insertText(
            memo.textCursor().position(), text);
        break;
    }
}

} // namespace

// A paste never ends the program: what the clipboard offers is checked before it goes in.
// Run on the offscreen platform and again on a bare X server, where no one owns the clipboard.
class MemoTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetUpApplication(*qApp); }

    void pasteTakesOnlyText_data()
    {
        QTest::addColumn<int>("clipboard");
        QTest::addColumn<Gesture>("gesture");
        QList<std::pair<const char *, Gesture>> gestures {
            {"Ctrl+V", Gesture::CtrlV}, {"Shift+Insert", Gesture::ShiftInsert}};
        if (QGuiApplication::clipboard()->supportsSelection())
            gestures.append({"middle button", Gesture::MiddleButton});
        for (int i = 0; i < Clipboards().size(); ++i)
            for (const auto &[name, gesture] : gestures)
                QTest::addRow("%s, %s", Clipboards()[i].name, name) << i << gesture;
    }

    void pasteTakesOnlyText()
    {
        QFETCH(int, clipboard);
        QFETCH(Gesture, gesture);
        const Clipboard &c = Clipboards()[clipboard];
        const QClipboard::Mode mode
            = gesture == Gesture::MiddleButton ? QClipboard::Selection : QClipboard::Clipboard;
        if (QMimeData *data = c.make())
            QGuiApplication::clipboard()->setMimeData(data, mode);
        else
            QGuiApplication::clipboard()->clear(mode);

        Memo memo;
        memo.resize(300, 200);
        memo.setPlainText(QStringLiteral("KMRKM "));
        memo.moveCursor(QTextCursor::End);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        switch (gesture) {
        case Gesture::CtrlV:
            QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
            break;
        case Gesture::ShiftInsert:
            QTest::keyClick(&memo, Qt::Key_Insert, Qt::ShiftModifier);
            break;
        case Gesture::MiddleButton:
            // Below the one line of text: the paste goes at its end.
            QTest::mouseClick(memo.viewport(), Qt::MiddleButton, {}, QPoint(150, 150));
            break;
        }
        QCOMPARE(memo.toPlainText(), QStringLiteral("KMRKM ") + c.pasted);
        // Too much to take is said, in Czech; anything else goes in without a word.
        auto *box = memo.findChild<QMessageBox *>(QStringLiteral("pasteTooLong"));
        QCOMPARE(box != nullptr, c.name == QByteArrayView("more than the memo holds"));
        if (box)
            QVERIFY2(box->text().startsWith(QStringLiteral("Text se nevložil, je příliš dlouhý")),
                qPrintable(box->text()));
    }

    void screenReaderKeepsLimit_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("fits");
        const QList<std::pair<const char *, Edit>> edits {{"replace all", Edit::ReplaceAll},
            {"insert", Edit::InsertAtEnd}, {"set value", Edit::SetValue}};
        for (const auto &[name, edit] : edits) {
            // Inserted text shares the room with the memo's "KMR RKM".
            const qsizetype room = MostCharacters - (edit == Edit::InsertAtEnd ? 7 : 0);
            QTest::addRow("%s 3,000,000", name) << edit << qsizetype(3'000'000) << false;
            QTest::addRow("%s one too many", name) << edit << room + 1 << false;
            QTest::addRow("%s as much as fits", name) << edit << room << true;
        }
    }

    // Text set through the accessibility interface, which is what AT-SPI calls, is held to the
    // memo's limit as a paste is: three million characters kept the window busy for minutes.
    void screenReaderKeepsLimit()
    {
        QFETCH(Edit, edit);
        QFETCH(qsizetype, size);
        QFETCH(bool, fits);
        const QString before = QStringLiteral("KMR RKM");
        Memo memo;
        memo.setPlainText(before);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&memo);
        QVERIFY(accessible);
        QAccessibleEditableTextInterface *editable = accessible->editableTextInterface();
        QVERIFY(editable);
        QVERIFY(accessible->textInterface());
        const QString text(size, QLatin1Char('K')); // no spaces: the slowest to lay out
        QElapsedTimer answered;
        answered.start();
        switch (edit) {
        case Edit::ReplaceAll:
            editable->replaceText(0, accessible->textInterface()->characterCount(), text);
            break;
        case Edit::InsertAtEnd:
            editable->insertText(accessible->textInterface()->characterCount(), text);
            break;
        case Edit::SetValue:
            accessible->setText(QAccessible::Value, text);
            break;
        }
        QCoreApplication::processEvents();
        if (!fits) {
            QCOMPARE(memo.toPlainText(), before);
            // Refused, it costs nothing; taken, it cost minutes. The bound is far from both.
            QVERIFY2(answered.elapsed() < 2000, qPrintable(QString::number(answered.elapsed())));
            return;
        }
        QCOMPARE(memo.toPlainText(), edit == Edit::InsertAtEnd ? before + text : text);
        QCOMPARE(accessible->textInterface()->characterCount(), MostCharacters);
    }

    // What the memo holds at most still fits a paste that fills it, and one character more
    // does not go in.
    void limitIsExact()
    {
        Memo memo;
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        auto *data = new QMimeData;
        data->setText(QString(MostCharacters, QLatin1Char('K')));
        QGuiApplication::clipboard()->setMimeData(data);
        QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(memo.toPlainText().size(), MostCharacters);
        QVERIFY(!memo.findChild<QMessageBox *>());
        data = new QMimeData;
        data->setText(QStringLiteral("M"));
        QGuiApplication::clipboard()->setMimeData(data);
        QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(memo.toPlainText().size(), MostCharacters);
        QVERIFY(memo.findChild<QMessageBox *>());
    }

    void everyWayKeepsTheLimit_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<QString>("character"); // one code point, put in twice
        const QString emoji = QStringLiteral("\U0001F600");
        QTest::newRow("typed letter") << Way::Key << QStringLiteral("K");
        QTest::newRow("typed Enter") << Way::Key << QStringLiteral("\n");
        QTest::newRow("typed emoji") << Way::Key << emoji;
        QTest::newRow("input method") << Way::InputMethod << emoji;
        QTest::newRow("paste") << Way::Paste << emoji;
        QTest::newRow("drop") << Way::Drop << emoji;
        QTest::newRow("screen reader") << Way::ScreenReader << emoji;
    }

    // One character short of full, the memo takes one character, however it comes, and then
    // refuses the next with the box; the refused one leaves nothing to undo or redo.
    void everyWayKeepsTheLimit()
    {
        QFETCH(Way, way);
        QFETCH(QString, character);
        const QString before = PracticeText(MostCharacters - 1);
        Memo memo;
        memo.resize(300, 200);
        memo.setPlainText(before);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        const QString full = character + before;
        Put(memo, way, character);
        QCOMPARE(memo.toPlainText(), full);
        QVERIFY(!memo.findChild<QMessageBox *>());
        Put(memo, way, character);
        QCOMPARE(memo.toPlainText(), full);
        auto *box = memo.findChild<QMessageBox *>(QStringLiteral("pasteTooLong"));
        QVERIFY(box);
        // The box tells the characters given, not their UTF-16 units.
        QVERIFY2(box->text().endsWith(QStringLiteral("jich má 1.")), qPrintable(box->text()));
        delete box;
        QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(memo.toPlainText(), before);
        memo.redo();
        QCOMPARE(memo.toPlainText(), full);
    }

    void countsCharacters_data()
    {
        QTest::addColumn<QString>("unit"); // repeated
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<QString>("held"); // one unit as the memo holds it
        QTest::addColumn<qsizetype>("characters"); // in one unit
        const QString emoji = QStringLiteral("\U0001F600");
        QTest::newRow("8,193 emoji") << emoji << MostCharacters / 2 + 1 << emoji << qsizetype(1);
        QTest::newRow("16,384 emoji") << emoji << MostCharacters << emoji << qsizetype(1);
        QTest::newRow("16,385 emoji") << emoji << MostCharacters + 1 << emoji << qsizetype(1);
        // A CR LF goes in as one line break: 3,276 lines of five are 16,380 characters.
        const QString line = QStringLiteral("KMRK\r\n");
        const QString held = QStringLiteral("KMRK\n");
        QTest::newRow("16,380 in lines ending CR LF")
            << line << MostCharacters / 5 << held << qsizetype(5);
        QTest::newRow("16,385 in lines ending CR LF")
            << line << MostCharacters / 5 + 1 << held << qsizetype(5);
    }

    // The limit is in characters, as its message says: an emoji is one, though it takes two
    // UTF-16 units, and the message gives the pasted text's characters.
    void countsCharacters()
    {
        QFETCH(QString, unit);
        QFETCH(qsizetype, count);
        QFETCH(QString, held);
        QFETCH(qsizetype, characters);
        characters *= count;
        const bool fits = characters <= MostCharacters;
        Memo memo;
        memo.resize(300, 200);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        Put(memo, Way::Paste, unit.repeated(count));
        QCOMPARE(memo.toPlainText(), fits ? held.repeated(count) : QString());
        auto *box = memo.findChild<QMessageBox *>(QStringLiteral("pasteTooLong"));
        QCOMPARE(box == nullptr, fits);
        if (box)
            QVERIFY2(box->text().endsWith(QLocale(QLocale::Czech).toString(characters) + u'.'),
                qPrintable(box->text()));
    }

    void dropFromElsewhere_data()
    {
        QTest::addColumn<qsizetype>("size"); // of the memo's text before the drop
        QTest::addColumn<bool>("fits");
        QTest::newRow("fits") << MostCharacters - 3 << true;
        QTest::newRow("too long") << MostCharacters - 2 << false;
    }

    // A drop the memo refuses is not taken: a program that dragged its text here to move it
    // keeps it, where it would have removed it for a drop taken.
    void dropFromElsewhere()
    {
        QFETCH(qsizetype, size);
        QFETCH(bool, fits);
        const QString before = PracticeText(size);
        Memo memo;
        memo.resize(300, 200);
        memo.setPlainText(before);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        QCOMPARE(Drop(memo, QStringLiteral("RKM"), Qt::MoveAction),
            fits ? Qt::MoveAction : Qt::IgnoreAction);
        QCOMPARE(memo.toPlainText(), fits ? QStringLiteral("RKM") + before : before);
        QCOMPARE(memo.findChild<QMessageBox *>() == nullptr, fits);
    }
};

QTEST_MAIN(MemoTest)
#include "MemoTest.moc"
