// SPDX-License-Identifier: GPL-3.0-or-later
// What "Calibrate supply…" makes of what the user types: a supply from 2.70 to 5.50 V in the
// window's notation is sent to the millivolt as typed, anything else is refused under the field
// and nothing goes to the board.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <optional>
#include <vector>

#include "panel/calibrate_dialog.h"
#include "panel/translation.h"

namespace dravosta {
namespace {

enum class Language { English, German };

QLocale LocaleOf(Language language) {
    return language == Language::German ? QLocale(QLocale::German, QLocale::Germany)
                                        : QLocale(QLocale::English, QLocale::UnitedStates);
}

class CalibrateEntryTest : public ::testing::Test {
  protected:
    void TearDown() override {
        QLocale::setDefault(m_saved);
        InstallTranslation(QLocale(QLocale::English));
    }
    void UseLanguage(Language language) {
        QLocale::setDefault(LocaleOf(language));
        InstallTranslation(LocaleOf(language));
    }

  private:
    QLocale m_saved;
};

TEST_F(CalibrateEntryTest, SendsWhatWasTypedAndRefusesTheRestInWords) {
    const struct {
        const char* typed;
        Language language;
        std::optional<int> sentMv;  // none: refused, nothing sent
    } rows[] = {
        {"4.71", Language::English, 4710},
        {"4,71", Language::German, 4710},
        {"4,71", Language::English, std::nullopt},  // never 4 V
        {"4.71", Language::German, std::nullopt},
        {"4.710", Language::German, std::nullopt},  // not 4710 V either
        {"2.7", Language::English, 2700},
        {"5,5 V", Language::German, 5500},
        {" 4.712V ", Language::English, 4712},
        {"4,7126", Language::German, 4713},
        {"5.501", Language::English, std::nullopt},
        {"2.699", Language::English, std::nullopt},
        {"0", Language::English, std::nullopt},
        {"-1", Language::English, std::nullopt},
        {"1e9", Language::English, std::nullopt},
        {"nan", Language::English, std::nullopt},
        {"inf", Language::German, std::nullopt},
        {"", Language::English, std::nullopt},
        {"  ", Language::German, std::nullopt},
        {"fünf", Language::German, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.typed) +
                     (row.language == Language::German ? " (German)" : " (English)"));
        UseLanguage(row.language);
        CalibrateDialog dialog(4.8);
        std::vector<double> sent;
        QObject::connect(&dialog, &CalibrateDialog::CalibrateRequested,
                         [&](double volts) { sent.push_back(volts); });
        auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("SupplyVolts"));
        auto* button = dialog.findChild<QPushButton*>(QStringLiteral("CalibrateButton"));
        ASSERT_NE(field, nullptr);
        ASSERT_NE(button, nullptr);
        field->setText(QString::fromUtf8(row.typed));
        EXPECT_EQ(button->isEnabled(), row.sentMv.has_value());
        button->click();
        if (row.sentMv) {
            EXPECT_EQ(dialog.ProblemText(), QString());
            ASSERT_EQ(sent.size(), 1U);
            // As the session turns it into the millivolts it sends.
            EXPECT_EQ(std::lround(sent.front() * 1000.0), *row.sentMv);
        } else {
            EXPECT_TRUE(sent.empty());
            const QString problem = dialog.ProblemText();
            EXPECT_FALSE(problem.isEmpty());
            // In the window's language and notation.
            const bool german = row.language == Language::German;
            EXPECT_EQ(problem.contains(QLatin1String(german ? "2,70" : "2.70")) ||
                          problem.contains(QLatin1String(german ? "4,71" : "4.71")),
                      true)
                << problem.toStdString();
            EXPECT_EQ(problem.contains(QLatin1String(" the ")), !german) << problem.toStdString();
        }
    }
}

// While the board calibrates, a second click sends nothing; the outcome lets the next one go.
TEST_F(CalibrateEntryTest, SendsOnceUntilTheOutcomeCame) {
    UseLanguage(Language::English);
    CalibrateDialog dialog(std::nullopt);
    int sent = 0;
    QObject::connect(&dialog, &CalibrateDialog::CalibrateRequested, [&] { ++sent; });
    auto* button = dialog.findChild<QPushButton*>(QStringLiteral("CalibrateButton"));
    EXPECT_EQ(dialog.Volts(), std::optional<double>(5.0)) << "offered when none is measured";
    button->click();
    button->click();
    EXPECT_EQ(sent, 1);
    dialog.ShowOutcome({CalibrationResult::Outcome::NoReply}, std::nullopt);
    EXPECT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(sent, 2);
}

}  // namespace
}  // namespace dravosta
