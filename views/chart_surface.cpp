// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/chart_surface.h"

#include <qdrawutil.h>
#include <QAction>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineF>
#include <QLocale>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "views/chart_frame.h"

namespace dravosta {

namespace {

// The inner area of the chart in the program's window, used while the widget has no size of
// its own yet.
constexpr double kWindowInnerWidth = 581.0;
constexpr double kWindowInnerHeight = 317.0;

constexpr int kMarkerRadius = 4;
// The marker's antialiased ring reaches this far beyond its pixel.
constexpr int kMarkerReach = kMarkerRadius + 2;
constexpr int kReadoutGap = 8;
constexpr int kReadoutPadding = 3;

// The part of `line` inside `area` (Liang and Barsky's clipping), none when it misses it.
std::optional<QLineF> ClippedLine(const QLineF& line, const QRectF& area) {
    const double dx = line.dx();
    const double dy = line.dy();
    double t0 = 0.0;
    double t1 = 1.0;
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {line.x1() - area.left(), area.right() - line.x1(), line.y1() - area.top(),
                        area.bottom() - line.y1()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) {
                return std::nullopt;
            }
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) {
            return std::nullopt;
        }
    }
    // Ends that are not cut stay exactly what they were, for the caller to compare.
    return QLineF(t0 == 0.0 ? line.p1() : line.pointAt(t0),
                  t1 == 1.0 ? line.p2() : line.pointAt(t1));
}

QString Fixed(double value, int decimals) {
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}

// The widget's painter as a canvas: one-pixel cosmetic lines, no antialiasing, see-through gaps.
class PainterCanvas : public ChartCanvas {
  public:
    explicit PainterCanvas(QPainter& painter) : m_painter(painter) {
        m_pen.setCosmetic(true);
        m_pen.setWidth(1);
    }
    void Line(QPoint from, QPoint to, const QColor& color, LineStyle style) override {
        m_pen.setColor(color);
        m_pen.setStyle(style == LineStyle::Dotted ? Qt::DotLine : Qt::SolidLine);
        m_painter.setPen(m_pen);
        // A line of no length, such as the first point of a curve, still paints its pixel:
        // Qt's cosmetic stroker draws the start point of every line.
        m_painter.drawLine(from, to);
    }
    void Lines(const std::vector<QLine>& lines, const QColor& color) override {
        m_pen.setColor(color);
        m_pen.setStyle(Qt::SolidLine);
        m_painter.setPen(m_pen);
        // One call for them all paints each line as drawLine does, without a pen's worth of
        // state changes for each of 100 000 segments.
        m_painter.drawLines(lines.data(), static_cast<int>(lines.size()));
    }
    void Polyline(const QPolygon& pixels, const QColor& color) override {
        m_pen.setColor(color);
        m_pen.setStyle(Qt::SolidLine);
        m_painter.setPen(m_pen);
        if (pixels.size() == 1) {
            m_painter.drawPoint(pixels.first());
        } else {
            m_painter.drawPolyline(pixels);
        }
    }
    void Point(QPoint at, const QColor& color) override {
        m_pen.setColor(color);
        m_pen.setStyle(Qt::SolidLine);
        m_painter.setPen(m_pen);
        m_painter.drawPoint(at);
    }
    void Text(QPoint topLeft, const QColor& color, const QString& text) override {
        m_pen.setColor(color);
        m_pen.setStyle(Qt::SolidLine);
        m_painter.setPen(m_pen);
        m_painter.drawText(QRectF(topLeft, m_outer.size()),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    }
    void Clip(const QRect& area) override {
        if (area.isEmpty()) {
            m_painter.setClipRect(m_outer);
        } else {
            m_painter.setClipRect(area.intersected(m_outer.toAlignedRect()));
        }
    }
    void SetOuter(const QRectF& outer) { m_outer = outer; }

  private:
    QPainter& m_painter;
    QPen m_pen;
    QRectF m_outer;
};

}  // namespace

double ChartTextScale(QSize size) {
    const double across = (size.width() - 2 * ChartSurface::kBorderPixels) / kWindowInnerWidth;
    const double down = (size.height() - 2 * ChartSurface::kBorderPixels) / kWindowInnerHeight;
    return std::max(1.0, std::min(across, down));
}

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
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    const auto action = [this](const QString& text, const QList<QKeySequence>& keys,
                               const char* name) {
        auto* made = new QAction(text, this);
        made->setObjectName(QLatin1String(name));
        made->setShortcuts(keys);
        made->setShortcutContext(Qt::WindowShortcut);
        addAction(made);
        return made;
    };
    // Ctrl++ as keyboards give it: with Shift on the = key where + is its shifted sign, on the
    // = key itself, and on the keypad.
    m_zoomIn = action(
        tr("Zoom in"),
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus),
         QKeySequence(Qt::CTRL | Qt::Key_Equal),
         QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Plus)},
        "ZoomInAction");
    m_zoomOut = action(tr("Zoom out"),
                       {QKeySequence(Qt::CTRL | Qt::Key_Minus),
                        QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Minus)},
                       "ZoomOutAction");
    m_standard =
        action(tr("Standard frame"), {QKeySequence(Qt::CTRL | Qt::Key_0)}, "StandardFrameAction");
    connect(m_zoomIn, &QAction::triggered, this, [this] { ZoomAboutCentre(kKeyZoom); });
    connect(m_zoomOut, &QAction::triggered, this, [this] { ZoomAboutCentre(1.0 / kKeyZoom); });
    m_logAction =
        action(tr("Log current axis"), {QKeySequence(Qt::CTRL | Qt::Key_L)}, "LogCurrentAction");
    m_logAction->setCheckable(true);
    m_logAction->setEnabled(false);
    connect(m_standard, &QAction::triggered, this, &ChartSurface::ShowStandardFrame);
    connect(m_logAction, &QAction::toggled, this, &ChartSurface::SetLogCurrent);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);
}

