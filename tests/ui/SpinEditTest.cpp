// SPDX-License-Identifier: GPL-3.0-or-later
#include "SpinEdit.h"
#include "AppSetup.h"
#include "ShownWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

// The spin field on its own, in a window with a second control to take the focus away.
class SpinEditTest : public QObject {
    Q_OBJECT

private:
    ShownWindow fixture;
    QWidget *window = nullptr;
    SpinEdit *spin = nullptr;
    QLineEdit *other = nullptr;

    void leave()
    {
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
    }

    // Where a spin button is drawn, so that the mouse goes where a user's would.
    QPoint button(bool up) const
    {
        QStyleOptionSpinBox opt;
        opt.initFrom(spin);
        opt.subControls = QStyle::SC_All;
        opt.frame = spin->hasFrame();
        opt.buttonSymbols = spin->buttonSymbols();
        return spin->style()
            ->subControlRect(
                QStyle::CC_SpinBox, &opt, up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown, spin)
            .center();
    }

private slots:
    void initTestCase() { SetUpApplication(*qApp); }

    void init()
    {
        auto made = std::make_unique<QWidget>();
        made->resize(200, 80);
        spin = new SpinEdit(made.get());
        spin->setMinimum(1);
        spin->setMaximum(1000);
        spin->setValue(150);
        spin->setGeometry(10, 10, 81, 22);
        other = new QLineEdit(made.get());
        other->setGeometry(10, 40, 81, 22);
        window = fixture.show(std::move(made));
        QVERIFY(window);
        spin->setFocus();
        QTRY_VERIFY(spin->hasFocus());
    }

    void cleanup() { fixture.close(); }

