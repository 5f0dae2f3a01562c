// SPDX-License-Identifier: GPL-3.0-or-later
// The German translation, chosen by the desktop's language, and English where there is none.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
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
    const struct {
        std::string english;
        const char* german;
    } rows[] = {
        {"no such device", "Gerät nicht vorhanden"},
        {"permission denied: add yourself to the group uucp",
         "Zugriff verweigert: tragen Sie sich in die Gruppe uucp ein"},
        {"in use by another program (PID 1234, minicom)",
         "von einem anderen Programm belegt (PID 1234, minicom)"},
        // The system's own text comes in the language of the C library's messages.
        {"input/output error", "input/output error"},
    };
    ASSERT_TRUE(InstallTranslation(QLocale(QLocale::German, QLocale::Germany)));
    for (const auto& row : rows) {
        EXPECT_EQ(ReasonText(row.english), QString::fromUtf8(row.german)) << row.english;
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
