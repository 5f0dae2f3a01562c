// SPDX-License-Identifier: GPL-3.0-or-later
// The window against a misbehaving line: for each fault, what the status line says, that no
// impossible value is shown or plotted, and that the readings are right again soon after the
// fault ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

#include "device/protocol_v2.h"
#include "device/readings.h"
#include "formats/run_export.h"
#include "panel/main_window.h"
#include "sim/circuits.h"
#include "tests/support/sim_port.h"
#include "tests/support/window_driver.h"
#include "views/chart_frame.h"
#include "views/chart_surface.h"

namespace dravosta::test {
namespace {

using namespace std::chrono_literals;

constexpr int kRaw1 = 700;  // " 3420 mV"
constexpr int kRaw2 = 300;  // " 1465 mV"
constexpr std::size_t kFrameItems = 70;

class FaultTest : public ::testing::Test {
  protected:
    FaultTest() {
        m_com2 = std::make_unique<SimPort>(
            2, sim::Options{
                   .circuit = sim::Circuit::Resistor, .realtime = true, .link = TestLinkPath(2)});
        sim().OverrideInput(1, kRaw1);
        sim().OverrideInput(2, kRaw2);
    }
    void Start(Link& link) {
        m_window = std::make_unique<MainWindow>(link);
        for (const char* name : {"Text1", "Text2"}) {
            QObject::connect(Find<QLineEdit>(name), &QLineEdit::textChanged, m_window.get(),
                             [this](const QString& text) {
                                 const int mv = text.trimmed().split(QLatin1Char(' '))[0].toInt();
                                 m_impossible += mv < 0 || mv > 5000;
                             });
        }
        // Each tick's reading of input 1, also a missing one.
        QObject::connect(&m_window->session(), &Session::InputRead, m_window.get(),
                         [this](int row, const Reading&) { m_ticks += row == 1 ? 1 : 0; });
        m_window->Load();
    }
    // Runs the event loop until `count` more ticks have read input 1; the timeout only ends a
    // failing test.
    bool TicksPass(int count) {
        const int until = m_ticks + count;
        return RunEventsUntil([&] { return m_ticks >= until; }, 10s + count * 2s);
    }
    sim::VirtualInterface& sim() { return m_com2->sim(); }
    template <typename Widget>
    Widget* Find(const char* name) {
        return m_window->findChild<Widget*>(QLatin1String(name));
    }
    QString Status() { return Find<QLabel>("StatusLine")->text(); }
    bool StatusBecomes(const QString& ending, std::chrono::milliseconds timeout = 4s) {
        return RunEventsUntil([&] { return Status().endsWith(ending); }, timeout);
    }
    bool ReadingsRight() {
        return Find<QLineEdit>("Text1")->text() == QLatin1String(" 3420 mV") &&
               Find<QLineEdit>("Text2")->text() == QLatin1String(" 1465 mV");
    }
    // The ticks it took, counted as commands 56 on the line, until the readings are right.
    std::optional<long> TicksUntilRight(std::chrono::milliseconds timeout) {
        sim().ClearLog();
        m_window->findChild<QLineEdit*>(QLatin1String("Text1"))->clear();
        if (!RunEventsUntil([&] { return ReadingsRight(); }, timeout)) {
            return std::nullopt;
        }
        const auto bytes = sim().ReceivedBytes();
        return std::count(bytes.begin(), bytes.end(), 56);
    }
    // Curve points above the frame's top would stand for more than 5000 mV.
    void ExpectNothingImpossiblePlotted() {
        const auto& items = Find<ChartSurface>("Picture5")->Items();
        for (std::size_t i = kFrameItems; i < items.size(); ++i) {
            EXPECT_GE(items[i].to.y(), 20.0) << i;
        }
        EXPECT_EQ(m_impossible, 0);
    }

