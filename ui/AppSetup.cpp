#include "AppSetup.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QStyleFactory>

void SetUpApplication(QApplication &app)
{
    // The window is laid out in fixed pixels; Fusion draws it the same on every desktop.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);

    // Debian's fonts-wine ships a Tahoma-compatible font outside fontconfig's folders.
    const QString tahoma = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma")) == false
        && QFile::exists(tahoma))
        QFontDatabase::addApplicationFont(tahoma);
}