void ChartSurface::Clear() {
    m_items.clear();
    m_cursor = QPointF(0.0, 0.0);
    m_frameKind.reset();
    m_frameEnd = 0;
    m_live = nullptr;
    SyncLive(true);
    // A fresh frame is the standard one.
    m_view.reset();
    m_zoomedFrameValid = false;
    m_logAction->setEnabled(false);
    SetCursor(std::nullopt);
    SetPinned(std::nullopt);
    LayersChanged();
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

const std::vector<ChartItem>& ChartSurface::Items() const {
    SyncLive();
    if (!m_listedValid) {
        m_listed = m_items;
        m_listed.insert(m_listed.end(), m_liveItems.begin(), m_liveItems.end());
        m_listedValid = true;
    }
    return m_listed;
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
    const AxesTransform transform(StandardView(m_frameKind.value_or(RunKind::OutputSweep)), inner);
    const QPoint from = transform.PixelOf(item.from);
    if (item.kind == ChartItem::Kind::Text) {
        return QRectF(from, item.textPixels).toAlignedRect().adjusted(-2, -2, 2, 2);
    }
    return QRect(from, transform.PixelOf(item.to)).normalized().adjusted(-1, -1, 1, 1);
}

void ChartSurface::UpdateNewest() {
    m_listedValid = false;
    LayersChanged(false);
    if (!ListShown()) {
        // Zoomed, the display list is not what is shown.
        update();
        return;
    }
    update(PixelBounds(m_items.back(), InnerRect()));
}

void ChartSurface::LayersChanged(bool repaint) {
    m_pictureValid = false;
    m_pointPixelsValid = false;
    m_overlayValid = false;
    if (repaint) {
        update();
    }
}

std::size_t ChartSurface::SyncLive(bool all) const {
    const std::size_t points = m_live ? m_live->points.size() : 0;
    if (!all && points == m_livePoints) {
        return m_liveSegments.size();
    }
    if (all || points < m_livePoints) {
        m_liveSegments.clear();
        m_liveItems.clear();
        m_livePoints = 0;
    }
    const std::size_t first = m_liveSegments.size();
    if (m_live) {
        const std::vector<ChartSegment> added = StandardSegments(*m_live, m_livePoints);
        m_liveSegments.insert(m_liveSegments.end(), added.begin(), added.end());
        for (const ChartSegment& segment : added) {
            m_liveItems.push_back({ChartItem::Kind::Line,
                                   segment.from,
                                   segment.to,
                                   Qt::black,
                                   LineStyle::Solid,
                                   {},
                                   {}});
        }
    }
    m_livePoints = points;
    m_listedValid = false;
    m_pictureValid = false;
    m_pointPixelsValid = false;
    m_overlayValid = false;
    return first;
}

void ChartSurface::EndFrame(RunKind kind) {
    m_frameKind = kind;
    m_frameEnd = m_items.size();
    m_logAction->setEnabled(kind == RunKind::Current);
    if (LogCurrentShown()) {
        m_zoomedFrameValid = false;
    }
    LayersChanged();
}

void ChartSurface::RelayoutFrame() {
    if (!m_frameKind || m_relayingOut) {
        return;
    }
    m_relayingOut = true;
    const Curve* live = m_live;
    const std::optional<AxesView> view = m_view;
    // Kept aside, so that the frame drawn again does not tell the figures row the cursor went.
    const std::optional<CursorSpot> spot = std::exchange(m_spot, std::nullopt);
    std::vector<ChartItem> after(m_items.begin() + static_cast<std::ptrdiff_t>(m_frameEnd),
                                 m_items.end());
    const QPointF cursor = m_cursor;
    const LineStyle style = m_lineStyle;
    DrawChartFrame(*this, *m_frameKind);
    m_items.insert(m_items.end(), after.begin(), after.end());
    if (!after.empty()) {
        m_cursor = cursor;
    }
    m_lineStyle = style;
    m_live = live;
    SyncLive(true);
    m_view = view;
    m_spot = spot;
    m_listedValid = false;
    m_zoomedFrameValid = false;
    LayersChanged();
    OverlayChanged();
    m_relayingOut = false;
}

void ChartSurface::ShowFrame(RunKind kind) {
    DrawChartFrame(*this, kind);
}

void ChartSurface::SetLiveCurve(const Curve* curve) {
    m_live = curve;
    SyncLive(true);
    SetCursor(std::nullopt);
    SetPinned(std::nullopt);
    LayersChanged();
}

void ChartSurface::ShowRun(const Curve& live) {
    DrawChartFrame(*this, live.kind);
    SetLiveCurve(&live);
}

void ChartSurface::LivePointsAdded() {
    const bool pictured = m_pictureValid;
    const std::size_t first = SyncLive();
    if (first == m_liveSegments.size()) {
        return;
    }
    if (!ListShown() || !pictured || !CurveOf(CursorSpot::kLive) || m_picture.isNull()) {
        update();
    } else {
        // The new segments lie over everything else the picture holds: painted onto it, they
        // give the pixels a full repaint would, and only theirs need to reach the screen.
        QPainter painter(&m_picture);
        const QRectF inner = InnerRect();
        painter.setClipRect(inner);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBackgroundMode(Qt::TransparentMode);
        PainterCanvas canvas(painter);
        canvas.SetOuter(inner);
        const AxesTransform transform = Transform(inner);
        PaintItems(canvas, transform, m_liveItems, first, m_liveItems.size(), {});
        painter.end();
        m_pictureValid = true;
        QRect changed;
        for (std::size_t i = first; i < m_liveItems.size(); ++i) {
            changed |= PixelBounds(m_liveItems[i], inner);
        }
        update(changed);
    }
    OverlayChanged();
}

void ChartSurface::LiveCurveRevised() {
    if (!m_live) {
        return;
    }
    SyncLive(true);
    const auto gone = [this](const std::optional<CursorSpot>& spot) {
        return spot && spot->curve == CursorSpot::kLive &&
               (spot->index >= m_live->points.size() || !m_live->points[spot->index].Real());
    };
    if (gone(m_spot)) {
        SetCursor(std::nullopt);
    }
    if (gone(m_pinned)) {
        SetPinned(std::nullopt);
    }
    LayersChanged();
}

void ChartSurface::SetReferences(std::vector<ReferenceCurve> references) {
    m_references = std::move(references);
    // The cursor's reference may have gone or moved.
    if (m_spot && m_spot->curve != CursorSpot::kLive) {
        SetCursor(std::nullopt);
    }
    if (m_pinned && m_pinned->curve != CursorSpot::kLive) {
        SetPinned(std::nullopt);
    }
    LayersChanged();
}

AxesView ChartSurface::View() const {
    if (LogCurrentShown()) {
        return m_view.value_or(StandardLogView());
    }
    return m_view.value_or(StandardView(m_frameKind.value_or(RunKind::OutputSweep)));
}

bool ChartSurface::LogCurrentShown() const {
    return m_logCurrent && m_frameKind == RunKind::Current;
}

void ChartSurface::SetLogCurrent(bool log) {
    if (m_logAction->isChecked() != log) {
        // Its toggled signal comes back here.
        m_logAction->setChecked(log);
        return;
    }
    if (log == m_logCurrent) {
        return;
    }
    const bool shown = m_frameKind == RunKind::Current;
    m_logCurrent = log;
    if (shown) {
        m_view.reset();
        ScaleChanged();
    }
}

void ChartSurface::ScaleChanged() {
    m_zoomedFrameValid = false;
    LayersChanged();
    OverlayChanged();
    CursorMoved();
}

void ChartSurface::SetView(const AxesView& view) {
    if (!m_frameKind || view.logY != LogCurrentShown()) {
        return;
    }
    const AxesView limited = LimitedView(*m_frameKind, view);
    if (IsStandardView(*m_frameKind, limited)) {
        m_view.reset();
    } else {
        m_view = limited;
    }
    m_zoomedFrameValid = false;
    LayersChanged();
    CursorMoved();
}

void ChartSurface::ShowStandardFrame() {
    m_view.reset();
    m_zoomedFrameValid = false;
    LayersChanged();
    CursorMoved();
}

void ChartSurface::ZoomAboutCentre(double factor) {
    if (!m_frameKind) {
        return;
    }
    const AxesView view = View();
    const QPointF centre((view.xMin + view.xMax) / 2.0, (view.yMin + view.yMax) / 2.0);
    SetView(ZoomedView(*m_frameKind, view, centre, factor));
}

AxesTransform ChartSurface::Transform(const QRectF& inner) const {
    return AxesTransform(View(), inner);
}

const std::vector<ChartItem>& ChartSurface::ZoomedFrame() const {
    if (!m_zoomedFrameValid) {
        m_zoomedFrame = ZoomedFrameItems(m_frameKind.value_or(RunKind::OutputSweep), View(), font(),
                                         PixelsPerUnit(), palette().color(QPalette::ButtonText));
        m_zoomedFrameValid = true;
    }
    return m_zoomedFrame;
}

bool ChartSurface::Shown(const ReferenceCurve& reference) const {
    return !reference.hidden && m_frameKind == reference.curve.kind;
}

const Curve* ChartSurface::CurveOf(int curve) const {
    if (curve == CursorSpot::kLive) {
        return m_live && m_frameKind == m_live->kind ? m_live : nullptr;
    }
    if (curve < 0 || curve >= static_cast<int>(m_references.size())) {
        return nullptr;
    }
    const ReferenceCurve& reference = m_references[static_cast<std::size_t>(curve)];
    return Shown(reference) ? &reference.curve : nullptr;
}

const ChartSurface::CurvePixels* ChartSurface::PixelsOf(int curve) const {
    if (!CurveOf(curve)) {
        return nullptr;
    }
    return &PointPixels()[static_cast<std::size_t>(curve - CursorSpot::kLive)];
}

const std::vector<ChartSurface::CurvePixels>& ChartSurface::PointPixels() const {
    SyncLive();
    if (m_pointPixelsValid) {
        return m_pointPixels;
    }
    m_pointPixels.assign(m_references.size() + 1, {});
    const AxesTransform transform = Transform();
    for (int curveIndex = CursorSpot::kLive; curveIndex < static_cast<int>(m_references.size());
         ++curveIndex) {
        const Curve* curve = CurveOf(curveIndex);
        if (!curve) {
            continue;
        }
        CurvePixels& made = m_pointPixels[static_cast<std::size_t>(curveIndex - CursorSpot::kLive)];
        if (curveIndex == CursorSpot::kLive && ListShown()) {
            // Where the segments end, with the standard frame's roundings.
            for (const ChartSegment& segment : m_liveSegments) {
                made.pixels.push_back(transform.PixelOf(segment.to));
                made.indices.push_back(segment.index);
            }
            continue;
        }
        for (std::size_t i = 0; i < curve->points.size(); ++i) {
            const CurvePoint& point = curve->points[i];
            if (point.Real() && transform.Plottable({*point.x, *point.y})) {
                made.pixels.push_back(transform.PixelOfPhysical({*point.x, *point.y}));
                made.indices.push_back(i);
            }
        }
    }
    m_pointPixelsValid = true;
    return m_pointPixels;
}

void ChartSurface::PaintItems(ChartCanvas& canvas, const AxesTransform& transform,
                              const std::vector<ChartItem>& items, std::size_t from, std::size_t to,
                              const QRectF& exposed) const {
    // Solid lines of one colour in a row, as a curve is, go to the canvas together.
    std::vector<QLine> solid;
    QColor solidColour;
    const auto flush = [&] {
        if (!solid.empty()) {
            canvas.Lines(solid, solidColour);
            solid.clear();
        }
    };
    for (std::size_t i = from; i < to && i < items.size(); ++i) {
        const ChartItem& item = items[i];
        if (!exposed.isEmpty() && !exposed.intersects(PixelBounds(item, transform.Inner()))) {
            continue;
        }
        if (item.kind == ChartItem::Kind::Line && item.style == LineStyle::Solid) {
            if (!solid.empty() && item.color != solidColour) {
                flush();
            }
            const QLine line(transform.PixelOf(item.from), transform.PixelOf(item.to));
            // Opaque and not antialiased, the same line twice paints the same pixels.
            if (solid.empty() || solid.back() != line) {
                solid.push_back(line);
            }
            solidColour = item.color;
            continue;
        }
        flush();
        switch (item.kind) {
            case ChartItem::Kind::Line:
                canvas.Line(transform.PixelOf(item.from), transform.PixelOf(item.to), item.color,
                            item.style);
                break;
            case ChartItem::Kind::Point:
                canvas.Point(transform.PixelOf(item.from), item.color);
                break;
            case ChartItem::Kind::Text:
                canvas.Text(transform.PixelOf(item.from), item.color, item.text);
                break;
        }
    }
    flush();
}

void ChartSurface::PaintCurve(ChartCanvas& canvas, const AxesTransform& transform,
                              const Curve& curve, const QColor& colour, bool fromStart,
                              const QRectF& clip) const {
    QPolygon run;
    const auto flush = [&] {
        if (!run.isEmpty()) {
            canvas.Polyline(run, colour);
            run.clear();
        }
    };
    const auto add = [&](QPointF chart) {
        const QPoint pixel = transform.PixelOf(chart);
        // Points that fall in the pixel before add nothing but time with 100 000 of them.
        if (run.isEmpty() || run.last() != pixel) {
            run.append(pixel);
        }
    };
    const QRectF area = clip.isEmpty() ? QRectF()
                                       : QRectF(transform.ChartOfPixel(clip.topLeft()),
                                                transform.ChartOfPixel(clip.bottomRight()));
    std::optional<QPointF> last;
    if (fromStart && !curve.points.empty() && curve.points.front().Real() &&
        StandardCurveStart(curve)) {
        last = transform.ChartOf({0.0, 0.0});
    }
    int baseStep = curve.points.empty() ? 0 : curve.points.front().baseStep;
    for (const CurvePoint& point : curve.points) {
        // A current at or below 0 has no place on a log axis: the curve breaks there, as it
        // does between a family's base steps, each a curve of its own.
        if (!point.Real() || !transform.Plottable({*point.x, *point.y}) ||
            point.baseStep != baseStep) {
            flush();
            last.reset();
            baseStep = point.baseStep;
            if (!point.Real() || !transform.Plottable({*point.x, *point.y})) {
                continue;
            }
        }
        const QPointF at = transform.ChartOf({*point.x, *point.y});
        if (area.isEmpty()) {
            if (last && run.isEmpty()) {
                add(*last);
            }
            add(at);
        } else if (!last) {
            if (area.contains(at)) {
                add(at);
            }
        } else if (const std::optional<QLineF> inside = ClippedLine(QLineF(*last, at), area)) {
            // Cut to the axes here rather than by the canvas, which an SVG cannot be relied on
            // to clip.
            if (run.isEmpty() || inside->p1() != *last) {
                flush();
            }
            add(inside->p1());
            add(inside->p2());
            if (inside->p2() != at) {
                flush();
            }
        } else {
            flush();
        }
        last = at;
    }
    flush();
}

void ChartSurface::PaintLayers(ChartCanvas& canvas, const AxesTransform& transform,
                               const QRectF& exposed) const {
    const auto paintReferences = [&](const QRectF& clip) {
        for (const ReferenceCurve& reference : m_references) {
            if (Shown(reference)) {
                PaintCurve(canvas, transform, reference.curve, reference.colour, false, clip);
            }
        }
    };
    if (ListShown()) {
        PaintItems(canvas, transform, m_items, 0, m_frameEnd, exposed);
        paintReferences({});
        PaintItems(canvas, transform, m_items, m_frameEnd, m_items.size(), exposed);
        if (CurveOf(CursorSpot::kLive)) {
            SyncLive();
            PaintItems(canvas, transform, m_liveItems, 0, m_liveItems.size(), exposed);
        }
        PaintFamilyLabels(canvas, transform);
        return;
    }
    const std::vector<ChartItem>& frame = ZoomedFrame();
    PaintItems(canvas, transform, frame, 0, frame.size(), {});
    // Curves stay inside the axes, one pixel above the x axis and right of the y axis.
    const QRect plot = transform.PlotPixels().adjusted(1, 0, 0, -1);
    canvas.Clip(plot);
    const QRectF clip(QPointF(plot.left(), plot.top()),
                      QPointF(plot.right() + 0.999, plot.bottom() + 0.999));
    paintReferences(clip);
    if (const Curve* live = CurveOf(CursorSpot::kLive)) {
        PaintCurve(canvas, transform, *live, Qt::black, true, clip);
    }
    canvas.Clip({});
    PaintFamilyLabels(canvas, transform);
}

void ChartSurface::PaintFamilyLabels(ChartCanvas& canvas, const AxesTransform& transform) const {
    const auto label = [&](const Curve& curve, const QColor& colour) {
        if (curve.kind != RunKind::Family) {
            return;
        }
        // From the highest curve down, so that a label which would cover the one above (the
        // saturated curves all end near 5 mA) moves below it.
        const QFontMetrics metrics(font());
        std::vector<QRect> placed;
        const std::vector<FamilyCurveEnd> ends = FamilyCurveEnds(curve);
        for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
            const QPoint at = transform.PixelOfPhysical(end->at);
            if (!transform.PlotPixels().contains(at)) {
                continue;
            }
            const QString text = QStringLiteral("%1 µA").arg(Fixed(end->baseMicroamps, 1));
            QRect box(at + QPoint(3, -2), QSize(metrics.horizontalAdvance(text), metrics.height()));
            for (const QRect& other : placed) {
                if (box.intersects(other)) {
                    box.moveTop(other.bottom() + 1);
                }
            }
            placed.push_back(box);
            canvas.Text(box.topLeft(), colour, text);
        }
    };
    for (const ReferenceCurve& reference : m_references) {
        if (Shown(reference)) {
            label(reference.curve, reference.colour);
        }
    }
    if (const Curve* live = CurveOf(CursorSpot::kLive)) {
        label(*live, Qt::black);
    }
}