    RecordingLink m_link;
    MessageBoxWatcher m_boxes;
    std::unique_ptr<SimPort> m_com2;
    std::unique_ptr<MainWindow> m_window;
    int m_impossible = 0;
    int m_ticks = 0;
};

struct LineFault {
    const char* name;
    std::function<void(sim::VirtualInterface&)> begin;
    std::function<void(sim::VirtualInterface&)> end;
    const char* status;      // how the status line ends during the fault
    long ticksAfter;         // ticks until the readings are right, at most
    bool leavesGap = false;  // the recording holds ticks without a point
};

const LineFault kLineFaults[] = {
    {"silent", [](auto& s) { s.SetAnswering(false); }, [](auto& s) { s.SetAnswering(true); },
     "no answer", 2, true},
    // One reply byte past the time-out: the bytes behind it must not be read as the next reply.
    {"late byte", [](auto& s) { s.DelayReplyByte(0, 400ms); }, [](auto&) {}, "replies come late",
     2},
    {"late replies", [](auto& s) { s.SetReplyDelay(400ms); }, [](auto& s) { s.SetReplyDelay(0ms); },
     "replies come late", 2},
    {"lost bytes", [](auto& s) { s.SetDropEvery(3); }, [](auto& s) { s.SetDropEvery(0); },
     "no answer", 2},
    // On a 9600-baud line a tick's replies take a few ms, where a stray byte lands now and then.
    {"stray bytes", [](auto& s) { s.SetUnsolicitedRate(100); },
     [](auto& s) { s.SetUnsolicitedRate(0); }, "replies that cannot be readings", 2},
    {"flood", [](auto& s) { s.SetUnsolicitedRate(20000); },
     [](auto& s) { s.SetUnsolicitedRate(0); }, "replies that cannot be readings", 2},
    // The link goes away and comes back; the port is reopened about once a second.
    {"unplugged", [](auto& s) { s.Unplug(); }, [](auto& s) { s.PlugIn(); },
     "unplugged, waiting for it to come back", 2},
};

void PrintTo(const LineFault& fault, std::ostream* out) {
    *out << fault.name;
}

class LineFaults : public FaultTest, public ::testing::WithParamInterface<LineFault> {};

TEST_P(LineFaults, AreShownAndHealWithoutImpossibleValues) {
    const LineFault& fault = GetParam();
    Start(m_link);
    ASSERT_TRUE(StatusBecomes(QStringLiteral("connected")));
    ASSERT_TRUE(RunEventsUntil([&] { return ReadingsRight(); }, 2s));
    // Armed on the readings: before the tick after the identity query, a fault could hit its
    // reply instead.
    ASSERT_TRUE(RunEventsUntilReceived(sim(), {kCommandQueryByte0, kCommandReadInput1}));
    Find<QPushButton>("Command5")->click();  // the time recording plots input 1

    fault.begin(sim());
    EXPECT_TRUE(StatusBecomes(QLatin1String(fault.status))) << Status().toStdString();
    EXPECT_TRUE(TicksPass(2)) << "the fault holds for a few ticks";
    fault.end(sim());
    const auto ticks = TicksUntilRight(5s);
    ASSERT_TRUE(ticks) << Status().toStdString();
    EXPECT_LE(*ticks, fault.ticksAfter);
    EXPECT_TRUE(StatusBecomes(QStringLiteral("connected")));
    ExpectNothingImpossiblePlotted();
    EXPECT_TRUE(m_boxes.Seen().empty()) << "faults on the line need no message box";
    const Curve& data = m_window->recorder().Data();
    const auto missing = std::count_if(data.points.begin(), data.points.end(),
                                       [](const CurvePoint& point) { return !point.Real(); });
    if (fault.leavesGap) {
        EXPECT_GT(missing, 0);
        // A missing reading is an empty field, never a 0 that looks like a measurement.
        const QString csv = CurveCsv(data);
        EXPECT_TRUE(csv.contains(QLatin1String(",,"))) << csv.left(400).toStdString();
    }
    for (const CurvePoint& point : data.points) {
        if (point.Real()) {
            EXPECT_LE(*point.y, 5.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, LineFaults, ::testing::ValuesIn(kLineFaults),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// What the device sends, and nothing else, in every row of the run saved as real; input 2 may
// be missing from a point of the time recording.
void ExpectRealRowsAsSent(const Curve& data) {
    for (std::size_t i = 0; i < data.points.size(); ++i) {
        const CurvePoint& point = data.points[i];
        if (point.Real()) {
            EXPECT_EQ(point.raw1, kRaw1) << "row " << i;
            EXPECT_EQ(point.raw2.value_or(kRaw2), kRaw2) << "row " << i;
        }
    }
}

class SlowLineTest : public FaultTest {
  protected:
    // Counts every text a reading box shows that is neither the device's value nor the "— mV"
    // of a missing reading.
    void WatchForWrongReadings() {
        for (const auto& [name, right] : {std::pair{"Text1", " 3420 mV"}, {"Text2", " 1465 mV"}}) {
            QObject::connect(Find<QLineEdit>(name), &QLineEdit::textChanged, m_window.get(),
                             [this, right = right](const QString& text) {
                                 m_wrong += !text.isEmpty() && text != QLatin1String(right) &&
                                            text != QStringLiteral("\u2014 mV");
                             });
        }
    }
    // Until the window has sent `command` again, so that its reply is on its way.
    bool UntilSent(std::uint8_t command, std::chrono::milliseconds timeout = 5s) {
        sim().ClearLog();
        return RunEventsUntil(
            [&] {
                const auto bytes = sim().ReceivedBytes();
                return std::find(bytes.begin(), bytes.end(), command) != bytes.end();
            },
            timeout);
    }
    // Both boxes right again, read afresh after they were cleared.
    bool RightAgainWithin(std::chrono::milliseconds timeout) {
        Find<QLineEdit>("Text1")->clear();
        Find<QLineEdit>("Text2")->clear();
        return RunEventsUntil([&] { return ReadingsRight(); }, timeout);
    }
    int m_wrong = 0;
};

struct SlowLine {
    const char* name;
    std::chrono::milliseconds pace;  // between reply bytes, and from a command to its reply
};

void PrintTo(const SlowLine& line, std::ostream* out) {
    *out << line.name;
}

class SlowLines : public SlowLineTest, public ::testing::WithParamInterface<SlowLine> {};

// Reply bytes that come slowly but each well inside the time-out: a click withdraws the tick
// while a reply is on its way, and its late bytes must not be taken for the next reply.
TEST_P(SlowLines, AClickMidReplyNeverShiftsTheReadings) {
    const SlowLine& line = GetParam();
    sim().SetReplyPace(line.pace);
    Start(m_link);
    WatchForWrongReadings();
    ASSERT_TRUE(RunEventsUntil([&] { return ReadingsRight(); }, 6s)) << Status().toStdString();
    Find<QPushButton>("Command5")->click();
    // Before the reply's first byte (a half pace after the command) or between its two.
    const struct {
        const char* button;
        std::uint8_t command;
        int halfPaces;
    } clicks[] = {{"Command2", kCommandReadInput1, 1},
                  {"Command5", kCommandReadInput2, 3},
                  {"Option2", kCommandReadInput1, 1},
                  {"Command5", kCommandReadInput1, 1},
                  {"Option2", kCommandReadInput2, 3}};
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.button);
        ASSERT_TRUE(UntilSent(click.command));
        if (click.halfPaces > 1) {
            ASSERT_TRUE(RunEventsUntil([&] { return m_link.ReadReplyTo(click.command); }, 5s));
        }
        Find<QAbstractButton>(click.button)->click();
        // Some 2 s on a quiet machine at 250 ms a byte; a busy one may hold a byte up longer.
        EXPECT_TRUE(RightAgainWithin(3s + 8 * line.pace)) << Status().toStdString();
        // A tick more, to see that they stay so.
        ASSERT_TRUE(UntilSent(kCommandReadInput2));
        EXPECT_TRUE(RunEventsUntil([&] { return ReadingsRight(); }, 3s));
        ExpectRealRowsAsSent(m_window->recorder().Data());
    }
    EXPECT_EQ(m_wrong, 0) << "a reading shown was another's";
    // The last click chose the port again: connected once a tick of its own has been answered.
    EXPECT_TRUE(RunEventsUntil([&] { return Status().endsWith(QLatin1String("connected")); }, 3s))
        << Status().toStdString();
    EXPECT_TRUE(m_boxes.Seen().empty());
}

INSTANTIATE_TEST_SUITE_P(Paces, SlowLines,
                         ::testing::Values(SlowLine{"16ms", 16ms}, SlowLine{"50ms", 50ms},
                                           SlowLine{"150ms", 150ms}, SlowLine{"250ms", 250ms}),
                         [](const auto& info) { return std::string(info.param.name); });

class StrayBytes : public SlowLineTest, public ::testing::WithParamInterface<int> {};

// A stray byte of 0 to 3 just before a reply's high byte makes a plausible reading of it and
// leaves the reply's low byte behind; that byte gives it away, and the reading becomes none,
// in the data as on the chart, also when it was already shown.
TEST_P(StrayBytes, BeforeAReplyMakeNoReading) {
    const auto stray = static_cast<std::uint8_t>(GetParam());
    // Slow enough that the stray byte lands before the reply, each time.
    sim().SetReplyPace(30ms);
    Start(m_link);
    WatchForWrongReadings();
    ASSERT_TRUE(RunEventsUntil([&] { return ReadingsRight(); }, 4s)) << Status().toStdString();
    Find<QPushButton>("Command5")->click();
    for (const std::uint8_t command : {kCommandReadInput1, kCommandReadInput2}) {
        SCOPED_TRACE(static_cast<int>(command));
        ASSERT_TRUE(UntilSent(command));
        sim().SendStray({stray});
        EXPECT_TRUE(RightAgainWithin(3s)) << Status().toStdString();
        ASSERT_TRUE(UntilSent(kCommandReadInput2));
        ASSERT_TRUE(UntilSent(kCommandReadInput1));
    }
    const Curve& data = m_window->recorder().Data();
    ExpectRealRowsAsSent(data);
    EXPECT_GE(std::count_if(data.points.begin(), data.points.end(),
                            [](const CurvePoint& point) { return !point.Real(); }),
              2);
    // The chart shows the data: a gap for each corrupted tick, nowhere a point off the line.
    const auto& items = Find<ChartSurface>("Picture5")->Items();
    const double y = kOriginY - Level(kRaw1) / 4.0;
    for (std::size_t i = kFrameItems; i < items.size(); ++i) {
        EXPECT_DOUBLE_EQ(items[i].to.y(), y) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Values, StrayBytes, ::testing::Range(0, 4));

TEST_F(FaultTest, AnUnpluggedPortEndsTheRunKeepsTheCurveAndComesBack) {
    Start(m_link);
    ASSERT_TRUE(StatusBecomes(QStringLiteral("connected")));
    Find<QPushButton>("Command1")->click();
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->recorder().Step() >= 5; }, 3s));
    sim().Unplug();
    ASSERT_TRUE(StatusBecomes(QStringLiteral("unplugged, waiting for it to come back")));
    EXPECT_EQ(Status(), QStringLiteral("COM2 \u2014 unplugged, waiting for it to come back"));
    EXPECT_EQ(m_window->recorder().Mode(), std::nullopt) << "the run ends there";
    const auto points = m_window->recorder().Data().points.size();
    const auto items = Find<ChartSurface>("Picture5")->Items().size();
    EXPECT_GE(points, 5u);

    m_link.ClearCalls();
    const auto reopens = [&] {
        const auto calls = m_link.Calls();
        return std::count(calls.begin(), calls.end(), "OPENCOM COM2:9600,N,8,1");
    };
    EXPECT_TRUE(RunEventsUntil([&] { return reopens() >= 2; }, 10s)) << "about once a second";
    // A busy machine may space them further, never closer.
    const auto calls = m_link.Calls();
    const auto times = m_link.CallTimes();
    std::optional<Link::Clock::time_point> previous;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i] == "OPENCOM COM2:9600,N,8,1") {
            if (previous) {
                EXPECT_GE(times[i] - *previous, 800ms);
            }
            previous = times[i];
        }
    }

    sim().PlugIn();
    ASSERT_TRUE(StatusBecomes(QStringLiteral("connected")));
    // What choosing the port does: output 0, start sequence.
    const auto bytes = sim().ReceivedBytes();
    ASSERT_GE(bytes.size(), 5u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 5),
              (std::vector<std::uint8_t>{64, 0, 18, 17, 1}));
    EXPECT_EQ(m_window->recorder().Data().points.size(), points) << "the curve is kept";
    EXPECT_EQ(Find<ChartSurface>("Picture5")->Items().size(), items);
    EXPECT_TRUE(m_boxes.Seen().empty());
}

