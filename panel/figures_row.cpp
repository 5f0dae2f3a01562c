#include "panel/figures_row.h"

#include <QHBoxLayout>
#include <QLabel>

namespace dravosta {

FiguresRow::FiguresRow(QWidget* parent) : QWidget(parent) {
    auto* layout = m_layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(12);
    m_figures = new QLabel(this);
    m_figures->setObjectName(QStringLiteral("Figures"));
    m_figures->setTextFormat(Qt::PlainText);
    // A long line of figures gives way to the readout rather than widening the window.
    m_figures->setMinimumWidth(0);
    m_figures->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_readout = new QLabel(this);
    m_readout->setObjectName(QStringLiteral("Readout"));
    m_readout->setTextFormat(Qt::PlainText);
    m_readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(m_figures, 1);
    layout->addWidget(m_readout, 0);
}

void FiguresRow::SetFigures(const QString& figures) {
    m_figures->setText(figures);
    m_figures->setToolTip(figures);
}

QString FiguresRow::Figures() const {
    return m_figures->text();
}

void FiguresRow::SetReadout(const QString& readout) {
    m_readout->setText(readout);
}

QString FiguresRow::Readout() const {
    return m_readout->text();
}

void FiguresRow::SetLegend(QWidget* legend) {
    m_legend = legend;
    m_legend->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_layout->insertWidget(1, m_legend, 1);
    m_legend->hide();
}

void FiguresRow::ShowLegend(bool shown) {
    if (m_legend == nullptr) {
        return;
    }
    m_legend->setVisible(shown);
    m_figures->setVisible(!shown);
}

}  // namespace dravosta