void ChartSurface::Render(QPainter& painter, const QRectF& inner, const QRectF& exposed) const {
    painter.save();
    painter.setClipRect(inner);
    painter.fillRect(exposed.isEmpty() ? inner : inner.intersected(exposed), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Leaves the gaps of dotted lines and the background of texts see-through.
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setFont(font());
    PainterCanvas canvas(painter);
    canvas.SetOuter(inner);
    PaintLayers(canvas, Transform(inner), ListShown() ? exposed : QRectF());
    painter.restore();
}

void ChartSurface::paintEvent(QPaintEvent* event) {
    SyncLive();
    QPainter painter(this);
    // The picture is at the widget's pixel ratio; a painter that scales otherwise (a picture of
    // the chart at another ratio) or lands between pixels is painted for directly.
    const qreal ratio = devicePixelRatioF();
    const QTransform device = painter.deviceTransform();
    const bool pictured =
        device.type() <= QTransform::TxScale && qFuzzyCompare(device.m11(), ratio) &&
        qFuzzyCompare(device.m22(), ratio) && device.dx() == std::round(device.dx()) &&
        device.dy() == std::round(device.dy());
    if (pictured) {
        const QSize pixels = (QSizeF(size()) * ratio).toSize();
        if (!m_pictureValid || m_picture.size() != pixels ||
            m_picture.devicePixelRatio() != ratio) {
            m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            m_picture.setDevicePixelRatio(ratio);
            // Above a ratio of 1 the border's lines leave pixels of it to what lies behind.
            m_picture.fill(Qt::transparent);
            QPainter picture(&m_picture);
            // The classic sunken 3D border: dark outer and black inner line at the top and
            // left, light lines at the bottom and right.
            qDrawWinPanel(&picture, rect(), palette(), true, nullptr);
            Render(picture, InnerRect());
            m_pictureValid = true;
        }
        for (const QRect& area : event->region()) {
            painter.drawImage(QRectF(area), m_picture,
                              QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
        }
    } else {
        qDrawWinPanel(&painter, rect(), palette(), true, nullptr);
        Render(painter, InnerRect(), QRectF(event->rect()));
    }
    PaintCursor(painter);
    if (m_drag == Drag::Zoom && m_dragMoved) {
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(m_dragStart, m_dragNow).normalized());
    }
    m_overlayPainted = OverlayArea() | RubberBand();
}

QRect ChartSurface::RubberBand() const {
    if (m_drag != Drag::Zoom || !m_dragMoved) {
        return {};
    }
    return QRect(m_dragStart, m_dragNow).normalized().adjusted(-1, -1, 2, 2);
}

QRect ChartSurface::OverlayArea() const {
    const CursorOverlay& overlay = Overlay();
    const auto around = [](const std::optional<QPoint>& at) {
        return at ? QRect(*at - QPoint(kMarkerReach, kMarkerReach),
                          *at + QPoint(kMarkerReach, kMarkerReach))
                  : QRect();
    };
    return around(overlay.marker) | overlay.box | around(overlay.pinned);
}

void ChartSurface::OverlayChanged() {
    m_overlayValid = false;
    update(m_overlayPainted | OverlayArea());
}

// The cursor.

QString PointReadout(RunKind kind, const CurvePoint& point, const QString& label) {
    if (!point.Real()) {
        return {};
    }
    const AxisUnits units = UnitsOf(kind);
    const int xDecimals = kind == RunKind::TimeRecord ? 2 : 3;
    QString text = label.isEmpty() ? QString() : label + QStringLiteral(": ");
    text += QStringLiteral("x %1 %2, y %3 %4")
                .arg(Fixed(*point.x, xDecimals), QLatin1String(units.x), Fixed(*point.y, 3),
                     QLatin1String(units.y));
    if (kind == RunKind::Family) {
        if (const std::optional<double> base = point.BaseMicroamps()) {
            text += QStringLiteral(", I_B %1 µA").arg(Fixed(*base, 1));
        }
    }
    // Volts over milliamperes are kilohms.
    if (kind == RunKind::Current && *point.y > 0.0) {
        const double ohms = 1000.0 * *point.x / *point.y;
        text += ohms >= 10000.0 ? QStringLiteral(", U/I %1 kΩ").arg(Fixed(ohms / 1000.0, 1))
                                : QStringLiteral(", U/I %1 Ω").arg(Fixed(ohms, 0));
    }
    return text;
}

QString TwoPointReadout(RunKind kind, const CurvePoint& from, const CurvePoint& to) {
    if (!from.Real() || !to.Real()) {
        return {};
    }
    const double dx = *to.x - *from.x;
    const double dy = *to.y - *from.y;
    const AxisUnits units = UnitsOf(kind);
    const int xDecimals = kind == RunKind::TimeRecord ? 2 : 3;
    const bool current = kind == RunKind::Current;
    QString text =
        QStringLiteral("%1 %2 %3, %4 %5 %6")
            .arg(current ? QStringLiteral("ΔU") : QStringLiteral("Δx"), Fixed(dx, xDecimals),
                 QLatin1String(units.x), current ? QStringLiteral("ΔI") : QStringLiteral("Δy"),
                 Fixed(dy, 3), QLatin1String(units.y));
    if (current && dy != 0.0) {
        // Volts over milliamperes are kilohms.
        const double ohms = 1000.0 * dx / dy;
        text += std::fabs(ohms) >= 10000.0
                    ? QStringLiteral(", ΔU/ΔI %1 kΩ").arg(Fixed(ohms / 1000.0, 1))
                    : QStringLiteral(", ΔU/ΔI %1 Ω").arg(Fixed(ohms, 0));
    } else if (!current && dx != 0.0) {
        text += kind == RunKind::TimeRecord
                    ? QStringLiteral(", Δy/Δx %1 V/s").arg(Fixed(dy / dx, 3))
                    : QStringLiteral(", Δy/Δx %1").arg(Fixed(dy / dx, 3));
    }
    return text;
}

std::vector<FamilyCurveEnd> FamilyCurveEnds(const Curve& curve) {
    std::vector<FamilyCurveEnd> ends;
    std::vector<int> counts;
    for (const CurvePoint& point : curve.points) {
        if (!point.Real() || point.baseStep < 1) {
            continue;
        }
        if (ends.empty() || ends.back().baseStep != point.baseStep) {
            ends.push_back({point.baseStep, {}, 0.0});
            counts.push_back(0);
        }
        ends.back().at = QPointF(*point.x, *point.y);
        if (const std::optional<double> base = point.BaseMicroamps()) {
            ends.back().baseMicroamps += *base;
            ++counts.back();
        }
    }
    for (std::size_t i = 0; i < ends.size(); ++i) {
        ends[i].baseMicroamps /= std::max(counts[i], 1);
    }
    return ends;
}

std::optional<QPoint> ChartSurface::PixelOfSpot(const CursorSpot& spot) const {
    const CurvePixels* pixels = PixelsOf(spot.curve);
    if (!pixels) {
        return std::nullopt;
    }
    const auto at = std::lower_bound(pixels->indices.begin(), pixels->indices.end(), spot.index);
    if (at == pixels->indices.end() || *at != spot.index) {
        return std::nullopt;
    }
    return pixels->pixels[static_cast<std::size_t>(at - pixels->indices.begin())];
}

bool ChartSurface::PickNearest(QPointF pixel) {
    std::optional<CursorSpot> best;
    double bestDistance = kPickPixels * kPickPixels;
    const QRect plot = Transform().PlotPixels();
    for (int curveIndex = CursorSpot::kLive; curveIndex < static_cast<int>(m_references.size());
         ++curveIndex) {
        const CurvePixels* pixels = PixelsOf(curveIndex);
        if (!pixels) {
            continue;
        }
        for (std::size_t k = 0; k < pixels->pixels.size(); ++k) {
            const QPoint at = pixels->pixels[k];
            // A zoomed view hides what lies outside its axes; nothing hidden is picked.
            if (!ListShown() && !plot.contains(at)) {
                continue;
            }
            const double dx = at.x() + 0.5 - pixel.x();
            const double dy = at.y() + 0.5 - pixel.y();
            const double distance = dx * dx + dy * dy;
            // The live curve wins a tie, being listed first.
            if (distance < bestDistance) {
                bestDistance = distance;
                best = CursorSpot{curveIndex, pixels->indices[k]};
            }
        }
    }
    SetCursor(best);
    return best.has_value();
}

bool ChartSurface::RealSpot(const std::optional<CursorSpot>& spot) const {
    const Curve* curve = spot ? CurveOf(spot->curve) : nullptr;
    return curve && spot->index < curve->points.size() && curve->points[spot->index].Real();
}

void ChartSurface::SetCursor(std::optional<CursorSpot> spot) {
    if (!RealSpot(spot)) {
        spot.reset();
    }
    if (spot == m_spot) {
        return;
    }
    m_spot = spot;
    // The tooltip would cover the readout, which is about to show.
    if (m_spot && QToolTip::isVisible() && QToolTip::text() == toolTip()) {
        QToolTip::hideText();
    }
    OverlayChanged();
    CursorMoved();
}

void ChartSurface::SetPinned(std::optional<CursorSpot> spot) {
    if (!RealSpot(spot)) {
        spot.reset();
    }
    if (spot == m_pinned) {
        return;
    }
    m_pinned = spot;
    OverlayChanged();
    CursorMoved();
}

QString ChartSurface::CursorReadout() const {
    return Readout(QStringLiteral("; "));
}

QString ChartSurface::Readout(const QString& separator) const {
    const auto pointOf = [this](const std::optional<CursorSpot>& spot) -> const CurvePoint* {
        const Curve* curve = spot ? CurveOf(spot->curve) : nullptr;
        return curve && spot->index < curve->points.size() ? &curve->points[spot->index] : nullptr;
    };
    const CurvePoint* at = pointOf(m_spot);
    const CurvePoint* pinned = pointOf(m_pinned);
    if (!at) {
        return pinned ? ReadoutOf(*m_pinned) : QString();
    }
    QString text = ReadoutOf(*m_spot);
    if (pinned && m_pinned != m_spot) {
        const QString differences = TwoPointReadout(*m_frameKind, *pinned, *at);
        if (!differences.isEmpty()) {
            text += separator + differences;
        }
    }
    return text;
}

QString ChartSurface::ReadoutOf(const CursorSpot& spot) const {
    const Curve* curve = CurveOf(spot.curve);
    if (!curve || spot.index >= curve->points.size()) {
        return {};
    }
    QString label = curve->label;
    // Among references the running curve needs a name too: the time of its run, as a kept one
    // gets by default.
    const bool references = std::any_of(m_references.begin(), m_references.end(),
                                        [this](const ReferenceCurve& r) { return Shown(r); });
    if (label.isEmpty() && references && curve->started.isValid()) {
        label = curve->started.toString(QStringLiteral("HH:mm:ss"));
    }
    return PointReadout(curve->kind, curve->points[spot.index], label);
}

void ChartSurface::CursorMoved() {
    emit CursorChanged(CursorReadout());
}

void ChartSurface::StepCursor(int direction) {
    if (!m_spot) {
        CursorToEnd(direction < 0);
        return;
    }
    const Curve* curve = CurveOf(m_spot->curve);
    if (!curve) {
        return;
    }
    for (auto i = static_cast<std::ptrdiff_t>(m_spot->index) + direction;
         i >= 0 && i < static_cast<std::ptrdiff_t>(curve->points.size()); i += direction) {
        if (curve->points[static_cast<std::size_t>(i)].Real()) {
            SetCursor(CursorSpot{m_spot->curve, static_cast<std::size_t>(i)});
            return;
        }
    }
}

void ChartSurface::CursorToEnd(bool last) {
    // Along the cursor's curve; without a cursor, the live curve, else the first shown one.
    std::vector<int> candidates;
    if (m_spot) {
        candidates.push_back(m_spot->curve);
    }
    for (int i = CursorSpot::kLive; i < static_cast<int>(m_references.size()); ++i) {
        candidates.push_back(i);
    }
    for (const int curveIndex : candidates) {
        const Curve* curve = CurveOf(curveIndex);
        if (!curve) {
            continue;
        }
        const std::size_t n = curve->points.size();
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = last ? n - 1 - k : k;
            if (curve->points[i].Real()) {
                SetCursor(CursorSpot{curveIndex, i});
                return;
            }
        }
    }
}