// Behind a resistor input 1 reads half the output and input 2 the output itself, so that each
// row of a sweep can be checked against its own output column.
class SweepRowsTest : public FaultTest {
  protected:
    SweepRowsTest() {
        sim().OverrideInput(1, std::nullopt);
        sim().OverrideInput(2, std::nullopt);
    }
    static std::pair<int, int> Expected(int output) {
        const sim::NodeVoltages nodes =
            sim::SteadyState(sim::Circuit::Resistor, output * 5000.0 / 255);
        return {sim::AdcCounts(nodes.input1Mv), sim::AdcCounts(nodes.input2Mv)};
    }
    std::size_t RealRows() {
        const auto& points = m_window->recorder().Data().points;
        return static_cast<std::size_t>(std::count_if(
            points.begin(), points.end(), [](const CurvePoint& point) { return point.Real(); }));
    }
    // Every row saved as real holds what the device measured at the row's output, within `slack`
    // counts of it.
    void ExpectRowsAsMeasured(int slack = 0) {
        const auto& points = m_window->recorder().Data().points;
        int wrong = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const CurvePoint& point = points[i];
            if (!point.Real()) {
                continue;
            }
            const auto [raw1, raw2] = Expected(point.output);
            const bool right = point.raw1 && std::abs(*point.raw1 - raw1) <= slack &&
                               std::abs(point.raw2.value_or(raw2) - raw2) <= slack;
            wrong += !right;
            EXPECT_TRUE(right) << "row " << i << " output " << point.output << ": "
                               << point.raw1.value_or(-1) << ", " << point.raw2.value_or(-1)
                               << " where " << raw1 << ", " << raw2 << " were sent";
        }
        EXPECT_EQ(wrong, 0) << "of " << points.size() << " rows";
    }
};

