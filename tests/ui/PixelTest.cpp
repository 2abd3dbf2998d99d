// SPDX-License-Identifier: GPL-3.0-or-later
// The window as drawn, to the pixel, against pictures of it kept in tests/ui/pixels/, a folder
// for each system (debian-12, debian-13): each system's Qt and fonts draw it a little
// differently. A folder's fingerprint.txt says what its pictures were drawn with; on its system a
// window drawn with anything else fails. A system without pictures is skipped, and CTest says so.
//
// To draw this system's pictures anew (only when the look is meant to change), then look at them:
//     TESILKA_WRITE_PIXELS=tests/ui/pixels build/debug/tests/ui/pixel_tests
#include "AppSetup.h"
#include "ShownWindow.h"
#include "uMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QRawFont>
#include <QSysInfo>
#include <QTest>
#include <QtEndian>

#include <memory>

namespace {

// Which font file a font resolves to: its family and style, and the checksum of the whole file
// that every TrueType font keeps in its head table.
QString FontFile(const QString &asked, const QFont &font)
{
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray head = raw.fontTable("head");
    const quint32 checksum = head.size() >= 12 ? qFromBigEndian<quint32>(head.constData() + 8) : 0;
    return QStringLiteral("%1: %2 %3 %4")
        .arg(asked, raw.familyName(), raw.styleName())
        .arg(checksum, 8, 16, QLatin1Char('0'));
}

// The folder of this system's pictures.
QString System()
{
    return QSysInfo::productType() + u'-' + QSysInfo::productVersion();
}

// What the pictures depend on beyond the program: the system, Qt and the fonts the window gets.
QString Fingerprint(const TfMain &window)
{
    return QStringLiteral("system: %1\nQt: %2\n%3\n%4\n")
        .arg(System(), QString::fromLatin1(qVersion()),
            FontFile(QStringLiteral("Tahoma"), window.font()),
            FontFile(QStringLiteral("Courier New"),
                window.findChild<QPlainTextEdit *>(QStringLiteral("mText"))->font()));
}

const QString Text = QStringLiteral(
    "KMRSU AKMRS UAPTL OWINJ EFYVG QZHBC DX012 34567 89/?= +KMRS UAPTL OWINJ EFYVG QZHBC DX012 "
    "34567 89/?= +KMRS UAPTL OWINJ EFYVG QZHBC DX012 34567 89/?= +MRK ");

} // namespace

class PixelTest : public QObject {
    Q_OBJECT

private:
    ShownWindow fixture;
    TfMain *window = nullptr;

    QList<QCheckBox *> boxes(const char *group) const
    {
        return TfMain::Boxes(window->findChild<QGroupBox *>(QString::fromLatin1(group)));
    }
    QPlainTextEdit *memo() const
    {
        return window->findChild<QPlainTextEdit *>(QStringLiteral("mText"));
    }

private slots:
    void initTestCase()
    {
        SetUpApplication(*qApp);
        // A blinking cursor would be drawn or not depending on the moment of the picture.
        QApplication::setCursorFlashTime(0);
    }

    void init()
    {
        window = fixture.show(std::make_unique<TfMain>());
        QVERIFY(window);
    }

    void cleanup() { fixture.close(); }

    void picture_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::newRow("start-up") << "start-up";
        QTest::newRow("boxes ticked") << "boxes-ticked";
        QTest::newRow("text set in the memo") << "memo-text";
        QTest::newRow("text typed in the memo") << "memo-typed";
        QTest::newRow("focused checked box") << "focused-checked-box";
    }

    void picture()
    {
        QFETCH(QString, scene);
        if (scene == QLatin1String("boxes-ticked")) {
            for (int i : {0, 1, 2, 9, 17, 39})
                QTest::mouseClick(boxes("gbCharSet")[i], Qt::LeftButton);
            for (int i : {1, 20})
                QTest::mouseClick(boxes("gbPriority")[i], Qt::LeftButton);
        } else if (scene == QLatin1String("memo-text")) {
            // As "Generovat" puts it there: with the focus elsewhere.
            memo()->setPlainText(Text);
        } else if (scene == QLatin1String("memo-typed")) {
            QTest::mouseClick(memo()->viewport(), Qt::LeftButton);
            QTest::keyClicks(memo(), QStringLiteral("KMRSU AP"));
        } else if (scene == QLatin1String("focused-checked-box")) {
            // By keyboard, so that the box shows its focus.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QVERIFY(boxes("gbCharSet")[1]->isChecked());
        }
        QApplication::processEvents();
        const QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_RGB32);

        const QString fingerprint = Fingerprint(*window);
        if (const QByteArray out = qgetenv("TESILKA_WRITE_PIXELS"); !out.isEmpty()) {
            QDir dir(QString::fromLocal8Bit(out));
            QVERIFY(dir.mkpath(System()) && dir.cd(System()));
            QVERIFY(drawn.save(dir.filePath(scene + ".png")));
            QFile file(dir.filePath(QStringLiteral("fingerprint.txt")));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(fingerprint.toUtf8());
            QSKIP("picture written, not compared");
        }

        const QString pictures = QStringLiteral(":/pixels/%1/").arg(System());
        QFile file(pictures + QStringLiteral("fingerprint.txt"));
        if (!file.open(QIODevice::ReadOnly))
            QSKIP(qPrintable(QStringLiteral("No pictures for %1: not compared").arg(System())));
        const QString expectedFingerprint = QString::fromUtf8(file.readAll());
        QVERIFY2(fingerprint == expectedFingerprint,
            qPrintable(QStringLiteral("This system's pictures were drawn with\n%1but the window "
                                      "gets\n%2Install the fonts Debian ships, or draw the "
                                      "pictures anew and look at them.")
                           .arg(expectedFingerprint, fingerprint)));

        const QImage expected
            = QImage(pictures + scene + ".png").convertToFormat(QImage::Format_RGB32);
        QCOMPARE(drawn.size(), expected.size());
        int changed = 0;
        QPoint first;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                if (drawn.pixel(x, y) != expected.pixel(x, y) && changed++ == 0)
                    first = {x, y};
            }
        }
        if (changed > 0) {
            const QString saved = QDir::temp().filePath("tesilka-" + scene + ".png");
            drawn.save(saved);
            QFAIL(qPrintable(QStringLiteral("%1 pixels changed, the first at (%2, %3): #%4 "
                                            "instead of #%5. The window as drawn: %6")
                                 .arg(changed)
                                 .arg(first.x())
                                 .arg(first.y())
                                 .arg(drawn.pixel(first) & 0xffffff, 6, 16, QLatin1Char('0'))
                                 .arg(expected.pixel(first) & 0xffffff, 6, 16, QLatin1Char('0'))
                                 .arg(saved)));
        }
    }
};

QTEST_MAIN(PixelTest)
#include "PixelTest.moc"
