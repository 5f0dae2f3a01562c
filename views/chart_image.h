// SPDX-License-Identifier: GPL-3.0-or-later
// The chart as a picture: a PNG exactly as the widget shows it, and an SVG drawn from its display
// list as vector lines and text, which stays sharp when printed.
#ifndef DRAVOSTA_VIEWS_CHART_IMAGE_H
#define DRAVOSTA_VIEWS_CHART_IMAGE_H

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

namespace dravosta {

class ChartSurface;

// The chart as painted in its window, border included: the widget's size times
// `devicePixelRatio` in pixels, with that ratio set on the image (and its resolution raised by
// it, so that a document places it at the chart's size). Without a ratio, the one of the
// chart's screen: the same picture as a grab of the chart's area of the window, which at a
// ratio of 1 is chart.grab().
QImage ChartImage(ChartSurface& chart);
QImage ChartImage(ChartSurface& chart, qreal devicePixelRatio);
// ChartImage(chart) with `caption` under it on white, in the chart's font, wrapped at words to
// the chart's width. Without a caption, ChartImage(chart).
QImage CaptionedChartImage(ChartSurface& chart, const QString& caption);

// The chart's inner area (the widget less its 2-pixel border) as an SVG document of that size in
// pixels at the screen's resolution: a white rectangle, then the chart's layers as the widget
// paints them (in the standard frame every item of the display list in order, a line on the
// same pixels as the one before it once, the references after the frame), each line one <polyline>
// (a line of no length, like a point, one 1 x 1 <rect>), each curve drawn from data one <polyline>
// per stretch without a gap, and each text one <text> in the font the chart shows it in. Positions
// fall on the pixels the widget paints; the cursor is left out. `title` becomes the document's
// <title>. A `caption` adds its lines of text under the chart, the document growing by them.
QByteArray ChartSvg(const ChartSurface& chart, const QString& title = {},
                    const QString& caption = {});

// The file name extensions SaveChartImage knows, lower case: "png" and "svg".
QStringList ChartImageSuffixes();

// Saves CaptionedChartImage(chart, caption) as PNG or ChartSvg(chart, title, caption) as SVG,
// chosen by the extension of `path` (in any case), through WriteWholeFile. Returns an empty
// string when saved, else the reason it was not; a path with another extension is not written.
QString SaveChartImage(ChartSurface& chart, const QString& path, const QString& title = {},
                       const QString& caption = {});

}  // namespace dravosta

#endif