const ChartSurface::CursorOverlay& ChartSurface::Overlay() const {
    if (m_overlayValid) {
        return m_overlay;
    }
    m_overlay = {};
    if (m_pinned) {
        m_overlay.pinned = MarkerOf(*m_pinned);
    }
    if (m_spot) {
        m_overlay.marker = MarkerOf(*m_spot);
        if (m_overlay.marker) {
            // On the chart the differences get a line of their own.
            m_overlay.text = Readout(QStringLiteral("\n"));
            m_overlay.box = PlaceReadout(*m_overlay.marker, m_overlay.text, m_overlay.pinned);
        }
    }
    m_overlayValid = true;
    return m_overlay;
}

std::optional<QPoint> ChartSurface::MarkerOf(const CursorSpot& spot) const {
    const std::optional<QPoint> marker = PixelOfSpot(spot);
    if (marker && !ListShown() && !Transform().PlotPixels().contains(*marker)) {
        return std::nullopt;
    }
    return marker;
}

QRect ChartSurface::ReadoutRect() const {
    return Overlay().box;
}

QRect ChartSurface::PlaceReadout(QPoint marker, const QString& text,
                                 std::optional<QPoint> pinned) const {
    const QFontMetrics metrics(font());
    const QStringList lines = text.split(u'\n');
    int textWidth = 0;
    for (const QString& line : lines) {
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    }
    const auto extraLines = static_cast<int>(lines.size()) - 1;
    const QSize size(textWidth + 2 * kReadoutPadding,
                     metrics.height() + extraLines * metrics.lineSpacing() + 2 * kReadoutPadding);
    const QRect inner = InnerRect().toAlignedRect();
    const int gap = kReadoutGap;
    // Above right, above left, below right, below left of the marker: the first that stays in
    // the chart and covers the fewest points of the shown curves near the marker.
    const QPoint corners[] = {
        {marker.x() + gap, marker.y() - gap - size.height()},
        {marker.x() - gap - size.width(), marker.y() - gap - size.height()},
        {marker.x() + gap, marker.y() + gap},
        {marker.x() - gap - size.width(), marker.y() + gap},
    };
    QRect best;
    int bestCovered = std::numeric_limits<int>::max();
    for (const QPoint& corner : corners) {
        QRect box(corner, size);
        // Kept inside the chart, moved off the marker if that pushed it onto it.
        box.moveLeft(std::clamp(box.left(), inner.left(),
                                std::max(inner.left(), inner.right() - box.width())));
        box.moveTop(std::clamp(box.top(), inner.top(),
                               std::max(inner.top(), inner.bottom() - box.height())));
        if (box.adjusted(-kMarkerRadius, -kMarkerRadius, kMarkerRadius, kMarkerRadius)
                .contains(marker)) {
            continue;
        }
        // With a margin, so that a curve passing just by the box counts as hidden by it.
        const QRect near = box.adjusted(-kReadoutGap, -kReadoutGap, kReadoutGap, kReadoutGap);
        int covered = 0;
        // Hiding the pin is worse than hiding any number of points.
        if (pinned && box.adjusted(-kMarkerReach, -kMarkerReach, kMarkerReach, kMarkerReach)
                          .contains(*pinned)) {
            covered += std::numeric_limits<int>::max() / 2;
        }
        for (const CurvePixels& pixels : PointPixels()) {
            covered +=
                static_cast<int>(std::count_if(pixels.pixels.begin(), pixels.pixels.end(),
                                               [&near](QPoint at) { return near.contains(at); }));
        }
        if (covered < bestCovered) {
            bestCovered = covered;
            best = box;
        }
    }
    return best;
}

