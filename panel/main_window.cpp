// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QUrl>
#include <utility>

#include "device/readings.h"
#include "panel/bar.h"
#include "panel/command_line.h"
#include "panel/curve_legend.h"
#include "panel/export_actions.h"
#include "panel/figures_row.h"
#include "panel/live_readings.h"
#include "panel/port_chooser.h"
#include "panel/start_message.h"
#include "recorder/figures.h"
#include "views/chart_surface.h"

namespace dravosta {

namespace {

constexpr char kWindowCaption[] = "Dravosta ATtiny85-Interface, 9600 Baud";
constexpr std::chrono::milliseconds kStartSequenceDelay{1000};
constexpr int kStatusLineHeight = 22;

// Positions and sizes are kept in twips, 15 to the pixel at 96 dpi; Qt scales for denser screens.
QRect Twips(int left, int top, int width, int height) {
    const auto px = [](int twips) { return (twips + 7) / 15; };
    return {px(left), px(top), px(width), px(height)};
}

template <typename Widget>
Widget* Place(Widget* widget, const char* name, QRect geometry) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}

// A machine without the classic dialog font still gets a sans-serif of that size and weight.
QFont PanelFont(double points) {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

void SetBackground(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QLineEdit* ReadingBox(QWidget* parent, const char* name, QRect geometry, const QString& text,
                      bool editable = false) {
    auto* box = Place(new QLineEdit(text, parent), name, geometry);
    box->setFont(PanelFont(13.5));
    // Only the program writes the input boxes; the next tick would overwrite anything typed there.
    box->setReadOnly(!editable);
    // Filling its corners with the frame's colour makes the box opaque, so that the frame
    // behind it is not repainted with every new reading.
    box->setAutoFillBackground(true);
    return box;
}

// The README of the installed program (<prefix>/share/doc/dravosta), else the copy the build
// puts beside the program in its build tree; empty when neither is there.
QString HelpFile() {
    const QDir programDir(QCoreApplication::applicationDirPath());
    for (const QString& candidate :
         {programDir.filePath(QStringLiteral("../share/doc/dravosta/README.md")),
          programDir.filePath(QStringLiteral("README.md"))}) {
        if (QFileInfo(candidate).isFile()) {
            return QFileInfo(candidate).canonicalFilePath();
        }
    }
    return {};
}

}  // namespace

MainWindow::MainWindow(Link& link, QWidget* parent, const QString& dataFolder)
    : QWidget(parent),
      m_store(dataFolder.isEmpty()
                  ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                  : dataFolder),
      m_acquisition(link) {
    const QStringList skipped = m_store.Load();
    BuildControls();
    WireEvents();
    if (!skipped.isEmpty()) {
        Note(skipped.join(QStringLiteral("; ")));
    }
    m_timer1.setTimerType(Qt::PreciseTimer);
    m_timer1.start(kStartTickInterval);
    m_timer2.setSingleShot(true);
    m_noteTimer.setSingleShot(true);
    m_timer2.start(kStartSequenceDelay);
    m_reopenTimer.setInterval(kReopenInterval);
}

MainWindow::~MainWindow() {
    Unload();
}

void MainWindow::BuildControls() {
    setWindowTitle(QLatin1String(kWindowCaption));
    // The desktop entry's icon, from the theme where it is installed, else the program's own.
    setWindowIcon(QIcon::fromTheme(
        ApplicationId(), QIcon(QStringLiteral(":/icons/io.github.dravosta.Dravosta.svg"))));
    setFont(PanelFont(8.25));
    // The system's menu colour (system colour 4) is taken before the window's own grey is set.
    const QColor systemMenu = QApplication::palette().color(QPalette::Window);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(224, 224, 224));
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    move(Twips(1590, 1500, 0, 0).topLeft());
    const QSize panel = Twips(0, 0, 9270, 8055).size();
    // The window grows by the figures row and the status line under the chart.
    setFixedSize(panel.width(), panel.height() + FiguresRow::kHeight + kStatusLineHeight);

    m_option1 = Place(new QRadioButton(QStringLiteral("COM1"), this), "Option1",
                      Twips(6720, 120, 1095, 255));
    m_option2 = Place(new QRadioButton(QStringLiteral("COM2"), this), "Option2",
                      Twips(8040, 120, 1095, 255));
    m_option2->setChecked(true);

    auto* frame1 = Place(new QGroupBox(tr("In"), this), "Frame1", Twips(120, 120, 6375, 1695));
    SetBackground(frame1, systemMenu);
    SetBackground(
        Place(new QLabel(QStringLiteral("ADC2"), frame1), "ADV3", Twips(120, 480, 495, 255)),
        systemMenu);
    m_picture1 = Place(new BarHolder(frame1), "Picture1", Twips(720, 480, 3855, 255));
    m_text1 = ReadingBox(frame1, "Text1", Twips(4800, 360, 1455, 435), QString());
    SetBackground(
        Place(new QLabel(QStringLiteral("ADC3"), frame1), "Label2", Twips(120, 1080, 495, 255)),
        systemMenu);
    m_picture2 = Place(new BarHolder(frame1), "Picture2", Twips(720, 1080, 3855, 255));
    m_text2 = ReadingBox(frame1, "Text2", Twips(4800, 960, 1455, 435), QString());

    auto* frame2 = Place(new QGroupBox(tr("Out"), this), "Frame2", Twips(120, 1920, 6375, 975));
    SetBackground(
        Place(new QLabel(QStringLiteral("PWM"), frame2), "Label7", Twips(120, 480, 615, 255)),
        systemMenu);
    m_hscroll1 =
        Place(new QScrollBar(Qt::Horizontal, frame2), "HScroll1", Twips(840, 480, 3855, 255));
    m_hscroll1->setRange(0, 255);
    m_hscroll1->setSingleStep(1);
    m_hscroll1->setPageStep(10);
    m_hscroll1->setValue(0);
    // A drag takes effect when it ends; arrows, page clicks and setValue() take effect at once.
    m_hscroll1->setTracking(false);
    // Opaque for the same reason as the reading boxes: a sweep moves it on every tick.
    m_hscroll1->setAutoFillBackground(true);
    m_text6 =
        ReadingBox(frame2, "Text6", Twips(4800, 360, 1455, 435), QStringLiteral("0 mV"), true);

    const auto button = [this](const char* name, const char* caption, int top) {
        return Place(new QPushButton(tr(caption), this), name, Twips(6600, top, 2415, 375));
    };
    m_command2 = button("Command2", QT_TR_NOOP("Stop"), 600);
    m_command1 = button("Command1", "x = PWM, y = ADC2", 1080);
    // Its run plots input 1 (ADC2) on x and input 2 (ADC3) on y.
    m_command4 = button("Command4", "x = ADC2, y = ADC3", 1560);
    m_command3 = button("Command3", "x = ADC2, y = PWM-ADC2", 2040);
    m_command5 = button("Command5", "x = 0...50s, y = ADC2", 2520);

    m_picture5 = Place(new ChartSurface(this), "Picture5", Twips(120, 3120, 8775, 4815));

    // Save data, Save image and Copy: in the chart's context menu and as the window's shortcuts.
    m_export =
        new ExportActions(this, m_picture5, [this]() -> const Curve& { return m_recorder.Data(); });
    // Keep, clear, recent runs and open: after those, in the same menu and as shortcuts.
    m_references = new ReferenceActions(this, m_picture5, m_store, *this);
    m_references->SetStartFolder([this] { return m_export->Folder(); });
    setAcceptDrops(true);
    // The reading boxes would take Ctrl+C for themselves; nothing in them is for selecting.
    for (QLineEdit* box : {m_text1, m_text2}) {
        box->setFocusPolicy(Qt::NoFocus);
    }
    // The output box takes the keyboard only when clicked into, to type millivolts.
    m_text6->setFocusPolicy(Qt::ClickFocus);

    auto* about = new QAction(tr("About Dravosta"), this);
    about->setObjectName(QStringLiteral("AboutAction"));
    connect(about, &QAction::triggered, this, &MainWindow::ShowAbout);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    m_picture5->addActions({separator, about});
    auto* quit = new QAction(tr("Quit"), this);
    quit->setObjectName(QStringLiteral("QuitAction"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &QWidget::close);
    auto* help = new QAction(tr("Help"), this);
    help->setObjectName(QStringLiteral("HelpAction"));
    help->setShortcut(QKeySequence(Qt::Key_F1));
    connect(help, &QAction::triggered, this, &MainWindow::ShowHelp);
    addActions({quit, help});

    for (QRadioButton* option : {m_option1, m_option2}) {
        option->setContextMenuPolicy(Qt::CustomContextMenu);
    }

    m_option1->setToolTip(tr("Opens COM1; right-click to choose the device behind it"));
    m_option2->setToolTip(tr("Opens COM2; right-click to choose the device behind it"));
    for (const auto& [name, tip] :
         {std::pair{"ADV3", tr("Input 1, read on the converter's input ADC2")},
          std::pair{"Label2", tr("Input 2, read on the converter's input ADC3")},
          std::pair{"Label7", tr("The output, a PWM value from 0 to 255")}}) {
        findChild<QLabel*>(QLatin1String(name))->setToolTip(tip);
    }
    m_picture1->setToolTip(tr("Input 1 (ADC2), 0 to 5000 mV"));
    m_text1->setToolTip(tr("Input 1 (ADC2) in millivolts, read on every tick"));
    m_picture2->setToolTip(tr("Input 2 (ADC3), 0 to 5000 mV"));
    m_text2->setToolTip(tr("Input 2 (ADC3) in millivolts, read on every tick"));
    m_hscroll1->setToolTip(tr("Sets the output, 0 to 255 for 0 to 5000 mV"));
    m_text6->setToolTip(tr("The output; type millivolts and press Enter to set it"));
    m_command2->setToolTip(tr("Ends the recording; the curve stays and the output goes to 0 V"));
    m_command1->setToolTip(tr("Sweeps the output from 0 to 5 V and plots input 1 against it"));
    m_command4->setToolTip(tr("Sweeps the output and plots input 2 against input 1"));
    m_command3->setToolTip(
        tr("Sweeps the output and plots the current through 1 kΩ against input 1"));
    m_command5->setToolTip(tr("Plots input 1 every 0.2 s for 50 s"));
    m_picture5->setToolTip(tr("The curve; right-click to save or copy it"));

    // Below everything else, so that the panel above keeps its layout.
    m_figuresRow = Place(new FiguresRow(this), "FiguresRow",
                         QRect(0, panel.height(), panel.width(), FiguresRow::kHeight));
    m_figuresRow->setFont([] {
        QFont plain = PanelFont(8.25);
        plain.setBold(false);
        return plain;
    }());
    m_legend = new CurveLegend(m_figuresRow);
    m_legend->setObjectName(QStringLiteral("Legend"));
    m_figuresRow->SetLegend(m_legend);
    m_export->SetCaption([this] { return CaptionText(); });
    // The worksheet: the curves of the legend, the run's notes and the link as the status knows it.
    m_export->SetReport([this] {
        ReportContent content;
        const Curve* live = CurveOnScreen();
        if (live != nullptr) {
            content.curves.push_back({CurveName(*live), Qt::black, CurveFigures(*live)});
        }
        if (m_kindOnScreen) {
            for (const StoredCurve& stored : m_store.References(*m_kindOnScreen)) {
                if (!stored.hidden) {
                    content.curves.push_back(
                        {stored.curve.label, stored.colour, CurveFigures(stored.curve)});
                }
            }
        }
        content.notes = m_recorder.Data().notes;
        content.interfaceText = QStringLiteral("COM%1 %2")
                                    .arg(m_status.com)
                                    .arg(QString::fromStdString(m_status.device))
                                    .trimmed();
        return content;
    });
    m_export->SetDescribe([this](const QString& name, const QString& notes) {
        m_recorder.Describe(name, notes);
        // A run that has ended is in the history already and takes the name and notes there too.
        m_references->RunRevised(m_recorder.Data());
        ShowFigures();
    });
    // Under the figures: the link on the left, the recording on the right.
    auto* statusRow =
        Place(new QFrame(this), "StatusRow",
              QRect(0, panel.height() + FiguresRow::kHeight, panel.width(), kStatusLineHeight));
    statusRow->setFrameShape(QFrame::StyledPanel);
    statusRow->setFrameShadow(QFrame::Sunken);
    statusRow->setFont([] {
        QFont plain = PanelFont(8.25);
        plain.setBold(false);
        return plain;
    }());
    auto* statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(4, 0, 4, 0);
    m_statusLine = new QLabel(statusRow);
    m_statusLine->setObjectName(QStringLiteral("StatusLine"));
    m_statusLine->setToolTip(tr("The port, its device and what the link is doing"));
    m_runStatus = new QLabel(statusRow);
    m_runStatus->setObjectName(QStringLiteral("RunStatus"));
    m_runStatus->setToolTip(tr("The recording and how far it has got"));
    m_runStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A long reason gives way to the recording rather than pushing the row wider than the window.
    m_statusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusLayout->addWidget(m_statusLine, 1);
    statusLayout->addWidget(m_runStatus);
    SetStatus(LinkState::Opening);
}

// The event wiring, in full: the window's Load and Unload are Load() and closeEvent().
void MainWindow::WireEvents() {
    // Clicked, not toggled: clicking the port already chosen reopens it.
    connect(m_option1, &QRadioButton::clicked, this, [this] { ChoosePort(1); });
    connect(m_option2, &QRadioButton::clicked, this, [this] { ChoosePort(2); });
    connect(&m_timer2, &QTimer::timeout, this, &MainWindow::SecondStartSequence);
    connect(m_hscroll1, &QScrollBar::valueChanged, this, &MainWindow::ShowOutput);
    connect(&m_timer1, &QTimer::timeout, this, &MainWindow::MeasurementTick);
    connect(&m_reopenTimer, &QTimer::timeout, this, &MainWindow::Reopen);
    connect(&m_noteTimer, &QTimer::timeout, this, [this] {
        m_note.clear();
        ShowStatusLine();
    });
    const auto run = [this](QPushButton* button, RunKind kind) {
        connect(button, &QPushButton::clicked, this, [this, kind] { StartRun(kind); });
    };
    run(m_command1, RunKind::OutputSweep);
    run(m_command4, RunKind::Transfer);
    run(m_command3, RunKind::Current);
    run(m_command5, RunKind::TimeRecord);
    connect(m_command2, &QPushButton::clicked, this, &MainWindow::StopRun);
    connect(m_picture5, &ChartSurface::CursorChanged, m_figuresRow, &FiguresRow::SetReadout);
    connect(m_legend, &CurveLegend::RenameRequested, this, [this](int id, const QString& name) {
        if (id == 0) {
            m_recorder.Describe(name.simplified(), m_recorder.Data().notes);
            m_references->RunRevised(m_recorder.Data());
            ShowFigures();
        } else {
            AfterStoreChange(m_store.Rename(id, name));
        }
    });
    connect(m_legend, &CurveLegend::HiddenRequested, this,
            [this](int id, bool hidden) { AfterStoreChange(m_store.SetHidden(id, hidden)); });
    connect(m_legend, &CurveLegend::RemoveRequested, this,
            [this](int id) { AfterStoreChange(m_store.Remove(id)); });
    connect(m_text6, &QLineEdit::returnPressed, this, &MainWindow::OutputTyped);
    // Leaving the box without Enter keeps the output as it was.
    connect(m_text6, &QLineEdit::editingFinished, this,
            [this] { m_text6->setText(OutputText(m_hscroll1->value())); });
    connect(m_option1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowPortMenu(1, at); });
    connect(m_option2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowPortMenu(2, at); });

