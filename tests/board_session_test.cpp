// SPDX-License-Identifier: GPL-3.0-or-later
// A session learning which board is on the port, against the virtual interface's boards on a
// pty: identification, what the original interface is sent, a board deaf after the open, the
// supply read between ticks, and its calibration through the window's dialog and through
// --calibrate-supply; a byte left on the line, on the interface in memory.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/calibrate_command.h"
#include "cli/command_line.h"
#include "cli/record_command.h"
#include "device/protocol_v2.h"
#include "panel/calibrate_dialog.h"
#include "panel/link_status.h"
#include "panel/main_window.h"
#include "session/session.h"
#include "tests/support/fake_link.h"
#include "tests/support/sim_port.h"
#include "tests/support/window_driver.h"

namespace dravosta::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using sim::Board;

// A session on COM2, the virtual board behind it.
class BoardSession {
  public:
    explicit BoardSession(sim::Options options) : m_port(2, options) {
        QObject::connect(
            &m_session, &Session::BoardChanged,
            [this](const std::optional<BoardIdentity>& board) { m_changes.push_back(board); });
        m_session.ChoosePort(2);
    }
    sim::VirtualInterface& sim() { return m_port.sim(); }
    Session& session() { return m_session; }
    bool Answering() {
        return RunEventsUntil([this] { return m_session.Status().state == LinkState::Answering; },
                              5s);
    }
    bool Identified() {
        return RunEventsUntil([this] { return m_session.Board().has_value(); }, 5s);
    }
    std::string Status() const { return StatusText(m_session.Status()).toStdString(); }
    const std::vector<std::optional<BoardIdentity>>& Changes() const { return m_changes; }

  private:
    SimPort m_port;
    TavrixLink m_link;
    Session m_session{m_link, QString()};
    std::vector<std::optional<BoardIdentity>> m_changes;
};

// The commands of a log, each with its argument bytes; false at the first byte that is none of
// the original interface's commands.
bool OnlyOriginalCommands(const Bytes& bytes, std::string& fault) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int byte = bytes[i];
        if (byte == kCommandSetPwm) {
            ++i;  // its value, any byte
        } else if (byte == 18 && i + 2 < bytes.size() && bytes[i + 1] == 17 && bytes[i + 2] == 1) {
            i += 2;
        } else if (byte != 56 && byte != 57 && byte != 48 && byte != 49) {
            fault = "byte " + std::to_string(byte) + " at " + std::to_string(i);
            return false;
        }
    }
    return true;
}

std::size_t Count(const Bytes& bytes, std::uint8_t value) {
    return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), value));
}

TEST(BoardIdentity, EachBoardIsIdentifiedAndForgottenOnReopening) {
    const struct {
        Board board;
        std::optional<int> chip;
        int features;
        const char* words;
    } rows[] = {
        {Board::Original, std::nullopt, 0, nullptr},
        {Board::V2Attiny85, kChipAttiny85, 3, "connected, interface v2 (ATtiny85), supply "},
        {Board::V2Atmega328p, kChipAtmega328p, 7, "connected, interface v2 (ATmega328P), supply "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(sim::BoardName(row.board)));
        BoardSession bench({.board = row.board});
        ASSERT_TRUE(bench.Answering());
        if (!row.chip) {
            // The tick after the identity query: its answer has been taken.
            ASSERT_TRUE(RunEventsUntilReceived(bench.sim(), {48, 56}));
            EXPECT_FALSE(bench.session().Board());
            EXPECT_TRUE(bench.Changes().empty());
            EXPECT_EQ(bench.Status().find("interface"), std::string::npos) << bench.Status();
            continue;
        }
        ASSERT_TRUE(bench.Identified());
        const BoardIdentity board = *bench.session().Board();
        EXPECT_EQ(board.version, 2);
        EXPECT_EQ(board.chip, *row.chip);
        EXPECT_EQ(board.features, row.features);
        ASSERT_EQ(bench.Changes().size(), 1U);
        EXPECT_TRUE(
            RunEventsUntil([&] { return bench.Status().find(row.words) != std::string::npos; }, 3s))
            << bench.Status();

        // Another port may hold another board: nothing is known of it until it says so.
        bench.session().ChoosePort(2);
        EXPECT_FALSE(bench.session().Board());
        EXPECT_FALSE(bench.session().Supply());
        EXPECT_EQ(bench.Status().find("interface"), std::string::npos) << bench.Status();
        ASSERT_TRUE(bench.Identified());
        EXPECT_EQ(bench.session().Board(), board);
        ASSERT_EQ(bench.Changes().size(), 3U);
        EXPECT_FALSE(bench.Changes()[1]);
    }
}