void ChartSurface::PaintCursor(QPainter& painter) const {
    const CursorOverlay& overlay = Overlay();
    const std::optional<QPoint> marker = overlay.marker;
    if (!marker && !overlay.pinned) {
        return;
    }
    painter.save();
    painter.setClipRect(InnerRect());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    const auto colourOf = [this](const CursorSpot& spot) {
        return spot.curve == CursorSpot::kLive
                   ? QColor(Qt::black)
                   : m_references[static_cast<std::size_t>(spot.curve)].colour;
    };
    if (overlay.pinned) {
        // A square, where the cursor is a ring.
        painter.setPen(QPen(colourOf(*m_pinned), 1.5));
        const QPointF centre(overlay.pinned->x() + 0.5, overlay.pinned->y() + 0.5);
        painter.drawRect(QRectF(centre - QPointF(kMarkerRadius, kMarkerRadius),
                                QSizeF(2 * kMarkerRadius, 2 * kMarkerRadius)));
    }
    if (!marker) {
        painter.restore();
        return;
    }
    painter.setPen(QPen(colourOf(*m_spot), 1.5));
    const QPointF centre(marker->x() + 0.5, marker->y() + 0.5);
    painter.drawEllipse(centre, kMarkerRadius, kMarkerRadius);

    const QRect box = overlay.box;
    if (!box.isEmpty()) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor(96, 96, 96), 1));
        painter.setBrush(QColor(255, 255, 224, 235));
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.setFont(font());
        painter.drawText(box.adjusted(kReadoutPadding, kReadoutPadding, 0, 0),
                         Qt::AlignLeft | Qt::AlignTop, overlay.text);
    }
    painter.restore();
}

