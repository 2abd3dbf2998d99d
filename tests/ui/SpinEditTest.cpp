// SPDX-License-Identifier: GPL-3.0-or-later
#include "SpinEdit.h"
#include "AppSetup.h"
#include "ModalGuard.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStyleOptionSpinBox>
#include <QTest>

#include <memory>

// The spin field on its own, in a window with a second control to take the focus away.
class SpinEditTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ModalGuard> modalGuard;
    std::unique_ptr<QWidget> window;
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
        modalGuard = std::make_unique<ModalGuard>();
        window = std::make_unique<QWidget>();
        window->resize(200, 80);
        spin = new SpinEdit(window.get());
        spin->setMinimum(1);
        spin->setMaximum(1000);
        spin->setValue(150);
        spin->setGeometry(10, 10, 81, 22);
        other = new QLineEdit(window.get());
        other->setGeometry(10, 40, 81, 22);
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        spin->setFocus();
        QTRY_VERIFY(spin->hasFocus());
    }

    void cleanup()
    {
        window.reset();
        modalGuard.reset();
    }

    void valueRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value"); // 1, the minimum, where the text is not a number
        QTest::newRow("number") << "42" << 42;
        QTest::newRow("above range") << "2000" << 2000;
        QTest::newRow("plus") << "+7" << 7;
        QTest::newRow("minus") << "-12" << -12;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("minus zero") << "-0" << 0;
        QTest::newRow("leading zeros") << "0000000000000000000042" << 42;
        QTest::newRow("32-bit maximum") << "2147483647" << 2147483647;
        QTest::newRow("32-bit minimum") << "-2147483648" << -2147483647 - 1;
        QTest::newRow("above 32 bits") << "2147483648" << 1;
        QTest::newRow("below 32 bits") << "-2147483649" << 1;
        QTest::newRow("beyond 32 bits") << "99999999999999999999999" << 1;
        QTest::newRow("empty") << "" << 1;
        QTest::newRow("lone plus") << "+" << 1;
        QTest::newRow("lone minus") << "-" << 1;
        QTest::newRow("decimal point") << "1.5" << 1;
        QTest::newRow("decimal comma") << "1,5" << 1;
        QTest::newRow("leading space") << " 12" << 1;
        QTest::newRow("trailing space") << "12 " << 1;
        QTest::newRow("two signs") << "+-1" << 1;
        QTest::newRow("sign after") << "1-" << 1;
        QTest::newRow("hexadecimal") << "0x10" << 1;
        QTest::newRow("Arabic-Indic digit") << QStringLiteral("\u0663") << 1;
    }

    void valueRead()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        spin->setText(text);
        QCOMPARE(spin->value(), value);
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
        row("beyond 32 bits stays", "99999999999", "control", "99999999999");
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
            QMenu menu(window.get());
            menu.addAction(QStringLiteral("Vložit"));
            menu.popup(window->mapToGlobal(QPoint(20, 20)));
            QTRY_VERIFY(menu.isVisible());
            QCOMPARE(spin->text(), after);
        }
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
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
            row("up beyond 32 bits", "-99999999999", true, "2");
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

    void holdingAButtonRepeats()
    {
        QStyle *style = spin->style();
        QCOMPARE(style->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatThreshold, nullptr, spin), 400);
        QCOMPARE(style->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatRate, nullptr, spin), 100);
        QTest::mousePress(spin, Qt::LeftButton, {}, button(true));
        QCOMPARE(spin->value(), 151); // the first step comes at the press
        QTest::qWait(250);
        QCOMPARE(spin->value(), 151); // no repeat before the delay
        QTest::qWait(550); // 800 ms held: repeats at 400, 500, ... 800
        QTest::mouseRelease(spin, Qt::LeftButton, {}, button(true));
        QVERIFY2(spin->value() >= 153 && spin->value() <= 157, qPrintable(spin->text()));
        const int released = spin->value();
        QTest::qWait(250);
        QCOMPARE(spin->value(), released);
    }
};

QTEST_MAIN(SpinEditTest)
#include "SpinEditTest.moc"