// A start, part of a sweep and a reopening: the original interface hears nothing but its own
// commands, and one 48 at most after each start sequence.
TEST(BoardIdentity, TheOriginalInterfaceHearsOnlyItsOwnCommands) {
    BoardSession bench({.board = Board::Original});
    ASSERT_TRUE(bench.Answering());
    // The start sequence's second sending, a second after the start.
    ASSERT_TRUE(RunEventsUntilReceived(bench.sim(), {18, 17, 1, 18, 17, 1}));
    bench.session().StartRun(RunKind::OutputSweep);
    ASSERT_TRUE(
        RunEventsUntil([&] { return bench.session().recorder().Data().points.size() >= 12; }, 5s));
    bench.session().StopRun();
    const std::size_t reopened = bench.sim().ReceivedBytes().size();
    bench.session().ChoosePort(2);
    ASSERT_TRUE(bench.Answering());
    // The reopening's start sequence and a few ticks after it: the 48 it may bring goes out
    // after the first of them.
    ASSERT_TRUE(RunEventsUntilReceived(bench.sim(), {18, 17, 1, 56, 56, 56, 56}, 10s, reopened));
    const Bytes bytes = bench.sim().ReceivedBytes();
    std::string fault;
    EXPECT_TRUE(OnlyOriginalCommands(bytes, fault)) << fault;
    std::size_t starts = 0;
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
        starts += bytes[i] == 18 && bytes[i + 1] == 17 && bytes[i + 2] == 1;
    }
    EXPECT_GE(starts, 3U);
    EXPECT_GE(Count(bytes, 48), 1U);
    EXPECT_LE(Count(bytes, 48), starts);
    EXPECT_FALSE(bench.session().Board());
}

// A board in its bootloader for 1.5 s after the open hears neither the start sequence nor 48:
// the silent line is sent no 48, and once it answers it gets the start sequence again and is
// identified after it.
TEST(BoardIdentity, ABoardDeafAfterTheOpenIsIdentifiedOnceItAnswers) {
    SimPort port(2, {.board = Board::V2Atmega328p});
    port->SetAnswering(false);
    TavrixLink link;
    Session session(link, QString());
    session.ChoosePort(2);
    // Deaf through both start sequences and two ticks after them.
    ASSERT_TRUE(RunEventsUntilReceived(port.sim(), {18, 17, 1, 18, 17, 1, 56, 56}));
    EXPECT_EQ(Count(port->ReceivedBytes(), 48), 0U);
    EXPECT_FALSE(session.Board());
    const std::size_t deaf = port->ReceivedBytes().size();
    port->SetAnswering(true);
    ASSERT_TRUE(RunEventsUntil([&] { return session.Board().has_value(); }, 5s));
    EXPECT_EQ(session.Board()->chip, kChipAtmega328p);
    const Bytes bytes = port->ReceivedBytes();
    const Bytes after(bytes.begin() + static_cast<std::ptrdiff_t>(deaf), bytes.end());
    const Bytes start{18, 17, 1};
    const auto sequence = std::search(after.begin(), after.end(), start.begin(), start.end());
    ASSERT_NE(sequence, after.end());
    const Bytes identify{48, 73};
    EXPECT_NE(std::search(sequence, after.end(), identify.begin(), identify.end()), after.end());
}

