// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppSetup.h"
#include "Memo.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

// A word dragged with the mouse from one place in the memo to another, in a drag the window
// system runs. On X11 only: the offscreen platform runs no drag, and Windows' waits for the
// real mouse button.
class MemoDragTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetUpApplication(*qApp); }

    void dragInside_data()
    {
        QTest::addColumn<bool>("typed"); // else set longer by the program
        QTest::addColumn<bool>("moves");
        // 16,384 characters pasted and then ten more typed, which the memo refuses.
        QTest::newRow("full") << true << true;
        // Longer than it takes: the word cannot go in again, so it is not taken out.
        QTest::newRow("over the limit") << false << false;
    }

    // However full the memo, a drag loses nothing: the word moves, or stays where it was.
    void dragInside()
    {
        QFETCH(bool, typed);
        QFETCH(bool, moves);
        const qsizetype size = Memo::MostCharacters + (typed ? 0 : 10);
        Memo memo;
        memo.resize(300, 200);
        memo.setPlainText(QStringLiteral("KMRKM ").repeated(size / 6 + 1).left(size));
        memo.moveCursor(QTextCursor::End);
        memo.show();
        memo.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&memo));
        if (typed) {
            QTest::keyClicks(&memo, QStringLiteral("RRRRRRRRRR"));
            delete memo.findChild<QMessageBox *>(); // modal, it would take the mouse
        }
        const QString before = memo.toPlainText();
        QTextCursor word(memo.document());
        word.setPosition(0);
        word.setPosition(5, QTextCursor::KeepAnchor); // "KMRKM"
        memo.setTextCursor(word);
        word.setPosition(2);
        const QPoint from = memo.cursorRect(word).center();
        word.setPosition(6 * 12 + 6); // further on, past a space
        const QPoint to = memo.cursorRect(word).center();
        // The drag runs its own event loop from the move that starts it to the release.
        bool released = false;
        QTimer::singleShot(0, &memo, [&] {
            QTest::mouseMove(memo.viewport(), to);
            QTest::mouseRelease(memo.viewport(), Qt::LeftButton, {}, to);
            released = true;
        });
        QTest::mousePress(memo.viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(memo.viewport(), from + QPoint(QApplication::startDragDistance() + 5, 0));
        QTRY_VERIFY(released);
        QCOMPARE(memo.toPlainText().size(), before.size());
        QCOMPARE(memo.toPlainText() != before, moves);
        if (moves)
            QCOMPARE(memo.toPlainText().mid(6 * 12 + 1, 5), QStringLiteral("KMRKM"));
        QCOMPARE(memo.findChild<QMessageBox *>() == nullptr, moves);
    }
};

QTEST_MAIN(MemoDragTest)
#include "MemoDragTest.moc"