class InOrderLateLines : public SweepRowsTest,
                         public ::testing::WithParamInterface<std::chrono::milliseconds> {};

// Single-threaded firmware that answers each command its delay after taking it up, past the
// time-out: every reply would be taken for the next command's. No row is another's, the status
// says why the sweep gets none, and once the device answers in time the rows come again.
TEST_P(InOrderLateLines, NeverGiveOneExchangesValuesToAnother) {
    const std::chrono::milliseconds delay = GetParam();
    Start(m_link);
    ASSERT_TRUE(StatusBecomes(QStringLiteral("connected")));
    Find<QPushButton>("Command1")->click();
    ASSERT_TRUE(RunEventsUntil([&] { return RealRows() >= 3; }, 3s));
    sim().SetInOrderDelay(delay);
    EXPECT_TRUE(StatusBecomes(QStringLiteral("replies come late"), 4s + 4 * delay))
        << Status().toStdString();
    const std::size_t during = RealRows();
    EXPECT_TRUE(TicksPass(3));
    EXPECT_EQ(RealRows(), during) << "no reading while the replies come late";
    sim().SetInOrderDelay(0ms);
    // The tick under way may wait out a quiet of a few times the delay, up to 4 s.
    EXPECT_TRUE(RunEventsUntil([&] { return RealRows() >= during + 3; }, 12s))
        << Status().toStdString();
    EXPECT_TRUE(StatusBecomes(QStringLiteral("connected")));
    ExpectRowsAsMeasured();
    EXPECT_TRUE(m_boxes.Seen().empty());
}