    connect(&m_acquisition, &Acquisition::StartedUp, this, &MainWindow::OnStartedUp);
    connect(&m_acquisition, &Acquisition::PortChosen, this,
            [this](const PortOutcome& outcome) { OnPortChosen(outcome, false); });
    connect(&m_acquisition, &Acquisition::Reopened, this,
            [this](const PortOutcome& outcome) { OnPortChosen(outcome, true); });
    connect(&m_acquisition, &Acquisition::TickDone, this, &MainWindow::OnTickDone);
}

void MainWindow::Load() {
    m_acquisition.OpenAtStartup();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    Unload();
    event->accept();
}

void MainWindow::Unload() {
    if (m_unloaded) {
        return;
    }
    m_unloaded = true;
    // A run cut short by closing the window still goes to the history.
    m_recorder.EndRun();
    m_timer1.stop();
    m_timer2.stop();
    m_reopenTimer.stop();
    m_acquisition.Shutdown();
}

void MainWindow::ShowOutput() {
    const int value = m_hscroll1->value();
    m_text6->setText(OutputText(value));
    if (std::exchange(m_outputAhead, std::nullopt) != value) {
        m_acquisition.SetOutput(value);
    }
}

void MainWindow::ShowOutputZeroed() {
    const QSignalBlocker quiet(m_hscroll1);
    m_hscroll1->setValue(0);
    m_text6->setText(OutputText(0));
}