// The mouse and the keys.

void ChartSurface::mousePressEvent(QMouseEvent* event) {
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    m_dragShifted = event->button() == Qt::LeftButton && shift;
    if (event->button() == Qt::MiddleButton || m_dragShifted) {
        m_drag = Drag::Pan;
    } else if (event->button() == Qt::LeftButton) {
        m_drag = Drag::Zoom;
    } else {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragStart = event->position().toPoint();
    m_dragNow = m_dragStart;
    m_dragView = View();
    m_dragMoved = false;
}

void ChartSurface::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (m_drag == Drag::None) {
        PickNearest(event->position());
        return;
    }
    const QRect band = RubberBand();
    m_dragNow = at;
    m_dragMoved = m_dragMoved || (at - m_dragStart).manhattanLength() >= kClickPixels;
    if (m_drag == Drag::Pan && m_dragMoved && m_frameKind) {
        const AxesTransform from(m_dragView, InnerRect());
        const QPointF shift = from.AxisUnitsOfPixel(m_dragStart) - from.AxisUnitsOfPixel(at);
        SetView(PannedView(*m_frameKind, m_dragView, shift));
    }
    update(m_overlayPainted | band | RubberBand());
}

void ChartSurface::mouseReleaseEvent(QMouseEvent* event) {
    const Drag drag = m_drag;
    m_drag = Drag::None;
    if (drag == Drag::None) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    if (drag == Drag::Zoom && m_dragMoved && m_frameKind) {
        const AxesTransform transform = Transform();
        SetView(ViewOfCorners(*m_frameKind, transform.PhysicalOfPixel(m_dragStart),
                              transform.PhysicalOfPixel(at), LogCurrentShown()));
    } else if (!m_dragMoved) {
        const bool picked = PickNearest(event->position());
        if (drag == Drag::Pan && m_dragShifted) {
            SetPinned(picked ? m_spot : std::nullopt);
        }
    }
    update();
}

