// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/record_command.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstddef>

#include "panel/link_status.h"
#include "panel/live_readings.h"
#include "panel/run_progress.h"
#include "recorder/run_export.h"
#include "session/session.h"

namespace dravosta {

namespace {

constexpr char kProgram[] = "dravosta";
constexpr std::chrono::milliseconds kSignalPoll{50};
// How long the tick after a run may take before the port closes all the same.
constexpr std::chrono::seconds kLastOutputWait{2};
// The board identifies itself after the start sequence; a family waits this long for it.
constexpr std::chrono::seconds kBoardWait{3};

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) {
    g_interrupted = 1;
}

// SIGINT and SIGTERM set g_interrupted while it lives; the handlers before it come back after.
class InterruptSignals {
  public:
    InterruptSignals() {
        g_interrupted = 0;
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_oldInt);
        sigaction(SIGTERM, &action, &m_oldTerm);
    }
    ~InterruptSignals() {
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    InterruptSignals(const InterruptSignals&) = delete;
    InterruptSignals& operator=(const InterruptSignals&) = delete;

  private:
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};

bool HasReading(const Curve& curve) {
    return std::any_of(curve.points.begin(), curve.points.end(),
                       [](const CurvePoint& point) { return point.Real(); });
}

QString PortText(const PortOutcome& outcome) {
    QString text = QStringLiteral("COM%1").arg(outcome.com);
    if (!outcome.device.empty()) {
        text += u' ' + QString::fromStdString(outcome.device);
    }
    return text + QStringLiteral(": ") + ReasonText(outcome.reason);
}

void Line(std::FILE* stream, const QString& text) {
    std::fputs((QLatin1String(kProgram) + QStringLiteral(": ") + text + u'\n').toLocal8Bit(),
               stream);
    std::fflush(stream);
}

}  // namespace

void OpenNamedPort(Session& session, const CommandLine& commandLine) {
    const bool named1 = !commandLine.com1.isEmpty();
    const bool named2 = !commandLine.com2.isEmpty();
    if (named1 != named2) {
        session.ChoosePort(named1 ? 1 : 2);
    } else {
        session.OpenAtStartup();
    }
}