INSTANTIATE_TEST_SUITE_P(Delays, InOrderLateLines, ::testing::Values(350ms, 400ms, 1000ms),
                         [](const auto& info) {
                             return std::to_string(info.param.count()) + "ms";
                         });

// The board's own exchanges under the faults of a line, on a board that averages 16 readings
// a point by itself and measures its supply: no row is another's, no supply is one that
// cannot be, and once the fault ends the rows come again.
class V2SweepRowsTest : public SweepRowsTest {
  protected:
    V2SweepRowsTest() {
        // Replaced, not swapped: the old port's going must not take the new one's name with it.
        m_com2.reset();
        m_com2 = std::make_unique<SimPort>(2, sim::Options{.circuit = sim::Circuit::Resistor,
                                                           .board = sim::Board::V2Atmega328p,
                                                           .realtime = true,
                                                           .link = TestLinkPath(2)});
    }
    Session& session() { return m_window->session(); }
    // Started, identified, calibrated against its true 5 V, averaging 16 readings a point.
    bool StartCalibrated() {
        Start(m_link);
        if (!RunEventsUntil([&] { return session().Board().has_value(); }, 5s)) {
            return false;
        }
        session().SetReadingsPerPoint(16);
        std::optional<CalibrationResult> result;
        QObject::connect(&session(), &Session::SupplyCalibrated, m_window.get(),
                         [&](const CalibrationResult& outcome) { result = outcome; });
        session().CalibrateSupply(5.0);
        return RunEventsUntil([&] { return result.has_value(); }, 5s) &&
               result->outcome == CalibrationResult::Outcome::Kept;
    }
};

