// SPDX-License-Identifier: GPL-3.0-or-later
// The chart's one mapping: from a kind's physical units (V, mA or s) to chart units (the
// surface's 580 x 320, y down) to pixels of its inner area, and back; and the views a user zooms
// and pans to, within the limits the converter's resolution sets. Pure maths, no widget.
#ifndef DRAVOSTA_RECORDER_AXES_TRANSFORM_H
#define DRAVOSTA_RECORDER_AXES_TRANSFORM_H

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

#include "recorder/curve.h"

namespace dravosta {

// What the plot area shows, in physical units: x from xMin (at the y axis) to xMax (at the right
// end), y from yMin (at the x axis) to yMax (at the top).
struct AxesView {
    double xMin = 0.0;
    double xMax = 5.0;
    double yMin = 0.0;
    double yMax = 5.0;
    bool operator==(const AxesView&) const = default;
};

// The view of the standard frame: 0 to 5 V (0 to 50 s for the time recording) across, 0 to 5 V
// or mA up.
AxesView StandardView(RunKind kind);
// Whether `view` is the standard one, up to the rounding left by zooming in and out again.
bool IsStandardView(RunKind kind, const AxesView& view);

// The zoom limits: a span no narrower than 10 grid steps of 10 mV, 10 uA or 0.1 s, no wider than
// twice the standard frame, and no part of the view further out than half a standard frame
// beyond its edges. Returns `view` moved and sized into them.
AxesView LimitedView(RunKind kind, const AxesView& view);
// `view` zoomed by `factor` (above 1 zooms in) about the physical point `centre`, which stays
// where it is on the chart, within the limits.
AxesView ZoomedView(RunKind kind, const AxesView& view, QPointF centre, double factor);
// `view` moved by `shift` in physical units, within the limits.
AxesView PannedView(RunKind kind, const AxesView& view, QPointF shift);
// The view showing the physical rectangle between the corners `a` and `b`, within the limits.
AxesView ViewOfCorners(RunKind kind, QPointF a, QPointF b);

// The grid step for a span: the smallest 1, 2 or 5 x 10^n that cuts it into at most 10 fields.
double GridStep(double span);
// The grid values of [min, max] in steps of `step`, each as exact as a decimal can be.
std::vector<double> GridValues(double min, double max, double step);

class AxesTransform {
  public:
    // `inner` is the chart's inner area in pixels, the 580 x 320 chart units spread over it.
    AxesTransform(const AxesView& view, const QRectF& inner);

    const AxesView& View() const { return m_view; }
    const QRectF& Inner() const { return m_inner; }

    // Physical units to chart units and back; the view's corners fall on the plot area's.
    QPointF ChartOf(QPointF physical) const;
    QPointF PhysicalOf(QPointF chart) const;
    // The pixel a chart point falls in: every point is snapped to its pixel, so that the grid
    // lands on whole pixels and stays one pixel wide at any size.
    QPoint PixelOf(QPointF chart) const;
    // The chart point at the top-left corner of a pixel position (not snapped).
    QPointF ChartOfPixel(QPointF pixel) const;
    QPoint PixelOfPhysical(QPointF physical) const { return PixelOf(ChartOf(physical)); }
    QPointF PhysicalOfPixel(QPointF pixel) const { return PhysicalOf(ChartOfPixel(pixel)); }
    // The plot area (the axes' rectangle) in pixels, both edges included.
    QRect PlotPixels() const;
    // Pixels per chart unit, across and down.
    QPointF PixelsPerUnit() const;

  private:
    AxesView m_view;
    QRectF m_inner;
};

}  // namespace dravosta

#endif
