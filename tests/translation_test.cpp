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
