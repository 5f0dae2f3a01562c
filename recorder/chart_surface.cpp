#include "recorder/chart_surface.h"

#include <qdrawutil.h>
#include <QFontMetricsF>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <cmath>

namespace dravosta {

namespace {

// The inner area of the chart in the program's window, used while the widget has no size of
// its own yet.
constexpr double kWindowInnerWidth = 581.0;
constexpr double kWindowInnerHeight = 317.0;

// Every point is snapped to the pixel it falls in, so that lines of the grid land on whole pixels
// and stay one pixel wide at any size.
QPoint ToPixel(QPointF p, const QRectF& inner) {
    const double sx = inner.width() / ChartSurface::kUnitsWide;
    const double sy = inner.height() / ChartSurface::kUnitsHigh;
    return {static_cast<int>(std::floor(inner.left() + p.x() * sx + 1e-9)),
            static_cast<int>(std::floor(inner.top() + p.y() * sy + 1e-9))};
}

}  // namespace

QString ChartNumberText(double value) {
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    // The sign is written by hand so that a positive number keeps a blank in its place and
    // -0 does not print as "-0".
    const QString digits = locale.toString(std::abs(value), 'g', QLocale::FloatingPointShortest);
    return QChar(value < 0.0 ? u'-' : u' ') + digits + QChar(u' ');
}

ChartSurface::ChartSurface(QWidget* parent) : QWidget(parent) {
    // Render() covers the whole inner area, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChartSurface::Clear() {
    m_items.clear();
    m_cursor = QPointF(0.0, 0.0);
    update();
}

void ChartSurface::SetLineStyle(LineStyle style) {
    m_lineStyle = style;
}

void ChartSurface::Line(QPointF from, QPointF to, QColor color) {
    m_items.push_back({ChartItem::Kind::Line, from, to, color, m_lineStyle, {}, {}});
    UpdateNewest();
}

void ChartSurface::Point(QPointF at, QColor color) {
    m_items.push_back({ChartItem::Kind::Point, at, at, color, LineStyle::Solid, {}, {}});
    m_cursor = at;
    UpdateNewest();
}

void ChartSurface::Print(const QString& text, bool endLine) {
    const QColor color = palette().color(QPalette::ButtonText);
    const QFontMetricsF metrics(font());
    const QSizeF pixels(metrics.horizontalAdvance(text), metrics.height());
    m_items.push_back(
        {ChartItem::Kind::Text, m_cursor, m_cursor, color, LineStyle::Solid, text, pixels});
    UpdateNewest();
    const QPointF perUnit = PixelsPerUnit();
    if (endLine) {
        m_cursor = QPointF(0.0, m_cursor.y() + pixels.height() / perUnit.y());
    } else {
        m_cursor.rx() += pixels.width() / perUnit.x();
    }
}

void ChartSurface::PrintNumber(double value, bool endLine) {
    Print(ChartNumberText(value), endLine);
}

QPointF ChartSurface::PixelsPerUnit() const {
    const int innerWidth = width() - 2 * kBorderPixels;
    const int innerHeight = height() - 2 * kBorderPixels;
    // A widget that was never shown nor sized still has Qt's default geometry, which says
    // nothing about the size the chart will be seen at.
    const bool sized = isVisible() || testAttribute(Qt::WA_Resized);
    if (!sized || innerWidth <= 0 || innerHeight <= 0) {
        return {kWindowInnerWidth / kUnitsWide, kWindowInnerHeight / kUnitsHigh};
    }
    return {innerWidth / kUnitsWide, innerHeight / kUnitsHigh};
}

QRectF ChartSurface::InnerRect() const {
    return QRectF(rect().adjusted(kBorderPixels, kBorderPixels, -kBorderPixels, -kBorderPixels));
}

QRect ChartSurface::PixelBounds(const ChartItem& item, const QRectF& inner) const {
    const QPoint from = ToPixel(item.from, inner);
    if (item.kind == ChartItem::Kind::Text) {
        return QRectF(from, item.textPixels).toAlignedRect().adjusted(-2, -2, 2, 2);
    }
    return QRect(from, ToPixel(item.to, inner)).normalized().adjusted(-1, -1, 1, 1);
}

void ChartSurface::UpdateNewest() {
    // A curve grows by one segment a tick; repainting just that keeps the tick short.
    update(PixelBounds(m_items.back(), InnerRect()));
}

void ChartSurface::Render(QPainter& painter, const QRectF& inner, const QRectF& exposed) const {
    painter.save();
    painter.setClipRect(inner);
    painter.fillRect(exposed.isEmpty() ? inner : inner.intersected(exposed), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Leaves the gaps of dotted lines and the background of texts see-through.
    painter.setBackgroundMode(Qt::TransparentMode);
    const auto toPixel = [&](QPointF p) { return ToPixel(p, inner); };

    QPen pen;
    pen.setCosmetic(true);
    pen.setWidth(1);
    painter.setFont(font());
    for (const ChartItem& item : m_items) {
        if (!exposed.isEmpty() && !exposed.intersects(PixelBounds(item, inner))) {
            continue;
        }
        pen.setColor(item.color);
        switch (item.kind) {
            case ChartItem::Kind::Line: {
                pen.setStyle(item.style == LineStyle::Dotted ? Qt::DotLine : Qt::SolidLine);
                painter.setPen(pen);
                // A line of no length, such as the first point of a curve, still paints its
                // pixel: Qt's cosmetic stroker draws the start point of every line.
                painter.drawLine(toPixel(item.from), toPixel(item.to));
                break;
            }
            case ChartItem::Kind::Point:
                pen.setStyle(Qt::SolidLine);
                painter.setPen(pen);
                painter.drawPoint(toPixel(item.from));
                break;
            case ChartItem::Kind::Text:
                pen.setStyle(Qt::SolidLine);
                painter.setPen(pen);
                painter.drawText(QRectF(toPixel(item.from), QSizeF(inner.width(), inner.height())),
                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, item.text);
                break;
        }
    }
    painter.restore();
}

void ChartSurface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The classic sunken 3D border: dark outer and black inner line at the top and left, light
    // lines at the bottom and right.
    qDrawWinPanel(&painter, rect(), palette(), true, nullptr);
    Render(painter, InnerRect(), QRectF(event->rect()));
}

}  // namespace dravosta