void MainWindow::ShowInput(int row, const Reading& reading) {
    // A reading that never came is no value: a dash, and the bar as for 0; the status line says
    // why.
    const double level = reading.raw ? Level(*reading.raw) : 0.0;
    (row == 1 ? m_picture1 : m_picture2)->SetBarWidthTwips(BarWidthTwips(level));
    (row == 1 ? m_text1 : m_text2)->setText(reading.raw ? InputText(level) : MissingInputText());
}

void MainWindow::OutputTyped() {
    if (const auto value = OutputValueForText(m_text6->text())) {
        m_hscroll1->setValue(*value);
    }
    // Also when the value was already set, or the text was no number: the value as it stands.
    m_text6->setText(OutputText(m_hscroll1->value()));
    m_text6->clearFocus();
}

void MainWindow::ChooseDevice(int com, const QString& path) {
    SaveDevice(com, path);
    m_acquisition.UseDevice(com, path.toStdString());
    (com == 1 ? m_option1 : m_option2)->setChecked(true);
    ChoosePort(com);
}

void MainWindow::ShowPortMenu(int com, const QPoint& at) {
    QRadioButton* option = com == 1 ? m_option1 : m_option2;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("PortMenu"));
    const QString current =
        QString::fromStdString(com == m_status.com ? m_status.device : std::string());
    const auto choices = PortChoices(ListSerialPorts());
    if (choices.empty()) {
        menu.addAction(tr("No serial port found"))->setEnabled(false);
    }
    for (const PortChoice& choice : choices) {
        QAction* action = menu.addAction(choice.label);
        action->setCheckable(true);
        action->setChecked(choice.path == current);
        connect(action, &QAction::triggered, this,
                [this, com, path = choice.path] { ChooseDevice(com, path); });
    }
    menu.exec(option->mapToGlobal(at));
}