void ChartSurface::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_drag = Drag::None;
        ShowStandardFrame();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void ChartSurface::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (!m_frameKind || delta == 0) {
        event->ignore();
        return;
    }
    const QPointF centre = Transform().PhysicalOfPixel(event->position());
    SetView(ZoomedView(*m_frameKind, View(), centre, std::pow(kWheelZoom, delta / 120.0)));
    event->accept();
}

void ChartSurface::leaveEvent(QEvent* event) {
    if (m_drag == Drag::None) {
        SetCursor(std::nullopt);
    }
    QWidget::leaveEvent(event);
}

void ChartSurface::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
            StepCursor(-1);
            break;
        case Qt::Key_Right:
            StepCursor(+1);
            break;
        case Qt::Key_Home:
            CursorToEnd(false);
            break;
        case Qt::Key_End:
            CursorToEnd(true);
            break;
        case Qt::Key_Escape:
            SetCursor(std::nullopt);
            SetPinned(std::nullopt);
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

bool ChartSurface::event(QEvent* event) {
    // Over a picked point the readout says what the pointer is on; the tooltip would cover it.
    if (event->type() == QEvent::ToolTip && m_spot) {
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void ChartSurface::resizeEvent(QResizeEvent* event) {
    m_zoomedFrameValid = false;
    LayersChanged(false);
    QWidget::resizeEvent(event);
    if (event->oldSize().isValid() && event->oldSize() != event->size()) {
        RelayoutFrame();
    }
}

void ChartSurface::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        m_zoomedFrameValid = false;
        LayersChanged();
        if (event->type() == QEvent::FontChange) {
            RelayoutFrame();
        }
    }
    QWidget::changeEvent(event);
}

}  // namespace dravosta
