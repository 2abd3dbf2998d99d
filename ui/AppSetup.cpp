// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppSetup.h"

#include "AppStyle.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTranslator>

void SetUpApplication(QApplication &app)
{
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