void MainWindow::ShowProgress() {
    m_runStatus->setText(ProgressText(m_progress));
}

void MainWindow::ShowHelp() {
    const QString file = HelpFile();
    if (file.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(file))) {
        QMessageBox box(QMessageBox::NoIcon, QLatin1String(kApplicationTitle),
                        tr("The manual: man dravosta"), QMessageBox::Ok, this);
        box.setInformativeText(file.isEmpty() ? QString() : file);
        box.exec();
    }
}

void MainWindow::ShowAbout() {
    QMessageBox box(QMessageBox::NoIcon, tr("About Dravosta"),
                    tr("Dravosta %1").arg(ApplicationVersion()), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("AboutBox"));
    box.setInformativeText(
        tr("Records characteristic curves of electronic components with a measurement "
           "interface on a serial port.\n\n"
           "Licence: GPL-3.0-or-later; its serial library libtavrix: LGPL-3.0-or-later. "
           "It comes with ABSOLUTELY NO WARRANTY."));
    box.exec();
}

void MainWindow::ChoosePort(int com) {
    m_status.com = com;
    m_status.fallback.clear();
    m_status.device.clear();  // known once the request is answered
    m_reopenTimer.stop();
    // The tick in flight measures the port being left; the new port's first tick replaces it.
    WithdrawTicks();
    m_acquisition.ChoosePort(com);
    SetTickInterval(kStartTickInterval);
    // Opening the port sets the interface's output to 0.
    ShowOutputZeroed();
    SetStatus(LinkState::Opening);
}

