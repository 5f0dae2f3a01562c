// SPDX-License-Identifier: GPL-3.0-or-later
// The German translation, chosen by the desktop's language, and English where there is none.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdlib>

#include "panel/link_status.h"
#include "panel/translation.h"

namespace dravosta {
namespace {

LinkStatus NoAnswer() {
    LinkStatus status;
    status.com = 2;
    status.device = "/dev/ttyUSB0";
    status.state = LinkState::NoAnswer;
    return status;
}

class TranslationTest : public ::testing::Test {
  protected:
    void TearDown() override { InstallTranslation(QLocale(QLocale::English)); }
};

TEST_F(TranslationTest, GermanAndEnglishByLanguage) {
    const struct {
        QLocale locale;
        bool translated;
        const char* status;
    } rows[] = {
        {QLocale(QLocale::German, QLocale::Germany), true,
         "COM2 /dev/ttyUSB0 \u2014 keine Antwort"},
        {QLocale(QLocale::German, QLocale::Austria), true,
         "COM2 /dev/ttyUSB0 \u2014 keine Antwort"},
        {QLocale(QLocale::English, QLocale::UnitedStates), false,
         "COM2 /dev/ttyUSB0 \u2014 no answer"},
        {QLocale(QLocale::French, QLocale::France), false, "COM2 /dev/ttyUSB0 \u2014 no answer"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.locale.name().toStdString());
        EXPECT_EQ(InstallTranslation(row.locale), row.translated);
        EXPECT_EQ(StatusText(NoAnswer()), QString::fromUtf8(row.status));
    }
}

TEST_F(TranslationTest, TheDeviceLayersWordsToo) {
    using Code = PortReasonCode;
    const struct {
        PortReason reason;
        const char* german;
    } rows[] = {
        {PortReason(Code::NoSuchDevice), "Gerät nicht vorhanden"},
        {PortReason(Code::PermissionDenied), "Zugriff verweigert"},
        {PortReason(Code::JoinGroup, 0, "uucp"),
         "Zugriff verweigert: tragen Sie sich in die Gruppe uucp ein"},
        {PortReason(Code::NotSerialPort), "keine serielle Schnittstelle"},
        {PortReason(Code::NotPortName), "kein Schnittstellenname"},
        {PortReason(Code::InUse), "von einem anderen Programm belegt"},
        {PortReason(Code::InUseBy, 1234, "minicom"),
         "von einem anderen Programm belegt (PID 1234, minicom)"},
        {PortReason(Code::InUseBy, 1234), "von einem anderen Programm belegt (PID 1234)"},
        {PortReason(Code::SystemConsole, 1),
         "die Systemkonsole; mit --com1 ausdrücklich genannt wird sie trotzdem benutzt"},
        {PortReason(Code::SystemError, EISDIR), "ist ein Verzeichnis"},
        {PortReason(Code::SystemError, ENXIO), "kein solches Gerät und keine solche Adresse"},
        {PortReason(Code::SystemError, ELOOP), "zu viele Ebenen symbolischer Verknüpfungen"},
        {PortReason(Code::SystemError, EIO), "Ein-/Ausgabefehler"},
    };
    ASSERT_TRUE(InstallTranslation(QLocale(QLocale::German, QLocale::Germany)));
    for (const auto& row : rows) {
        EXPECT_EQ(ReasonText(row.reason), QString::fromUtf8(row.german)) << row.german;
    }
    EXPECT_EQ(AdapterHintText("USB serial adapters: /dev/ttyACM0 (Arduino Uno; you may not open "
                              "it), /dev/ttyUSB0 (FT232R USB UART). To use one: dravosta --com2 "
                              "/dev/ttyUSB0"),
              QStringLiteral("USB-Seriell-Adapter: /dev/ttyACM0 (Arduino Uno; kein Zugriff), "
                             "/dev/ttyUSB0 (FT232R USB UART). Zu benutzen mit: dravosta --com2 "
                             "/dev/ttyUSB0"));
    EXPECT_EQ(AdapterHintText("USB serial adapters: /dev/ttyACM0 (Arduino Uno; you may not open "
                              "it). To use one: dravosta --com1 /dev/ttyACM0 (first add yourself "
                              "to the group dialout and log in again)"),
              QStringLiteral("USB-Seriell-Adapter: /dev/ttyACM0 (Arduino Uno; kein Zugriff). Zu "
                             "benutzen mit: dravosta --com1 /dev/ttyACM0 (tragen Sie sich zuerst "
                             "in die Gruppe dialout ein und melden Sie sich neu an)"));
    InstallTranslation(QLocale(QLocale::English));
    EXPECT_EQ(AdapterHintText("USB serial adapters: /dev/ttyUSB0 (FT232R USB UART). To use one: "
                              "dravosta --com2 /dev/ttyUSB0"),
              QLatin1String("USB serial adapters: /dev/ttyUSB0 (FT232R USB UART). To use one: "
                            "dravosta --com2 /dev/ttyUSB0"));
}

// Every text of the window's sources has its German: lupdate, run over them against a copy of
// the translation, finds none without one.
TEST(TranslationComplete, EveryTextHasItsGerman) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = QStringLiteral(DRAVOSTA_SOURCE_DIR);
    const QString copy = folder.filePath(QStringLiteral("dravosta_de.ts"));
    ASSERT_TRUE(QFile::copy(source + QStringLiteral("/panel/translations/dravosta_de.ts"), copy));
    QStringList arguments{QStringLiteral("-no-obsolete"), QStringLiteral("-locations"),
                          QStringLiteral("none"), QStringLiteral("-I"), source};
    for (const char* layer : {"panel", "recorder", "device", "session"}) {
        const QDir dir(source + QLatin1Char('/') + QLatin1String(layer));
        for (const QString& file :
             dir.entryList({QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files)) {
            arguments << dir.filePath(file);
        }
    }
    arguments << QStringLiteral("-ts") << copy;
    QProcess lupdate;
    lupdate.start(QStringLiteral(DRAVOSTA_LUPDATE), arguments);
    ASSERT_TRUE(lupdate.waitForFinished(60000));
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();
    QFile result(copy);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(result.readAll());
    static const QRegularExpression unfinished(
        QStringLiteral("<source>([^<]*)</source>\\s*<translation type=\"unfinished\""));
    QStringList missing;
    for (auto match = unfinished.globalMatch(text); match.hasNext();) {
        missing << match.next().captured(1);
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
}

// Run by CTest under LANG=de_DE.UTF-8 as well (DesktopLanguage), where the desktop's language
// is German.
TEST_F(TranslationTest, TheDesktopsLanguageChooses) {
    const QByteArray lang = qgetenv("LANG");
    const bool german =
        qgetenv("LC_ALL").isEmpty() && qgetenv("LC_MESSAGES").isEmpty() && lang.startsWith("de_");
    EXPECT_EQ(InstallTranslation(), german) << lang.constData();
    EXPECT_EQ(StatusText(NoAnswer()).endsWith(QStringLiteral("keine Antwort")), german);
}

}  // namespace
}  // namespace dravosta