// An identity query answered late, or not at all, says nothing of the board: it is asked again
// once the line has been in step for a while, and the board identified then. A board of a
// protocol version this program does not know is sent nothing after its 73, like the original
// interface.
TEST(BoardIdentity, ALateAnswerIsAskedAgainAndAnUnknownVersionIsSentNothingMore) {
    const struct {
        const char* name;
        std::function<void(sim::VirtualInterface&)> fault;
        std::function<void(sim::VirtualInterface&)> end;
        bool identified;
    } rows[] = {
        {"48 late", [](auto& s) { s.SetCommandReplyDelay(kCommandQueryByte0, 400ms); },
         [](auto& s) { s.SetCommandReplyDelay(kCommandQueryByte0, 0ms); }, true},
        {"73 late", [](auto& s) { s.SetCommandReplyDelay(kCommandIdentify, 400ms); },
         [](auto& s) { s.SetCommandReplyDelay(kCommandIdentify, 0ms); }, true},
        {"version 9", [](auto& s) { s.OverrideProtocolVersion(9); }, [](auto&) {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SimPort port(2, {.board = Board::V2Atmega328p, .realtime = true});
        row.fault(port.sim());
        TavrixLink link;
        Session session(link, QString());
        session.ChoosePort(2);
        // Past the first answer's time-out.
        ASSERT_TRUE(RunEventsUntil([&] { return Count(port->ReceivedBytes(), 48) > 0; }, 5s));
        RunEventsFor(800ms);
        row.end(port.sim());
        const bool identified =
            RunEventsUntil([&] { return session.Board().has_value(); }, row.identified ? 8s : 3s);
        EXPECT_EQ(identified, row.identified);
        if (row.identified) {
            ASSERT_TRUE(identified);
            EXPECT_EQ(session.Board()->chip, kChipAtmega328p);
            EXPECT_GE(Count(port->ReceivedBytes(), 48), 2U) << "asked again";
            continue;
        }
        const Bytes bytes = port->ReceivedBytes();
        EXPECT_EQ(Count(bytes, 48), 1U);
        EXPECT_EQ(Count(bytes, 73), 1U);
        for (const std::uint8_t command :
             {kCommandReadSupply, kCommandAveragedInput1, kCommandAveragedInput2,
              kCommandSetOutput2, kCommandCalibrate}) {
            EXPECT_EQ(Count(bytes, command), 0U) << static_cast<int>(command);
        }
    }
}

// A byte found waiting when the line is asked what board it is may have pushed the reading
// before it out of place, as one found by a reading would: the next tick voids that reading.
TEST(BoardIdentity, AByteLeftOnTheLineBeforeIdentifyingVoidsTheReadingBefore) {
    FakeLink link;
    Acquisition acquisition(link);
    std::vector<TickResult> results;
    QObject::connect(&acquisition, &Acquisition::TickDone,
                     [&](const TickResult& result) { results.push_back(result); });
    link.StrayByteAfterInput2Replies(1);
    acquisition.ChoosePort(2);
    acquisition.Tick({});
    ASSERT_TRUE(RunEventsUntil([&] { return results.size() == 1; }, 5s));
    EXPECT_TRUE(results[0].readings.input1.raw && results[0].readings.input2.raw);
    acquisition.Tick({});
    ASSERT_TRUE(RunEventsUntil([&] { return results.size() == 2; }, 5s));
    EXPECT_TRUE(results[1].readings.voidsPrevious);
    const std::vector<int> sent = link.Sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kCommandQueryByte0), 0)
        << "nothing asked of a line with a byte left on it";
}

