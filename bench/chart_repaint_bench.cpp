// The cost of repainting a full chart from its display list, as a paint event does it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "recorder/chart_frame.h"
#include "recorder/chart_surface.h"

namespace dravosta {
namespace {

constexpr int kSegments = 256;

// A frame of kind 1 with the forward curve of a diode across it, as after a finished run.
void DrawFullChart(ChartSurface& chart) {
    DrawChartFrame(chart, RunKind::OutputSweep);
    const auto at = [](int i) {
        const double volts = 5.0 * i / kSegments;
        const double milliamps = std::min(5.0, 1e-6 * (std::exp(volts / 0.026 / 6.0) - 1.0));
        return QPointF(kOriginX + volts * kAxisWidth / 5.0,
                       kOriginY - milliamps * kAxisHeight / 5.0);
    };
    for (int i = 0; i < kSegments; ++i) {
        chart.Line(at(i), at(i + 1), Qt::red);
    }
}

// range(0) is the size in multiples of the chart in the window, 585 x 321 pixels.
void BM_RepaintFullChart(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    ChartSurface chart;
    chart.resize(585, 321);
    DrawFullChart(chart);
    QImage image(585 * scale, 321 * scale, QImage::Format_ARGB32_Premultiplied);
    const QRectF inner(QRect(QPoint(0, 0), image.size())
                           .adjusted(ChartSurface::kBorderPixels, ChartSurface::kBorderPixels,
                                     -ChartSurface::kBorderPixels, -ChartSurface::kBorderPixels));
    for (auto _ : state) {
        QPainter painter(&image);
        chart.Render(painter, inner);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(image.width()) + "x" + std::to_string(image.height()) + ", " +
                   std::to_string(chart.Items().size()) + " items");
}
BENCHMARK(BM_RepaintFullChart)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace dravosta

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::printf(
        "Repaint of a full chart (frame of kind 1 + %d curve segments) into an image; goal: "
        "under 1 ms per repaint, at the window's size and at twice it.\n",
        dravosta::kSegments);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
