#include "recorder/chart_frame.h"

#include <QColor>
#include <QPointF>
#include <QString>

#include "recorder/chart_surface.h"

namespace dravosta {

namespace {

struct FrameLayout {
    RunKind kind;
    double xLabelStep;  // the x label of grid line i is i * xLabelStep
    const char* xUnit;
    const char* yUnit;
    double yLabelLeft;  // where the y labels start, left of the y axis
};

constexpr FrameLayout kLayouts[] = {
    {RunKind::OutputSweep, 0.5, " V", " V", 15.0},
    {RunKind::Transfer, 0.5, " V", " V", 15.0},
    {RunKind::Current, 0.5, " V", " mA", 10.0},
    {RunKind::TimeRecord, 5.0, " s", " V", 10.0},
};

constexpr int kFields = 10;
constexpr double kYLabelStep = 0.5;

const FrameLayout& LayoutOf(RunKind kind) {
    for (const FrameLayout& layout : kLayouts) {
        if (layout.kind == kind) {
            return layout;
        }
    }
    return kLayouts[0];
}

}  // namespace

void DrawChartFrame(ChartSurface& chart, RunKind kind) {
    const FrameLayout& layout = LayoutOf(kind);
    const double top = kOriginY - kAxisHeight;
    const double right = kOriginX + kAxisWidth;

    chart.Clear();
    chart.SetLineStyle(LineStyle::Solid);
    chart.Line({kOriginX, top}, {kOriginX, kOriginY}, Qt::black);
    chart.Line({kOriginX, kOriginY}, {right, kOriginY}, Qt::black);

    chart.SetLineStyle(LineStyle::Dotted);
    // Each label is placed by plotting an invisible white point, which moves the text cursor.
    for (int i = 0; i <= kFields; ++i) {
        const double x = kOriginX + i * kAxisWidth / kFields;
        chart.Line({x, top}, {x, kOriginY}, Qt::black);
        chart.Point({x - 10.0, kOriginY + 10.0}, Qt::white);
        chart.PrintNumber(i * layout.xLabelStep);
    }
    chart.Print(QString::fromLatin1(layout.xUnit), true);

    for (int i = 0; i <= kFields; ++i) {
        const double y = kOriginY - i * kAxisHeight / kFields;
        chart.Line({kOriginX, y}, {right, y}, Qt::black);
        chart.Point({layout.yLabelLeft, y - 5.0}, Qt::white);
        chart.PrintNumber(i * kYLabelStep);
    }
    chart.Print(QString::fromLatin1(layout.yUnit), true);

    chart.SetLineStyle(LineStyle::Solid);
}

}  // namespace dravosta