// The supply as the board measures it, on the status line and about once a second, never in
// the middle of a tick; uncalibrated it is shown as such and used only when the user says so.
TEST(BoardSupply, IsReadAboutOnceASecondBetweenTicksAndShownOnTheStatusLine) {
    BoardSession bench({.board = Board::V2Atmega328p, .supplyV = 4.71, .bandGapV = 1.09});
    Session& session = bench.session();
    std::vector<std::optional<double>> measured;
    QObject::connect(&session, &Session::MeasuredSupplyChanged,
                     [&](std::optional<double> volts) { measured.push_back(volts); });
    ASSERT_TRUE(bench.Identified());
    ASSERT_TRUE(RunEventsUntil([&] { return session.Supply().has_value(); }, 3s));
    // Against the nominal 1100 mV band-gap instead of its true 1090 mV.
    EXPECT_NEAR(session.Supply()->millivolts, 4710.0 * 1100 / 1090, 25);
    EXPECT_FALSE(session.Supply()->calibrated);
    EXPECT_NE(bench.Status().find(", supply 4.7"), std::string::npos) << bench.Status();
    EXPECT_NE(bench.Status().find(" V, not calibrated"), std::string::npos) << bench.Status();
    EXPECT_FALSE(session.MeasuredSupplyV());
    session.SetUseUncalibratedSupply(true);
    ASSERT_TRUE(session.MeasuredSupplyV());
    EXPECT_NEAR(*session.MeasuredSupplyV(), 4.753, 0.025);
    session.SetUseUncalibratedSupply(false);
    EXPECT_FALSE(session.MeasuredSupplyV());
    EXPECT_EQ(measured.size(), 2U);

    std::optional<CalibrationResult> result;
    QObject::connect(&session, &Session::SupplyCalibrated,
                     [&](const CalibrationResult& outcome) { result = outcome; });
    session.CalibrateSupply(4.71);
    ASSERT_TRUE(RunEventsUntil([&] { return result.has_value(); }, 3s));
    EXPECT_EQ(result->outcome, CalibrationResult::Outcome::Kept);
    ASSERT_TRUE(session.MeasuredSupplyV());
    EXPECT_NEAR(*session.MeasuredSupplyV(), 4.71, 0.005 * 4.71);
    EXPECT_NE(bench.Status().find("connected, interface v2 (ATmega328P), supply 4.71 V"),
              std::string::npos)
        << bench.Status();
    EXPECT_EQ(bench.Status().find("not calibrated"), std::string::npos);

    // A supply that changes shows within a few readings; during a sweep they go between ticks.
    bench.sim().ClearLog();
    bench.sim().SetSupply(4.9);
    session.StartRun(RunKind::OutputSweep);
    // The commands alone: during a sweep the output's value may be any byte.
    const auto commands = [&] {
        std::vector<sim::ReceivedByte> received = bench.sim().Received();
        std::vector<sim::ReceivedByte> commands;
        for (std::size_t i = 0; i < received.size(); ++i) {
            commands.push_back(received[i]);
            i += received[i].value == kCommandSetPwm || received[i].value == 80 ? 1 : 0;
        }
        return commands;
    };
    const auto supplies = [&] {
        const auto all = commands();
        return std::count_if(all.begin(), all.end(),
                             [](const auto& byte) { return byte.value == 83; });
    };
    EXPECT_TRUE(RunEventsUntil(
        [&] {
            return session.MeasuredSupplyV() &&
                   std::abs(*session.MeasuredSupplyV() - 4.9) < 0.005 * 4.9 && supplies() >= 2;
        },
        10s));
    session.StopRun();
    EXPECT_NEAR(*session.MeasuredSupplyV(), 4.9, 0.005 * 4.9);
    Bytes bytes;
    // About once a second: a busy machine may space them further, never closer.
    std::optional<sim::ReceivedByte> previous;
    for (const sim::ReceivedByte& byte : commands()) {
        bytes.push_back(byte.value);
        if (byte.value == 83) {
            if (previous) {
                EXPECT_GE(byte.time - previous->time, 800ms);
            }
            previous = byte;
        }
    }
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 56) {
            ASSERT_EQ(bytes[i + 1], 57) << "a tick's exchange split at " << i;
        }
    }
}