struct V2LineFault {
    const char* name;
    std::function<void(sim::VirtualInterface&)> begin;
    std::function<void(sim::VirtualInterface&)> end;
    const char* status;  // how the status line ends during the fault, or nothing to check
    bool noRows;         // no row is real while it lasts
    // A supply that brings none is asked for less and less often, so that the ticks lose
    // little to it: at most this many 83 while the fault lasts (once a second otherwise).
    std::size_t mostSupplyReads = 13;
};

// The commands in a log, without the argument bytes of 64, 80 and 67.
std::size_t CommandsIn(const std::vector<std::uint8_t>& bytes, std::uint8_t command) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == kCommandSetPwm || bytes[i] == kCommandSetOutput2) {
            ++i;
        } else if (bytes[i] == kCommandCalibrate) {
            i += 2;
        } else {
            count += bytes[i] == command;
        }
    }
    return count;
}

void PrintTo(const V2LineFault& fault, std::ostream* out) {
    *out << fault.name;
}

const V2LineFault kV2LineFaults[] = {
    // A board that takes its time over the 16 conversions leaves room for a stray byte ahead
    // of the reply.
    {"stray bytes",
     [](auto& s) {
         s.SetCommandReplyDelay(kCommandAveragedInput2, 20ms);
         s.SetUnsolicitedRate(20);
     },
     [](auto& s) {
         s.SetUnsolicitedRate(0);
         s.SetCommandReplyDelay(kCommandAveragedInput2, 0ms);
     },
     nullptr, false},
    {"late supply", [](auto& s) { s.SetCommandReplyDelay(kCommandReadSupply, 400ms); },
     [](auto& s) { s.SetCommandReplyDelay(kCommandReadSupply, 0ms); }, nullptr, false, 4},
    {"late input 1", [](auto& s) { s.SetCommandReplyDelay(kCommandAveragedInput1, 400ms); },
     [](auto& s) { s.SetCommandReplyDelay(kCommandAveragedInput1, 0ms); }, "replies come late",
     true},
    {"late input 2", [](auto& s) { s.SetCommandReplyDelay(kCommandAveragedInput2, 400ms); },
     [](auto& s) { s.SetCommandReplyDelay(kCommandAveragedInput2, 0ms); }, "replies come late",
     true},
    {"supply 0xFFFF", [](auto& s) { s.OverrideSupplyReply(0xFFFF); },
     [](auto& s) { s.OverrideSupplyReply(std::nullopt); },
     "the board answered an impossible supply, 65.535 V", false, 4},
    {"supply 2000 mV", [](auto& s) { s.OverrideSupplyReply(2000); },
     [](auto& s) { s.OverrideSupplyReply(std::nullopt); },
     "the board answered an impossible supply, 2.000 V", false, 4},
};

