// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/chart_frame.h"
#include "formats/run_export.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <array>
#include <ostream>
#include <string>

#include "run/kind_words.h"
#include "views/chart_surface.h"

namespace dravosta {
namespace {

using Kind = ChartItem::Kind;

constexpr std::array<const char*, 11> kHalves = {" 0 ", " 0.5 ", " 1 ", " 1.5 ", " 2 ", " 2.5 ",
                                                 " 3 ", " 3.5 ", " 4 ", " 4.5 ", " 5 "};
constexpr std::array<const char*, 11> kFives = {" 0 ",  " 5 ",  " 10 ", " 15 ", " 20 ", " 25 ",
                                                " 30 ", " 35 ", " 40 ", " 45 ", " 50 "};

struct FrameRow {
    RunKind kind;
    const std::array<const char*, 11>* xLabels;
    const char* xUnit;
    const char* yUnit;
    double yLabelLeft;
};

void PrintTo(const FrameRow& row, std::ostream* out) {
    *out << "kind " << RunKindName(row.kind).toStdString();
}

class ChartFrameTest : public ::testing::TestWithParam<FrameRow> {
  protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override { QLocale::setDefault(m_saved); }

    QLocale m_saved;
    ChartSurface m_chart;
};

void ExpectLine(const ChartItem& item, LineStyle style, QPointF from, QPointF to) {
    EXPECT_EQ(item.kind, Kind::Line);
    EXPECT_EQ(item.style, style);
    EXPECT_EQ(item.from, from);
    EXPECT_EQ(item.to, to);
    EXPECT_EQ(item.color, QColor(Qt::black));
}

void ExpectLabel(const ChartItem& point, const ChartItem& text, QPointF at, const char* label) {
    EXPECT_EQ(point.kind, Kind::Point);
    EXPECT_EQ(point.from, at);
    EXPECT_EQ(point.color, QColor(Qt::white));
    EXPECT_EQ(text.kind, Kind::Text);
    EXPECT_EQ(text.from, at);
    EXPECT_EQ(text.text, QString::fromLatin1(label));
}

// The unit follows the last label on its line.
void ExpectUnit(const ChartItem& lastLabel, const ChartItem& unit, const char* text) {
    EXPECT_EQ(unit.kind, Kind::Text);
    EXPECT_EQ(unit.text, QString::fromLatin1(text));
    EXPECT_GT(unit.from.x(), lastLabel.from.x());
    EXPECT_EQ(unit.from.y(), lastLabel.from.y());
}

TEST_P(ChartFrameTest, DrawsAxesGridLabelsAndUnitsInOrder) {
    const FrameRow& row = GetParam();
    // A style left dotted by earlier drawing must not reach the axes.
    m_chart.SetLineStyle(LineStyle::Dotted);
    DrawChartFrame(m_chart, row.kind);

    const std::vector<ChartItem>& items = m_chart.Items();
    ASSERT_EQ(items.size(), 2u + 2 * (11 * 3 + 1));
    ExpectLine(items[0], LineStyle::Solid, {50, 20}, {50, 270});
    ExpectLine(items[1], LineStyle::Solid, {50, 270}, {550, 270});

    size_t n = 2;
    for (int i = 0; i <= 10; ++i, n += 3) {
        SCOPED_TRACE(testing::Message() << "x grid line " << i);
        ExpectLine(items[n], LineStyle::Dotted, {50.0 + 50 * i, 20}, {50.0 + 50 * i, 270});
        ExpectLabel(items[n + 1], items[n + 2], {40.0 + 50 * i, 280}, (*row.xLabels)[i]);
    }
    ExpectUnit(items[n - 1], items[n], row.xUnit);
    ++n;
    for (int i = 0; i <= 10; ++i, n += 3) {
        SCOPED_TRACE(testing::Message() << "y grid line " << i);
        ExpectLine(items[n], LineStyle::Dotted, {50, 270.0 - 25 * i}, {550, 270.0 - 25 * i});
        ExpectLabel(items[n + 1], items[n + 2], {row.yLabelLeft, 265.0 - 25 * i}, kHalves[i]);
    }
    ExpectUnit(items[n - 1], items[n], row.yUnit);

    EXPECT_EQ(m_chart.CurrentLineStyle(), LineStyle::Solid);
}

TEST(ChartFrame, ErasesWhatWasDrawnBefore) {
    ChartSurface chart;
    chart.Line({60, 260}, {300, 100}, Qt::red);
    chart.Point({500, 30}, Qt::red);
    DrawChartFrame(chart, RunKind::OutputSweep);

    ASSERT_FALSE(chart.Items().empty());
    for (const ChartItem& item : chart.Items()) {
        EXPECT_NE(item.color, QColor(Qt::red));
    }
    EXPECT_EQ(chart.Items()[0].from, QPointF(50, 20));
}

INSTANTIATE_TEST_SUITE_P(ChartFrame, ChartFrameTest,
                         ::testing::Values(FrameRow{RunKind::OutputSweep, &kHalves, " V", " V", 15},
                                           FrameRow{RunKind::Transfer, &kHalves, " V", " V", 15},
                                           FrameRow{RunKind::Current, &kHalves, " V", " mA", 10},
                                           FrameRow{RunKind::TimeRecord, &kFives, " s", " V", 10}),
                         [](const ::testing::TestParamInfo<FrameRow>& info) {
                             return RunKindName(info.param.kind).toStdString();
                         });

}  // namespace
}  // namespace dravosta
