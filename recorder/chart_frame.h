// The frame of a recording: axes, a dotted grid of ten by ten fields, tick labels and units.
#ifndef DRAVOSTA_RECORDER_CHART_FRAME_H
#define DRAVOSTA_RECORDER_CHART_FRAME_H

#include "recorder/curve.h"

namespace dravosta {

class ChartSurface;

// The plot area on the chart surface: the origin of the curve and the extent of both axes.
inline constexpr double kOriginX = 50.0;
inline constexpr double kOriginY = 270.0;
inline constexpr double kAxisWidth = 500.0;   // x axis: (50, 270) to (550, 270)
inline constexpr double kAxisHeight = 250.0;  // y axis: (50, 270) up to (50, 20)

// Wipes `chart` and draws the frame for a run of `kind`. Leaves the line style solid.
void DrawChartFrame(ChartSurface& chart, RunKind kind);

}  // namespace dravosta

#endif
