// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppSetup.h"
#include "ShownWindow.h"
#include "uMain.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyleHints>
#include <QTest>

#include <algorithm>
#include <cmath>

// Where the system follows a dark theme (Windows from Qt 6.8), the window's button-face colour
// is dark: every caption, box and field must still be readable on it.
class ColorSchemeTest : public QObject {
    Q_OBJECT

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

        // Each widget's text against what the style fills behind it.
        int checked = 0;
        const auto expect = [&](QWidget *w, QPalette::ColorRole text, QPalette::ColorRole back) {
            if (!w->isVisible())
                return;
            const QPalette p = w->palette();
            const double ratio = contrast(p.color(text), p.color(back));
            QVERIFY2(ratio >= 4.5,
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

    void cleanupTestCase()
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        QGuiApplication::styleHints()->unsetColorScheme();
#endif
    }
};

QTEST_MAIN(ColorSchemeTest)
#include "ColorSchemeTest.moc"
