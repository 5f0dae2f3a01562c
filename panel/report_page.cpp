// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/report_page.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QRectF>
#include <algorithm>

#include "recorder/run_export.h"
#include "views/chart_image.h"
#include "views/chart_surface.h"

namespace dravosta {

namespace {

// Sizes in points; the painter works in points.
constexpr int kTitlePoints = 16;
constexpr int kBodyPoints = 10;
constexpr int kSmallPoints = 8;
// Stands between the blocks of the page from top to bottom, and doubled between two entries of the
// legend in a row.
constexpr double kGap = 10.0;
// Taken off on both sides of a cell: the width text wraps at is the column's less 6 points, and a
// row is 6 points taller than its tallest cell. Measuring and drawing must subtract the same
// amount, or the lines would break differently.
constexpr double kCellPadding = 3.0;
constexpr double kSwatch = 8.0;
// The chart takes the page's width, but no more than this share of its height, so that the
// legend, a table of nine curves and some notes still fit under it.
constexpr double kChartShare = 0.45;

// Takes the family that Qt resolved for the chart's font, not the one asked for, so that the
// page's text matches what the chart has on screen. The size is set in pixels because the painter
// is already scaled to points: a point size would be converted with the device's resolution and
// then scaled a second time.
QFont PageFont(const ChartSurface& chart, int points, bool bold = false) {
    QFont font = chart.font();
    font.setFamilies({QFontInfo(chart.font()).family()});
    // In the painter's units, which are points.
    font.setPixelSize(points);
    font.setBold(bold);
    return font;
}

// Draws `text` wrapped to the width of `area`, from its top; returns the height it took.
double DrawWrapped(QPainter& painter, const QRectF& area, const QString& text,
                   int flags = Qt::AlignLeft) {
    // The text is clipped to `area`, but `bounds` receives the height the whole text needs, even
    // when that is more. Callers that don't know the height beforehand therefore pass an area as
    // tall as the page.
    QRectF bounds;
    painter.drawText(area, flags | Qt::AlignTop | Qt::TextWordWrap, text, &bounds);
    return bounds.height();
}

// Measures without painting, in a rectangle tall enough never to limit the text. With the pixel
// sizes of PageFont the result is in the same units as the painter's, so it can be added to
// positions on the page.
double WrappedHeight(const QFont& font, double width, const QString& text) {
    return QFontMetricsF(font)
        .boundingRect(QRectF(0, 0, width, 1e6), Qt::AlignLeft | Qt::TextWordWrap, text)
        .height();
}

double PaintChart(QPainter& painter, QPointF at, double width, double maxHeight,
                  const ChartSurface& chart) {
    const QSizeF size = ExportedChartSize(chart);
    // The smaller ratio keeps the picture's proportions within both limits. A picture of 800 by
    // 600 in a room of 510 by 340 gets min(0.6375, 0.567) = 0.567: it is 340 high and about 453
    // wide, and stays at the left edge.
    const double scale = std::min(width / size.width(), maxHeight / size.height());
    // The shift and the scale hold for the picture alone; without the restore, everything drawn
    // below it would be moved and shrunk too.
    painter.save();
    painter.translate(at);
    painter.scale(scale, scale);
    PaintExportedChart(painter, chart);
    painter.restore();
    return size.height() * scale;
}

// The legend as a row of swatches and names, wrapped at the page's width.
double PaintLegend(QPainter& painter, QPointF at, double width,
                   const std::vector<ReportCurve>& curves, const QFont& font) {
    const QFontMetricsF metrics(font);
    const double line = metrics.height();
    double x = 0.0;
    double y = 0.0;
    painter.setFont(font);
    for (const ReportCurve& curve : curves) {
        // Swatch, a space of 4 and the name, but never wider than a line: a longer name is
        // shortened in the middle when drawn, which leaves its start and its end readable.
        const double wide = std::min(kSwatch + 4.0 + metrics.horizontalAdvance(curve.name), width);
        // With a width of 510 and entries 200 wide, the first two start at 0 and 220; the third
        // would reach from 440 to 640 and so starts the next line.
        if (x > 0.0 && x + wide > width) {
            x = 0.0;
            y += line;
        }
        painter.fillRect(QRectF(at.x() + x, at.y() + y + (line - kSwatch) / 2, kSwatch, kSwatch),
                         curve.colour);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(at.x() + x + kSwatch + 4.0, at.y() + y, wide - kSwatch - 4.0, line),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(curve.name, Qt::ElideMiddle, wide - kSwatch - 4.0));
        x += wide + 2 * kGap;
    }
    // `y` is the top of the last line, so that line's own height is still to be added.
    return curves.empty() ? 0.0 : y + line;
}

// Draws the rows from the top down and returns their total height. The header decides the number
// of columns: a row with fewer cells gets blank ones, and cells beyond the header are not drawn.
// There is no break to a second page, so rows below the page's edge fall to the clip of
// PaintReportPage.
double PaintTable(QPainter& painter, QPointF at, double width, const ReportTable& table,
                  const QFont& font, const QFont& bold) {
    const qsizetype columns = table.header.size();
    if (columns == 0) {
        return 0.0;
    }
    // The curves' names take up to a third of the width; the figures share the rest.
    double first = QFontMetricsF(bold).horizontalAdvance(table.header.first());
    for (const QStringList& row : table.rows) {
        first = std::max(first, QFontMetricsF(font).horizontalAdvance(row.value(0)));
    }
    // On a width of 510, a widest name of 100 makes this column 106 and leaves 404 for the
    // figures. A name of 200 would need 206, is held to 170 and wraps within it.
    first = std::min(first + 2 * kCellPadding, width / 3.0);
    // A table with the name column alone has no figures to share the rest, and the test avoids a
    // division by zero.
    const double rest = columns > 1 ? (width - first) / static_cast<double>(columns - 1) : 0.0;
    const auto left = [&](qsizetype column) {
        return at.x() + (column == 0 ? 0.0 : first + static_cast<double>(column - 1) * rest);
    };
    const auto wide = [&](qsizetype column) { return column == 0 ? first : rest; };

    double y = at.y();
    const auto paintRow = [&](const QStringList& cells, const QFont& cellFont) {
        double height = 0.0;
        // The tallest cell has to be known before anything is drawn, because it decides where the
        // line under the row and the next row go; hence one pass to measure and a second to draw.
        for (qsizetype c = 0; c < columns; ++c) {
            height = std::max(height,
                              WrappedHeight(cellFont, wide(c) - 2 * kCellPadding, cells.value(c)));
        }
        height += 2 * kCellPadding;
        painter.setFont(cellFont);
        for (qsizetype c = 0; c < columns; ++c) {
            DrawWrapped(painter,
                        QRectF(left(c) + kCellPadding, y + kCellPadding, wide(c) - 2 * kCellPadding,
                               height),
                        cells.value(c), c == 0 ? Qt::AlignLeft : Qt::AlignRight);
        }
        y += height;
        painter.drawLine(QPointF(at.x(), y), QPointF(at.x() + width, y));
    };
    // The pen serves both the cells' text and the half-point lines under the rows.
    painter.setPen(QPen(Qt::black, 0.5));
    paintRow(table.header, bold);
    for (const QStringList& row : table.rows) {
        paintRow(row, font);
    }
    return y - at.y();
}

}  // namespace

