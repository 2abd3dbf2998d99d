// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppSetup.h"
#include "Memo.h"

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
};

QTEST_MAIN(MemoTest)
#include "MemoTest.moc"