// A board that measures its supply, calibrated, gives every volt its supply in place of the one
// the user set; one that averages by itself takes a point's readings with 65 and 66.
TEST(BoardSupply, ACalibratedBoardsSupplyAndAveragingTakeOverTheRuns) {
    BoardSession bench({.board = Board::V2Atmega328p, .supplyV = 4.71, .bandGapV = 1.09});
    Session& session = bench.session();
    ASSERT_TRUE(session.SetSupplyV(4.5));
    EXPECT_EQ(session.SupplyV(), std::optional<double>(4.5)) << "no board has measured it yet";
    ASSERT_TRUE(bench.Identified());
    std::vector<std::optional<double>> supplies;
    QObject::connect(&session, &Session::SupplyChanged,
                     [&](std::optional<double> volts) { supplies.push_back(volts); });
    std::optional<CalibrationResult> result;
    QObject::connect(&session, &Session::SupplyCalibrated,
                     [&](const CalibrationResult& outcome) { result = outcome; });
    session.CalibrateSupply(4.71);
    ASSERT_TRUE(RunEventsUntil([&] { return result.has_value(); }, 3s));
    ASSERT_TRUE(session.SupplyV());
    EXPECT_NEAR(*session.SupplyV(), 4.71, 0.005 * 4.71);
    ASSERT_FALSE(supplies.empty());
    EXPECT_EQ(supplies.back(), session.SupplyV());

    bench.sim().ClearLog();
    session.SetReadingsPerPoint(4);
    session.StartRun(RunKind::OutputSweep);
    ASSERT_TRUE(RunEventsUntil([&] { return session.recorder().Data().points.size() >= 3; }, 5s));
    session.StopRun();
    ASSERT_TRUE(session.recorder().Data().supplyV);
    EXPECT_NEAR(*session.recorder().Data().supplyV, 4.71, 0.005 * 4.71);
    const Bytes bytes = bench.sim().ReceivedBytes();
    EXPECT_GE(Count(bytes, 65), 3U) << "the board averages by itself";
    EXPECT_GE(Count(bytes, 66), 3U);
    EXPECT_EQ(session.recorder().Data().readingsPerPoint, 16) << "what the board averaged";
}