void MainWindow::WithdrawTicks() {
    m_outputAhead.reset();
    m_acquisition.WithdrawTicks();
}

void MainWindow::Reopen() {
    m_acquisition.Reopen(m_status.com);
}

void MainWindow::StartRun(RunKind kind) {
    WithdrawTicks();
    m_recorder.StartRun(kind);
    m_picture5->ShowRun(m_recorder.Data());
    m_kindOnScreen = kind;
    m_export->SetHaveRun(true);
    ReferencesChanged();
    m_progress = {kind, 0, 0.0, RunEnd::Running, 0};
    ShowProgress();
    // The run's first reading at once; the timer, restarted, keeps the spacing from there.
    m_timer1.start();
    MeasurementTick();
}

void MainWindow::StopRun() {
    WithdrawTicks();
    const bool running = m_recorder.Mode().has_value();
    m_recorder.StopRun();
    if (running) {
        m_progress.end = RunEnd::Stopped;
        m_progress.output = m_hscroll1->value();
        ShowProgress();
    }
}

void MainWindow::RunEnded(const Curve& curve) {
    m_references->RunEnded(curve);
}

void MainWindow::RunRevised(const Curve& curve) {
    m_references->RunRevised(curve);
}

const Curve* MainWindow::CurveOnScreen() const {
    // Not merely of the kind on screen: a frame shown for an opened reference has no live curve,
    // even when it is of the last run's kind.
    const bool shown = m_recorder.HasRun() && m_picture5->LiveCurve() == &m_recorder.Data();
    return shown ? &m_recorder.Data() : nullptr;
}

