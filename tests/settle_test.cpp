// SPDX-License-Identifier: GPL-3.0-or-later
// The settle pause by the reading, on the real-time virtual boards whose outputs go through the
// README's filter: a fast sweep's points are those of the settled circuit, and the original
// interface keeps its fixed pause.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "analysis/figures.h"
#include "device/acquisition.h"
#include "session/link_state.h"
#include "session/session.h"
#include "sim/circuits.h"
#include "tests/support/sim_port.h"
#include "tests/support/window_driver.h"

namespace dravosta::test {
namespace {

using namespace std::chrono_literals;
using sim::Board;
using sim::Circuit;

constexpr double kSupplyMv = 5000.0;

double Counts(double millivolts) {
    return millivolts * 1023.0 / kSupplyMv;
}

struct SettleCase {
    const char* name;
    Circuit circuit;
    int noise;
    bool boardAverages;  // the points are the board's averaged readings, else single ones
};

class SettleByReading : public ::testing::TestWithParam<SettleCase> {
  protected:
    SettleByReading()
        : m_port(2, {.circuit = GetParam().circuit,
                     .board = Board::V2Attiny85,
                     .realtime = true,
                     .noiseCounts = GetParam().noise}) {
        QObject::connect(&m_acquisition, &Acquisition::TickDone, &m_acquisition,
                         [this](const TickResult& result) { m_result = result; });
        QObject::connect(&m_acquisition, &Acquisition::PortChosen, &m_acquisition,
                         [this](const PortOutcome& outcome) { m_opened = outcome.opened; });
    }

    void SetUp() override {
        m_acquisition.ChoosePort(2);
        ASSERT_TRUE(RunEventsUntil([&] { return m_opened.has_value(); }, 3s));
        ASSERT_TRUE(*m_opened);
    }

    // A sweep's ticks from `first` to `last` in `step`s, each setting the next output as it ends.
    std::vector<TickResult> Sweep(int first, int last, int step) {
        std::vector<TickResult> results;
        m_acquisition.SetOutput(first);
        for (int output = first; output <= last; output += step) {
            TickRequest request;
            request.settle = true;
            request.output = output;
            if (output + step <= last) {
                request.nextOutput = output + step;
            }
            request.boardAverages = GetParam().boardAverages;
            request.settleRule = SettleRule::ByReading;
            request.settleBoard = {kProtocolVersion, 0, BoardIdentity::kAveragedBit};
            m_result.reset();
            m_acquisition.Tick(request);
            if (!RunEventsUntil([&] { return m_result.has_value(); }, 3s)) {
                ADD_FAILURE() << "no answer at output " << output;
                break;
            }
            results.push_back(*m_result);
        }
        return results;
    }

