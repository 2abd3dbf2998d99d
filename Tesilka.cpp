#include "AppSetup.h"
#include "uMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    SetUpApplication(app);
    TfMain fMain;
    fMain.show();
    return app.exec();
}
