// SPDX-License-Identifier: GPL-3.0-or-later
// The frame of a recording: axes, a dotted grid of ten by ten fields, tick labels and units.
#ifndef DRAVOSTA_RECORDER_CHART_FRAME_H
#define DRAVOSTA_RECORDER_CHART_FRAME_H

#include <QColor>
#include <QFont>
#include <QPointF>
#include <optional>
#include <vector>

#include "recorder/axes_transform.h"

#include "recorder/curve.h"

namespace dravosta {

class ChartSurface;
struct ChartItem;

// The plot area on the chart surface: the origin of the curve and the extent of both axes.
inline constexpr double kOriginX = 50.0;
inline constexpr double kOriginY = 270.0;
inline constexpr double kAxisWidth = 500.0;   // x axis: (50, 270) to (550, 270)
inline constexpr double kAxisHeight = 250.0;  // y axis: (50, 270) up to (50, 20)

// Wipes `chart` and draws the frame for a run of `kind`, the standard frame, as the chart's
// bottom layer. Leaves the line style solid.
void DrawChartFrame(ChartSurface& chart, RunKind kind);

// The frame of a zoomed or panned `view` of `kind`, in chart units: the two solid axes, a dotted
// grid in steps of 1, 2 or 5 x 10^n with a label at each line, and each axis's unit after the
// label nearest its end. `font` at `pixelsPerUnit` gives the texts' extents, as the chart
// prints them in `textColour`.
std::vector<ChartItem> ZoomedFrameItems(RunKind kind, const AxesView& view, const QFont& font,
                                        QPointF pixelsPerUnit, const QColor& textColour);

// Where `point` of a curve of `kind` lands on the standard frame, in chart units, with the
// roundings and the hold one unit above the x axis that the recorder has always drawn with: the
// x of a sweep is Round(500 x output / 255), levels are Round(1000 x raw / 1023), and so on. None
// for a tick that is no point, or one without the readings it is plotted from.
std::optional<QPointF> StandardChartPoint(RunKind kind, const CurvePoint& point);
// Where a curve of `kind` begins before its first point: on the x axis at 0 for the curves
// against the output or time, none for the others, which begin with a single point.
std::optional<QPointF> StandardCurveStart(RunKind kind);

}  // namespace dravosta

#endif