class V2LineFaults : public V2SweepRowsTest, public ::testing::WithParamInterface<V2LineFault> {};

TEST_P(V2LineFaults, NeverGiveOneExchangesValuesToAnother) {
    const V2LineFault& fault = GetParam();
    ASSERT_TRUE(StartCalibrated()) << Status().toStdString();
    std::vector<std::optional<double>> supplies;
    QObject::connect(&session(), &Session::SupplyChanged, m_window.get(),
                     [&](std::optional<double> volts) { supplies.push_back(volts); });
    Find<QPushButton>("Command1")->click();
    ASSERT_TRUE(RunEventsUntil([&] { return RealRows() >= 3; }, 5s)) << Status().toStdString();
    sim().ClearLog();
    fault.begin(sim());
    if (fault.status) {
        EXPECT_TRUE(
            RunEventsUntil([&] { return Status().contains(QLatin1String(fault.status)); }, 6s))
            << Status().toStdString();
    }
    const std::size_t during = RealRows();
    // A few supply readings, and some 60 points' exchanges.
    RunEventsFor(6s);
    if (fault.noRows) {
        EXPECT_EQ(RealRows(), during) << "no reading while the replies come late";
    }
    EXPECT_LE(CommandsIn(sim().ReceivedBytes(), kCommandReadSupply), fault.mostSupplyReads);
    fault.end(sim());
    EXPECT_TRUE(RunEventsUntil([&] { return RealRows() >= during + 3; }, 12s))
        << Status().toStdString();
    // Settled by the reading, a row whose output lies on half a count may read the count below
    // the settled one; a neighbour's values lie four counts away.
    ExpectRowsAsMeasured(1);
    for (const std::optional<double>& volts : supplies) {
        EXPECT_TRUE(!volts || (*volts >= 2.7 && *volts <= 5.5)) << *volts;
    }
    const auto supply = m_window->recorder().Data().supplyV;
    EXPECT_TRUE(!supply || (*supply >= 2.7 && *supply <= 5.5)) << *supply;
    EXPECT_TRUE(m_boxes.Seen().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, V2LineFaults, ::testing::ValuesIn(kV2LineFaults),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// A sweep started while the interface is unplugged goes on when it is plugged in; opening the
// port set the output to 0, and the reading after it must still be taken at the sweep's output.
TEST_F(SweepRowsTest, ASweepAcrossAReplugSavesEachRowAtItsOutput) {
    Start(m_link);
    ASSERT_TRUE(StatusBecomes(QStringLiteral("connected")));
    sim().Unplug();
    ASSERT_TRUE(StatusBecomes(QStringLiteral("unplugged, waiting for it to come back")));
    Find<QPushButton>("Command1")->click();
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->recorder().Step() >= 5; }, 3s));
    sim().PlugIn();
    ASSERT_TRUE(RunEventsUntil([&] { return RealRows() >= 5; }, 5s)) << Status().toStdString();
    ExpectRowsAsMeasured();
}

// Stray bytes between the ticks give nearly every reading away afterwards: the replies come, but
// cannot be readings, and the status line says so rather than "connected".
TEST_F(FaultTest, StrayBytesThatVoidTheReadingsAreNoConnection) {
    Start(m_link);
    ASSERT_TRUE(StatusBecomes(QStringLiteral("connected")));
    sim().SetUnsolicitedRate(20);
    EXPECT_TRUE(TicksPass(5));
    // The status line as each of the next ticks leaves it.
    int connected = 0;
    int samples = 0;
    for (; samples < 30; ++samples) {
        ASSERT_TRUE(TicksPass(1));
        connected += Status().endsWith(QLatin1String("connected"));
    }
    EXPECT_LT(connected, samples / 4) << "of " << samples;
    sim().SetUnsolicitedRate(0);
    EXPECT_TRUE(StatusBecomes(QStringLiteral("connected")));
}