QString RunKindWords(RunKind kind) {
    switch (kind) {
        case RunKind::OutputSweep:
            return QCoreApplication::translate("ReportPage", "Input 1 against the output");
        case RunKind::Transfer:
            return QCoreApplication::translate("ReportPage", "Input 2 against input 1");
        case RunKind::Current:
            return QCoreApplication::translate("ReportPage", "Current against voltage");
        case RunKind::TimeRecord:
            return QCoreApplication::translate("ReportPage", "Input 1 against time");
        case RunKind::Family:
            return QCoreApplication::translate(
                "ReportPage", "Collector current against U_CE for several base currents");
    }
    // Reached just for a value that none of the cases matches.
    return {};
}

QString ReportTitle(const Curve& run) {
    if (!run.label.isEmpty()) {
        return run.label;
    }
    // Both values go in through one call of arg, so a percent sign in the first could not be taken
    // for a place of the second. The date has a fixed format and does not follow the locale.
    return QCoreApplication::translate("ReportPage", "%1, %2")
        .arg(RunKindWords(run.kind), run.started.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

QPageSize::PageSizeId PaperFor(const QLocale& locale) {
    static constexpr QLocale::Territory kLetter[] = {
        QLocale::UnitedStates, QLocale::Canada,     QLocale::Mexico,    QLocale::Chile,
        QLocale::Colombia,     QLocale::CostaRica,  QLocale::Guatemala, QLocale::Panama,
        QLocale::Philippines,  QLocale::PuertoRico, QLocale::Venezuela, QLocale::DominicanRepublic,
        QLocale::ElSalvador};
    // The country counts, not the language: en_US gives Letter and en_GB gives A4, es_MX gives
    // Letter and es_ES gives A4.
    const QLocale::Territory territory = locale.territory();
    return std::find(std::begin(kLetter), std::end(kLetter), territory) != std::end(kLetter)
               ? QPageSize::Letter
               : QPageSize::A4;
}

// The first curve's figures name the columns, and the other curves' values are put under them by
// position, without comparing labels. The curves must therefore bring the same figures in the same
// order. If the first has three figures and another two, that one's last cell stays blank.
ReportTable ReportFiguresTable(const std::vector<ReportCurve>& curves, const QLocale& numbers) {
    ReportTable table;
    table.header << QCoreApplication::translate("ReportPage", "Curve");
    if (!curves.empty()) {
        for (const Figure& figure : curves.front().figures) {
            table.header << figure.label;
        }
    }
    for (const ReportCurve& curve : curves) {
        QStringList row{curve.name};
        for (const Figure& figure : curve.figures) {
            row << FigureValueText(figure, numbers);
        }
        table.rows.push_back(row);
    }
    return table;
}

// `y` walks down the page: each block is drawn at it and returns the height it took, which is
// added with a gap. The painter must already be scaled to points. The footer is placed from the
// bottom edge instead, so it doesn't move with the content.
void PaintReportPage(QPainter& painter, const QRectF& page, const ChartSurface& chart,
                     const ReportContent& content, const QLocale& numbers) {
    const QFont title = PageFont(chart, kTitlePoints, true);
    const QFont body = PageFont(chart, kBodyPoints);
    const QFont bold = PageFont(chart, kBodyPoints, true);
    const QFont small = PageFont(chart, kSmallPoints);
    const double width = page.width();
    // Measured first because the notes have to end above the footer, which is drawn last.
    const double footer = QFontMetricsF(small).height();

    painter.save();
    painter.setClipRect(page);
    painter.setPen(Qt::black);
    double y = page.top();
    painter.setFont(title);
    y += DrawWrapped(painter, QRectF(page.left(), y, width, page.height()), content.title) + kGap;

    y += PaintChart(painter, {page.left(), y}, width, page.height() * kChartShare, chart) + kGap;
    y += PaintLegend(painter, {page.left(), y}, width, content.curves, body) + kGap;
    if (!content.curves.empty()) {
        y += PaintTable(painter, {page.left(), y}, width,
                        ReportFiguresTable(content.curves, numbers), body, bold) +
             kGap;
    }
    if (!content.notes.isEmpty()) {
        painter.setPen(Qt::black);
        painter.setFont(bold);
        y += DrawWrapped(painter, QRectF(page.left(), y, width, page.height()),
                         QCoreApplication::translate("ReportPage", "Notes"));
        painter.setFont(body);
        // What does not fit above the footer is cut off: the page is one page.
        const QRectF room(page.left(), y, width, std::max(0.0, page.bottom() - footer - kGap - y));
        // Intersecting keeps the page's own clip in force. The notes are laid out at page height
        // and cut by `room`: with the page's bottom at 757, a footer of 10 and `y` at 600, 137
        // points of them show.
        painter.save();
        painter.setClipRect(room, Qt::IntersectClip);
        DrawWrapped(painter, QRectF(room.topLeft(), QSizeF(width, page.height())), content.notes);
        painter.restore();
    }

    painter.setFont(small);
    QString made = QCoreApplication::translate("ReportPage", "Made on %1")
                       .arg(numbers.toString(content.made, QLocale::ShortFormat));
    if (!content.interfaceText.isEmpty()) {
        made +=
            QStringLiteral("  ·  ") +
            QCoreApplication::translate("ReportPage", "Interface: %1").arg(content.interfaceText);
    }
    painter.drawText(QRectF(page.left(), page.bottom() - footer, width, footer),
                     Qt::AlignLeft | Qt::AlignVCenter, made);
    painter.restore();
}

bool PrintReport(QPagedPaintDevice& device, const ChartSurface& chart, const ReportContent& content,
                 const QLocale& numbers) {
    QPainter painter;
    if (!painter.begin(&device)) {
        return false;
    }
    // Device units per point, for each axis on its own as a printer's resolutions may differ. At
    // 1200 dpi the factor is 16.67, and a paint area 8504 units wide becomes a page of about 510
    // points.
    const double x = device.logicalDpiX() / 72.0;
    const double y = device.logicalDpiY() / 72.0;
    painter.scale(x, y);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    PaintReportPage(painter, QRectF(0, 0, device.width() / x, device.height() / y), chart, content,
                    numbers);
    return painter.end();
}

QString SaveReportPdf(const ChartSurface& chart, const ReportContent& content, const QString& path,
                      const QLocale& numbers) {
    // The PDF is built in memory first, so when drawing fails nothing has been written to `path`.
    QByteArray bytes;
    {
        // The block ends the writer's life before that of the buffer it writes into, and both are
        // gone before `bytes` is handed on.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // Paper and margins must be set before PrintReport opens its painter, since the page's
        // size in points is read from the device. A4 less 15 mm on every side leaves about 510 by
        // 757 points.
        writer.setPageSize(QPageSize(PaperFor(numbers)));
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        writer.setTitle(content.title);
        writer.setCreator(QStringLiteral("Dravosta"));
        if (!PrintReport(writer, chart, content, numbers)) {
            return QCoreApplication::translate("ReportPage",
                                               "The page could not be drawn as a PDF");
        }
    }
    return WriteWholeFile(path, bytes);
}

}  // namespace dravosta
