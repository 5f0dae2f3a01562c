// SPDX-License-Identifier: GPL-3.0-or-later
// The worksheet: one page that gathers a run for the classroom's folder, drawn the same way into
// a PDF file (Save image as .pdf) and onto a printer (Print…). From the top:
//
//   the title            the run's name, or its kind in words and its start time
//   the chart            the exported picture (axis titles included) as vector lines and text
//   the legend           each curve's colour and name
//   the figures          a table with a row per curve and a column per figure
//   the notes            the run's notes, when it has some
//   the footer           the date the page was made and the interface (port and device path)
//
// The page is drawn on any paged device through one painter, so that a test reads the PDF that
// QPdfWriter makes from exactly what a printer gets.
#ifndef DRAVOSTA_PANEL_REPORT_PAGE_H
#define DRAVOSTA_PANEL_REPORT_PAGE_H

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QPageSize>
#include <QString>
#include <QStringList>
#include <vector>

#include "recorder/curve.h"
#include "recorder/figures.h"

class QPagedPaintDevice;
class QPainter;
class QRectF;

namespace dravosta {

class ChartSurface;

// One curve of the page: its name and colour in the legend, its figures in the table.
struct ReportCurve {
    QString name;
    QColor colour;
    std::vector<Figure> figures;
};

// What the page shows besides the chart.
struct ReportContent {
    QString title;
    std::vector<ReportCurve> curves;  // the live curve first, as in the legend
    QString notes;
    QString interfaceText;  // e.g. "COM2, /dev/pts/4"
    QDateTime made;         // when the page was made
};

// A run's kind in words: "Input 1 against the output", "Input 2 against input 1", "Current
// against voltage", "Input 1 against time".
QString RunKindWords(RunKind kind);

// The page's title for `run`: its name, or its kind in words and its start time.
QString ReportTitle(const Curve& run);

// The paper of `locale`'s country: Letter in the countries that use it (the United States,
// Canada, Mexico, ...), else A4.
QPageSize::PageSizeId PaperFor(const QLocale& locale);

// The figures table as text: the header (the curve, then each figure's label with its unit's
// place) and one row per curve, each figure's value as people read it (FigureValueText).
// Every column of the table comes from here, so that a column added here is on the page.
struct ReportTable {
    QStringList header;
    std::vector<QStringList> rows;
};
ReportTable ReportFiguresTable(const std::vector<ReportCurve>& curves, const QLocale& numbers);

// Draws the page into `page`, in points (1/72 inch) as the painter's transform maps them.
void PaintReportPage(QPainter& painter, const QRectF& page, const ChartSurface& chart,
                     const ReportContent& content, const QLocale& numbers);

// Draws the page on `device` (a QPdfWriter or a QPrinter already set up): a painter opened on
// it, scaled to points, PaintReportPage over the device's paint area. Returns whether the
// device could be painted on.
bool PrintReport(QPagedPaintDevice& device, const ChartSurface& chart, const ReportContent& content,
                 const QLocale& numbers);

// Saves the page as a one-page PDF at `path` (its paper PaperFor(numbers)), through
// WriteWholeFile. Returns an empty string when saved, else the reason it was not.
QString SaveReportPdf(const ChartSurface& chart, const ReportContent& content, const QString& path,
                      const QLocale& numbers);

}  // namespace dravosta

#endif