int RecordRun(const CommandLine& commandLine, Link& link, const QString& dataFolder,
              const RecordStreams& streams) {
    const RecordOptions& options = commandLine.record;
    const InterruptSignals interruptSignals;
    Session session(link, dataFolder);
    session.SetReadingsPerPoint(options.readingsPerPoint);
    session.SetSupplyV(commandLine.supplyV);
    // --out-mV and --step are millivolts of the supply the interface runs at.
    const double topMv = commandLine.supplyV.value_or(kNominalSupplyV) * 1000.0;
    QEventLoop loop;
    bool opened = false;
    bool sequenceSent = false;
    bool started = false;
    bool failed = false;
    std::size_t nextStep = 0;
    RunEnd end = RunEnd::Running;

    QTimer boardWait;
    boardWait.setSingleShot(true);
    boardWait.setInterval(kBoardWait);
    QObject::connect(&boardWait, &QTimer::timeout, &loop, [&] {
        Line(streams.err, QCoreApplication::translate(
                              "dravosta::RecordCommand",
                              "A family needs a board with a second output: the ATmega328P "
                              "board of the README, its base on output 2 (D10)."));
        failed = true;
        loop.quit();
    });
    const auto startWhenReady = [&] {
        if (!opened || !sequenceSent || started) {
            return;
        }
        if (options.kind == RunKind::Family &&
            !(session.Board() && session.Board()->HasSecondOutput())) {
            // The board says what it is after the start sequence; give it that long to.
            if (!boardWait.isActive() && !failed) {
                boardWait.start();
            }
            return;
        }
        boardWait.stop();
        started = true;
        if (options.outMv) {
            session.SetOutput(
                OutputValueForText(QString::number(*options.outMv), QLocale::c(), topMv)
                    .value_or(0));
        }
        session.StartRun(options.kind);
    };
    QObject::connect(&session, &Session::StartedUp, &loop, [&](const StartupOutcome& outcome) {
        if (!outcome.Opened()) {
            QString text = PortText(outcome.com2);
            if (outcome.choseCom1) {
                text += QStringLiteral("; ") + PortText(outcome.com1);
            }
            Line(streams.err, text);
            failed = true;
            loop.quit();
        }
    });
    QObject::connect(&session, &Session::PortFailed, &loop, [&](const PortOutcome& outcome) {
        Line(streams.err, PortText(outcome));
        failed = true;
        loop.quit();
    });
    QObject::connect(&session, &Session::LinkChanged, &loop, [&](const LinkStatus& status) {
        if (status.state == LinkState::Opened) {
            opened = true;
            startWhenReady();
        }
    });
    QObject::connect(&session, &Session::BoardChanged, &loop, [&] { startWhenReady(); });
    QObject::connect(&session, &Session::StartSequenceSent, &loop, [&] {
        sequenceSent = true;
        startWhenReady();
    });
    QObject::connect(&session, &Session::PointsChanged, &loop, [&] {
        const auto& points = session.recorder().Data().points;
        if (!session.Running() || points.empty()) {
            return;
        }
        while (nextStep < options.steps.size() &&
               options.steps[nextStep].seconds <= points.back().timeS) {
            session.SetOutput(
                OutputValueForText(QString::number(options.steps[nextStep].mv), QLocale::c(), topMv)
                    .value_or(0));
            ++nextStep;
        }
    });
    QObject::connect(&session, &Session::ProgressChanged, &loop, [&](const RunProgress& progress) {
        if (streams.progress) {
            std::fputs(("\r" + ProgressText(progress) + "\033[K").toLocal8Bit(), streams.err);
            std::fflush(streams.err);
        }
        if (progress.end == RunEnd::Finished || progress.end == RunEnd::Stopped) {
            // Not before the next tick: it shows whether the run's last reading was corrupted
            // (which voids it), and comes after the zero output that Stop sends.
            end = progress.end;
            QObject::connect(&session, &Session::InputRead, &loop, &QEventLoop::quit);
            QTimer::singleShot(kLastOutputWait, &loop, &QEventLoop::quit);
        } else if (progress.end != RunEnd::Running) {
            end = progress.end;
            loop.quit();
        }
    });
    // As a window's run goes to the history, and said in the window's words when it cannot.
    QObject::connect(&session, &Session::RunEnded, &loop, [&](const Curve& curve) {
        if (!HasReading(curve)) {
            return;
        }
        if (const QString problem = session.store().AddToHistory(curve); !problem.isEmpty()) {
            Line(streams.err,
                 QCoreApplication::translate("dravosta::ReferenceActions",
                                             "The run could not be kept in the history: %1")
                     .arg(problem));
        }
    });
    QObject::connect(&session, &Session::RunRevised, &loop,
                     [&](const Curve& curve) { session.store().ReviseNewestRun(curve); });
    QTimer signalPoll;
    QObject::connect(&signalPoll, &QTimer::timeout, &loop, [&] {
        if (g_interrupted == 0) {
            return;
        }
        signalPoll.stop();
        if (session.Running()) {
            session.StopRun();  // ends the loop through ProgressChanged
        } else {
            loop.quit();
        }
    });
    signalPoll.start(kSignalPoll);

    OpenNamedPort(session, commandLine);
    loop.exec();
    signalPoll.stop();
    session.Shutdown();
    if (streams.progress && started) {
        std::fputs("\n", streams.err);
    }
    if (failed || !started) {
        return 1;
    }
    const Curve& data = session.recorder().Data();
    if (options.output == QLatin1String("-")) {
        std::fputs(CurveCsv(data).toUtf8().constData(), streams.out);
        std::fflush(streams.out);
    } else if (const QString problem = SaveRunCsv(data, options.output); !problem.isEmpty()) {
        Line(streams.err, options.output + QStringLiteral(": ") + problem);
        return 1;
    }
    return end == RunEnd::Finished && g_interrupted == 0 ? 0 : 1;
}

}  // namespace dravosta
