// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppSetup.h"
#include "uMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Lets the desktop find the menu entry, and with it the icon, for this window.
    QGuiApplication::setDesktopFileName(QStringLiteral("cz.tesilka.Tesilka"));
    SetUpApplication(app);
    TfMain fMain;
    fMain.show();
    return app.exec();
}
