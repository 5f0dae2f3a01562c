// The program's one window: every control, the event wiring, the live readings and the output
// control. It owns all state: its controls' contents and the recorder's variables.
#ifndef DRAVOSTA_PANEL_MAIN_WINDOW_H
#define DRAVOSTA_PANEL_MAIN_WINDOW_H

#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "device/lifecycle.h"
#include "recorder/recorder.h"

class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace dravosta {

class BarHolder;
class ChartSurface;

// The caption of the program's message boxes.
inline constexpr char kApplicationTitle[] = "Dravosta";

class MainWindow : public QWidget, private ConnectionHost, private RecorderHost {
    Q_OBJECT
  public:
    // The controls carry their names as object names ("Option1", "Text1", "Picture5", ...), so
    // that tests can find them. `port` opens and closes the serial port.
    explicit MainWindow(PortRoutines port = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window's Load event: opens the port and prepares the interface. The timers already
    // run, so ticks and clicks may be handled inside.
    void Load();
    // Whether the window has been closed (its Unload has run).
    bool Unloaded() const { return m_unloaded; }
    const Recorder& recorder() const { return m_recorder; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildControls();
    void WireEvents();
    void Unload();

    void ShowOutput();
    double ShowInput(int row, std::int32_t raw);
    void MeasurementTick();
    void SecondStartSequence();

    // ConnectionHost and RecorderHost
    void SelectOption1() override;
    void ShowMessage(const std::string& text) override;
    void SetTickInterval(std::chrono::milliseconds interval) override;
    void ProcessPendingEvents() override;
    void SetOutputScrollValue(int value) override;
    ChartSurface& Chart() override { return *m_picture5; }

    PortRoutines m_port;
    Recorder m_recorder{*this};
    bool m_unloaded = false;
    bool m_inTick = false;

    QRadioButton* m_option1 = nullptr;
    QRadioButton* m_option2 = nullptr;
    BarHolder* m_picture1 = nullptr;
    BarHolder* m_picture2 = nullptr;
    QLineEdit* m_text1 = nullptr;
    QLineEdit* m_text2 = nullptr;
    QScrollBar* m_hscroll1 = nullptr;
    QLineEdit* m_text6 = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_command2 = nullptr;
    QPushButton* m_command3 = nullptr;
    QPushButton* m_command4 = nullptr;
    QPushButton* m_command5 = nullptr;
    ChartSurface* m_picture5 = nullptr;
    QTimer m_timer1;
    QTimer m_timer2;
};

}  // namespace dravosta

#endif
