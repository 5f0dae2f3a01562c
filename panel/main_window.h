// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one window: every control, the event wiring, the live readings and the output
// control. It owns all state: its controls' contents and the recorder's variables. The port is
// the acquisition thread's; the window only sends it requests and shows what comes back.
#ifndef DRAVOSTA_PANEL_MAIN_WINDOW_H
#define DRAVOSTA_PANEL_MAIN_WINDOW_H

#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <optional>

#include "device/acquisition.h"
#include "device/link.h"
#include "panel/application.h"
#include "panel/curve_legend.h"
#include "panel/link_status.h"
#include "panel/reference_actions.h"
#include "panel/run_progress.h"
#include "recorder/curve_store.h"
#include "recorder/recorder.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace dravosta {

class BarHolder;
class ExportActions;
class ChartSurface;
class ReferenceActions;
class FiguresRow;
class CurveLegend;

// After a hang-up the port is reopened this often until it comes back.
inline constexpr std::chrono::milliseconds kReopenInterval{1000};
// How long a note (a reference kept, a file skipped) stays on the status line.
inline constexpr std::chrono::seconds kNoteTime{10};

class MainWindow : public QWidget, private RecorderHost, private ReferenceHost {
    Q_OBJECT
  public:
    // The controls carry their names as object names ("Option1", "Text1", "Picture5", ...), so
    // that tests can find them. Every call on `link` happens on the acquisition thread. The
    // references and the run history are kept in `dataFolder`, by default the user's data
    // folder (QStandardPaths::AppDataLocation), and read back from it here.
    explicit MainWindow(Link& link = DefaultLink(), QWidget* parent = nullptr,
                        const QString& dataFolder = {});
    ~MainWindow() override;

    // The window's Load event: asks for the port to be opened and the interface prepared.
    void Load();
    // Whether the window has been closed (its Unload has run).
    bool Unloaded() const { return m_unloaded; }
    const Recorder& recorder() const { return m_recorder; }
    const LinkStatus& linkStatus() const { return m_status; }
    const CurveStore& curveStore() const { return m_store; }
    ReferenceActions& referenceActions() const { return *m_references; }
    // What Save image and Copy put under the picture: the figures of the curve on the chart,
    // then, with references, one line of the curves drawn, each with its colour named.
    QString CaptionText() const;

    // Makes `path` the device behind COM`com`, keeps the choice for the next start and opens
    // it, as a click on the port's button would. What the port chooser runs.
    void ChooseDevice(int com, const QString& path);

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Saved runs dropped on the window are opened as references.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void BuildControls();
    void WireEvents();
    void Unload();

    void ShowOutput();
    // Puts the scroll bar and its text at 0 without sending the output again.
    void ShowOutputZeroed();
    void ShowInput(int row, const Reading& reading);
    // Text6's Enter: the nearest output step to the millivolts typed there.
    void OutputTyped();
    void ShowPortMenu(int com, const QPoint& at);
    void ShowProgress();
    void ShowHelp();
    void ShowAbout();
    void ChoosePort(int com);
    void StartRun(RunKind kind);
    void StopRun();
    // The ticks in flight and waiting no longer matter, nor what they would set.
    void WithdrawTicks();
    void MeasurementTick();
    void StartTick();
    void SecondStartSequence();
    void Reopen();

    void OnStartedUp(const StartupOutcome& outcome);
    void OnPortChosen(const PortOutcome& outcome, bool quiet);
    void OnTickDone(const TickResult& result);
    void SetStatus(LinkState state, const PortReason& reason = {});
    // The link's state, and the latest note after it while it lasts.
    void ShowStatusLine();
    // The figures of the curve on the chart, in the figures row and as the pictures' caption.
    QString FiguresText() const;
    // The figures row: the figures of the curve on the chart or, with references on it, the
    // legend of its curves.
    void ShowFigures();
    // The legend's entries: the live curve, then each reference of the kind on the chart.
    std::vector<LegendEntry> LegendEntries() const;
    // Acts on the store and shows the outcome; a folder that cannot be written gets a note.
    void AfterStoreChange(const QString& problem);
    // A modal box with `text`, exactly as it always read, the reason below it and then `hint`.
    void ShowMessage(const std::string& text, const PortReason& reason, const QString& hint);
    // Queues a modal box, opened once the handler that asked for it has returned.
    void QueueMessage(const QString& text, const QString& informativeText);
    void ShowMessages();

    // RecorderHost
    void SetTickInterval(std::chrono::milliseconds interval) override;
    void SetOutputScrollValue(int value) override;
    void RunEnded(const Curve& curve) override;
    void RunRevised(const Curve& curve) override;

    // ReferenceHost
    const Curve* CurveOnScreen() const override;
    std::optional<RunKind> KindOnScreen() const override { return m_kindOnScreen; }
    bool Running() const override { return m_recorder.Mode().has_value(); }
    void ShowKind(RunKind kind) override;
    void ReferencesChanged() override;
    void Note(const QString& text) override;

    Recorder m_recorder{*this};
    CurveStore m_store;
    // The kind whose frame the chart shows: the latest run's, or an opened reference's.
    std::optional<RunKind> m_kindOnScreen;
    QString m_note;
    QTimer m_noteTimer;
    bool m_unloaded = false;
    bool m_tickInFlight = false;
    // A tick came due while one was in flight; it runs as soon as that one is answered.
    bool m_tickPending = false;
    LinkStatus m_status;
    RunProgress m_progress;
    struct Message {
        QString text;
        QString informativeText;
    };
    // The message boxes still to open, and whether one is open.
    std::deque<Message> m_messages;
    bool m_showingMessage = false;
    // The output the acquisition thread sets by itself after the tick in flight, a sweep's next
    // step; the scroll bar's change to it then sends nothing more.
    std::optional<int> m_outputAhead;
    // Where the last tick's readings went in the recorder's data, so that a tick that turns out
    // to have been corrupted can be made no reading there.
    struct TakenTick {
        std::uint64_t run = 0;
        std::size_t index = 0;
    };
    std::optional<TakenTick> m_lastTaken;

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
    FiguresRow* m_figuresRow = nullptr;
    CurveLegend* m_legend = nullptr;
    StatusField* m_statusLine = nullptr;
    StatusField* m_runStatus = nullptr;
    ExportActions* m_export = nullptr;
    ReferenceActions* m_references = nullptr;
    QTimer m_timer1;
    QTimer m_timer2;
    QTimer m_reopenTimer;
    // Last, so that it is destroyed first: its thread ends before anything it reports to goes.
    Acquisition m_acquisition;
};

}  // namespace dravosta

#endif