    void valueRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value"); // 1, the minimum, where the text is not a number
        QTest::addColumn<int>("bounded"); // within 1..1000, as generating reads it
        constexpr int intMax = std::numeric_limits<int>::max();
        constexpr int intMin = std::numeric_limits<int>::min();
        auto row = [](const char *name, const QString &text, int value, int bounded) {
            QTest::newRow(name) << text << value << bounded;
        };
        row("number", "42", 42, 42);
        row("above range", "2000", 2000, 1000);
        row("plus", "+7", 7, 7);
        row("minus", "-12", -12, 1);
        row("zero", "0", 0, 1);
        row("minus zero", "-0", 0, 1);
        row("leading zeros", "0000000000000000000042", 42, 42);
        row("32-bit maximum", "2147483647", intMax, 1000);
        row("32-bit minimum", "-2147483648", intMin, 1);
        row("above 32 bits", "3000000000", intMax, 1000);
        row("below 32 bits", "-99999999999", intMin, 1);
        row("beyond 64 bits", "+99999999999999999999999", intMax, 1000);
        row("below 64 bits", "-99999999999999999999999", intMin, 1);
        row("empty", "", 1, 1);
        row("lone plus", "+", 1, 1);
        row("lone minus", "-", 1, 1);
        row("decimal point", "1.5", 1, 1);
        row("decimal comma", "1,5", 1, 1);
        row("leading space", " 12", 1, 1);
        row("trailing space", "12 ", 1, 1);
        row("two signs", "+-1", 1, 1);
        row("sign after", "1-", 1, 1);
        row("long number then a letter", "99999999999999999999999x", 1, 1);
        row("hexadecimal", "0x10", 1, 1);
        row("Arabic-Indic digit", QStringLiteral("\u0663"), 1, 1);
    }

    void valueRead()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QFETCH(int, bounded);
        spin->setText(text);
        QCOMPARE(spin->value(), value);
        QCOMPARE(spin->boundedValue(), bounded);
    }

    void typing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("refused");
        const QString dec = QLocale().decimalPoint();
        QTest::newRow("digits and signs") << "+-09"
                                          << "+-09" << 0;
        QTest::newRow("decimal separator") << ("1" + dec + "5") << ("1" + dec + "5") << 0;
        QTest::newRow("letters") << "1a2b"
                                 << "12" << 2;
        QTest::newRow("space and others") << " 3*/"
                                          << "3" << 3;
    }

    void typing()
    {
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(int, refused);
        spin->clear();
        QSignalSpy spy(spin, &SpinEdit::keyRefused);
        QTest::keyClicks(spin, typed);
        QCOMPARE(spin->text(), text);
        QCOMPARE(spy.count(), refused);
    }

    // What an input method commits (a dead key's "é", a composed "x") meets the typed-key rule.
    void inputMethod_data()
    {
        QTest::addColumn<QString>("preedit");
        QTest::addColumn<QString>("commit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("refused");
        QTest::newRow("dead key accent")
            << QStringLiteral("\u00b4") << QStringLiteral("\u00e9") << "150" << 1;
        QTest::newRow("letter") << ""
                                << "x"
                                << "150" << 1;
        QTest::newRow("digits and letter") << ""
                                           << "7a"
                                           << "150" << 1;
        QTest::newRow("digit") << ""
                               << "7"
                               << "1507" << 0;
        QTest::newRow("decimal separator")
            << "" << QString(QLocale().decimalPoint()) << "150" + QLocale().decimalPoint() << 0;
    }

    void inputMethod()
    {
        QFETCH(QString, preedit);
        QFETCH(QString, commit);
        QFETCH(QString, text);
        QFETCH(int, refused);
        QSignalSpy spy(spin, &SpinEdit::keyRefused);
        if (!preedit.isEmpty()) {
            QInputMethodEvent composing(preedit, {});
            QApplication::sendEvent(spin, &composing);
        }
        QInputMethodEvent committed;
        committed.setCommitString(commit);
        QApplication::sendEvent(spin, &committed);
        QCOMPARE(spin->text(), text);
        QCOMPARE(spy.count(), refused);
    }

    void enterIsRefusedEditingKeysPass()
    {
        QSignalSpy spy(spin, &SpinEdit::keyRefused);
        QTest::keyClick(spin, Qt::Key_Return);
        QTest::keyClick(spin, Qt::Key_Enter);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spin->text(), QStringLiteral("150"));
        QTest::keyClick(spin, Qt::Key_End);
        QTest::keyClick(spin, Qt::Key_Backspace);
        QTest::keyClick(spin, Qt::Key_Home);
        QTest::keyClick(spin, Qt::Key_Delete);
        QCOMPARE(spin->text(), QStringLiteral("5"));
        QCOMPARE(spy.count(), 2);
    }

    void pasteIsUnfiltered()
    {
        QApplication::clipboard()->setText(QStringLiteral("x 7.5!"));
        spin->selectAll();
        QSignalSpy spy(spin, &SpinEdit::keyRefused);
        QTest::keyClick(spin, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(spin->text(), QStringLiteral("x 7.5!"));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(spin->value(), 1);
    }

    // Only moving to another control rewrites a number out of range: another window in front or
    // a menu over the field leaves the text for the user to go on with, until the focus does
    // move to another control.
    void losingFocus_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("after");
        auto row = [](const char *name, const char *text, const char *to, const char *after) {
            QTest::newRow(name) << text << to << after;
        };
        row("in range", "999", "control", "999");
        row("above", "2000", "control", "1000");
        row("below", "0", "control", "1");
        row("negative", "-5", "control", "1");
        row("empty stays", "", "control", "");
        row("not a number stays", "1.5", "control", "1.5");
        row("above 32 bits", "3000000000", "control", "1000");
        row("below 32 bits", "-99999999999", "control", "1");
        row("beyond 64 bits", "99999999999999999999999", "control", "1000");
        row("another window", "2000", "window", "2000");
        row("context menu", "2000", "menu", "2000");
    }

    void losingFocus()
    {
        QFETCH(QString, text);
        QFETCH(QString, to);
        QFETCH(QString, after);
        spin->setText(text);
        if (to == QLatin1String("control")) {
            leave();
            QCOMPARE(spin->text(), after);
            return;
        }
        if (to == QLatin1String("window")) {
            QWidget front;
            front.setGeometry(300, 300, 100, 50);
            front.show();
            front.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&front));
            QVERIFY(!spin->hasFocus());
            QCOMPARE(spin->text(), after);
        } else {
            QMenu menu(window);
            menu.addAction(QStringLiteral("Vložit"));
            menu.popup(window->mapToGlobal(QPoint(20, 20)));
            QTRY_VERIFY(menu.isVisible());
            QCOMPARE(spin->text(), after);
        }
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        leave();
        QCOMPARE(spin->text(), QStringLiteral("1000"));
    }

    void steps_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("button");
        QTest::addColumn<QString>("after");
        for (bool button : {false, true}) {
            const char *how = button ? "button" : "key";
            auto row = [&](const char *name, const char *text, bool up, const char *after) {
                QTest::addRow("%s %s", how, name) << text << up << button << after;
            };
            row("up", "150", true, "151");
            row("down", "150", false, "149");
            row("up at maximum", "1000", true, "1000");
            row("down at minimum", "1", false, "1");
            row("up from above range", "5000", true, "1000");
            row("down from above range", "5000", false, "1000");
            row("up from empty", "", true, "2");
            row("down from text", "abc", false, "1");
            row("up from below 32 bits", "-99999999999", true, "1");
            row("down from beyond 64 bits", "99999999999999999999999", false, "1000");
        }
    }

    void steps()
    {
        QFETCH(QString, text);
        QFETCH(bool, up);
        QFETCH(bool, button);
        QFETCH(QString, after);
        spin->setText(text);
        if (button) {
            QTest::mouseClick(spin, Qt::LeftButton, {}, this->button(up));
        } else {
            QTest::keyClick(spin, up ? Qt::Key_Up : Qt::Key_Down);
        }
        QCOMPARE(spin->text(), after);
    }

    void pressingAButtonFocusesTheField()
    {
        leave();
        QTest::mouseClick(spin, Qt::LeftButton, {}, button(false));
        QVERIFY(spin->hasFocus());
        QCOMPARE(spin->text(), QStringLiteral("149"));
    }

    // The field's own timings, not Qt's (500 and 150 ms in Fusion), as a spin box reads them
    // from the style while it is being built. Measured against the loop, not the clock: a timer
    // of the same kind, started at each step, is due well after the next step, and due timers
    // go off in the order they are due, however late a busy machine lets them. Timers are never
    // more than 5 % early, so the recorded times are a floor.
    void holdingAButtonRepeats()
    {
        QElapsedTimer clock;
        QList<qint64> steps;
        QTimer overdue;
        overdue.setSingleShot(true);
        qsizetype missed = 0; // the repeat that did not come in time
        connect(&overdue, &QTimer::timeout, this, [&] { missed = steps.size(); });
        connect(spin->findChild<QLineEdit *>(), &QLineEdit::textChanged, this, [&] {
            steps.append(clock.elapsed());
            overdue.start(steps.size() == 1 ? 450 : 130);
        });
        clock.start();
        QTest::mousePress(spin, Qt::LeftButton, {}, button(true));
        QCOMPARE(spin->value(), 151); // the first step comes at the press
        QTRY_VERIFY_WITH_TIMEOUT(missed || steps.size() > 8, 60000);
        QTest::mouseRelease(spin, Qt::LeftButton, {}, button(true));
        overdue.stop();
        const int released = spin->value();
        QVERIFY2(!missed, qPrintable(QStringLiteral("repeat %1 did not come in time").arg(missed)));
        QCOMPARE(steps.size(), released - 150);
        for (qsizetype i = 1; i < steps.size(); ++i)
            QVERIFY2(steps[i] >= 380 + (i - 1) * 90,
                qPrintable(QStringLiteral("repeat %1 at %2 ms").arg(i).arg(steps[i])));
        // None after the release: a step would come before this is due.
        QTimer after;
        after.setSingleShot(true);
        QSignalSpy waited(&after, &QTimer::timeout);
        after.start(250);
        QVERIFY(waited.wait(60000));
        QCOMPARE(spin->value(), released);
    }

    // A key whose text Qt's own line edit would insert meets the filter, whatever its modifiers;
    // a shortcut that inserts nothing passes. The plain line edit is asked first, so the table
    // also fails if Qt ever draws that line elsewhere.
    void modifiedKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("inserts"); // what a plain QLineEdit does with it
        const int ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier;
        auto row
            = [](const char *name, Qt::Key key, const QString &text, int modifiers, bool inserts) {
                  QTest::newRow(name) << int(key) << text << modifiers << inserts;
              };
        row("Alt+A", Qt::Key_A, "a", alt, true);
        row("Alt+Shift+A", Qt::Key_A, "A", alt | shift, true);
        row("AltGr+Q", Qt::Key_At, "@", ctrl | alt, true);
        row("Meta+A", Qt::Key_A, "a", Qt::MetaModifier, true);
        row("Ctrl+Shift+zero-width non-joiner", Qt::Key_unknown, QStringLiteral("\u200c"),
            ctrl | shift, true);
        row("Alt+5", Qt::Key_5, "5", alt, true);
        row("Ctrl+keypad 5", Qt::Key_5, "5", ctrl | Qt::KeypadModifier, true);
        row("Ctrl+A", Qt::Key_A, "a", ctrl, false);
        row("Ctrl+Shift+A", Qt::Key_A, "A", ctrl | shift, false);
        row("Ctrl+5", Qt::Key_5, "5", ctrl, false);
    }

    void modifiedKeys()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(int, modifiers);
        QFETCH(bool, inserts);
        const auto mods = Qt::KeyboardModifiers(modifiers);
        QLineEdit plain;
        QTest::sendKeyEvent(QTest::Click, &plain, Qt::Key(key), text, mods);
        QCOMPARE(!plain.text().isEmpty(), inserts);

        QSignalSpy spy(spin, &SpinEdit::keyRefused);
        QTest::sendKeyEvent(QTest::Click, spin, Qt::Key(key), text, mods);
        const bool digit = text.size() == 1 && text.at(0).isDigit();
        QCOMPARE(spin->text(), inserts && digit ? "150" + text : QStringLiteral("150"));
        QCOMPARE(spy.count(), inserts && !digit ? 1 : 0);
    }

    // One step whatever the modifiers: Ctrl would make it ten, and X11 and Windows turn an Alt
    // wheel sideways.
    void stepsWithModifiers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("after");
        const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier,
                  alt = Qt::AltModifier, meta = Qt::MetaModifier;
        for (const char *how : {"wheel", "button"}) {
            for (const auto &[name, mods] :
                {std::pair {"none", none}, {"Ctrl", ctrl}, {"Shift", shift}, {"Alt", alt},
                    {"Meta", meta}, {"Ctrl+Shift", ctrl | shift}, {"Ctrl+Alt", ctrl | alt}})
                QTest::addRow("%s %s", how, name) << how << mods << "151";
        }
        QTest::newRow("sideways wheel alone") << "sideways" << none << "150";
    }

    void stepsWithModifiers()
    {
        QFETCH(QString, how);
        QFETCH(int, modifiers);
        QFETCH(QString, after);
        const auto mods = Qt::KeyboardModifiers(modifiers);
        if (how == QLatin1String("button")) {
            QTest::mouseClick(spin, Qt::LeftButton, mods, button(true));
        } else {
            QPoint delta(0, 120);
            if (how == QLatin1String("sideways") || (mods & Qt::AltModifier))
                delta = delta.transposed();
            const QPointF at = spin->rect().center();
            QWheelEvent wheel(
                at, spin->mapToGlobal(at), {}, delta, Qt::NoButton, mods, Qt::NoScrollPhase, false);
            QApplication::sendEvent(spin, &wheel);
        }
        QCOMPARE(spin->text(), after);
    }

    // Whatever count Qt asks for (ten with Ctrl held, several wheel notches at once), one step.
    void stepByStepsByOne()
    {
        for (const auto &[steps, after] :
            {std::pair {10, "151"}, {1, "152"}, {-3, "151"}, {-10, "150"}, {0, "150"}}) {
            spin->stepBy(steps);
            QCOMPARE(spin->text(), QString::fromLatin1(after));
        }
    }

    // What a screen reader reads and sets: the value, bounded when set, and a step of one for
    // its Increase and Decrease.
    void accessibleValue_data()
    {
        QTest::addColumn<double>("set");
        QTest::addColumn<QString>("after");
        QTest::newRow("in range") << 500.0 << "500";
        QTest::newRow("fraction") << 500.6 << "501";
        QTest::newRow("2^31") << 2147483648.0 << "1000";
        QTest::newRow("far above") << 3e30 << "1000";
        QTest::newRow("far below") << -99999999999.0 << "1";
        QTest::newRow("not a number") << std::nan("") << "150";
    }

    void accessibleValue()
    {
        QFETCH(double, set);
        QFETCH(QString, after);
        QAccessibleValueInterface *value
            = QAccessible::queryAccessibleInterface(spin)->valueInterface();
        QVERIFY(value);
        value->setCurrentValue(set);
        QCOMPARE(spin->text(), after);
        QCOMPARE(value->currentValue().toDouble(), after.toDouble());
    }

    void accessibleSteps()
    {
        QAccessibleValueInterface *value
            = QAccessible::queryAccessibleInterface(spin)->valueInterface();
        QCOMPARE(value->minimumStepSize().toDouble(), 1.0);
        // A screen reader's Increase and Decrease: the value it reads, plus or minus the step.
        const auto step = [value](int sign) {
            value->setCurrentValue(
                value->currentValue().toDouble() + sign * value->minimumStepSize().toDouble());
        };
        step(+1);
        QCOMPARE(spin->text(), QStringLiteral("151"));
        spin->setValue(1);
        step(-1);
        QCOMPARE(spin->text(), QStringLiteral("1"));
        step(+1);
        QCOMPARE(spin->text(), QStringLiteral("2"));
        spin->setText(QStringLiteral("3000000000"));
        QCOMPARE(value->currentValue().toDouble(), 3e9);
    }

    // A screen reader reads the text as the field shows it, by character, whether or not it is
    // a number: an empty field is no text, though its value reads as the minimum.
    void accessibleText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("number") << "150";
        QTest::newRow("not a number") << "12a";
        QTest::newRow("signs and spaces") << "+-1 ";
    }

    void accessibleText()
    {
        QFETCH(QString, text);
        spin->setText(text);
        QAccessibleTextInterface *read
            = QAccessible::queryAccessibleInterface(spin)->textInterface();
        QVERIFY(read);
        QCOMPARE(read->characterCount(), text.size());
        QCOMPARE(read->text(0, read->characterCount()), text);
        for (int i = 0; i < text.size(); ++i) {
            int start = -1, end = -1;
            QCOMPARE(
                read->textAtOffset(i, QAccessible::CharBoundary, &start, &end), text.mid(i, 1));
            QCOMPARE(std::pair(start, end), std::pair(i, i + 1));
            // Where a character is drawn, and back.
            const QRect rect = read->characterRect(i);
            QVERIFY(!rect.isEmpty());
            QCOMPARE(
                read->offsetAtPoint(QPoint(rect.left() + rect.width() / 4, rect.center().y())), i);
        }
    }

    // A screen reader's edit is a paste: the same text comes out either way, nothing of it
    // filtered, a number out of range kept while the field has the focus, the line edit's length
    // limit applied, and one step back with Ctrl+Z.
    void accessibleEdit_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("after");
        const int limit = QLineEdit().maxLength();
        QTest::newRow("into empty") << "" << 0 << 0 << "12a"
                                    << "12a";
        QTest::newRow("inside") << "150" << 1 << 1 << "x"
                                << "1x50";
        QTest::newRow("above range over all") << "150" << 0 << 3 << "5000"
                                              << "5000";
        QTest::newRow("spaces and a fraction") << "150" << 3 << 3 << " 7.5!"
                                               << "150 7.5!";
        QTest::newRow("past the length limit")
            << "" << 0 << 0 << QString(limit + 10, u'9') << QString(limit, u'9');
        QTest::newRow("deleted") << "150" << 0 << 2 << ""
                                 << "0";
    }

    void accessibleEdit()
    {
        QFETCH(QString, before);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, inserted);
        QFETCH(QString, after);
        QLineEdit *line = spin->findChild<QLineEdit *>();
        // The same edit pasted.
        spin->setText(before);
        line->setSelection(start, end - start);
        QApplication::clipboard()->setText(inserted);
        QTest::keyClick(spin, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(spin->text(), after);

        spin->setText(before);
        QAccessibleEditableTextInterface *edit
            = QAccessible::queryAccessibleInterface(spin)->editableTextInterface();
        QVERIFY(edit);
        if (inserted.isEmpty())
            edit->deleteText(start, end);
        else if (start == end)
            edit->insertText(start, inserted);
        else
            edit->replaceText(start, end, inserted);
        QCOMPARE(spin->text(), after);
        QTest::keyClick(spin, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(spin->text(), before);
    }
};

QTEST_MAIN(SpinEditTest)
#include "SpinEditTest.moc"
