// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppSetup.h"
#include "ShownWindow.h"
#include "uMain.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionButton>
#include <QTest>

#include <algorithm>
#include <cmath>

// Where the system follows a dark theme (Windows from Qt 6.8, GTK, qt6ct), the window's
// button-face colour is dark: every caption must still be readable on it, and every box and
// field must still stand out from it.
class ColorSchemeTest : public QObject {
    Q_OBJECT

    // What the edges of Fusion's own light look reach, and what WCAG 2.1 asks of a control's
    // boundary (1.4.11) and of text.
    static constexpr double EdgeLeast = 1.6;
    static constexpr double EdgeWanted = 3.0;
    static constexpr double TextLeast = 4.5;

    // WCAG's relative luminance and contrast ratio.
    static double luminance(const QColor &c)
    {
        const auto channel = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF())
            + 0.0722 * channel(c.blueF());
    }
    static double contrast(const QColor &a, const QColor &b)
    {
        const double la = luminance(a);
        const double lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    }

    // The colour most pixels of a region have: a whole rectangle, or only its outermost ring.
    static QColor mostCommon(const QImage &image, const QRect &region, bool ringOnly)
    {
        QHash<QRgb, int> counts;
        for (int y = region.top(); y <= region.bottom(); ++y)
            for (int x = region.left(); x <= region.right(); ++x) {
                const bool ring = x == region.left() || x == region.right() || y == region.top()
                    || y == region.bottom();
                if (!ringOnly || ring)
                    ++counts[image.pixel(x, y)];
            }
        QRgb best = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                best = it.key();
            }
        return QColor(best);
    }

    static QString name(QWidget *w)
    {
        const auto *box = qobject_cast<QCheckBox *>(w);
        return box ? box->parentWidget()->objectName() + u' ' + box->text() : w->objectName();
    }

    // Each widget's text against what the style fills behind it.
    static void checkReadable(QWidget *window)
    {
        int checked = 0;
        const auto expect = [&](QWidget *w, QPalette::ColorRole text, QPalette::ColorRole back) {
            if (!w->isVisible())
                return;
            const QPalette p = w->palette();
            const double ratio = contrast(p.color(text), p.color(back));
            QVERIFY2(ratio >= TextLeast,
                qPrintable(QStringLiteral("%1: %2 on %3, contrast %4")
                               .arg(w->objectName(), p.color(text).name(), p.color(back).name())
                               .arg(ratio, 0, 'f', 2)));
            ++checked;
        };
        for (QWidget *w : window->findChildren<QWidget *>()) {
            if (qobject_cast<QLabel *>(w) || qobject_cast<QGroupBox *>(w))
                expect(w, QPalette::WindowText, QPalette::Window);
            else if (qobject_cast<QAbstractButton *>(w) && w->inherits("QPushButton"))
                expect(w, QPalette::ButtonText, QPalette::Button);
            else if (qobject_cast<QAbstractButton *>(w))
                expect(w, QPalette::WindowText, QPalette::Window);
            else if (qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QPlainTextEdit *>(w))
                expect(w, QPalette::Text, QPalette::Base);
            else if (qobject_cast<QComboBox *>(w))
                expect(w, QPalette::ButtonText, QPalette::Button);
            if (QTest::currentTestFailed())
                return;
        }
        // Two group boxes with their 80 and more check boxes, the captions, fields and button.
        QVERIFY2(checked > 80, qPrintable(QString::number(checked)));
    }

    // Each unticked box's square, each spin field and the memo, as the style draws them: the
    // edge or the fill, whichever shows more, against the face beside it. Where the face is
    // dark, the fill's colour alone can reach 3 : 1; it must, unless the text on it would fall
    // below 4.5 : 1 first. An inactive window draws as an active one, so that nothing looks
    // disabled before the first click.
    static void checkBoundaries(QWidget *window)
    {
        const QImage image = window->grab().toImage();
        const double ratio = window->devicePixelRatioF();
        const auto pixels = [&](const QRect &r) {
            return QRect(
                (QPointF(r.topLeft()) * ratio).toPoint(), (QSizeF(r.size()) * ratio).toSize());
        };
        int measured = 0;
        const auto expect = [&](QWidget *w, const QRect &inWidget) {
            const QRect area = pixels(QRect(w->mapTo(window, inWidget.topLeft()), inWidget.size()));
            const QColor face = QColor(image.pixel(area.left() - 2, area.center().y()));
            // Fusion draws some frames a pixel in from the widget's edge.
            QColor edge = mostCommon(image, area, true);
            const QColor inner = mostCommon(image, area.adjusted(1, 1, -1, -1), true);
            if (contrast(inner, face) > contrast(edge, face))
                edge = inner;
            const QColor fill = mostCommon(image, area.adjusted(2, 2, -2, -2), false);
            const double shown = std::max(contrast(edge, face), contrast(fill, face));
            const QString what = QStringLiteral("%1: edge %2, fill %3 on %4: %5")
                                     .arg(name(w), edge.name(), fill.name(), face.name())
                                     .arg(shown, 0, 'f', 2);
            qInfo("%s", qPrintable(what));
            QVERIFY2(shown >= EdgeLeast, qPrintable(what));
            const QPalette p = w->palette();
            if (luminance(face) < 0.179 && contrast(fill, face) < EdgeWanted) {
                const double text = contrast(p.color(QPalette::Text), fill);
                QVERIFY2(text < TextLeast + 0.3,
                    qPrintable(what + QStringLiteral(", text on it %1").arg(text, 0, 'f', 2)));
            }
            for (int role = 0; role < QPalette::NColorRoles; ++role) {
                const auto r = static_cast<QPalette::ColorRole>(role);
                QVERIFY2(p.color(QPalette::Inactive, r) == p.color(QPalette::Active, r),
                    qPrintable(QStringLiteral("%1: role %2 differs when inactive")
                                   .arg(name(w))
                                   .arg(role)));
            }
            ++measured;
        };
        for (QCheckBox *box : window->findChildren<QCheckBox *>()) {
            if (box->isChecked())
                continue;
            QStyleOptionButton option;
            option.initFrom(box);
            expect(box, box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box));
            if (QTest::currentTestFailed())
                return;
        }
        for (QWidget *field : window->findChildren<QAbstractSpinBox *>()) {
            expect(field, field->rect());
            if (QTest::currentTestFailed())
                return;
        }
        auto *memo = window->findChild<QPlainTextEdit *>();
        expect(memo, memo->rect());
        // 80 boxes, two fields and the memo.
        QCOMPARE(measured, 83);
    }