    SimPort m_port;
    TavrixLink m_link;
    Acquisition m_acquisition{m_link};
    std::optional<TickResult> m_result;
    std::optional<bool> m_opened;
};

// Each point reads what the circuit settles to at its output, within a count and the noise:
// steps of 16 counts need longer than a one-step change, and the part that lags by 20 ms longer
// again. The readings that end the pause never start before the
// filter has settled a one-step change.
TEST_P(SettleByReading, EachPointIsTheSettledCircuits) {
    m_port->ClearLog();
    const std::vector<TickResult> results = Sweep(0, 100, 4);
    ASSERT_EQ(results.size(), 26U);
    const double tolerance = 1.0 + GetParam().noise;
    for (const TickResult& result : results) {
        const int output = result.request.output;
        const double outputMv = output * kSupplyMv / 255.0;
        const sim::NodeVoltages settled = sim::SteadyState(GetParam().circuit, outputMv);
        ASSERT_TRUE(result.mean1.mean && result.mean2.mean) << "output " << output;
        EXPECT_NEAR(*result.mean1.mean, Counts(settled.input1Mv), tolerance) << "output " << output;
        EXPECT_NEAR(*result.mean2.mean, output * 1023.0 / 255.0, tolerance) << "output " << output;
    }
    // From each output set (64 and its value) to the point's own first command, the last 56 or
    // 65 before the next 64; two byte times allow for when each byte is seen to arrive.
    const std::vector<sim::ReceivedByte> log = m_port->Received();
    // The clock's epoch stands for none: GCC 12 at -O3 falsely warns that an optional time here
    // may be read unset.
    using TimePoint = std::chrono::steady_clock::time_point;
    TimePoint setAt{};
    TimePoint pointAt{};
    int pauses = 0;
    const auto check = [&] {
        if (setAt != TimePoint{} && pointAt != TimePoint{}) {
            ++pauses;
            const double pauseMs =
                std::chrono::duration<double, std::milli>(pointAt - setAt).count();
            const double byteMs = std::chrono::duration<double, std::milli>(sim::kByteTime).count();
            EXPECT_GE(pauseMs, kFilterSettleMs - 2 * byteMs);
        }
    };
    for (std::size_t i = 0; i + 1 < log.size(); ++i) {
        if (log[i].value == kCommandSetPwm) {
            check();
            setAt = log[i + 1].time;
            pointAt = TimePoint{};
            ++i;
        } else if (log[i].value == 56 || log[i].value == 65) {
            pointAt = log[i].time;
        }
    }
    check();
    EXPECT_GE(pauses, 25);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, SettleByReading,
    ::testing::Values(SettleCase{"FilterOnly", Circuit::Led, 0, false},
                      SettleCase{"FilterOnlyNoise1", Circuit::Led, 1, false},
                      SettleCase{"FilterOnlyNoise3", Circuit::Led, 3, true},
                      SettleCase{"LaggingPart", Circuit::SlowLed, 0, false},
                      SettleCase{"LaggingPartNoise1", Circuit::SlowLed, 1, true},
                      SettleCase{"LaggingPartNoise3", Circuit::SlowLed, 3, false},
                      SettleCase{"ResistorAveraged", Circuit::Resistor, 0, true}),
    [](const ::testing::TestParamInfo<SettleCase>& info) { return info.param.name; });

// A sweep through the session: the original interface always takes its fixed 100 ms from the 64
// to the next 56, a v2 board too when the user asked for it, and otherwise it settles by the
// averaged readings (65) in between, never reading its point before the filter has settled.
TEST(SessionSettling, TheOriginalInterfaceAndTheChoiceKeepTheFixedPause) {
    const struct {
        const char* name;
        Board board;
        bool byReading;
        bool fixed;
    } rows[] = {
        {"original, by the reading asked", Board::Original, true, true},
        {"v2, 100 ms asked", Board::V2Attiny85, false, true},
        {"v2, by the reading", Board::V2Attiny85, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SimPort port(2, {.circuit = Circuit::Led, .board = row.board, .realtime = true});
        TavrixLink link;
        Session session(link, QString());
        session.SetSettleByReading(row.byReading);
        session.ChoosePort(2);
        ASSERT_TRUE(RunEventsUntil(
            [&] {
                return session.Status().state == LinkState::Answering &&
                       (row.board == Board::Original || session.Board().has_value());
            },
            5s));
        port->ClearLog();
        session.StartRun(RunKind::OutputSweep);
        ASSERT_TRUE(
            RunEventsUntil([&] { return session.recorder().Data().points.size() >= 6; }, 5s));
        session.StopRun();
        const std::vector<sim::ReceivedByte> log = port->Received();
        int pauses = 0;
        for (std::size_t i = 0; i + 1 < log.size(); ++i) {
            if (log[i].value != kCommandSetPwm) {
                continue;
            }
            bool looked = false;
            std::size_t next = i + 2;
            for (; next < log.size() && log[next].value != 56; ++next) {
                looked = looked || log[next].value == 65;
            }
            if (next == log.size()) {
                break;
            }
            ++pauses;
            const double pauseMs =
                std::chrono::duration<double, std::milli>(log[next].time - log[i].time).count();
            // A byte's time is when the interface's thread saw it whole, which a busy machine
            // may make the 64's up to a byte time late.
            const double byteMs = std::chrono::duration<double, std::milli>(sim::kByteTime).count();
            if (row.fixed) {
                EXPECT_GE(pauseMs, kSettleDelayMs - byteMs);
                EXPECT_FALSE(looked);
            } else {
                EXPECT_GE(pauseMs, kFilterSettleMs - byteMs);
                EXPECT_TRUE(looked);
            }
        }
        EXPECT_GE(pauses, 4);
    }
}

// A current curve settled by the reading and the same curve at 100 ms give the same voltage at
// 1 mA within their combined uncertainty, for the LED and for the LED that lags by 20 ms; the
// sweep covers the steps around 1 mA.
TEST(SessionSettling, AFastCurveAgreesWithTheFixedPause) {
    for (const Circuit circuit : {Circuit::Led, Circuit::SlowLed}) {
        SCOPED_TRACE(std::string(sim::CircuitName(circuit)));
        std::vector<Figure> figures;
        for (const bool byReading : {true, false}) {
            SimPort port(2, {.circuit = circuit, .board = Board::V2Attiny85, .realtime = true});
            TavrixLink link;
            Session session(link, QString());
            session.SetSettleByReading(byReading);
            session.SetSweepLimits({130, 160, std::nullopt});
            session.ChoosePort(2);
            ASSERT_TRUE(RunEventsUntil(
                [&] {
                    return session.Status().state == LinkState::Answering &&
                           session.Board().has_value();
                },
                5s));
            session.StartRun(RunKind::Current);
            ASSERT_TRUE(
                RunEventsUntil([&] { return session.recorder().Mode() == std::nullopt; }, 20s));
            const Figure figure = [&] {
                for (const Figure& each : CurveFigures(session.recorder().Data())) {
                    if (std::string(each.name) == "voltage_at_1mA") {
                        return each;
                    }
                }
                return Figure{};
            }();
            ASSERT_TRUE(figure.value && figure.uncertainty) << (byReading ? "fast" : "100 ms");
            figures.push_back(figure);
        }
        EXPECT_NEAR(*figures[0].value, *figures[1].value,
                    std::hypot(*figures[0].uncertainty, *figures[1].uncertainty));
    }
}

}  // namespace
}  // namespace dravosta::test