// "Calibrate supply…" in the chart's menu: offered only on a board that measures its supply;
// the dialog says in words what came of it.
TEST(CalibrateDialogTest, CalibratesThroughTheChartsMenu) {
    const struct {
        double typed;
        const char* outcome;
    } rows[] = {{5.0, "Kept: the board's band-gap is "}, {3.0, "Refused by the board"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        SimPort port(2, {.board = Board::V2Attiny85, .supplyV = 5.0, .bandGapV = 1.08});
        TavrixLink link;
        MessageBoxWatcher boxes;
        MainWindow window(link);
        window.Load();
        auto* action = window.findChild<QAction*>(QStringLiteral("CalibrateSupplyAction"));
        ASSERT_NE(action, nullptr);
        EXPECT_FALSE(action->isEnabled());
        ASSERT_TRUE(RunEventsUntil([&] { return action->isEnabled(); }, 5s));
        action->trigger();
        auto* dialog = window.findChild<CalibrateDialog*>(QStringLiteral("CalibrateDialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        dialog->findChild<QLineEdit*>(QStringLiteral("SupplyVolts"))
            ->setText(QString::number(row.typed));
        dialog->findChild<QPushButton*>(QStringLiteral("CalibrateButton"))->click();
        ASSERT_TRUE(RunEventsUntil(
            [&] { return dialog->OutcomeText().startsWith(QLatin1String(row.outcome)); }, 5s))
            << dialog->OutcomeText().toStdString();
        if (row.typed == 5.0) {
            ASSERT_TRUE(port->CalibratedBandGapMv());
            EXPECT_NEAR(*port->CalibratedBandGapMv(), 1080, 6);
            ASSERT_TRUE(window.linkStatus().supply);
            EXPECT_NEAR(window.linkStatus().supply->millivolts, 5000, 25);
            EXPECT_TRUE(window.linkStatus().supply->calibrated);
        } else {
            EXPECT_FALSE(port->CalibratedBandGapMv());
        }
    }
}

TEST(CalibrateDialogTest, IsNotOfferedOnTheOriginalInterface) {
    SimPort port(2, {.board = Board::Original});
    TavrixLink link;
    MainWindow window(link);
    window.Load();
    // The tick after the identity query: its answer has been taken.
    ASSERT_TRUE(RunEventsUntilReceived(port.sim(), {48, 56}));
    EXPECT_FALSE(window.findChild<QAction*>(QStringLiteral("CalibrateSupplyAction"))->isEnabled());
}

CommandLine Parse(const QStringList& args) {
    return ParseCommandLine(QStringList{QStringLiteral("dravosta")} + args);
}

std::string Contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text += static_cast<char>(c);
    }
    return text;
}

TEST(CalibrateCommandLine, TakesASupplyFrom2_7To5_5Volts) {
    const CommandLine parsed = Parse({QStringLiteral("--calibrate-supply"), QStringLiteral("4.71"),
                                      QStringLiteral("--com2"), QStringLiteral("/dev/ttyUSB0")});
    EXPECT_EQ(parsed.action, CommandAction::CalibrateSupply);
    EXPECT_DOUBLE_EQ(parsed.calibrateSupplyV, 4.71);
    EXPECT_EQ(parsed.com2, QStringLiteral("/dev/ttyUSB0"));
    for (const QStringList& wrong :
         {QStringList{QStringLiteral("--calibrate-supply")},
          QStringList{QStringLiteral("--calibrate-supply"), QStringLiteral("2.6")},
          QStringList{QStringLiteral("--calibrate-supply"), QStringLiteral("5.51")},
          QStringList{QStringLiteral("--calibrate-supply"), QStringLiteral("4,7")},
          QStringList{QStringLiteral("--calibrate-supply"), QStringLiteral("5"),
                      QStringLiteral("--record"), QStringLiteral("output")}}) {
        SCOPED_TRACE(wrong.join(u' ').toStdString());
        const CommandLine mistake = Parse(wrong);
        EXPECT_EQ(mistake.action, CommandAction::Error);
        EXPECT_EQ(mistake.exitCode, 2);
    }
}

// What --calibrate-supply prints: the band-gap kept and the supply now measured, within 0.5 %
// of the multimeter's value on each supply.
TEST(CalibrateCommand, CalibratesEachSupplyWithinHalfAPercent) {
    for (const double volts : {4.6, 5.0, 5.2}) {
        SCOPED_TRACE(volts);
        SimPort port(
            2,
            {.board = Board::V2Atmega328p, .supplyV = volts, .bandGapV = 1.11, .noiseCounts = 2});
        TavrixLink link;
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const CommandLine commandLine =
            Parse({QStringLiteral("--calibrate-supply"), QString::number(volts)});
        ASSERT_EQ(commandLine.action, CommandAction::CalibrateSupply);
        EXPECT_EQ(CalibrateRun(commandLine, link, out, err), 0) << Contents(err);
        const std::string printed = Contents(out);
        int bandGap = 0;
        double supply = 0;
        ASSERT_EQ(std::sscanf(printed.c_str(), "band-gap kept: %d mV\nsupply measured: %lf V",
                              &bandGap, &supply),
                  2)
            << printed;
        EXPECT_NEAR(bandGap, 1110, 6);
        EXPECT_NEAR(supply, volts, 0.005 * volts);
        EXPECT_EQ(port->CalibratedBandGapMv(), bandGap);
        std::fclose(out);
        std::fclose(err);
    }
}

// --step's millivolts are of the supply the board measures, as the window's are: on a board at
// 4.0 V, calibrated, 2000 mV is step 128 (127.5, the tie to the even step), not the 102 of 5 V.
TEST(RecordCommand, MillivoltsAreOfTheSupplyTheBoardMeasures) {
    SimPort port(2,
                 {.circuit = sim::Circuit::Resistor, .board = Board::V2Atmega328p, .supplyV = 4.0});
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    {
        TavrixLink link;
        ASSERT_EQ(CalibrateRun(Parse({QStringLiteral("--calibrate-supply"), QStringLiteral("4.0")}),
                               link, out, err),
                  0)
            << Contents(err);
    }
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString file = QDir(data.path()).filePath("steps.csv");
    const CommandLine commandLine =
        Parse({QStringLiteral("--record"), QStringLiteral("time"), QStringLiteral("--step"),
               QStringLiteral("2000@1.5"), QStringLiteral("--output"), file});
    ASSERT_EQ(commandLine.action, CommandAction::Record) << commandLine.output.toStdString();
    // The run starts a second after the port opens; SIGTERM ends it as Stop does.
    QTimer::singleShot(4500ms, [] { std::raise(SIGTERM); });
    TavrixLink link;
    EXPECT_EQ(RecordRun(commandLine, link, data.path(), {out, err, false}), 1) << Contents(err);
    QFile csv(file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    std::vector<int> outputs;
    for (const QByteArray& line : csv.readAll().split('\n').mid(1)) {
        if (const QList<QByteArray> fields = line.split(','); fields.size() > 1) {
            outputs.push_back(fields[1].toInt());
        }
    }
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs.front(), 0);
    EXPECT_EQ(outputs.back(), 128);
    std::fclose(out);
    std::fclose(err);
}

TEST(CalibrateCommand, FailsWithOneLineAndStatusOne) {
    const struct {
        std::optional<Board> board;  // none: no port
        double volts;
        const char* says;
    } rows[] = {
        {std::nullopt, 5.0, "dravosta: COM2 /nonexistent/dravosta-test-port: "},
        {Board::Original, 5.0, "no interface of protocol v2 answered"},
        {Board::V2Atmega328p, 3.0, "Refused by the board"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.says);
        std::optional<SimPort> port;
        if (row.board) {
            port.emplace(2, sim::Options{.board = *row.board, .supplyV = 5.0});
        } else {
            MakePortAbsent(2);
        }
        TavrixLink link;
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        EXPECT_EQ(
            CalibrateRun(Parse({QStringLiteral("--calibrate-supply"), QString::number(row.volts),
                                QStringLiteral("--com2"), QStringLiteral("x")}),
                         link, out, err),
            1);
        const std::string said = Contents(err);
        EXPECT_NE(said.find(row.says), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(Contents(out), "");
        if (port) {
            EXPECT_FALSE(port->sim().CalibratedBandGapMv());
        }
        std::fclose(out);
        std::fclose(err);
    }
}

// A board whose supply reads as no supply after the calibration: nothing says it measures one,
// and the calibration is not taken as done.
TEST(CalibrateCommand, AnImpossibleSupplyAfterwardsIsNoSuccess) {
    for (const int millivolts : {0xFFFF, 2000}) {
        SCOPED_TRACE(millivolts);
        SimPort port(2, {.board = Board::V2Atmega328p, .supplyV = 5.0});
        port->OverrideSupplyReply(millivolts);
        TavrixLink link;
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        EXPECT_EQ(CalibrateRun(Parse({QStringLiteral("--calibrate-supply"), QStringLiteral("5")}),
                               link, out, err),
                  1);
        const std::string printed = Contents(out);
        EXPECT_EQ(printed.find("supply measured"), std::string::npos) << printed;
        char said[64];
        std::snprintf(said, sizeof said, "the board answered an impossible supply, %.3f V\n",
                      millivolts / 1000.0);
        EXPECT_NE(Contents(err).find(said), std::string::npos) << Contents(err);
        std::fclose(out);
        std::fclose(err);
    }
}

// The built program, with no display.
TEST(CalibrateProgram, CalibratesWithoutADisplay) {
    SimPort port(2, {.board = Board::V2Attiny85, .supplyV = 4.8});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QLatin1String(variable));
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(DRAVOSTA_BINARY),
                  {QStringLiteral("--calibrate-supply"), QStringLiteral("4.80"),
                   QStringLiteral("--com2"), qEnvironmentVariable("TAVRIX_COM2")});
    ASSERT_TRUE(program.waitForFinished(20000));
    const std::string out = program.readAllStandardOutput().toStdString();
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    int bandGap = 0;
    double supply = 0;
    ASSERT_EQ(
        std::sscanf(out.c_str(), "band-gap kept: %d mV\nsupply measured: %lf V", &bandGap, &supply),
        2)
        << out;
    EXPECT_NEAR(supply, 4.8, 0.005 * 4.8);
    EXPECT_TRUE(port->CalibratedBandGapMv());
}

}  // namespace
}  // namespace dravosta::test
