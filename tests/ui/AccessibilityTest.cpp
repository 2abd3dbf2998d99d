// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppSetup.h"
#include "CharTable.h"
#include "HeardMessages.h"
#include "PrefixComboBox.h"
#include "uMain.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// What a screen reader is given: each control's role, name and value, and a message for each
// press that changes what the window shows.
class AccessibilityTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TfMain> window;

    template<typename T = QWidget> T *find(const char *name) const
    {
        T *w = window->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control named %s", name);
        return w;
    }
    static QAccessibleInterface *of(QObject *object)
    {
        return QAccessible::queryAccessibleInterface(object);
    }
    static QString textOf(QAccessibleInterface *iface)
    {
        QAccessibleTextInterface *text = iface->textInterface();
        return text ? text->text(0, text->characterCount()) : QStringLiteral("(no text)");
    }

private slots:
    void initTestCase() { SetUpApplication(*qApp); }

    // Shown on X11, where Qt hands its events to a screen reader; an X server with no window
    // manager gives the focus only when asked.
    void init()
    {
        window = std::make_unique<TfMain>();
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void cleanup() { window.reset(); }

    void controls_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value"); // the value and the text it reads as
        const auto row
            = [](const char *control, QAccessible::Role role, const char *name, const char *value) {
                  QTest::newRow(control) << control << int(role) << QString::fromUtf8(name)
                                         << QString::fromUtf8(value);
              };
        row("spNumber", QAccessible::SpinBox, "Vygenerovat znaků:", "150");
        row("spPriority", QAccessible::SpinBox, "Váha priority:", "1");
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        // On Linux a list's name is its item, as Qt names it; its label comes as a relation.
        row("cbChar", QAccessible::ComboBox, "1", "1");
#else
        // Qt 6.4 gives a screen reader no selection in the list: it is a spin button over the
        // items' numbers, named by its label.
        row("cbChar", QAccessible::SpinBox, "Prvních N znaků:", "1");
#endif
        row("bGenerate", QAccessible::Button, "Generovat", "");
        row("Button1", QAccessible::Button, "Uložit", "");
    }

    void controls()
    {
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QAccessibleInterface *iface = of(find(control.toLatin1().constData()));
        QCOMPARE(int(iface->role()), role);
        QCOMPARE(iface->text(QAccessible::Name), name);
        if (value.isEmpty())
            return;
        QCOMPARE(iface->text(QAccessible::Value), value);
        if (role == QAccessible::SpinBox)
            QCOMPARE(iface->valueInterface()->currentValue().toString(), value);
        if (role == QAccessible::ComboBox || control == QLatin1String("cbChar"))
            QCOMPARE(textOf(iface), value);
    }

    // The window is one to a screen reader; a plain QWidget would be a filler.
    void windowIsAFrame()
    {
        QAccessibleInterface *iface = of(window.get());
        QCOMPARE(iface->role(), QAccessible::Window);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Tesilka"));
    }

    // The list's one child is the list it opens, where a screen reader finds the item selected.
    void listHasItsPopupAsChild()
    {
        auto *cbChar = find<PrefixComboBox>("cbChar");
        QAccessibleInterface *iface = of(cbChar);
        QCOMPARE(iface->childCount(), 1);
        QCOMPARE(iface->child(0)->object(), cbChar->view());
        QCOMPARE(iface->indexOfChild(iface->child(0)), 0);
        QVERIFY(iface->state().collapsed);
        iface->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        QTRY_VERIFY(cbChar->view()->isVisible());
        QVERIFY(iface->state().expanded);
        cbChar->hidePopup();
    }

    // Every character is heard at a screen reader's default punctuation level; the boxes still
    // show the character.
    void everyCharacterHasAName()
    {
        for (const char *group : {"gbCharSet", "gbPriority"}) {
            const QList<QCheckBox *> boxes = TfMain::Boxes(find<QGroupBox>(group));
            QCOMPARE(boxes.size(), 40);
            for (int i = 0; i < 40; ++i) {
                const QString caption(QChar::fromLatin1(tesilka::CharTable[i]));
                QCOMPARE(boxes[i]->text(), caption);
                QAccessibleInterface *iface = of(boxes[i]);
                QCOMPARE(iface->role(), QAccessible::CheckBox);
                QCOMPARE(iface->text(QAccessible::Name),
                    caption == u'?' ? QStringLiteral("otazník") : caption);
            }
        }
    }

    // The list's value is told with the list closed, whichever key moved it.
    void listValueFollowsKeys_data()
    {
        QTest::addColumn<QString>("keys"); // digits typed, or one of the named keys
        QTest::addColumn<QString>("shown");
        QTest::newRow("Down") << "Down"
                              << "2";
        QTest::newRow("End") << "End"
                             << "40";
        QTest::newRow("End, Up") << "End Up"
                                 << "39";
        QTest::newRow("End, Home") << "End Home"
                                   << "1";
        QTest::newRow("typed 2 5") << "2 5"
                                   << "25";
    }

    void listValueFollowsKeys()
    {
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        auto *cbChar = find<PrefixComboBox>("cbChar");
        cbChar->setFocus();
        QTRY_VERIFY(cbChar->hasFocus());
        HeardMessages heard;
        const QHash<QString, Qt::Key> named {{"Down", Qt::Key_Down}, {"Up", Qt::Key_Up},
            {"Home", Qt::Key_Home}, {"End", Qt::Key_End}};
        for (const QString &key : keys.split(u' ')) {
            if (named.contains(key))
                QTest::keyClick(cbChar, named[key]);
            else
                QTest::keyClick(cbChar, key.at(0).toLatin1());
            QAccessibleInterface *iface = of(cbChar);
            QCOMPARE(textOf(iface), cbChar->currentText());
            QCOMPARE(iface->text(QAccessible::Value), cbChar->currentText());
        }
        QCOMPARE(cbChar->currentText(), shown);
        QVERIFY(heard.sources(QAccessible::ValueChanged).contains(cbChar));
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
        QCOMPARE(of(cbChar)->valueInterface()->currentValue().toInt(), shown.toInt());
#endif
    }

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    // A screen reader's new value for the list is the user's pick: the first N are ticked.
    void listValueSetIsAPick()
    {
        auto *cbChar = find<PrefixComboBox>("cbChar");
        QAccessibleValueInterface *value = of(cbChar)->valueInterface();
        QCOMPARE(value->minimumValue().toInt(), 1);
        QCOMPARE(value->maximumValue().toInt(), 40);
        QCOMPARE(value->minimumStepSize().toInt(), 1);
        value->setCurrentValue(3);
        QCOMPARE(cbChar->currentText(), QStringLiteral("3"));
        const QList<QCheckBox *> boxes = TfMain::Boxes(find<QGroupBox>("gbCharSet"));
        QString ticked;
        for (QCheckBox *box : boxes)
            ticked += box->isChecked() ? box->text() : QString();
        QCOMPARE(ticked, QStringLiteral("KMR"));
        value->setCurrentValue(41); // no such item
        QCOMPARE(cbChar->currentText(), QStringLiteral("3"));
    }
