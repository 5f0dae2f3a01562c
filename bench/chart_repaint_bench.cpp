// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of repainting a full chart, as a paint event does it when the picture of its layers
// is made again: the frame's display list, and the live curve from its points in the standard
// frame and in a zoomed view, with 256 points (a sweep) and with 100 000. Then the 100 000-point
// repaint in separate processes, each its own program start, with how many met the goal.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/curve.h"
#include "views/axes_transform.h"
#include "views/chart_frame.h"
#include "views/chart_surface.h"

namespace dravosta {
namespace {

constexpr int kSegments = 256;

// A frame of kind 1 with the forward curve of a diode across it, as after a finished run.
// Renders the whole chart into `image`, less its border, once an iteration.
void RenderEachIteration(benchmark::State& state, const ChartSurface& chart, QImage& image) {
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
}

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
    RenderEachIteration(state, chart, image);
    state.SetLabel(std::to_string(image.width()) + "x" + std::to_string(image.height()) + ", " +
                   std::to_string(chart.Items().size()) + " items");
}
BENCHMARK(BM_RepaintFullChart)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// An LED's current against its voltage behind 1 kOhm, `points` ticks of the output from 0 to
// 5 V, with the raw readings the recorder keeps.
Curve LedCurve(int points) {
    Curve curve;
    curve.kind = RunKind::Current;
    for (int i = 0; i < points; ++i) {
        const double output = 5.0 * i / (points - 1);
        // The LED takes what is above its knee at 1.7 V, 60 ohm in series, through 1 kOhm.
        const double current = std::max(0.0, (output - 1.7) / 1.06);
        const double input1 = output - current;
        CurvePoint point;
        point.timeS = 0.1 * i;
        point.output = static_cast<int>(std::lround(output * 255.0 / 5.0));
        point.raw1 = static_cast<std::int32_t>(std::lround(input1 * 1023.0 / 5.0));
        point.raw2 = 0;
        point.x = CurvePoint::InputVolts(point.raw1);
        point.y = point.OutputVolts() - *point.x;
        curve.points.push_back(point);
    }
    return curve;
}

// range(0): the points of the curve; range(1): 0 for the standard frame, 1 zoomed onto the knee.
void BM_RepaintCurve(benchmark::State& state) {
    const Curve curve = LedCurve(static_cast<int>(state.range(0)));
    ChartSurface chart;
    chart.resize(585, 321);
    chart.ShowRun(curve);
    if (state.range(1) != 0) {
        chart.SetView({1.5, 2.0, 0.0, 1.0});
    }
    QImage image(585, 321, QImage::Format_ARGB32_Premultiplied);
    RenderEachIteration(state, chart, image);
    state.SetLabel(std::to_string(curve.points.size()) + " points, " +
                   (chart.Zoomed() ? "zoomed" : "standard frame"));
}
BENCHMARK(BM_RepaintCurve)
    ->Args({256, 0})
    ->Args({256, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMicrosecond);

constexpr int kProcesses = 20;
constexpr int kProcessRepaints = 25;
constexpr double kGoalMs = 16.0;
const char* const kOneProcess = "--one-process";

// In a process of its own: the median and the slowest of kProcessRepaints repaints of the
// 100 000-point curve in the standard frame, in ms, after one to warm up.
void RepaintInThisProcess() {
    const Curve curve = LedCurve(100000);
    ChartSurface chart;
    chart.resize(585, 321);
    chart.ShowRun(curve);
    QImage image(585, 321, QImage::Format_ARGB32_Premultiplied);
    const QRectF inner(QRect(QPoint(0, 0), image.size()).adjusted(2, 2, -2, -2));
    std::vector<double> ms;
    for (int i = 0; i <= kProcessRepaints; ++i) {
        const auto start = std::chrono::steady_clock::now();
        QPainter painter(&image);
        chart.Render(painter, inner);
        painter.end();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        if (i > 0) {
            ms.push_back(took.count());
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.2f %.2f\n", ms[ms.size() / 2], ms.back());
}

// Runs this program kProcesses times, one after the other, and says how many met the goal.
int RepaintInProcesses(const QByteArray& self) {
    std::printf("\n100 000-point repaint in %d separate processes (median and slowest of %d):\n",
                kProcesses, kProcessRepaints);
    int medians = 0;
    int slowest = 0;
    int answered = 0;
    for (int i = 0; i < kProcesses; ++i) {
        // Appended piece by piece: GCC 12 at -O3 sees a false overlap (-Wrestrict) in
        // "..." + std::string.
        std::string command = "'";
        command.append(self.constData(), static_cast<std::size_t>(self.size()))
            .append("' ")
            .append(kOneProcess);
        FILE* child = ::popen(command.c_str(), "r");
        double median = 0.0;
        double worst = 0.0;
        if (!child) {
            continue;
        }
        const bool read = std::fscanf(child, "%lf %lf", &median, &worst) == 2;
        if (::pclose(child) != 0 || !read) {
            std::printf("  process %2d: no answer\n", i + 1);
            continue;
        }
        ++answered;
        medians += median < kGoalMs;
        slowest += worst < kGoalMs;
        std::printf("  process %2d: %6.2f ms, slowest %6.2f ms\n", i + 1, median, worst);
    }
    std::printf("%d of %d processes repainted under %.0f ms by the median, %d in every repaint\n",
                medians, kProcesses, kGoalMs, slowest);
    return answered == kProcesses ? 0 : 1;
}

}  // namespace
}  // namespace dravosta

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (argc == 2 && std::string(argv[1]) == dravosta::kOneProcess) {
        dravosta::RepaintInThisProcess();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::printf(
        "Repaint of a full chart (frame of kind 1 + %d curve segments) into an image; goal: "
        "under 1 ms per repaint, at the window's size and at twice it.\n"
        "Repaint of a current run of 256 and 100 000 points, standard and zoomed; goal: under "
        "16 ms.\n",
        dravosta::kSegments);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return dravosta::RepaintInProcesses(QCoreApplication::applicationFilePath().toLocal8Bit());
}