// A link whose opens fail for a reason no test could arrange as root.
class RefusingLink : public RecordingLink {
  public:
    explicit RefusingLink(int error) : m_error(error) {}
    int Open(const std::string& settings) override {
        RecordingLink::Open(settings);
        if (settings.rfind("COM2", 0) == 0) {
            TavrixLink::Close();
            m_refused = true;
            return 0;
        }
        m_refused = false;
        return TavrixLink::Open(settings);
    }
    int LastError() override { return m_refused ? m_error : TavrixLink::LastError(); }

  private:
    int m_error;
    bool m_refused = false;
};

// A port that would not open: the box keeps its text and tells why, as does the status line;
// once the cause is gone, choosing the port again works.
TEST_F(FaultTest, PortsThatWillNotOpenSayWhy) {
    const std::string link = TestLinkPath(2);
    const std::string notATty = link + ".txt";
    std::FILE* file = std::fopen(notATty.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    int holder = -1;
    RefusingLink refusing(EACCES);
    const struct {
        const char* name;
        std::function<void()> begin;
        std::function<void()> end;
        Link* link;
        const char* reason;
    } rows[] = {
        {"busy",
         [&] {
             holder = ::open(link.c_str(), O_RDWR | O_NOCTTY);
             ::flock(holder, LOCK_EX | LOCK_NB);
         },
         [&] { ::close(holder); }, &m_link, "in use by another program (PID "},
        {"not a tty", [&] { ::setenv("TAVRIX_COM2", notATty.c_str(), 1); },
         [&] { ::setenv("TAVRIX_COM2", link.c_str(), 1); }, &m_link, "not a serial port"},
        {"permission denied", [] {}, [] {}, &refusing, "permission denied"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SimPort com1(1, sim::Options{.circuit = sim::Circuit::Resistor});
        row.begin();
        const std::size_t seen = m_boxes.Seen().size();
        Start(*row.link);
        // COM2 fails, so start-up falls back to COM1 without a box, the status line saying why;
        // choosing COM2 tells why in a box.
        ASSERT_TRUE(RunEventsUntil([&] { return Find<QRadioButton>("Option1")->isChecked(); }, 3s));
        const QString fallback =
            QStringLiteral(" \u2014 connected (COM2 %1: %2")
                .arg(QString::fromUtf8(std::getenv("TAVRIX_COM2")), QLatin1String(row.reason));
        EXPECT_TRUE(RunEventsUntil(
            [&] {
                return Status().startsWith(QLatin1String("COM1 ")) && Status().contains(fallback);
            },
            3s))
            << Status().toStdString();
        EXPECT_EQ(m_boxes.Seen().size(), seen);
        Find<QRadioButton>("Option2")->click();
        ASSERT_TRUE(RunEventsUntil([&] { return m_boxes.Seen().size() > seen; }, 3s));
        EXPECT_EQ(m_boxes.Seen().back().text, QLatin1String("COM2 Error"));
        EXPECT_TRUE(m_boxes.Seen().back().informativeText.startsWith(QLatin1String(row.reason)))
            << m_boxes.Seen().back().informativeText.toStdString();
        EXPECT_TRUE(Status().contains(QLatin1String(row.reason))) << Status().toStdString();
        row.end();
        if (row.link == &m_link) {
            Find<QRadioButton>("Option2")->click();
            EXPECT_TRUE(RunEventsUntil([&] { return ReadingsRight(); }, 3s));
            EXPECT_TRUE(Status().endsWith(QLatin1String("connected")));
        }
        m_window.reset();
    }
    ::unlink(notATty.c_str());
}

}  // namespace
}  // namespace dravosta::test
