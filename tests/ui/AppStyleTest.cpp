// SPDX-License-Identifier: GPL-3.0-or-later
// The program's style draws what it takes over from Fusion exactly as Fusion does: when a Qt
// release draws it differently, this says so, whatever the fonts.
#include "AppStyle.h"
#include "BorderPicture.h"
#include "PrefixComboBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>

#include <memory>
#include <utility>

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

// Darker down the rows and the same along each: drawings at the same height are drawn over the
// same pixels.
QImage Shaded(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, QColor(250, 240, 200));
    gradient.setColorAt(1, QColor(20, 60, 120));
    QPainter(&image).fillRect(image.rect(), gradient);
    return image;
}

// The widget drawn in the style, only where the region says (the whole widget when empty), as a
// repaint of that region draws it over a window of its background colour.
QImage Grab(QWidget *widget, QStyle *style, const QRegion &region = {})
{
    widget->setStyle(style);
    if (region.isEmpty())
        return widget->grab().toImage();
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(widget->palette().window().color());
    widget->render(&image, region.boundingRect().topLeft(), region);
    return image;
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

    // Fusion's frame picture still has what the program's quicker drawing of it relies on.
    void groupBoxFramePicture()
    {
        QImageReader reader(AppStyle::GroupBoxFrameImage);
        const QImage picture = reader.read();
        QVERIFY2(!picture.isNull(),
            qPrintable("Fusion's group-box frame picture is no longer at "
                + AppStyle::GroupBoxFrameImage));
        QVERIFY2(BorderPicture(picture, 6).hasPlainMiddle(),
            "The middle of Fusion's group-box frame picture is no longer of one colour with "
            "its edges' inner lines: the frame is drawn at the old cost.");
    }

    void groupBoxFrame_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("plainBackground");
        QTest::addColumn<QRegion>("repainted"); // all of it when empty
        const QString title = QStringLiteral("Znaková sada");
        QTest::newRow("titled") << title << false << QSize(313, 137) << true << QRegion();
        QTest::newRow("untitled") << "" << false << QSize(313, 137) << true << QRegion();
        QTest::newRow("checkable") << "Priorita" << true << QSize(313, 137) << true << QRegion();
        QTest::newRow("narrow") << "Vybrat" << false << QSize(201, 137) << true << QRegion();
        QTest::newRow("middle one pixel") << "" << false << QSize(13, 16) << true << QRegion();
        QTest::newRow("sides of two rows") << "" << false << QSize(40, 17) << true << QRegion();
        QTest::newRow("smaller than its corners")
            << "" << false << QSize(11, 40) << true << QRegion();
        QTest::newRow("over a gradient") << title << false << QSize(313, 137) << false << QRegion();
        // The sides' first rows (just below the title) are left out of the repaint.
        QTest::newRow("repainted below the title")
            << title << false << QSize(313, 137) << true << QRegion(0, 40, 313, 60);
    }

    void groupBoxFrame()
    {
        QFETCH(QString, title);
        QFETCH(bool, checkable);
        QFETCH(QSize, size);
        QFETCH(bool, plainBackground);
        QFETCH(QRegion, repainted);
        QGroupBox box(title);
        box.setCheckable(checkable);
        box.resize(size);
        if (!plainBackground) {
            QLinearGradient gradient(0, 0, size.width(), size.height());
            gradient.setColorAt(0, QColor(250, 240, 200));
            gradient.setColorAt(1, QColor(20, 60, 120));
            QPalette palette = box.palette();
            palette.setBrush(QPalette::Window, gradient);
            box.setPalette(palette);
            box.setAutoFillBackground(true);
        }
        const QString difference = Difference(
            Grab(&box, appStyle.get(), repainted), Grab(&box, fusion.get(), repainted));
        QVERIFY2(difference.isEmpty(),
            qPrintable("Fusion no longer draws its group-box frame as AppStyle does (the picture "
                       "at "
                + AppStyle::GroupBoxFrameImage
                + ", 6-pixel borders, 3 pixels below the title): " + difference));
    }

    // Check boxes in every look, all along one band of equal pixels and again lower down, in
    // one picture by one style: the picture is Fusion's. From the second look on each is drawn
    // over pixels another look was drawn over, so one mistaken for another brings in the
    // other's drawing.
    void checkBoxes()
    {
        QWidget window;
        window.resize(640, 60);
        QImage ours = Shaded(window.size());
        QImage fusions = ours;

        QCheckBox box(QStringLiteral("K"), &window);
        box.resize(30, 17);
        struct Look {
            QStyle::State state;
            QString text;
        };
        using S = QStyle::StateFlag;
        const Look looks[] = {
            {S::State_Enabled | S::State_Off, QStringLiteral("K")},
            {S::State_Enabled | S::State_On, QStringLiteral("K")},
            {S::State_Enabled | S::State_NoChange, QStringLiteral("K")},
            {S::State_Enabled | S::State_Off, QStringLiteral("M")},
            {S::State_Off, QStringLiteral("K")},
            {S::State_Enabled | S::State_Sunken | S::State_Off, QStringLiteral("K")},
            {S::State_Enabled | S::State_On | S::State_HasFocus | S::State_KeyboardFocusChange,
                QStringLiteral("K")},
            {S::State_Enabled | S::State_On | S::State_HasFocus, QStringLiteral("K")},
            {S::State_Enabled | S::State_Off | S::State_MouseOver, QStringLiteral("K")},
        };
        int column = 0;
        for (const Look &look : looks) {
            QStyleOptionButton option;
            option.initFrom(&box);
            option.state = look.state | S::State_Active;
            option.text = look.text;
            for (const QPoint &place :
                {QPoint(column, 5), QPoint(column + 35, 5), QPoint(column, 30)}) {
                for (auto [image, style] :
                    {std::pair {&ours, static_cast<QStyle *>(appStyle.get())},
                        std::pair {&fusions, fusion.get()}}) {
                    QPainter painter(image);
                    painter.translate(place);
                    painter.setFont(box.font());
                    style->drawControl(QStyle::CE_CheckBox, &option, &painter, &box);
                }
            }
            column += 70;
        }
        const QString difference = Difference(ours, fusions);
        QVERIFY2(difference.isEmpty(),
            qPrintable("AppStyle draws a check box otherwise than Fusion: " + difference));
    }

    // Button panels in every look, at every width from the narrowest widened one on and at the
    // heights of the buttons and the list, drawn by one style in turn; each is Fusion's.
    void buttonPanels()
    {
        QPushButton button(QStringLiteral("Generovat"));
        using S = QStyle::StateFlag;
        using F = QStyleOptionButton::ButtonFeature;
        const std::pair<QStyle::State, QStyleOptionButton::ButtonFeatures> looks[] = {
            {S::State_Enabled | S::State_Raised, F::None},
            {S::State_Enabled | S::State_Raised | S::State_MouseOver, F::None},
            {S::State_Enabled | S::State_Sunken, F::None},
            {S::State_Enabled | S::State_On, F::None},
            {S::State_Raised, F::None},
            {S::State_Enabled | S::State_Raised, F::DefaultButton},
            {S::State_Enabled | S::State_Raised | S::State_HasFocus, F::None},
            {S::State_Enabled | S::State_Raised | S::State_HasFocus | S::State_KeyboardFocusChange,
                F::None},
        };
        for (const int height : {21, 25}) {
            for (int width = 12; width <= 90; ++width) {
                const QImage backdrop = Shaded(QSize(width + 4, height + 4));
                for (const auto &[state, features] : looks) {
                    QImage fusions = backdrop;
                    QImage drawn = backdrop;
                    QStyleOptionButton option;
                    option.initFrom(&button);
                    option.state = state | S::State_Active;
                    option.features = features;
                    option.rect = QRect(2, 2, width, height);
                    for (auto [image, style] :
                        {std::pair {&drawn, static_cast<QStyle *>(appStyle.get())},
                            std::pair {&fusions, fusion.get()}}) {
                        QPainter painter(image);
                        style->drawPrimitive(
                            QStyle::PE_PanelButtonCommand, &option, &painter, &button);
                    }
                    const QString difference = Difference(drawn, fusions);
                    QVERIFY2(difference.isEmpty(),
                        qPrintable(QStringLiteral("A %1 x %2 button panel in state %3 is not "
                                                  "Fusion's: ")
                                       .arg(width)
                                       .arg(height)
                                       .arg(quint32(state), 0, 16)
                            + difference));
                }
            }
        }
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
