// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppSetup.h"
#include "CharTable.h"
#include "HeardMessages.h"
#include "PrefixComboBox.h"
#include "SpinEdit.h"
#include "uMain.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// An object on the accessibility bus: the bus name of the program that has it, and its path.
struct AtSpiObject {
    QString service;
    QDBusObjectPath path;
};
Q_DECLARE_METATYPE(AtSpiObject)

QDBusArgument &operator<<(QDBusArgument &argument, const AtSpiObject &object)
{
    argument.beginStructure();
    argument << object.service << object.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, AtSpiObject &object)
{
    argument.beginStructure();
    argument >> object.service >> object.path;
    argument.endStructure();
    return argument;
}

// The caret moves a client is told of over the bus, as offsets.
class CaretMoves : public QObject {
    Q_OBJECT

public:
    QList<int> offsets;

public slots:
    void moved(const QDBusMessage &signal) { offsets.append(signal.arguments().value(1).toInt()); }
};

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

    // A client of the accessibility bus, as a screen reader is: this program answers it from
    // its own event loop, so each call waits for its answer with the loop running.
    QDBusConnection atSpi = QDBusConnection(QString());

    QDBusMessage ask(const AtSpiObject &object, const QString &interface, const QString &method,
        const QVariantList &arguments = {})
    {
        QDBusMessage call
            = QDBusMessage::createMethodCall(object.service, object.path.path(), interface, method);
        call.setArguments(arguments);
        QDBusPendingCallWatcher watcher(atSpi.asyncCall(call));
        // D-Bus itself ends an unanswered call after 25 s, with an error for its reply.
        if (!QTest::qWaitFor([&] { return watcher.isFinished(); }, 60000))
            return QDBusMessage::createError(QStringLiteral("test.NoAnswer"), method);
        return watcher.reply();
    }

    static QString answered(const QDBusMessage &reply)
    {
        return reply.type() == QDBusMessage::ReplyMessage
            ? QString()
            : reply.errorName() + u' ' + reply.errorMessage();
    }

    // The spin button of that name, found from the registry down as a client finds it.
    AtSpiObject spinOnBus(const QString &name)
    {
        constexpr uint spinButton = 52; // AT-SPI's role number
        const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
        QList<AtSpiObject> pending = qdbus_cast<QList<AtSpiObject>>(
            ask({QStringLiteral("org.a11y.atspi.Registry"),
                    QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))},
                accessible, QStringLiteral("GetChildren"))
                .arguments()
                .value(0));
        while (!pending.isEmpty()) {
            const AtSpiObject object = pending.takeFirst();
            pending += qdbus_cast<QList<AtSpiObject>>(
                ask(object, accessible, QStringLiteral("GetChildren")).arguments().value(0));
            if (ask(object, accessible, QStringLiteral("GetRole")).arguments().value(0).toUInt()
                != spinButton)
                continue;
            const QDBusMessage named
                = ask(object, QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("Get"), {accessible, QStringLiteral("Name")});
            if (qvariant_cast<QDBusVariant>(named.arguments().value(0)).variant().toString()
                == name)
                return object;
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        SetUpApplication(*qApp);
        qDBusRegisterMetaType<AtSpiObject>();
        qDBusRegisterMetaType<QList<AtSpiObject>>();
        const QDBusMessage address
            = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
                QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
        atSpi = QDBusConnection::connectToBus(
            address.arguments().value(0).toString(), QStringLiteral("screen reader"));
        QVERIFY2(atSpi.isConnected(), qPrintable(atSpi.lastError().message()));
    }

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

    // A client reads the spin field's text as the field shows it, an empty one as empty, and
    // its edits go in as a paste's would: no filter, and no bounds while the text is edited.
    void spinTextOverAtSpi()
    {
        auto *spNumber = find<SpinEdit>("spNumber");
        spNumber->setText(QString());
        const AtSpiObject field = spinOnBus(QStringLiteral("Vygenerovat znaků:"));
        QVERIFY(!field.service.isEmpty());
        const QString text = QStringLiteral("org.a11y.atspi.Text");
        const QString editable = QStringLiteral("org.a11y.atspi.EditableText");
        const auto read = [&] {
            const QDBusMessage reply = ask(field, text, QStringLiteral("GetText"), {0, -1});
            return answered(reply).isEmpty() ? reply.arguments().value(0).toString()
                                             : answered(reply);
        };
        QCOMPARE(read(), QString());
        for (const auto &[method, arguments, after] :
            {std::tuple {"InsertText", QVariantList {0, QStringLiteral("12a"), 3}, "12a"},
                {"SetTextContents", QVariantList {QStringLiteral("+5000")}, "+5000"},
                {"DeleteText", QVariantList {0, 1}, "5000"}}) {
            const QDBusMessage reply = ask(field, editable, QString::fromLatin1(method), arguments);
            QVERIFY2(answered(reply).isEmpty(), qPrintable(answered(reply)));
            QCOMPARE(spNumber->text(), QString::fromLatin1(after));
            QCOMPARE(read(), QString::fromLatin1(after));
        }
    }

    // Left and Right in a spin field reach a client as caret moves, at the character it then
    // reads there.
    void spinCaretOverAtSpi()
    {
        auto *spNumber = find<SpinEdit>("spNumber");
        spNumber->setFocus();
        QTRY_VERIFY(spNumber->hasFocus());
        spNumber->setText(QStringLiteral("12a"));
        const AtSpiObject field = spinOnBus(QStringLiteral("Vygenerovat znaků:"));
        QVERIFY(!field.service.isEmpty());
        // Events go out only to a client that has asked the registry for them.
        const AtSpiObject registry {QStringLiteral("org.a11y.atspi.Registry"),
            QDBusObjectPath(QStringLiteral("/org/a11y/atspi/registry"))};
        const QString registryInterface = QStringLiteral("org.a11y.atspi.Registry");
        const QVariantList event {QStringLiteral("object:text-caret-moved")};
        const QDBusMessage registered
            = ask(registry, registryInterface, QStringLiteral("RegisterEvent"), event);
        QVERIFY2(answered(registered).isEmpty(), qPrintable(answered(registered)));
        // While a client listens, Qt's bridge holds each key until the registry has seen it;
        // the other tests look at a key's effect at once, so the listening ends with this test.
        const auto unregister = qScopeGuard([&] {
            ask(registry, registryInterface, QStringLiteral("DeregisterEvent"), event);
            QLineEdit probe;
            const bool straight = QTest::qWaitFor(
                [&] {
                    const qsizetype before = probe.text().size();
                    QTest::keyClick(&probe, Qt::Key_X);
                    return probe.text().size() > before;
                },
                60000);
            if (!straight)
                qWarning("keys still go by the registry");
        });
        CaretMoves moves;
        QVERIFY(atSpi.connect(field.service, field.path.path(),
            QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("TextCaretMoved"), &moves,
            SLOT(moved(QDBusMessage))));
        // The bridge sends once the registry has told it of the listener: until then the caret
        // goes back and forth.
        auto *line = spNumber->findChild<QLineEdit *>();
        QVERIFY(QTest::qWaitFor(
            [&] {
                line->setCursorPosition(line->cursorPosition() == 3 ? 0 : 3);
                return !moves.offsets.isEmpty();
            },
            60000));
        line->setCursorPosition(3);
        const QString text = QStringLiteral("org.a11y.atspi.Text");
        for (const auto &[key, offset, character] :
            {std::tuple {Qt::Key_Left, 2, "a"}, {Qt::Key_Left, 1, "2"}, {Qt::Key_Right, 2, "a"}}) {
            moves.offsets.clear();
            QTest::keyClick(spNumber, key);
            QTRY_VERIFY(moves.offsets.contains(offset));
            const QDBusMessage at
                = ask(field, text, QStringLiteral("GetTextAtOffset"), {offset, 0u}); // by character
            QVERIFY2(answered(at).isEmpty(), qPrintable(answered(at)));
            QCOMPARE(at.arguments().value(0).toString(), QString::fromLatin1(character));
        }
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
