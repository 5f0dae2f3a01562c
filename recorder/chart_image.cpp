#include "recorder/chart_image.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontInfo>
#include <QPainter>
#include <QPen>
#include <QSvgGenerator>
#include <cmath>

#include "recorder/chart_surface.h"
#include "recorder/run_export.h"

namespace dravosta {

namespace {

constexpr double kMetresPerInch = 0.0254;

QRect InnerRect(const ChartSurface& chart) {
    const int border = ChartSurface::kBorderPixels;
    return chart.rect().adjusted(border, border, -border, -border);
}

// The pixel of the inner area that a user point falls in, as ChartSurface::Render snaps it.
QPoint PixelOf(QPointF user, QSizeF inner) {
    return {
        static_cast<int>(std::floor(user.x() * inner.width() / ChartSurface::kUnitsWide + 1e-9)),
        static_cast<int>(std::floor(user.y() * inner.height() / ChartSurface::kUnitsHigh + 1e-9))};
}

QPointF CentreOf(QPoint pixel) {
    return {pixel.x() + 0.5, pixel.y() + 0.5};
}

}  // namespace

QImage ChartImage(ChartSurface& chart) {
    return ChartImage(chart, chart.devicePixelRatioF());
}

QImage ChartImage(ChartSurface& chart, qreal devicePixelRatio) {
    // As QWidget::grab() does it, into an image of our own ratio: the paint event draws the
    // border and replays the display list with the painter scaled by the ratio. The chart's
    // area is rendered from its window, because above a ratio of 1 the border's lines are
    // thinner than the border and let the window behind them show through.
    QImage image(chart.size() * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(chart.palette().color(QPalette::Window));
    QWidget* window = chart.window();
    if (window != &chart && chart.isVisibleTo(window)) {
        const QRect area(chart.mapTo(window, QPoint(0, 0)), chart.size());
        window->render(&image, QPoint(0, 0), QRegion(area));
    } else {
        chart.render(&image);
    }
    image.setDotsPerMeterX(qRound(chart.logicalDpiX() * devicePixelRatio / kMetresPerInch));
    image.setDotsPerMeterY(qRound(chart.logicalDpiY() * devicePixelRatio / kMetresPerInch));
    return image;
}

QByteArray ChartSvg(const ChartSurface& chart, const QString& title) {
    const QSize size = InnerRect(chart).size();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setResolution(chart.logicalDpiY());
    generator.setTitle(title);
    generator.setDescription(QStringLiteral("Drawn by Dravosta"));

    // The family the chart's text is shown in, not the first of the families it asks for, which
    // the machine that opens the file may lack as well.
    QFont font = chart.font();
    font.setFamilies({QFontInfo(chart.font()).family()});

    QPainter painter(&generator);
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    painter.setFont(font);
    // One pixel of the chart wide, and growing with the picture: a cosmetic pen would print as a
    // hairline one printer dot wide.
    QPen pen;
    pen.setCosmetic(false);
    pen.setWidthF(1.0);
    for (const ChartItem& item : chart.Items()) {
        const QPoint from = PixelOf(item.from, size);
        switch (item.kind) {
            case ChartItem::Kind::Line: {
                const QPoint to = PixelOf(item.to, size);
                if (to == from) {
                    // The one pixel the widget paints for it.
                    painter.fillRect(QRect(from, QSize(1, 1)), item.color);
                    break;
                }
                const bool dotted = item.style == LineStyle::Dotted;
                pen.setColor(item.color);
                pen.setStyle(dotted ? Qt::DotLine : Qt::SolidLine);
                // Square ends reach the end pixels as on screen; dots keep their length.
                pen.setCapStyle(dotted ? Qt::FlatCap : Qt::SquareCap);
                painter.setPen(pen);
                painter.drawLine(CentreOf(from), CentreOf(to));
                break;
            }
            case ChartItem::Kind::Point:
                painter.fillRect(QRect(from, QSize(1, 1)), item.color);
                break;
            case ChartItem::Kind::Text:
                painter.setPen(item.color);
                painter.drawText(QRectF(from, QSizeF(size)),
                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, item.text);
                break;
        }
    }
    painter.end();
    return buffer.data();
}

QStringList ChartImageSuffixes() {
    return {QStringLiteral("png"), QStringLiteral("svg")};
}

QString SaveChartImage(ChartSurface& chart, const QString& path, const QString& title) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    QByteArray bytes;
    if (suffix == QLatin1String("png")) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!ChartImage(chart).save(&buffer, "PNG")) {
            return QStringLiteral("The picture could not be made into a PNG");
        }
    } else if (suffix == QLatin1String("svg")) {
        bytes = ChartSvg(chart, title);
    } else {
        return QStringLiteral("A picture is saved as .png or .svg, not as “%1”")
            .arg(suffix.isEmpty() ? QFileInfo(path).fileName() : QStringLiteral(".") + suffix);
    }
    return WriteWholeFile(path, bytes);
}

}  // namespace dravosta
