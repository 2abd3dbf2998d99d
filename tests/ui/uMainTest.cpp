// SPDX-License-Identifier: GPL-3.0-or-later
#include "uMain.h"
#include "AppSetup.h"
#include "CharTable.h"
#include "PrefixComboBox.h"
#include "ShownWindow.h"
#include "SpinEdit.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTextDocument>
#include <QWindow>

#include <functional>
#include <memory>

namespace {

// The 40 captions in grid order: character i is the caption of box i in both grids. The length is
// passed, so the table needs no terminating zero. Expected texts below are cut from this string or
// sorted by it; its first three characters, for instance, are "KMR".
const QString AllChars = QString::fromLatin1(tesilka::CharTable.data(), 40);

} // namespace

// Qt Test calls init() and cleanup() around each test row, so a row starts from a freshly built
// window and sees no ticks, text or prefix interval left by another. The tests look controls up by
// object name, drive them by mouse, key or accessibility interface, and read the outcome back
// through ticked() and memo().
class uMainTest : public QObject {
    Q_OBJECT

private:
    // init() hands the owning pointer to the fixture; `window` below is only borrowed and must not
    // be used once the fixture is closed.
    ShownWindow fixture;
    TfMain *window = nullptr;

    // Never returns null: a wrong name, or a control of another type than T, ends the whole run
    // through qFatal. That is why callers use the result unchecked. The search is recursive, so
    // controls inside the group boxes are found from the window too.
    template<typename T> T *find(const char *name) const
    {
        T *w = window->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control named %s", name);
        return w;
    }
    QList<QCheckBox *> charSet() const { return TfMain::Boxes(find<QGroupBox>("gbCharSet")); }
    QList<QCheckBox *> priority() const { return TfMain::Boxes(find<QGroupBox>("gbPriority")); }

    // The ticked captions of a grid, in position order.
    static QString ticked(const QList<QCheckBox *> &boxes)
    {
        QString out;
        for (QCheckBox *box : boxes)
            if (box->isChecked())
                out += box->text();
        return out;
    }
    // Puts an expected set into the order in which ticked() reports it, so that a table row may
    // list its characters in any order: "MK" becomes "KM". Duplicates and characters outside the
    // table drop out.
    static QString inTableOrder(const QString &chars)
    {
        QString out;
        for (QChar c : AllChars)
            if (chars.contains(c))
                out += c;
        return out;
    }
    // Sets the whole grid, not just the boxes named: a box whose caption is missing from `chars`
    // is unticked, and an empty string clears the grid.
    static void tick(const QList<QCheckBox *> &boxes, const QString &chars)
    {
        for (QCheckBox *box : boxes)
            box->setChecked(chars.contains(box->text()));
    }
    // Unlike QPushButton::click(), a mouse click also moves the focus to the button, so the
    // control left behind handles losing it first. generate() depends on that to see 2000 become
    // 1000.
    void click(const char *name) { QTest::mouseClick(find<QWidget>(name), Qt::LeftButton); }
    QString memo() const { return find<QPlainTextEdit>("mText")->toPlainText(); }

private slots:
    void initTestCase() { SetUpApplication(*qApp); }

    void init()
    {
        // If this fails, Qt Test does not run the test function of that row, so the tests can use
        // `window` without checking it.
        window = fixture.show(std::make_unique<TfMain>());
        QVERIFY(window);
    }

    void cleanup() { fixture.close(); }