void MainWindow::ShowKind(RunKind kind) {
    m_picture5->ShowFrame(kind);
    m_kindOnScreen = kind;
}

void MainWindow::ReferencesChanged() {
    std::vector<ReferenceCurve> shown;
    if (m_kindOnScreen) {
        for (const StoredCurve& stored : m_store.References(*m_kindOnScreen)) {
            shown.push_back({stored.curve, stored.colour, stored.hidden});
        }
    }
    m_picture5->SetReferences(std::move(shown));
    m_references->Update();
    ShowFigures();
}

void MainWindow::AfterStoreChange(const QString& problem) {
    ReferencesChanged();
    if (!problem.isEmpty()) {
        Note(tr("The data folder could not be written: %1").arg(problem));
    }
}

void MainWindow::Note(const QString& text) {
    m_note = text;
    m_noteTimer.start(kNoteTime);
    ShowStatusLine();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!ReferenceActions::FilesOf(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QStringList files = ReferenceActions::FilesOf(event->mimeData());
    if (files.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    // After the drop is over: a message box must not hold up the program the files came from.
    QTimer::singleShot(0, this, [this, files] { m_references->OpenFiles(files); });
}

void MainWindow::MeasurementTick() {
    if (m_tickInFlight) {
        m_tickPending = true;
        return;
    }
    StartTick();
}

void MainWindow::StartTick() {
    const TickPlan plan = m_recorder.PlanTick();
    m_tickInFlight = true;
    m_outputAhead = plan.nextOutput;
    m_acquisition.Tick({plan.run, plan.settle, m_hscroll1->value(), plan.nextOutput});
}

void MainWindow::OnTickDone(const TickResult& result) {
    m_tickInFlight = false;
    const InputReadings& readings = result.readings;
    LinkState state = m_status.state;
    bool progressed = false;
    bool voided = false;
    // The line showed that the reading taken last was corrupted: it becomes none after all.
    if (readings.voidsPrevious && m_lastTaken) {
        m_recorder.VoidReadings(m_lastTaken->run, m_lastTaken->index);
        m_picture5->LiveCurveRevised();
        voided = true;
    }
    const std::size_t points = m_recorder.Data().points.size();
    if (!result.Withdrawn()) {
        const bool running = m_recorder.Mode() && m_recorder.Run() == result.request.run;
        m_recorder.TakeReadings(result.request.run, result.request.output, readings.input1,
                                readings.input2, result.at);
        m_lastTaken.reset();
        if (m_recorder.Data().points.size() > points) {
            m_lastTaken = TakenTick{result.request.run, points};
            m_picture5->LivePointsAdded();
        }
        // The first point of a run is the first that can be kept.
        m_references->Update();
        if (running) {
            const auto& taken = m_recorder.Data().points;
            m_progress.ticks = static_cast<int>(taken.size());
            m_progress.elapsedS = taken.empty() ? 0.0 : taken.back().timeS;
            if (!m_recorder.Mode()) {
                m_progress.end = RunEnd::Finished;
                m_progress.output = m_hscroll1->value();
            }
            progressed = true;
        }
        // A port that never opened keeps its reason; its readings are all missing.
        if (state != LinkState::NotOpened && state != LinkState::Opening &&
            state != LinkState::Console) {
            state = StateOfReadings(readings.input1, readings.input2);
            if (state == LinkState::Unplugged && m_status.state != LinkState::Unplugged) {
                if (m_recorder.Mode()) {
                    m_progress.end = RunEnd::PortLost;
                    progressed = true;
                }
                m_recorder.EndRun();
                m_reopenTimer.start();
            }
        }
    }
    // The next tick goes out before the display catches up, so that a sweep loses no time.
    if (m_tickPending && !m_unloaded) {
        m_tickPending = false;
        StartTick();
    }
    if (voided || m_recorder.Data().points.size() != points) {
        ShowFigures();
    }
    if (!result.Withdrawn()) {
        for (const int row : {1, 2}) {
            const Reading& reading = row == 1 ? readings.input1 : readings.input2;
            if (reading.fault != ReadFault::Withdrawn) {
                ShowInput(row, reading);
            }
        }
        if (state != m_status.state) {
            SetStatus(state, m_status.reason);
        }
        if (progressed) {
            ShowProgress();
        }
    }
}

void MainWindow::OnStartedUp(const StartupOutcome& outcome) {
    if (m_unloaded) {
        return;
    }
    const PortOutcome& chosen = outcome.choseCom1 ? outcome.com1 : outcome.com2;
    m_status.com = chosen.com;
    m_status.device = chosen.device;
    // A busy port, a second copy of the program or a missing adapter would otherwise all look
    // alike: COM1 simply answering.
    if (outcome.choseCom1 && outcome.com1.opened) {
        const std::string& device = outcome.com2.device;
        m_status.fallback =
            "COM2" + (device.empty() ? "" : " " + device) + ": " + outcome.com2.reason;
    }
    SetStatus(chosen.opened    ? LinkState::Opened
              : chosen.console ? LinkState::Console
                               : LinkState::NotOpened,
              chosen.reason);
    if (outcome.choseCom1) {
        // As a click on it would have; its own handler already ran on the acquisition thread.
        m_option1->setChecked(true);
    }
    // One box for the whole start, not one per port tried.
    if (!outcome.Opened()) {
        const StartMessage message = StartFailureMessage(outcome);
        QueueMessage(message.text, message.details);
    }
}

void MainWindow::OnPortChosen(const PortOutcome& outcome, bool quiet) {
    if (m_unloaded || outcome.com != m_status.com) {
        return;
    }
    m_status.device = outcome.device;
    if (quiet) {
        if (!outcome.opened) {
            return;  // still unplugged: the next attempt follows
        }
        m_reopenTimer.stop();
        SetTickInterval(kStartTickInterval);
        ShowOutputZeroed();
    }
    SetStatus(outcome.opened    ? LinkState::Opened
              : outcome.console ? LinkState::Console
                                : LinkState::NotOpened,
              outcome.reason);
    if (!outcome.opened) {
        ShowMessage(outcome.com == 1 ? "COM1 Error" : "COM2 Error", outcome.reason,
                    outcome.adapters);
    }
}

void MainWindow::SetStatus(LinkState state, const std::string& reason) {
    m_status.state = state;
    m_status.reason = reason;
    ShowStatusLine();
}

void MainWindow::ShowStatusLine() {
    const QString link = StatusText(m_status);
    m_statusLine->setText(m_note.isEmpty() ? link : link + QStringLiteral("  ·  ") + m_note);
}

QString MainWindow::FiguresText() const {
    const Curve* live = CurveOnScreen();
    return live != nullptr ? FiguresCaption(*live, QLocale()) : QString();
}

std::vector<LegendEntry> MainWindow::LegendEntries() const {
    std::vector<LegendEntry> entries;
    if (!m_kindOnScreen || m_store.References(*m_kindOnScreen).empty()) {
        return entries;
    }
    if (const Curve* live = CurveOnScreen()) {
        entries.push_back(
            {0, CurveName(*live), Qt::black, FigureValueText(MainFigure(*live)), false});
    }
    for (const StoredCurve& stored : m_store.References(*m_kindOnScreen)) {
        entries.push_back({stored.id, stored.curve.label, stored.colour,
                           FigureValueText(MainFigure(stored.curve)), stored.hidden});
    }
    return entries;
}

void MainWindow::ShowFigures() {
    m_figuresRow->SetFigures(FiguresText());
    std::vector<LegendEntry> entries = LegendEntries();
    m_figuresRow->ShowLegend(!entries.empty());
    if (m_kindOnScreen) {
        m_legend->SetTitle(MainFigure(Curve{*m_kindOnScreen, {}, {}, {}}).label + u':');
    }
    m_legend->SetEntries(std::move(entries));
}

QString MainWindow::CaptionText() const {
    QStringList curves;
    for (const LegendEntry& entry : LegendEntries()) {
        if (!entry.hidden) {
            curves << tr("%1: %2").arg(ColourName(entry.colour), LegendText(entry));
        }
    }
    const QString figures = FiguresText();
    if (curves.isEmpty()) {
        return figures;
    }
    const QString legend = MainFigure(Curve{*m_kindOnScreen, {}, {}, {}}).label +
                           QStringLiteral(" — ") + curves.join(QStringLiteral(" · "));
    return figures.isEmpty() ? legend : figures + u'\n' + legend;
}

void MainWindow::SecondStartSequence() {
    m_acquisition.SendStartSequence();
}

void MainWindow::ShowMessage(const std::string& text, const std::string& reason,
                             const std::string& adapters) {
    const QString why = ReasonText(reason);
    QueueMessage(QString::fromStdString(text),
                 adapters.empty() ? why : why + QStringLiteral("\n\n") + AdapterHintText(adapters));
}

void MainWindow::QueueMessage(const QString& text, const QString& informativeText) {
    m_messages.push_back({text, informativeText});
    // Opened once the acquisition's answer has been handled: the box's own event loop would
    // otherwise hand the window ticks and results inside that handler.
    if (m_messages.size() == 1 && !m_showingMessage) {
        QMetaObject::invokeMethod(this, &MainWindow::ShowMessages, Qt::QueuedConnection);
    }
}

void MainWindow::ShowMessages() {
    m_showingMessage = true;
    // One after another, in the order they came, each closed before the next opens.
    while (!m_messages.empty() && !m_unloaded) {
        const Message message = m_messages.front();
        m_messages.pop_front();
        QMessageBox box(QMessageBox::NoIcon, QLatin1String(kApplicationTitle), message.text,
                        QMessageBox::Ok, this);
        box.setInformativeText(message.informativeText);
        box.exec();
    }
    m_messages.clear();
    m_showingMessage = false;
}

void MainWindow::SetTickInterval(std::chrono::milliseconds interval) {
    m_timer1.setInterval(interval);
}

void MainWindow::SetOutputScrollValue(int value) {
    m_hscroll1->setValue(value);
}

}  // namespace dravosta
