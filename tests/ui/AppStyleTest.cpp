// SPDX-License-Identifier: GPL-3.0-or-later
// The program's style draws what it takes over from Fusion exactly as Fusion does: when a Qt
// release draws it differently, this says so, whatever the fonts.
#include "AppStyle.h"
#include "PrefixComboBox.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QStyleFactory>
#include <QTest>

#include <memory>

namespace {

// Where two pictures differ, or an empty string.
QString Difference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                return QStringLiteral("(%1, %2) is #%3, Fusion's #%4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .arg(b.pixel(x, y), 8, 16, QLatin1Char('0'));
            }
        }
    }
    return {};
}

QImage Grab(QWidget *widget, QStyle *style)
{
    widget->setStyle(style);
    return widget->grab().toImage();
}

} // namespace

class AppStyleTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QStyle> fusion;
    std::unique_ptr<AppStyle> appStyle;

private slots:
    void initTestCase()
    {
        fusion.reset(QStyleFactory::create(QStringLiteral("Fusion")));
        QVERIFY(fusion);
        appStyle = std::make_unique<AppStyle>();
    }

    void groupBoxFrame_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("checkable");
        QTest::newRow("titled") << "Znaková sada" << false;
        QTest::newRow("untitled") << "" << false;
        QTest::newRow("checkable") << "Priorita" << true;
    }

    void groupBoxFrame()
    {
        QFETCH(QString, title);
        QFETCH(bool, checkable);
        QVERIFY2(QFile::exists(AppStyle::GroupBoxFrameImage),
            qPrintable("Fusion's group-box frame picture is no longer at "
                + AppStyle::GroupBoxFrameImage));
        QGroupBox box(title);
        box.setCheckable(checkable);
        box.resize(313, 137);
        const QString difference = Difference(Grab(&box, appStyle.get()), Grab(&box, fusion.get()));
        QVERIFY2(difference.isEmpty(),
            qPrintable("Fusion no longer draws its group-box frame as AppStyle does (the picture "
                       "at "
                + AppStyle::GroupBoxFrameImage
                + ", 6-pixel borders, 3 pixels below the title): " + difference));
    }

    // Only the program's own list opens as a plain list; other lists (the save dialog's) open as
    // Fusion opens them.
    void popupKind()
    {
        PrefixComboBox ours;
        QComboBox other;
        QCOMPARE(appStyle->styleHint(QStyle::SH_ComboBox_Popup, nullptr, &ours, nullptr), 0);
        QCOMPARE(appStyle->styleHint(QStyle::SH_ComboBox_Popup, nullptr, &other, nullptr),
            fusion->styleHint(QStyle::SH_ComboBox_Popup, nullptr, &other));
    }
};

QTEST_MAIN(AppStyleTest)
#include "AppStyleTest.moc"