    void designedControls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        // Relative to the parent, as QWidget::geometry() gives it: bLetters at 8, 56 inside
        // GroupBox1 at 328, 8 stands at 336, 64 in the window.
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        auto row = [](const char *name, const char *parent, QRect g, const char *text) {
            // The captions are Czech and stored as UTF-8, so they must not go through fromLatin1
            // as the plain ASCII names do.
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << g
                                << QString::fromUtf8(text);
        };
        row("gbCharSet", "fMain", {8, 8, 313, 137}, "Znaková sada");
        row("mText", "fMain", {8, 296, 521, 249}, "");
        row("bGenerate", "fMain", {336, 256, 83, 25}, "Generovat");
        row("Button1", "fMain", {440, 256, 83, 25}, "Uložit");
        row("spNumber", "fMain", {440, 200, 81, 22}, "150");
        row("GroupBox1", "fMain", {328, 8, 201, 137}, "Vybrat");
        row("bLetters", "GroupBox1", {8, 56, 57, 25}, "Písmena");
        row("bNumbers", "GroupBox1", {72, 56, 57, 25}, "Čísla");
        row("bSpecial", "GroupBox1", {136, 56, 57, 25}, "Znaky");
        row("cbChar", "GroupBox1", {112, 96, 81, 21}, "1");
        row("bNothing", "GroupBox1", {8, 24, 81, 25}, "Nic");
        row("bAll", "GroupBox1", {112, 24, 81, 25}, "Vše");
        row("gbPriority", "fMain", {8, 152, 313, 137}, "Priorita");
        row("spPriority", "fMain", {440, 160, 81, 22}, "1");
        // Labels keep their place and grow to their text, as an auto-sized label does.
        row("Label1", "GroupBox1", {8, 100, 80, 13}, "Prvních N znaků:");
        row("Label3", "fMain", {336, 164, 65, 13}, "Váha priority:");
        row("Label2", "fMain", {336, 204, 97, 13}, "Vygenerovat znaků:");
    }

    void designedControls()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        // The byte array made by toLatin1() lives until the end of this statement, long enough for
        // find() to read the name.
        QWidget *w = find<QWidget>(name.toLatin1().constData());
        QCOMPARE(w->parentWidget()->objectName(), parent);
        QString shown;
        if (auto *b = qobject_cast<QPushButton *>(w)) {
            shown = b->text();
            // A default button in a dialog is pressed by Enter from other controls, so neither
            // flag may be set here.
            QVERIFY(!b->autoDefault() && !b->isDefault());
        } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
            shown = g->title();
            // Without a focus policy the group boxes stay out of the Tab chain that tabOrder()
            // walks.
            QCOMPARE(g->focusPolicy(), Qt::NoFocus);
        } else if (auto *l = qobject_cast<QLabel *>(w)) {
            shown = l->text();
            // Position and height of a label are exact, but the designed width is only a lower
            // bound, since the text may need more in the font at hand.
            QCOMPARE(l->pos(), geometry.topLeft());
            QVERIFY(l->width() >= geometry.width());
            QCOMPARE(l->height(), geometry.height());
            // However far a label grows, it must end before the control it names. Label1 at x 8,
            // with its list at x 112, may be up to 104 px wide, as its last pixel is then at 111.
            // Positions can be compared only under one parent, hence the second condition. A label
            // in this table must have a buddy.
            QVERIFY(l->geometry().right() < l->buddy()->geometry().left()
                || l->parentWidget() != l->buddy()->parentWidget());
            // The label's own rules are checked by now, so the actual geometry replaces the
            // designed one and the common comparison below holds for labels.
            geometry = l->geometry();
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            shown = c->currentText();
            QVERIFY(!c->isEditable());
            QCOMPARE(c->maxVisibleItems(), 8);
        } else if (auto *e = qobject_cast<SpinEdit *>(w)) {
            shown = e->text();
        } else if (auto *m = qobject_cast<QPlainTextEdit *>(w)) {
            shown = m->toPlainText();
            // tabOrder() relies on the first flag: otherwise Tab would type into the memo and the
            // walk would stop there.
            QVERIFY(m->tabChangesFocus() && !m->isReadOnly());
            QCOMPARE(m->lineWrapMode(), QPlainTextEdit::WidgetWidth);
            QCOMPARE(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QCOMPARE(m->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        }
        QCOMPARE(w->geometry(), geometry);
        QCOMPARE(shown, text);
        QVERIFY(w->toolTip().isEmpty());
    }

    void window_design()
    {
        QCOMPARE(window->objectName(), QStringLiteral("fMain"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Tesilka"));
        QCOMPARE(window->size(), QSize(535, 550));
        // Equal minimum and maximum sizes are what fixes the size of the window; neverLarger()
        // tests what happens when something ignores them.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QCOMPARE(window->pos(), QPoint(381, 166));
        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(find<PrefixComboBox>("cbChar")->prefixInterval(), 500);
        QCOMPARE(window->font().pixelSize(), 11);
        const QFontInfo face(window->font());
        // A missing Tahoma is no failure, because the test must pass on systems without it. The
        // substitute only has to be proportional, and its name goes to the log to explain any
        // difference in text widths.
        if (QFontDatabase::hasFamily(QStringLiteral("Tahoma"))) {
            QCOMPARE(face.family(), QStringLiteral("Tahoma"));
        } else {
            qInfo("Tahoma is not installed (Debian's fonts-wine): the window is in %s",
                qPrintable(face.family()));
            QVERIFY(!face.fixedPitch());
        }
        // QFont tells the family asked for and QFontInfo the one really used. The name is
        // therefore checked on the first and the fixed pitch on the second, which lets a
        // fixed-pitch substitute for Courier New pass.
        const QFont memoFont = find<QPlainTextEdit>("mText")->font();
        QCOMPARE(memoFont.pixelSize(), 11);
        QCOMPARE(memoFont.family(), QStringLiteral("Courier New"));
        QVERIFY(QFontInfo(memoFont).fixedPitch());
        auto *spNumber = find<SpinEdit>("spNumber");
        auto *spPriority = find<SpinEdit>("spPriority");
        QCOMPARE(std::pair(spNumber->minimum(), spNumber->maximum()), std::pair(1, 1000));
        QCOMPARE(std::pair(spPriority->minimum(), spPriority->maximum()), std::pair(1, 10));
    }

    // Whatever a desktop's title bar or frame asks for, the window keeps its one size.
    void neverLarger_data()
    {
        QTest::addColumn<Qt::WindowState>("state");
        // An invalid size means the row offers none and only sets a window state.
        QTest::addColumn<QSize>("offered"); // by the window system, past the fixed size
        QTest::newRow("maximised") << Qt::WindowMaximized << QSize();
        QTest::newRow("full screen") << Qt::WindowFullScreen << QSize();
        QTest::newRow("a corner dragged") << Qt::WindowNoState << QSize(691, 580);
    }
    void neverLarger()
    {
        QFETCH(Qt::WindowState, state);
        QFETCH(QSize, offered);
        if (state != Qt::WindowNoState)
            window->setWindowState(state);
        if (offered.isValid()) {
            // Resizing the native window goes past the limits of the widget, as a window system
            // might. The comparison after it makes sure that the larger size was really taken;
            // without it the checks below could pass with nothing having been put back.
            window->windowHandle()->resize(offered);
            QCOMPARE(window->windowHandle()->size(), offered); // taken up, as on weston
        }
        // The correction may come through later events, hence the retries. Masking leaves out
        // other state bits, such as the one for the active window.
        QTRY_COMPARE(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen),
            Qt::WindowStates());
        QTRY_COMPARE(window->windowHandle()->size(), QSize(535, 550));
        QCOMPARE(window->size(), QSize(535, 550));
        QVERIFY(window->isVisible());
    }

    void grids()
    {
        for (const char *group : {"gbCharSet", "gbPriority"}) {
            const QList<QCheckBox *> boxes = TfMain::Boxes(find<QGroupBox>(group));
            QCOMPARE(boxes.size(), 40);
            for (int i = 0; i < 40; ++i) {
                QCheckBox *box = boxes[i];
                QCOMPARE(box->text(), QString(AllChars[i]));
                // Ten boxes to a row, 30 px apart both ways: box 23 is in column 3 of row 2, so it
                // stands at x 3 * 30 + 10 = 100 and y 2 * 30 + 20 = 80.
                QCOMPARE(box->geometry(), QRect((i % 10) * 30 + 10, (i / 10) * 30 + 20, 30, 17));
                QVERIFY(!box->isChecked());
                // Both grids have the same captions, so the group's title as description is what
                // tells a screen reader user which of the two boxes with one caption has the
                // focus.
                QCOMPARE(box->accessibleDescription(), find<QGroupBox>(group)->title());
            }
        }
        auto *cbChar = find<QComboBox>("cbChar");
        QCOMPARE(cbChar->count(), 40);
        // The item at index i reads i + 1, so tests that name an item by its text subtract one to
        // get its index.
        for (int i = 0; i < 40; ++i)
            QCOMPARE(cbChar->itemText(i), QString::number(i + 1));
    }

    void startState()
    {
        // tabOrder() starts its walk from this box, so the initial focus is part of what it
        // depends on.
        QCOMPARE(QApplication::focusWidget(), charSet().first());
        QCOMPARE(ticked(charSet()) + ticked(priority()), QString());
        QCOMPARE(find<QComboBox>("cbChar")->currentText(), QStringLiteral("1"));
        QCOMPARE(find<SpinEdit>("spPriority")->text(), QStringLiteral("1"));
        QCOMPARE(find<SpinEdit>("spNumber")->text(), QStringLiteral("150"));
        // The list shows "1" but nothing is selected, so there is nothing to generate.
        click("bGenerate");
        QCOMPARE(memo(), QString());
    }

    void tabOrder()
    {
        QList<QWidget *> expected;
        for (QCheckBox *box : charSet())
            expected << box;
        for (const char *name : {"mText", "bGenerate", "Button1", "spNumber", "bLetters",
                 "bNumbers", "bSpecial", "cbChar", "bNothing", "bAll"})
            expected << find<QWidget>(name);
        for (QCheckBox *box : priority())
            expected << box;
        // The first box comes again at the end to show that the chain closes on itself.
        expected << find<QWidget>("spPriority") << charSet().first();

        // The walk starts with the control focused at the start, then presses Tab once for each
        // further entry: 92 entries, 91 presses. The lists are compared only after the walk, so a
        // failure shows where the two orders first part.
        QList<QWidget *> visited {QApplication::focusWidget()};
        for (int i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget();
        }
        QCOMPARE(visited, expected);
        QCOMPARE(memo(), QString()); // Tab in the memo moved on instead of typing
    }

    // A group button sets or clears its whole group, and one character decides which: K for
    // letters, 0 for digits, / for signs. If it is unticked, the group is ticked, otherwise
    // cleared. From "K9" the digits button ticks all ten, although 9 was ticked already, because 0
    // was not. Characters outside the group stay as they were.
    void selectionButtons_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("after");
        const QString letters = QStringLiteral("KMRSUAPTLOWINJEFYVGQZHBCDX");
        QTest::newRow("all") << "KM"
                             << "bAll" << AllChars;
        QTest::newRow("nothing") << AllChars << "bNothing"
                                 << "";
        QTest::newRow("letters from clear") << "05"
                                            << "bLetters" << (letters + "05");
        QTest::newRow("letters K decides") << "KQ?"
                                           << "bLetters"
                                           << "?";
        QTest::newRow("digits") << "K9"
                                << "bNumbers"
                                << "K0123456789";
        QTest::newRow("digits 0 decides") << "0"
                                          << "bNumbers"
                                          << "";
        QTest::newRow("signs") << "A"
                               << "bSpecial"
                               << "A/?=+";
        QTest::newRow("signs / decides") << "/="
                                         << "bSpecial"
                                         << "";
    }

    void selectionButtons()
    {
        QFETCH(QString, before);
        QFETCH(QString, button);
        QFETCH(QString, after);
        tick(charSet(), before);
        // These are the three deciding characters, ticked in the other grid. A button that read or
        // changed the priority grid by mistake would give a wrong result in one of the rows.
        tick(priority(), QStringLiteral("K0/"));
        find<QPlainTextEdit>("mText")->setPlainText(QStringLiteral("edit"));
        click(button.toLatin1().constData());
        QCOMPARE(ticked(charSet()), inTableOrder(after));
        QCOMPARE(ticked(priority()), QStringLiteral("K0/"));
        QCOMPARE(memo(), QStringLiteral("edit"));
        QCOMPARE(find<SpinEdit>("spNumber")->text(), QStringLiteral("150"));
    }

    void listByMouse()
    {
        auto *cbChar = find<QComboBox>("cbChar");
        // Picks an item the way a user does: opens the list, waits, scrolls the item into view and
        // clicks it. The scroll matters for items such as the last one, since the list shows only
        // 8 rows at a time.
        auto pick = [cbChar](int index) {
            QTest::mouseClick(cbChar, Qt::LeftButton);
            QAbstractItemView *view = cbChar->view();
            QTRY_VERIFY(view->isVisible());
            // The popup ignores a release that comes too soon after it opened.
            QTest::qWait(QApplication::doubleClickInterval() + 50);
            const QModelIndex item = view->model()->index(index, 0);
            view->scrollTo(item);
            // On a busy machine the popup's own timer may still be running and let the first
            // click go by, as it would a user's: then the item is clicked once more.
            bool closed = false;
            for (int click = 0; click < 2 && !closed; ++click) {
                QTest::mouseClick(
                    view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
                // Waits for the list to close and reports whether it did, so the second click is
                // sent only if the first one had no effect.
                closed = QTest::qWaitFor([view] { return !view->isVisible(); }, 5000);
            }
            QVERIFY(closed);
        };
        // Index 2 is the item "3", which ticks the first three characters and clears the rest.
        pick(2);
        QCOMPARE(ticked(charSet()), QStringLiteral("KMR"));
        // Picking the item already shown applies it again.
        tick(charSet(), QStringLiteral("X+"));
        // The current index does not change here, so a handler tied to index changes would not
        // run. X and + lie outside "KMR" and would stay ticked in that case.
        pick(2);
        QCOMPARE(ticked(charSet()), QStringLiteral("KMR"));
        pick(39);
        QCOMPARE(ticked(charSet()), AllChars);
    }

    // Each row gives the item shown at the end and how often the handler ran. An arrow runs it for
    // every real move, while a typed prefix runs it once when it ends, and not at all if it ends
    // on the item shown before typing.
    void listByKeys_data()
    {
        QTest::addColumn<int>("start"); // the item shown before, set by the program
        QTest::addColumn<QList<QList<int>>>("keys"); // groups of keys, `gap` ms apart
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("pause"); // that ends a prefix
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("fired"); // how often the handler ran
        const int down = Qt::Key_Down, up = Qt::Key_Up;
        using Keys = QList<QList<int>>;
        // Keys sent at once are far less than this apart, however busy the machine.
        const int pause = 300;
        QTest::newRow("arrow down") << 1 << Keys {{down}} << 0 << pause << "2" << 1;
        // 1 to 2 to 3 and back to 2: three moves, so three runs, although only one item further in
        // the end.
        QTest::newRow("arrow down, up") << 1 << Keys {{down, down, up}} << 0 << pause << "2" << 3;
        QTest::newRow("arrow up at first") << 1 << Keys {{up}} << 0 << pause << "1" << 0;
        QTest::newRow("prefix 25") << 1 << Keys {{'2', '5'}} << 0 << pause << "25" << 1;
        QTest::newRow("prefix 4") << 1 << Keys {{'4'}} << 0 << pause << "4" << 1;
        // Many lists take a repeated character as "next item starting with it". Here the two keys
        // form one prefix and must reach "11", not step on from item to item.
        QTest::newRow("prefix 11 no cycling") << 1 << Keys {{'1', '1'}} << 0 << pause << "11" << 1;
        QTest::newRow("1 on 1") << 1 << Keys {{'1'}} << 0 << pause << "1" << 0;
        // Typing 2 and then 5 ends where it began, so the handler must not run, even though 2
        // alone would lead to another item.
        QTest::newRow("25 on 25") << 25 << Keys {{'2', '5'}} << 0 << pause << "25" << 0;
        // "25" also begins with 2, but the search does not stay on it: the exact "2" is shown, and
        // that is a change.
        QTest::newRow("2 alone on 25") << 25 << Keys {{'2'}} << 0 << pause << "2" << 1;
        QTest::newRow("3 on 25") << 25 << Keys {{'3'}} << 0 << pause << "3" << 1;
        // There is no item "99" in a list that ends at 40, so the second 9 finds nothing and the
        // result of the first one stands.
        QTest::newRow("no match") << 1 << Keys {{'9', '9'}} << 0 << pause << "9" << 1;
        // The arrow first closes the prefix, which applies "2", and then moves to "3": two runs.
        QTest::newRow("arrow ends the prefix") << 1 << Keys {{'2', down}} << 0 << pause << "3" << 2;
        QTest::newRow("well within the pause: one prefix")
            << 1 << Keys {{'2'}, {'5'}} << 200 << 3000 << "25" << 1;
        // The wait of 400 ms is well past the 50 ms pause, so 2 is applied by itself and 5 starts
        // a new prefix: two runs, ending on "5" and not on "25".
        QTest::newRow("well past the pause: two")
            << 1 << Keys {{'2'}, {'5'}} << 400 << 50 << "5" << 2;
    }

    void listByKeys()
    {
        QFETCH(int, start);
        QFETCH(QList<QList<int>>, keys);
        QFETCH(int, gap);
        QFETCH(int, pause);
        QFETCH(QString, shown);
        QFETCH(int, fired);
        auto *cbChar = find<PrefixComboBox>("cbChar");
        cbChar->setPrefixInterval(pause);
        // Setting the item from the program does not run the handler, as listSetByProgram()
        // checks, so this leaves the grid alone.
        cbChar->setCurrentIndex(start - 1);
        cbChar->setFocus();
        QTRY_VERIFY(cbChar->hasFocus());
        tick(charSet(), QStringLiteral("X")); // only a run of the handler clears this
        // Created only after the starting item and the focus are set, so that it counts nothing
        // but the effect of the keys.
        QSignalSpy activated(cbChar, &PrefixComboBox::picked);
        for (qsizetype g = 0; g < keys.size(); ++g) {
            if (g > 0)
                QTest::qWait(gap);
            for (int key : keys[g]) {
                // Characters are sent as text, which a prefix is made of. The arrow keys have Qt
                // codes far above 127 and are sent as keys.
                if (key < 128)
                    QTest::keyClick(cbChar, char(key));
                else
                    QTest::keyClick(cbChar, Qt::Key(key));
            }
        }
        // The last prefix is applied only when its pause runs out, so the results cannot be read
        // before that. The time limit grows with the pause: 8 seconds for the row with 3000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(!cbChar->isTypingPrefix(), pause + 5000);
        QCOMPARE(cbChar->currentText(), shown);
        QCOMPARE(activated.count(), fired);
        // The ticks confirm the count: after a run the first `shown` characters are ticked, 25 of
        // them for "25"; without one the X from above is still the only tick.
        QCOMPARE(ticked(charSet()), fired ? AllChars.left(shown.toInt()) : QStringLiteral("X"));
    }

    // In the dropped-down list each move by key makes the item current at once; Escape keeps it.
    void openListByKeys_data()
    {
        QTest::addColumn<QList<int>>("keys"); // the last one closes the list
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("fired");
        const int down = Qt::Key_Down, up = Qt::Key_Up, esc = Qt::Key_Escape, ret = Qt::Key_Return;
        QTest::newRow("down, Escape") << QList<int> {down, esc} << "2" << 1;
        QTest::newRow("down, down, up, Escape") << QList<int> {down, down, up, esc} << "2" << 3;
        // Two runs: the arrow has applied "2" already, and Return picks the same item again.
        QTest::newRow("down, Return") << QList<int> {down, ret} << "2" << 2;
        // The closing key ends the prefix at once, and both together count as one run. Escape does
        // the same in the next row: it closes the list but does not take the typed item back.
        QTest::newRow("prefix 25, Return") << QList<int> {'2', '5', ret} << "25" << 1;
        QTest::newRow("prefix 3, Escape") << QList<int> {'3', esc} << "3" << 1;
        QTest::newRow("Escape alone") << QList<int> {esc} << "1" << 0;
    }

    void openListByKeys()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QString, shown);
        QFETCH(int, fired);
        auto *cbChar = find<PrefixComboBox>("cbChar");
        cbChar->setPrefixInterval(300);
        tick(charSet(), QStringLiteral("X"));
        QSignalSpy activated(cbChar, &PrefixComboBox::picked);
        QTest::mouseClick(cbChar, Qt::LeftButton);
        QAbstractItemView *view = cbChar->view();
        QTRY_VERIFY(view->isVisible());
        for (int key : keys) {
            // Compared by value, not by position, so the key that closes the list must not occur
            // earlier in its row.
            const bool last = key == keys.last();
            // The keys go to the view and not to the combo box, because the open list is what has
            // the keyboard.
            if (key < 128)
                QTest::keyClick(view, char(key));
            else
                QTest::keyClick(view, Qt::Key(key));
            if (key == Qt::Key_Down || key == Qt::Key_Up) {
                QVERIFY(view->isVisible());
                // Moved to and applied while the list stays open.
                QCOMPARE(ticked(charSet()), AllChars.left(cbChar->currentText().toInt()));
                // The highlighted row and the current item of the box must move together, or
                // closing the list would show another item than the one applied.
                QCOMPARE(view->currentIndex().row(), cbChar->currentIndex());
            }
            if (last)
                QTRY_VERIFY(!view->isVisible());
        }
        QTRY_VERIFY(!cbChar->isTypingPrefix());
        QCOMPARE(cbChar->currentText(), shown);
        QCOMPARE(activated.count(), fired);
        QCOMPARE(ticked(charSet()), fired ? AllChars.left(shown.toInt()) : QStringLiteral("X"));
    }

    // The open list shows 8 rows of 13 pixels, whatever the style would make of it.
    void openListRows()
    {
        auto *cbChar = find<QComboBox>("cbChar");
        QTest::mouseClick(cbChar, Qt::LeftButton);
        QAbstractItemView *view = cbChar->view();
        QTRY_VERIFY(view->isVisible());
        const QRect shown = view->viewport()->rect();
        // Rows are counted by how they lie in the visible area: fully inside, or cut by its edge.
        // Eight whole rows of 13 px fill 104 px, and a count of zero cut rows shows that no part
        // of a ninth is visible.
        int whole = 0, cut = 0;
        for (int i = 0; i < cbChar->count(); ++i) {
            const QRect row = view->visualRect(view->model()->index(i, 0));
            if (shown.contains(row)) {
                ++whole;
                QCOMPARE(row.height(), 13);
            } else if (shown.intersects(row)) {
                ++cut;
            }
        }
        QCOMPARE(whole, 8);
        QCOMPARE(cut, 0);
        QTest::keyClick(view, Qt::Key_Escape);
        QTRY_VERIFY(!view->isVisible());
    }

    void listSetByProgram()
    {
        auto *cbChar = find<QComboBox>("cbChar");
        // The box now shows "10", yet no character is ticked: only a pick by the user applies an
        // item. listByKeys() uses this to set its starting item unnoticed.
        cbChar->setCurrentIndex(9);
        QCOMPARE(ticked(charSet()), QString());
    }

    // A space follows each full group of five, so n characters make a text of n + n / 5: 150 give
    // 180, 1000 give 1200, 7 give 8, and a single one stays 1. An empty `number` leaves the field
    // alone, while the mark "<empty>" has its content deleted.
    void generate_data()
    {
        QTest::addColumn<QString>("charSet");
        QTest::addColumn<QString>("priority");
        QTest::addColumn<QString>("number"); // typed into spNumber
        QTest::addColumn<int>("length"); // -1: the memo keeps "edited"
        QTest::addColumn<QString>("numberAfter");
        QTest::newRow("start values") << "KMR"
                                      << ""
                                      << "" << 180 << "150";
        // Priority only weights characters that are in the character set. With none there, nothing
        // is generated and the memo keeps its text.
        QTest::newRow("only priority") << ""
                                       << "KMR"
                                       << "" << -1 << "150";
        QTest::newRow("above maximum") << "K"
                                       << ""
                                       << "2000" << 1200 << "1000";
        QTest::newRow("zero") << "K"
                              << ""
                              << "0" << 1 << "1";
        // Text that is not a number counts as the minimum, so one character comes out, but the
        // field itself is not rewritten.
        QTest::newRow("empty field") << "K"
                                     << ""
                                     << "<empty>" << 1 << "";
        // Typed, so with the separator of the user's locale ("," in Czech).
        const QString decimal = "1" + QLocale().decimalPoint() + "5";
        QTest::newRow("not a number") << "K"
                                      << "" << decimal << 1 << decimal;
        QTest::newRow("seven") << "KM"
                               << "K"
                               << "7" << 8 << "7";
    }

    void generate()
    {
        QFETCH(QString, charSet);
        QFETCH(QString, priority);
        QFETCH(QString, number);
        QFETCH(int, length);
        QFETCH(QString, numberAfter);
        // The fetched variables hide the methods of the same name, hence `this->` here and below.
        tick(this->charSet(), charSet);
        tick(this->priority(), priority);
        auto *mText = find<QPlainTextEdit>("mText");
        mText->setFocus();
        // Text typed by the user shows that generating replaces the content of the memo rather
        // than adding to it; anything left over would upset the length checked below.
        QTest::keyClicks(mText, QStringLiteral("edited"));
        if (!number.isEmpty()) {
            auto *spNumber = find<SpinEdit>("spNumber");
            spNumber->setFocus();
            spNumber->selectAll();
            if (number == QLatin1String("<empty>"))
                QTest::keyClick(spNumber, Qt::Key_Backspace);
            else
                QTest::keyClicks(spNumber, number);
        }
        // The click takes the focus from spNumber, which pulls a number out of range back before
        // it is used. That is why "2000" reads "1000" afterwards.
        click("bGenerate");
        QCOMPARE(find<SpinEdit>("spNumber")->text(), numberAfter);
        const QString text = memo();
        if (length < 0) {
            QCOMPARE(text, QStringLiteral("edited"));
            return;
        }
        QCOMPARE(text.size(), length);
        for (qsizetype j = 0; j < text.size(); ++j) {
            // Counting from zero, positions 5, 11, 17 and so on hold the spaces, and the other
            // positions hold characters of the set.
            if (j % 6 == 5)
                QCOMPARE(text[j], QChar(u' '));
            else
                QVERIFY2(charSet.contains(text[j]), qPrintable(text));
        }
        // Generating must leave both grids alone. The comparison is direct, so the rows have to
        // give their characters in table order.
        QCOMPARE(ticked(this->charSet()), charSet);
        QCOMPARE(ticked(this->priority()), priority);
    }

    // A value can reach the press with no focus change to pull it into range: dropped into the
    // field, set by a screen reader, or pressed through click().
    void generateWithoutFocusChange_data()
    {
        QTest::addColumn<QString>("weight");
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("weightUsed");
        // Weights are bounded to 1..10 and counts to 1..1000 when they are read, so 2147483641
        // works as 10 and -3 as 1. Text that is no number gives the minimum.
        QTest::newRow("weight far above") << "2147483641"
                                          << "1000" << 1200 << 10;
        QTest::newRow("weight below") << "-3"
                                      << "1000" << 1200 << 1;
        QTest::newRow("weight not a number") << "x"
                                             << "1000" << 1200 << 1;
        QTest::newRow("weight beyond 32 bits") << "99999999999"
                                               << "1000" << 1200 << 10;
        QTest::newRow("count beyond 32 bits") << "1"
                                              << "3000000000" << 1200 << 1;
        QTest::newRow("count far below 32 bits") << "1"
                                                 << "-99999999999" << 1 << 1;
        QTest::newRow("count far above") << "1"
                                         << "999999150" << 1200 << 1;
        QTest::newRow("count above") << "1"
                                     << "100000" << 1200 << 1;
        QTest::newRow("count below") << "1"
                                     << "-100" << 1 << 1;
    }

    void generateWithoutFocusChange()
    {
        QFETCH(QString, weight);
        QFETCH(QString, number);
        QFETCH(int, length);
        QFETCH(int, weightUsed);
        tick(charSet(), QStringLiteral("KM"));
        tick(priority(), QStringLiteral("K"));
        auto *spPriority = find<SpinEdit>("spPriority");
        auto *spNumber = find<SpinEdit>("spNumber");
        // Remembered to prove below that click() really moved no focus; otherwise the row would
        // only repeat what generate() tests.
        QWidget *focus = QApplication::focusWidget();
        spPriority->setText(weight);
        spNumber->setText(number);
        find<QPushButton>("bGenerate")->click();
        QCOMPARE(QApplication::focusWidget(), focus);
        // The fields still show what was put in, so the bounding took place on reading the values
        // and not by rewriting the texts.
        QCOMPARE(spPriority->text(), weight);
        QCOMPARE(spNumber->text(), number);
        const QString text = memo();
        QCOMPARE(text.size(), length);
        // Only a long text says anything about the weights; the rows that generate a single
        // character stop here.
        if (length < 1000)
            return;
        // K has 1 + w chances against M's one: w = 10 gives about 917 of 1000, w = 1 about 667.
        const int expected = 1000 * (1 + weightUsed) / (2 + weightUsed);
        const auto ks = int(text.count(u'K'));
        // The allowed bands, 857 to 975 for weight 10 and 607 to 725 for weight 1, lie far apart,
        // so the wrong weight cannot pass. With independent draws the spread is about 15 at weight
        // 1, so 60 is four times that and a chance failure is rare.
        QVERIFY2(qAbs(ks - expected) < 60, qPrintable(QString::number(ks)));
    }

    // "Generovat" pressed at once after typing uses the item typed, not the one before it.
    void typeThenGenerate_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("groups");
        QTest::addColumn<bool>("byScreenReader"); // pressed with no focus change
        // The number field keeps its 150, which makes 30 groups of five whatever item is typed.
        QTest::newRow("3") << "3" << 30 << false;
        QTest::newRow("25") << "25" << 30 << false;
        QTest::newRow("25, screen reader") << "25" << 30 << true;
    }

    void typeThenGenerate()
    {
        QFETCH(QString, typed);
        QFETCH(int, groups);
        QFETCH(bool, byScreenReader);
        const QString pool = AllChars.left(typed.toInt());
        auto *cbChar = find<PrefixComboBox>("cbChar");
        // Well within the prefix's pause: a screen reader's press comes 100 ms later, as a
        // button shows it.
        cbChar->setPrefixInterval(10000);
        cbChar->setFocus();
        QTest::keyClicks(cbChar, typed);
        if (byScreenReader) {
            auto *button = find<QPushButton>("bGenerate");
            QSignalSpy pressed(button, &QPushButton::clicked);
            QAccessible::queryAccessibleInterface(button)->actionInterface()->doAction(
                QAccessibleActionInterface::pressAction());
            // The press comes later, so its signal has to be waited for. The limit of 5 seconds is
            // half the prefix interval set above, so the prefix cannot have run out by itself
            // before the press.
            QVERIFY(pressed.wait(5000));
            // The focus is still in the list, so it was the press that ended the prefix and not
            // the loss of focus, which is what may end it in the rows with a mouse click.
            QCOMPARE(QApplication::focusWidget(), cbChar);
        } else {
            click("bGenerate");
        }
        QCOMPARE(ticked(charSet()), pool);
        const QStringList parts = memo().split(u' ');
        // The text ends with a space, so split() returns an empty part after the last group: 31
        // parts for 30 groups.
        QCOMPARE(parts.size(), groups + 1); // each group followed by a space
        QCOMPARE(parts.last(), QString());
        for (qsizetype g = 0; g < groups; ++g) {
            QCOMPARE(parts[g].size(), 5);
            for (QChar c : parts[g])
                QVERIFY2(pool.contains(c), qPrintable(parts[g]));
        }
    }

    // There is nothing to compare: the test passes if the window can be closed in the middle of a
    // prefix without a crash. cleanup() then closes the fixture a second time, so close() has to
    // allow for that.
    void destroyedWhileAPrefixIsTyped()
    {
        auto *cbChar = find<QComboBox>("cbChar");
        cbChar->setFocus();
        QTest::keyClick(cbChar, Qt::Key_5);
        fixture.close(); // as at the end of the session, with the window still shown
    }

    void textsFitTheirControls()
    {
        // Only the window's own controls, not those of its dialogs.
        auto designed = [this](auto widgets) {
            widgets.removeIf([this](QWidget *w) { return w->window() != window; });
            return widgets;
        };
        // Measures the text in the widget's own font. The warning gives both widths, because a
        // failed QVERIFY would only show the expression and not which control is too narrow.
        auto fits = [](QWidget *w, const QString &text, int room) {
            const int needed = w->fontMetrics().horizontalAdvance(text);
            if (needed > room)
                qWarning("%s: \"%s\" needs %d px, has %d", qPrintable(w->objectName()),
                    qPrintable(text), needed, room);
            return needed <= room;
        };
        for (QPushButton *b : designed(window->findChildren<QPushButton *>())) {
            QStyleOptionButton opt;
            opt.initFrom(b);
            QVERIFY(fits(b, b->text(),
                b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width()));
        }
        for (QLabel *l : designed(window->findChildren<QLabel *>()))
            QVERIFY(fits(l, l->text(), l->contentsRect().width()));
        for (QGroupBox *g : designed(window->findChildren<QGroupBox *>())) {
            QStyleOptionGroupBox opt;
            opt.initFrom(g);
            opt.text = g->title();
            opt.subControls = QStyle::SC_GroupBoxLabel;
            QVERIFY(fits(g, g->title(), g->width() - 2 * opt.lineWidth));
        }
        for (QCheckBox *box : designed(window->findChildren<QCheckBox *>())) {
            QStyleOptionButton opt;
            opt.initFrom(box);
            const QRect contents
                = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, box);
            // The caption has the space from where the style starts it, right of the tick mark, to
            // the edge of the box, which is 30 px wide in all.
            QVERIFY(fits(box, box->text(), box->width() - contents.left()));
        }
        auto *cbChar = find<QComboBox>("cbChar");
        QStyleOptionComboBox opt;
        opt.initFrom(cbChar);
        const QRect field = cbChar->style()->subControlRect(
            QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, cbChar);
        // Each item is measured, as in a proportional font the widest need not be the last.
        for (int i = 0; i < cbChar->count(); ++i)
            QVERIFY(fits(cbChar, cbChar->itemText(i), field.width()));
        for (const char *name : {"spNumber", "spPriority"}) {
            auto *sp = find<SpinEdit>(name);
            QStyleOptionSpinBox spinOpt;
            spinOpt.initFrom(sp);
            spinOpt.subControls = QStyle::SC_All;
            spinOpt.frame = sp->hasFrame();
            const QRect edit = sp->style()->subControlRect(
                QStyle::CC_SpinBox, &spinOpt, QStyle::SC_SpinBoxEditField, sp);
            // The maximum has the most digits a value in range can have: four for 1000, two for
            // 10. Four pixels of the edit field are held back from the text.
            QVERIFY(fits(sp, QString::number(sp->maximum()), edit.width() - 4));
        }
    }

    // The window is built in its own font, but other windows (the save dialog) keep the default.
    void applicationFontKept()
    {
        const QFont before = QApplication::font();
        // A second window is built on purpose, with the default font read just before it, to catch
        // a constructor that changes the font of the application. The last check shows that the
        // window did set a font of its own, without which the first would prove nothing.
        TfMain other;
        QCOMPARE(QApplication::font(), before);
        QVERIFY(other.font() != before);
    }

    // The memo shows what it holds in its own font, however something comes to be shown.
    void memoFontWhenNeeded_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("text set") << "text set";
        QTest::newRow("focus") << "focus";
        QTest::newRow("drag") << "drag";
        QTest::newRow("screen reader") << "screen reader";
    }

    void memoFontWhenNeeded()
    {
        QFETCH(QString, how);
        auto *mText = find<QPlainTextEdit>("mText");
        // The font of the widget is right from the start in every row. What has to follow once the
        // memo is used is the default font of its document, checked separately below.
        const QFont font = mText->font();
        QCOMPARE(font.family(), QStringLiteral("Courier New"));
        if (how == QLatin1String("text set")) {
            mText->setPlainText(QStringLiteral("KMRSU "));
        } else if (how == QLatin1String("focus")) {
            mText->setFocus();
            QTRY_VERIFY(mText->hasFocus());
        } else if (how == QLatin1String("drag")) {
            QMimeData data;
            // The event only points to the data, so the data must outlive it; both end with this
            // block. It goes to the viewport because that is the part of a scrolling widget that
            // receives drags.
            data.setText(QStringLiteral("KM"));
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(mText->viewport(), &enter);
        } else {
            // This switch holds for the whole process, so it is turned off again at the end of the
            // row to keep later tests from running with it.
            QAccessible::setActive(true);
        }
        QCOMPARE(mText->document()->defaultFont(), font);
        // Where the cursor stands, as a screen reader or magnifier asks it, is in that font.
        QPlainTextEdit reference;
        // A plain editor in the same font supplies the expected cursor height, so no pixel number
        // depending on the installed fonts is written down here.
        reference.setFont(font);
        const auto cursor = [](QWidget *w) { return w->inputMethodQuery(Qt::ImCursorRectangle); };
        QCOMPARE(cursor(mText).toRect().height(), cursor(&reference).toRect().height());
        // And the font a screen reader names, where there is text to name it for.
        if (!mText->document()->isEmpty()) {
            int start = 0, end = 0;
            const QString attributes
                = QAccessible::queryAccessibleInterface(mText)->textInterface()->attributes(
                    0, &start, &end);
            QVERIFY2(attributes.contains(QLatin1String("font-family:\"Courier New\"")),
                qPrintable(attributes));
        }
        if (how == QLatin1String("screen reader"))
            QAccessible::setActive(false);
    }

    void accessibleNames()
    {
        struct Case {
            const char *control, *name;
            int value, minimum, maximum;
        };
        for (const Case &c : {Case {"spNumber", "Vygenerovat znaků:", 150, 1, 1000},
                 Case {"spPriority", "Váha priority:", 1, 1, 10}}) {
            QAccessibleInterface *iface
                = QAccessible::queryAccessibleInterface(find<QWidget>(c.control));
            // The name a screen reader speaks is the text of the label beside the field, so
            // changing a label's text changes this table too.
            QCOMPARE(iface->text(QAccessible::Name), QString::fromUtf8(c.name));
            // A spin button with a value and its bounds (AT-SPI's role and Value interface).
            QCOMPARE(iface->role(), QAccessible::SpinBox);
            QAccessibleValueInterface *value = iface->valueInterface();
            QVERIFY(value);
            QCOMPARE(value->currentValue().toInt(), c.value);
            QCOMPARE(value->minimumValue().toInt(), c.minimum);
            QCOMPARE(value->maximumValue().toInt(), c.maximum);
            // Its parts reach the screen reader as the spin button, not as unnamed buttons.
            std::function<void(QAccessibleInterface *)> noUnnamedButtons
                = [&](QAccessibleInterface *node) {
                      for (int i = 0; i < node->childCount(); ++i) {
                          QAccessibleInterface *child = node->child(i);
                          QVERIFY2(child->role() != QAccessible::Button
                                  || !child->text(QAccessible::Name).isEmpty(),
                              c.control);
                          noUnnamedButtons(child);
                      }
                  };
            noUnnamedButtons(iface);
        }
        // On Linux a list's name is its value; its label reaches the screen reader as a relation.
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(find<QWidget>("cbChar"));
        QAccessibleInterface *label
            = QAccessible::queryAccessibleInterface(find<QWidget>("Label1"));
        bool labelled = false;
        // Interfaces are compared by the object they stand for, and one match among the relations
        // is enough.
        for (const auto &[other, relation] : list->relations(QAccessible::Label))
            labelled = labelled || other->object() == label->object();
        QVERIFY(labelled);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(charSet()[0]);
        QAccessibleInterface *b = QAccessible::queryAccessibleInterface(priority()[0]);
        // Two boxes with the same caption have the same name, so only the description, set from
        // the group's title, keeps them apart.
        QCOMPARE(a->text(QAccessible::Name), b->text(QAccessible::Name));
        QVERIFY(a->text(QAccessible::Description) != b->text(QAccessible::Description));
        QCOMPARE(
            QAccessible::queryAccessibleInterface(find<QWidget>("mText"))->text(QAccessible::Name),
            QStringLiteral("Text"));
    }
};

// A class with Q_OBJECT inside a .cpp file needs its moc output included in that same file, after
// the class, or its slots are not found at link time.
QTEST_MAIN(uMainTest)
#include "uMainTest.moc"
