// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppStyle.h"
#include "PrefixComboBox.h"

#include <QComboBox>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QTest>

#include <memory>

class AppStyleTest : public QObject {
    Q_OBJECT

private slots:
    // Only the program's own list opens as a plain list; other lists (the save dialog's) open as
    // Fusion opens them.
    void popupKind()
    {
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        QVERIFY(fusion);
        AppStyle appStyle;
        PrefixComboBox ours;
        QComboBox other;
        QStyleOptionComboBox option;
        option.initFrom(&other);
        const auto popup = [&](QStyle *style, QComboBox *list) {
            return style->styleHint(QStyle::SH_ComboBox_Popup, &option, list);
        };
        QCOMPARE(popup(fusion.get(), &other), 1);
        QCOMPARE(popup(&appStyle, &other), 1);
        QCOMPARE(popup(&appStyle, &ours), 0);
    }
};

QTEST_MAIN(AppStyleTest)
#include "AppStyleTest.moc"
