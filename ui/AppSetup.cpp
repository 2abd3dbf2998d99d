// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppSetup.h"

#include "AppStyle.h"
#include "MemoAccessible.h"
#include "PrefixComboBoxAccessible.h"
#include "SpinEditAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>

namespace {

// The program's window is a window to a screen reader, not a filler inside one.
QAccessibleInterface *WindowAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("TfMain"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    return nullptr;
}

// Qt 6.4's stand-in for an announcement: a widget that is only ever heard.
QAccessibleInterface *NotificationAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("Announcer"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Notification);
    return nullptr;
}

} // namespace

void SetUpApplication(QApplication &app)
{
    // Before any widget exists: Qt keeps the first interface it makes for an object. Each
    // factory answers for its own class's name only and leaves every other class to Qt.
    QAccessible::installFactory(&WindowAccessible);
    QAccessible::installFactory(&NotificationAccessible);
    QAccessible::installFactory(&MemoAccessible::Create);
    QAccessible::installFactory(&PrefixComboBoxAccessible::create);
    QAccessible::installFactory(&SpinEditAccessible::create);

    // The window is laid out in fixed pixels; Fusion draws it the same on every desktop.
    app.setStyle(new AppStyle);

#ifdef Q_OS_LINUX
    // Debian's fonts-wine ships a Tahoma-compatible font outside fontconfig's folders. It is
    // registered without first listing the installed families, which alone costs more than
    // the rest of the start-up's font work. Windows has its own Tahoma.
    const QString tahoma = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
    if (QFile::exists(tahoma))
        QFontDatabase::addApplicationFont(tahoma);
#endif

    // Text is measured with the fonts' own advance widths, not widths rounded to whole pixels
    // per letter: the captions were sized for the former, and with the latter "Vygenerovat
    // znaků:" grows by 9 px and reaches its field. Linux's usual slight hinting does this
    // already. On Windows Qt draws with DirectWrite, whose default here is GDI's classic mode,
    // with whole-pixel advances; this asks for its natural mode. The window's fonts inherit it.
    QFont font = QApplication::font();
    font.setHintingPreference(QFont::PreferVerticalHinting);
    QApplication::setFont(font);

    // The window is Czech whatever the system's language, so Qt's own texts (dialog buttons,
    // questions) are too. Without the translation they stay English.
    auto *translator = new QTranslator(&app);
    if (translator->load(
            QStringLiteral("qtbase_cs"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}
