#include "panel/curve_legend.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <functional>
#include <utility>

namespace dravosta {

namespace {

constexpr int kEntrySpacing = 12;
const QColor kHiddenColour(0x99, 0x99, 0x99);

}  // namespace

// One entry: a swatch, the name and the figure in the curve's colour.
class LegendItem : public QLabel {
  public:
    LegendItem(CurveLegend* legend, const LegendEntry& entry) : QLabel(legend), m_legend(legend) {
        m_id = entry.id;
        setObjectName(QStringLiteral("LegendEntry%1").arg(entry.id));
        const QString colour = (entry.hidden ? kHiddenColour : entry.colour).name();
        QString text = QStringLiteral("<span style=\"color:%1\">&#9632;&nbsp;%2</span>")
                           .arg(colour, LegendText(entry).toHtmlEscaped());
        if (entry.hidden) {
            text = QStringLiteral("<s>%1</s>").arg(text);
        }
        setTextFormat(Qt::RichText);
        setText(text);
        if (entry.id != 0) {
            setToolTip(CurveLegend::tr("Double-click to rename; right-click for more"));
        }
    }

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (m_id != 0 && event->button() == Qt::LeftButton) {
            m_legend->StartRename(m_id);
        }
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (m_id != 0) {
            m_legend->ShowMenu(m_id, event->globalPos());
        }
    }

  private:
    CurveLegend* m_legend;
    int m_id = 0;
};

namespace {

// Escape gives the old name back; Enter and leaving the field keep the new one.
class NameField : public QLineEdit {
  public:
    NameField(const QString& text, QWidget* parent, std::function<void(bool)> done)
        : QLineEdit(text, parent), m_done(std::move(done)) {
        connect(this, &QLineEdit::editingFinished, this, [this] { Finish(true); });
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            Finish(false);
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

  private:
    void Finish(bool keep) {
        if (m_done) {
            std::exchange(m_done, {})(keep);
        }
    }
    std::function<void(bool)> m_done;
};

}  // namespace

QString LegendText(const LegendEntry& entry) {
    return entry.figure.isEmpty() ? entry.name : entry.name + QStringLiteral("  ") + entry.figure;
}

CurveLegend::CurveLegend(QWidget* parent) : QWidget(parent), m_layout(new QHBoxLayout(this)) {
    m_layout->setContentsMargins(4, 0, 4, 0);
    m_layout->setSpacing(kEntrySpacing);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("LegendTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_layout->addWidget(m_title);
    m_layout->addStretch(1);
}

void CurveLegend::SetTitle(const QString& title) {
    m_title->setText(title);
}

void CurveLegend::SetEntries(std::vector<LegendEntry> entries) {
    if (entries == m_entries) {
        return;
    }
    m_entries = std::move(entries);
    if (m_renaming != 0 &&
        std::none_of(m_entries.begin(), m_entries.end(),
                     [this](const LegendEntry& entry) { return entry.id == m_renaming; })) {
        m_renaming = 0;
    }
    Rebuild();
}

QWidget* CurveLegend::EntryWidget(int id) const {
    return findChild<QWidget*>(QStringLiteral("LegendEntry%1").arg(id), Qt::FindDirectChildrenOnly);
}

void CurveLegend::Rebuild() {
    const bool renamingKept = m_field != nullptr && m_renaming != 0;
    // The title stays first and the stretch last.
    while (m_layout->count() > 2) {
        QLayoutItem* item = m_layout->takeAt(1);
        if (QWidget* widget = item->widget(); widget != nullptr && widget != m_field) {
            // Later: the entry may be the one whose event led here.
            widget->hide();
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        delete item;
    }
    if (!renamingKept && m_field != nullptr) {
        m_field->hide();
        m_field->deleteLater();
        m_field = nullptr;
    }
    int at = 1;
    for (const LegendEntry& entry : m_entries) {
        if (entry.id == m_renaming && m_renaming != 0) {
            if (m_field == nullptr) {
                m_field =
                    new NameField(entry.name, this, [this](bool keep) { FinishRename(keep); });
                m_field->setObjectName(QStringLiteral("LegendRename"));
                m_field->selectAll();
            }
            m_layout->insertWidget(at++, m_field);
            m_field->show();
            m_field->setFocus();
        } else {
            auto* item = new LegendItem(this, entry);
            m_layout->insertWidget(at++, item);
            item->show();
        }
    }
}

void CurveLegend::StartRename(int id) {
    if (id == 0 || m_renaming == id) {
        return;
    }
    if (m_renaming != 0) {
        FinishRename(true);
    }
    m_renaming = id;
    Rebuild();
}

void CurveLegend::FinishRename(bool keep) {
    const int id = std::exchange(m_renaming, 0);
    if (id == 0 || m_field == nullptr) {
        return;
    }
    const QString name = m_field->text();
    Rebuild();
    const auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                                    [id](const LegendEntry& e) { return e.id == id; });
    if (keep && entry != m_entries.end() && name.simplified() != entry->name &&
        !name.simplified().isEmpty()) {
        emit RenameRequested(id, name);
    }
}

std::unique_ptr<QMenu> CurveLegend::MenuFor(int id) {
    const auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                                    [id](const LegendEntry& e) { return e.id == id; });
    if (id == 0 || entry == m_entries.end()) {
        return nullptr;
    }
    auto menu = std::make_unique<QMenu>(this);
    const bool hidden = entry->hidden;
    connect(menu->addAction(tr("Rename…")), &QAction::triggered, this,
            [this, id] { StartRename(id); });
    connect(menu->addAction(hidden ? tr("Show") : tr("Hide")), &QAction::triggered, this,
            [this, id, hidden] { emit HiddenRequested(id, !hidden); });
    connect(menu->addAction(tr("Remove")), &QAction::triggered, this,
            [this, id] { emit RemoveRequested(id); });
    return menu;
}

void CurveLegend::ShowMenu(int id, const QPoint& globalPos) {
    if (const std::unique_ptr<QMenu> menu = MenuFor(id)) {
        menu->exec(globalPos);
    }
}

}  // namespace dravosta