private slots:
    void initTestCase() { SetUpApplication(*qApp); }

    void textIsReadable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void textIsReadable()
    {
        QFETCH(bool, dark);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        const Qt::ColorScheme scheme = dark ? Qt::ColorScheme::Dark : Qt::ColorScheme::Light;
        QGuiApplication::styleHints()->setColorScheme(scheme);
        if (QGuiApplication::styleHints()->colorScheme() != scheme)
            QSKIP("This platform does not switch between light and dark");
#else
        QSKIP("Qt before 6.8 cannot ask for a colour scheme");
#endif
        ShownWindow fixture;
        TfMain *window = fixture.show(std::make_unique<TfMain>());
        QVERIFY(window);

        // The scheme really reached the window: its face is dark, or light.
        const double face = luminance(window->palette().color(QPalette::Window));
        QVERIFY2(dark ? face < 0.2 : face > 0.5, qPrintable(QString::number(face)));
        checkReadable(window);
        if (QTest::currentTestFailed())
            return;
        checkBoundaries(window);
    }

    // Palettes of real desktops, as Qt got them from each theme: the roles Fusion draws with,
    // active and inactive.
    void themesStandOut_data()
    {
        QTest::addColumn<QStringList>("active");
        QTest::addColumn<QStringList>("inactive");
        // Window, WindowText, Base, Text, Button, ButtonText, Light, Dark, Mid, Shadow,
        // Highlight, HighlightedText.
        const QStringList darker
            = {QStringLiteral("#222020"), QStringLiteral("#ffffff"), QStringLiteral("#3d3d3d"),
                QStringLiteral("#ffffff"), QStringLiteral("#424245"), QStringLiteral("#ffffff"),
                QStringLiteral("#979797"), QStringLiteral("#302f2e"), QStringLiteral("#4a4947"),
                QStringLiteral("#e7e4e0"), QStringLiteral("#12608a"), QStringLiteral("#f9f9f9")};
        QTest::newRow("qt6ct darker") << darker << darker;
        // GTK's Adwaita dark through Qt 6.8's gtk3 theme: fields the face's colour, captions
        // dimmed while the window is inactive.
        const QStringList adwaita
            = {QStringLiteral("#323232"), QStringLiteral("#ffffff"), QStringLiteral("#323232"),
                QStringLiteral("#ffffff"), QStringLiteral("#323232"), QStringLiteral("#ffffff"),
                QStringLiteral("#3e3e3e"), QStringLiteral("#2c2c2c"), QStringLiteral("#383838"),
                QStringLiteral("#020202"), QStringLiteral("#15539e"), QStringLiteral("#ffffff")};
        QStringList adwaitaInactive = adwaita;
        adwaitaInactive[1] = QStringLiteral("#919190");
        QTest::newRow("GTK Adwaita dark") << adwaita << adwaitaInactive;
    }
    void themesStandOut()
    {
        QFETCH(QStringList, active);
        QFETCH(QStringList, inactive);
        static constexpr QPalette::ColorRole roles[]
            = {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text,
                QPalette::Button, QPalette::ButtonText, QPalette::Light, QPalette::Dark,
                QPalette::Mid, QPalette::Shadow, QPalette::Highlight, QPalette::HighlightedText};
        QPalette theme;
        for (std::size_t i = 0; i < std::size(roles); ++i) {
            theme.setColor(QPalette::Active, roles[i], QColor(active.at(int(i))));
            theme.setColor(QPalette::Inactive, roles[i], QColor(inactive.at(int(i))));
        }
        // What Qt does with a theme's palette before any widget gets it.
        QApplication::style()->polish(theme);

        ShownWindow fixture;
        TfMain *window = fixture.show(std::make_unique<TfMain>());
        QVERIFY(window);
        window->setPalette(theme);
        checkReadable(window);
        if (QTest::currentTestFailed())
            return;
        checkBoundaries(window);
    }

    // The application's own palette: the default light look here, the desktop's where there is
    // one.
    void ownPaletteStandsOut()
    {
        ShownWindow fixture;
        TfMain *window = fixture.show(std::make_unique<TfMain>());
        QVERIFY(window);
        checkReadable(window);
        if (QTest::currentTestFailed())
            return;
        checkBoundaries(window);
    }

    void cleanupTestCase()
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        QGuiApplication::styleHints()->unsetColorScheme();
#endif
    }
};

QTEST_MAIN(ColorSchemeTest)
#include "ColorSchemeTest.moc"
