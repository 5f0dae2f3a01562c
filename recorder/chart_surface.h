// The chart surface: a picture box with a user scale of 580 x 320 units (y growing downwards)
// that keeps everything drawn on it as a display list. Painting replays the list scaled into
// the inner area, so the chart is crisp at any size, cheap to repaint, and what tests inspect.
#ifndef DRAVOSTA_RECORDER_CHART_SURFACE_H
#define DRAVOSTA_RECORDER_CHART_SURFACE_H

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <vector>

class QPainter;

namespace dravosta {

enum class LineStyle { Solid, Dotted };

// One drawing operation in user units, as it was made.
struct ChartItem {
    enum class Kind { Line, Point, Text };
    Kind kind;
    QPointF from;  // Line: start; Point and Text: where it stands (a text's top-left corner)
    QPointF to;    // Line: end; otherwise equal to `from`
    QColor color;
    LineStyle style = LineStyle::Solid;  // Line only
    QString text;                        // Text only
    QSizeF textPixels;                   // Text only: its extent in the surface's font
};

// A number as the surface prints it: a blank where a minus sign would stand, the value in the
// user's locale, and one blank after it (0.5 becomes " 0.5 ", -2 becomes "-2 ").
QString ChartNumberText(double value);

class ChartSurface : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kUnitsWide = 580.0;
    static constexpr double kUnitsHigh = 320.0;
    static constexpr int kBorderPixels = 2;

    explicit ChartSurface(QWidget* parent = nullptr);

    // Empties the display list to the white background and puts the text cursor at (0, 0).
    void Clear();
    // The style of the lines drawn from now on.
    void SetLineStyle(LineStyle style);
    LineStyle CurrentLineStyle() const { return m_lineStyle; }
    void Line(QPointF from, QPointF to, QColor color = Qt::black);
    // Plots one point and moves the text cursor to it.
    void Point(QPointF at, QColor color);
    // Prints `text` with its top-left corner at the text cursor. Without `endLine` the cursor
    // moves to the end of the text; with it, to the left edge one text line further down.
    void Print(const QString& text, bool endLine = false);
    // Prints ChartNumberText(value).
    void PrintNumber(double value, bool endLine = false);

    QPointF TextCursor() const { return m_cursor; }
    const std::vector<ChartItem>& Items() const { return m_items; }

    // Paints the display list into `inner`, the area inside the border, in widget pixels. Items
    // wholly outside `exposed` (in the same pixels) are skipped; an empty `exposed` paints all.
    void Render(QPainter& painter, const QRectF& inner, const QRectF& exposed = {}) const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Pixels of the inner area per user unit, across and down.
    QPointF PixelsPerUnit() const;
    QRectF InnerRect() const;
    // The pixels `item` may touch when rendered into `inner`.
    QRect PixelBounds(const ChartItem& item, const QRectF& inner) const;
    // Schedules a repaint of just the pixels of the newest item.
    void UpdateNewest();

    std::vector<ChartItem> m_items;
    LineStyle m_lineStyle = LineStyle::Solid;
    QPointF m_cursor{0.0, 0.0};
};

}  // namespace dravosta

#endif