#endif

    // A press says what it changed, the same again when pressed again; a press that changes
    // nothing (Generovat with nothing ticked) says nothing.
    void pressesSayWhatChanged_data()
    {
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<QStringList>("heard");
        QTest::newRow("classes") << QStringList {"bLetters", "bNumbers", "bSpecial", "bLetters"}
                                 << QStringList {"Zaškrtnuto znaků: 26", "Zaškrtnuto znaků: 36",
                                        "Zaškrtnuto znaků: 40", "Zaškrtnuto znaků: 14"};
        QTest::newRow("all, again, none")
            << QStringList {"bAll", "bAll", "bNothing"}
            << QStringList {"Zaškrtnuto znaků: 40", "Zaškrtnuto znaků: 40", "Zaškrtnuto znaků: 0"};
        QTest::newRow("generate nothing ticked") << QStringList {"bGenerate"} << QStringList {};
        QTest::newRow("generate") << QStringList {"bSpecial", "bGenerate", "bGenerate"}
                                  << QStringList {"Zaškrtnuto znaků: 4", "Vygenerováno znaků: 150",
                                         "Vygenerováno znaků: 150"};
    }

    void pressesSayWhatChanged()
    {
        QFETCH(QStringList, presses);
        QFETCH(QStringList, heard);
        HeardMessages messages;
        QStringList got;
        for (const QString &press : presses) {
            QWidget *button = find(press.toLatin1().constData());
            button->setFocus();
            QTRY_VERIFY(button->hasFocus());
            const qsizetype before = messages.announcements().size();
            QTest::keyClick(button, Qt::Key_Space);
            for (qsizetype i = before; i < messages.announcements().size(); ++i) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
                QCOMPARE(messages.announcements()[i].source, button);
#else
                // A notification that takes no focus: the focus stays on the button.
                QVERIFY(button->hasFocus());
#endif
                got << messages.announcements()[i].text;
            }
        }
        QCOMPARE(got, heard);
    }

    // A save that writes the file says so, with the file's name; a cancelled one says nothing.
    void saveSaysTheFileName()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("lekce.txt"));
        auto *button = find("Button1");
        button->setFocus();
        QTRY_VERIFY(button->hasFocus());
        HeardMessages heard;
        for (const bool accept : {false, true}) {
            // The dialog is modal: answered from its own event loop once it is up.
            QTimer answer;
            QObject::connect(&answer, &QTimer::timeout, [&] {
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                answer.stop();
                QTimer::singleShot(0, dialog, [dialog, accept, &path] {
                    if (!accept) {
                        dialog->reject();
                        return;
                    }
                    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                    edit->setText(path);
                    QTest::keyClick(edit, Qt::Key_Return);
                });
            });
            answer.start(20);
            QTest::keyClick(button, Qt::Key_Space);
            QTRY_VERIFY(!answer.isActive());
        }
        // The save goes on after the press, in the window's event loop.
        QTRY_COMPARE(heard.announcements().size(), 1);
        QVERIFY(QFile::exists(path));
        QCOMPARE(heard.announcements()[0].text, QStringLiteral("Uloženo do souboru lekce.txt"));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
