#include "panel/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include "device/commands.h"
#include "panel/bar.h"
#include "panel/live_readings.h"
#include "recorder/chart_surface.h"

namespace dravosta {

namespace {

constexpr char kWindowCaption[] = "Dravosta ATtiny85-Interface, 9600 Baud";
constexpr std::chrono::milliseconds kStartSequenceDelay{1000};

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

QLineEdit* ReadingBox(QWidget* parent, const char* name, QRect geometry, const QString& text) {
    auto* box = Place(new QLineEdit(text, parent), name, geometry);
    box->setFont(PanelFont(13.5));
    // Only the program writes these boxes; the next tick would overwrite anything typed there.
    box->setReadOnly(true);
    // Filling its corners with the frame's colour makes the box opaque, so that the frame
    // behind it is not repainted with every new reading.
    box->setAutoFillBackground(true);
    return box;
}

}  // namespace

MainWindow::MainWindow(PortRoutines port, QWidget* parent) : QWidget(parent), m_port(port) {
    BuildControls();
    WireEvents();
    m_timer1.setTimerType(Qt::PreciseTimer);
    m_timer1.start(kStartTickInterval);
    m_timer2.start(kStartSequenceDelay);
}

MainWindow::~MainWindow() {
    Unload();
}

void MainWindow::BuildControls() {
    setWindowTitle(QLatin1String(kWindowCaption));
    setFont(PanelFont(8.25));
    // The system's menu colour (system colour 4) is taken before the window's own grey is set.
    const QColor systemMenu = QApplication::palette().color(QPalette::Window);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(224, 224, 224));
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    move(Twips(1590, 1500, 0, 0).topLeft());
    setFixedSize(Twips(0, 0, 9270, 8055).size());

    m_option1 = Place(new QRadioButton(QStringLiteral("COM1"), this), "Option1",
                      Twips(6720, 120, 1095, 255));
    m_option2 = Place(new QRadioButton(QStringLiteral("COM2"), this), "Option2",
                      Twips(8040, 120, 1095, 255));
    m_option2->setChecked(true);

    auto* frame1 =
        Place(new QGroupBox(QStringLiteral("In"), this), "Frame1", Twips(120, 120, 6375, 1695));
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

    auto* frame2 =
        Place(new QGroupBox(QStringLiteral("Out"), this), "Frame2", Twips(120, 1920, 6375, 975));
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
    m_text6 = ReadingBox(frame2, "Text6", Twips(4800, 360, 1455, 435), QStringLiteral("0 mV"));

    const auto button = [this](const char* name, const char* caption, int top) {
        return Place(new QPushButton(QLatin1String(caption), this), name,
                     Twips(6600, top, 2415, 375));
    };
    m_command2 = button("Command2", "Stop", 600);
    m_command1 = button("Command1", "x = PWM, y = ADC2", 1080);
    m_command4 = button("Command4", "x = ADC3, y = ADC2", 1560);
    m_command3 = button("Command3", "x = ADC2, y = PWM-ADC2", 2040);
    m_command5 = button("Command5", "x = 0...50s, y = ADC2", 2520);

    m_picture5 = Place(new ChartSurface(this), "Picture5", Twips(120, 3120, 8775, 4815));
}

// The event wiring, in full: the window's Load and Unload are Load() and closeEvent().
void MainWindow::WireEvents() {
    connect(m_option1, &QRadioButton::toggled, this, [this](bool selected) {
        if (selected) {
            ChoosePort(*this, 1, m_port);
        }
    });
    connect(m_option2, &QRadioButton::toggled, this, [this](bool selected) {
        if (selected) {
            ChoosePort(*this, 2, m_port);
        }
    });
    connect(&m_timer2, &QTimer::timeout, this, &MainWindow::SecondStartSequence);
    connect(m_hscroll1, &QScrollBar::valueChanged, this, &MainWindow::ShowOutput);
    connect(&m_timer1, &QTimer::timeout, this, &MainWindow::MeasurementTick);
    const auto run = [this](QPushButton* button, int mode) {
        connect(button, &QPushButton::clicked, this, [this, mode] { m_recorder.StartRun(mode); });
    };
    run(m_command1, kModeOutputSweep);
    run(m_command4, kModeTransfer);
    run(m_command3, kModeCurrent);
    run(m_command5, kModeTimeRecord);
    connect(m_command2, &QPushButton::clicked, this, [this] { m_recorder.StopRun(); });
}

void MainWindow::Load() {
    OpenAtStartup(*this, m_port);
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
    m_timer1.stop();
    m_timer2.stop();
    m_port.close();
}

void MainWindow::ShowOutput() {
    const int value = m_hscroll1->value();
    m_text6->setText(OutputText(value));
    SetPwm(value);
}

double MainWindow::ShowInput(int row, std::int32_t raw) {
    const double level = Level(raw);
    (row == 1 ? m_picture1 : m_picture2)->SetBarWidthTwips(BarWidthTwips(level));
    (row == 1 ? m_text1 : m_text2)->setText(InputText(level));
    return level;
}

void MainWindow::MeasurementTick() {
    // A tick restarted inside the event processing of a sweep tick must not run inside it.
    if (m_inTick) {
        return;
    }
    m_inTick = true;
    m_recorder.BeforeReadings();
    const double level1 = ShowInput(1, ReadInput1());
    m_recorder.AfterInput1(level1);
    const double level2 = ShowInput(2, ReadInput2());
    m_recorder.AfterInput2(level1, level2);
    m_inTick = false;
}

void MainWindow::SecondStartSequence() {
    SendStartSequence();
    m_timer2.stop();
}

void MainWindow::SelectOption1() {
    m_option1->setChecked(true);
}

void MainWindow::ShowMessage(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QLatin1String(kApplicationTitle),
                    QString::fromStdString(text), QMessageBox::Ok, this);
    box.exec();
}

void MainWindow::SetTickInterval(std::chrono::milliseconds interval) {
    m_timer1.setInterval(interval);
}

void MainWindow::ProcessPendingEvents() {
    QCoreApplication::processEvents();
}

void MainWindow::SetOutputScrollValue(int value) {
    m_hscroll1->setValue(value);
}

}  // namespace dravosta
