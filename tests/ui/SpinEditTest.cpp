#include "SpinEdit.h"
#include "AppSetup.h"
#include "ModalGuard.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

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
        QTest::addColumn<int>("value");
        QTest::newRow("number") << "42" << 42;
        QTest::newRow("above range") << "2000" << 2000;
        QTest::newRow("empty") << "" << 1;
        QTest::newRow("lone sign") << "-" << 1;
        QTest::newRow("decimal") << "1.5" << 1;
        QTest::newRow("beyond 32 bits") << "3000000000" << 1;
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

    void losingFocus_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("after");
        QTest::newRow("in range") << "999"
                                  << "999";
        QTest::newRow("above") << "2000"
                               << "1000";
        QTest::newRow("below") << "0"
                               << "1";
        QTest::newRow("negative") << "-5"
                                  << "1";
        QTest::newRow("empty stays") << ""
                                     << "";
        QTest::newRow("not a number stays") << "1.5"
                                            << "1.5";
        QTest::newRow("beyond 32 bits stays") << "99999999999"
                                              << "99999999999";
    }

    void losingFocus()
    {
        QFETCH(QString, text);
        QFETCH(QString, after);
        spin->setText(text);
        leave();
        QCOMPARE(spin->text(), after);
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
            QTest::mouseClick(up ? spin->upButton() : spin->downButton(), Qt::LeftButton);
        } else {
            QTest::keyClick(spin, up ? Qt::Key_Up : Qt::Key_Down);
        }
        QCOMPARE(spin->text(), after);
    }

    void pressingAButtonFocusesTheField()
    {
        leave();
        QTest::mouseClick(spin->downButton(), Qt::LeftButton);
        QVERIFY(spin->hasFocus());
        QCOMPARE(spin->text(), QStringLiteral("149"));
    }

    void holdingAButtonRepeats()
    {
        QToolButton *up = spin->upButton();
        QCOMPARE(up->autoRepeatDelay(), 400);
        QCOMPARE(up->autoRepeatInterval(), 100);
        QTest::mousePress(up, Qt::LeftButton);
        QCOMPARE(spin->value(), 151); // the first step comes at the press
        QTest::qWait(250);
        QCOMPARE(spin->value(), 151); // no repeat before the delay
        QTest::qWait(550); // 800 ms held: repeats at 400, 500, ... 800
        QTest::mouseRelease(up, Qt::LeftButton);
        QVERIFY2(spin->value() >= 153 && spin->value() <= 157, qPrintable(spin->text()));
        const int released = spin->value();
        QTest::qWait(250);
        QCOMPARE(spin->value(), released);
    }
};

QTEST_MAIN(SpinEditTest)
#include "SpinEditTest.moc"
