// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/circuits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace dravosta::sim {

// The circuit's name, not its number, in the test's name as CTest lists it.
void PrintTo(Circuit circuit, std::ostream* out);
void PrintTo(Circuit circuit, std::ostream* out) {
    *out << CircuitName(circuit);
}

namespace {

class CircuitAll : public ::testing::TestWithParam<Circuit> {};

TEST_P(CircuitAll, NodesStayFiniteAndWithinTheSupply) {
    for (double out = 0.0; out <= 5000.0; out += 5000.0 / 255.0) {
        const NodeVoltages nodes = SteadyState(GetParam(), out);
        for (double node : {nodes.input1Mv, nodes.input2Mv}) {
            ASSERT_TRUE(std::isfinite(node)) << "output " << out;
            EXPECT_GE(node, 0.0) << "output " << out;
            EXPECT_LE(node, 5000.0) << "output " << out;
        }
    }
}

// On a board of 4.6 V with a second output, whatever both outputs drive.
TEST_P(CircuitAll, NodesStayWithinALowerSupplyWithBothOutputs) {
    const double supply = 4600.0;
    for (double out = 0.0; out <= supply; out += supply / 51.0) {
        for (double out2 = 0.0; out2 <= supply; out2 += supply / 17.0) {
            const NodeVoltages nodes = SteadyState(
                GetParam(), Drive{.outputMv = out, .output2Mv = out2, .supplyMv = supply});
            for (double node : {nodes.input1Mv, nodes.input2Mv}) {
                ASSERT_TRUE(std::isfinite(node)) << out << " / " << out2;
                EXPECT_GE(node, 0.0) << out << " / " << out2;
                EXPECT_LE(node, supply + 1e-6) << out << " / " << out2;
            }
        }
    }
}

TEST_P(CircuitAll, NameRoundTripsAndIsDescribed) {
    EXPECT_EQ(CircuitFromName(CircuitName(GetParam())), GetParam());
    EXPECT_FALSE(CircuitDescription(GetParam()).empty());
}

INSTANTIATE_TEST_SUITE_P(Circuit, CircuitAll, ::testing::ValuesIn(AllCircuits()),
                         [](const auto& info) {
                             std::string name(CircuitName(info.param));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(Circuit, NamesAreLowerCaseAndUnknownOnesRejected) {
    EXPECT_EQ(CircuitFromName("led"), Circuit::Led);
    EXPECT_EQ(CircuitFromName("npn"), Circuit::Npn);
    EXPECT_EQ(CircuitFromName("LED"), std::nullopt);
    EXPECT_EQ(CircuitFromName(""), std::nullopt);
    EXPECT_EQ(CircuitFromName("green-led"), Circuit::GreenLed);
    EXPECT_EQ(CircuitFromName("npn-family"), Circuit::NpnFamily);
    EXPECT_EQ(CircuitFromName("slow-led"), Circuit::SlowLed);
    EXPECT_EQ(AllCircuits().size(), 8u);
}

TEST(Circuit, ResistorHalvesTheOutputAndInput2IsTheOutput) {
    for (double out : {0.0, 1234.0, 5000.0}) {
        const NodeVoltages nodes = SteadyState(Circuit::Resistor, out);
        EXPECT_DOUBLE_EQ(nodes.input1Mv, out / 2.0);
        EXPECT_DOUBLE_EQ(nodes.input2Mv, out);
    }
}

// The diode and the LED share the series-junction solver: its root must agree with the model's
// own forward voltage at the current through the 1 kOhm resistor.
struct JunctionRow {
    Circuit circuit;
    double (*forwardMv)(double currentMa);
    double lowMv;  // plausible forward voltage from 1 to 3 mA
    double highMv;
};

void PrintTo(const JunctionRow& row, std::ostream* out) {
    *out << CircuitName(row.circuit);
}

class CircuitJunction : public ::testing::TestWithParam<JunctionRow> {};

TEST_P(CircuitJunction, CurrentRisesAndMatchesTheShockleyModel) {
    const JunctionRow row = GetParam();
    double previousMa = -1.0;
    for (double out = 20.0; out <= 5000.0; out += 20.0) {
        const NodeVoltages nodes = SteadyState(row.circuit, out);
        const double currentMa = (out - nodes.input1Mv) / 1000.0;
        // Below the knee the current is round-off, 1e-13 mA; beyond it it must rise strictly.
        if (currentMa > 0.01) {
            EXPECT_GT(currentMa, previousMa) << "output " << out;
        } else {
            EXPECT_GE(currentMa, previousMa - 1e-9) << "output " << out;
        }
        previousMa = currentMa;
        EXPECT_DOUBLE_EQ(nodes.input2Mv, out);
        if (currentMa > 0.01) {
            EXPECT_NEAR(nodes.input1Mv, row.forwardMv(currentMa), 0.01) << "output " << out;
        }
        if (currentMa >= 1.0 && currentMa <= 3.0) {
            EXPECT_GE(nodes.input1Mv, row.lowMv) << "output " << out;
            EXPECT_LE(nodes.input1Mv, row.highMv) << "output " << out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Circuit, CircuitJunction,
                         ::testing::Values(JunctionRow{Circuit::Diode, DiodeForwardMv, 500, 800},
                                           JunctionRow{Circuit::Led, LedForwardMv, 1500, 2000}),
                         [](const auto& info) {
                             return std::string(CircuitName(info.param.circuit));
                         });

TEST(Circuit, LedDropsARedLedsVoltageAtFiveMilliamps) {
    EXPECT_GE(LedForwardMv(5.0), 1600.0);
    EXPECT_LE(LedForwardMv(5.0), 2200.0);
    EXPECT_LT(DiodeForwardMv(5.0), LedForwardMv(5.0));
    // The green LED drops more than the red one at every current of a sweep.
    for (double out : {2500.0, 4000.0, 5000.0}) {
        EXPECT_GT(SteadyState(Circuit::GreenLed, out).input1Mv,
                  SteadyState(Circuit::Led, out).input1Mv + 200.0)
            << out;
    }
}

TEST(Circuit, NpnDrawsAFallingTransferCurve) {
    EXPECT_GE(SteadyState(Circuit::Npn, 0.0).input2Mv, 4900.0);
    EXPECT_LE(SteadyState(Circuit::Npn, 5000.0).input2Mv, 300.0);

    NodeVoltages previous = SteadyState(Circuit::Npn, 0.0);
    for (double out = 10.0; out <= 5000.0; out += 10.0) {
        const NodeVoltages nodes = SteadyState(Circuit::Npn, out);
        EXPECT_GT(nodes.input1Mv, previous.input1Mv) << "output " << out;
        EXPECT_LE(nodes.input2Mv, previous.input2Mv) << "output " << out;
        if (nodes.input1Mv <= 500.0) {
            EXPECT_GE(nodes.input2Mv, 4900.0) << "input 1 at " << nodes.input1Mv;
        }
        if (nodes.input1Mv >= 3100.0) {
            EXPECT_LE(nodes.input2Mv, 300.0) << "input 1 at " << nodes.input1Mv;
        }
        previous = nodes;
    }
    // The fall itself lies between about 0.6 and 3 V on input 1.
    EXPECT_LT(SteadyState(Circuit::Npn, 2000.0).input2Mv, 4000.0);
    EXPECT_GT(SteadyState(Circuit::Npn, 2000.0).input2Mv, 1000.0);
}

TEST(Circuit, NpnCollectorFollowsTheSupply) {
    EXPECT_NEAR(SteadyState(Circuit::Npn, Drive{.outputMv = 0.0, .supplyMv = 4600.0}).input2Mv,
                4600.0, 1.0);
}

// One operating point of the family circuit: both outputs, in V.
struct FamilyPoint {
    double collectorA;
    double baseA;
    double uce;
    double ube;
};

FamilyPoint Family(double output1V, double output2V) {
    const NodeVoltages nodes = SteadyState(
        Circuit::NpnFamily, Drive{.outputMv = 1000.0 * output1V, .output2Mv = 1000.0 * output2V});
    const double uce = nodes.input1Mv / 1000.0;
    const double ube = nodes.input2Mv / 1000.0;
    return {(output1V - uce) / kNpnFamilyCollectorOhms, (output2V - ube) / kNpnFamilyBaseOhms, uce,
            ube};
}

// The solved nodes carry the model's currents through both resistors, cut off, active or
// saturated.
TEST(Circuit, NpnFamilySolvesBothNodes) {
    for (double out1 : {0.0, 0.05, 0.3, 1.0, 2.5, 5.0}) {
        for (double out2 : {0.0, 0.5, 0.7, 1.5, 3.0, 5.0}) {
            const FamilyPoint point = Family(out1, out2);
            const NpnCurrents model = NpnFamilyCurrents(point.ube, point.uce);
            EXPECT_NEAR(point.collectorA, model.collectorA, 1e-8) << out1 << " / " << out2;
            EXPECT_NEAR(point.baseA, model.baseA, 1e-9) << out1 << " / " << out2;
        }
    }
    // Without base current nothing flows: the collector sits at output 1.
    EXPECT_NEAR(Family(3.0, 0.0).uce, 3.0, 1e-6);
}

TEST(Circuit, NpnFamilyHasItsGainEarlySlopeAndSaturation) {
    // Active: about 10 uA into the base, the collector well above saturation.
    for (double out1 : {3.0, 4.0, 5.0}) {
        const FamilyPoint point = Family(out1, 1.6);
        ASSERT_GT(point.uce, 1.0) << out1;
        EXPECT_NEAR(point.ube, 0.65, 0.1);
        EXPECT_NEAR(point.collectorA / point.baseA,
                    kNpnFamilyBeta * (1.0 + point.uce / kNpnFamilyEarlyV), 0.5)
            << out1;
    }
    // The same base current, a higher U_CE: I_C rises by the Early slope.
    const FamilyPoint low = Family(2.5, 1.6);
    const FamilyPoint high = Family(5.0, 1.6);
    const double slope = (high.collectorA - low.collectorA) / (high.uce - low.uce);
    const double intercept = low.collectorA - slope * low.uce;
    EXPECT_NEAR(intercept / slope, kNpnFamilyEarlyV, 1.0);
    // Saturated: a base current that would ask for far more than the 1 kOhm lets through.
    const FamilyPoint saturated = Family(2.0, 5.0);
    EXPECT_LT(saturated.uce, 0.3);
    EXPECT_GT(saturated.uce, 0.0);
    EXPECT_LT(saturated.collectorA / saturated.baseA, kNpnFamilyBeta / 3.0);
    // On the way into saturation I_C falls off below the active line.
    const FamilyPoint knee = Family(0.3, 1.6);
    EXPECT_LT(knee.collectorA, 0.5 * kNpnFamilyBeta * knee.baseA);
}

TEST(Circuit, RcChargesAndDischargesWithItsTimeConstant) {
    const double tau = 4.7;
    EXPECT_NEAR(RcStep(0.0, 5000.0, tau), 5000.0 * (1.0 - std::exp(-1.0)), 1.0);
    EXPECT_NEAR(RcStep(0.0, 5000.0, 10.0 * tau), 5000.0, 1.0);
    EXPECT_NEAR(RcStep(5000.0, 0.0, tau), 5000.0 * std::exp(-1.0), 1.0);
    EXPECT_DOUBLE_EQ(RcStep(1234.0, 5000.0, 0.0), 1234.0);
    // Steps compose: two halves land where one whole step does.
    EXPECT_NEAR(RcStep(RcStep(0.0, 3000.0, 2.0), 3000.0, 2.0), RcStep(0.0, 3000.0, 4.0), 1e-6);
    EXPECT_DOUBLE_EQ(SteadyState(Circuit::Rc, 2500.0).input1Mv, 2500.0);
}

TEST(Circuit, AdcRoundsAndClamps) {
    const struct {
        double millivolts;
        int counts;
    } rows[] = {{0.0, 0},       {5000.0, 1023},
                {2500.0, 512},  {-100.0, 0},
                {6000.0, 1023}, {4.0, 1},
                {2.0, 0},       {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& row : rows) {
        EXPECT_EQ(AdcCounts(row.millivolts), row.counts) << row.millivolts << " mV";
    }
    // Against a lower supply a fixed voltage reads higher, the full supply still full scale.
    EXPECT_EQ(AdcCounts(1000.0, 4600.0), 222);
    EXPECT_EQ(AdcCounts(4600.0, 4600.0), 1023);
    EXPECT_EQ(AdcCounts(1000.0, 0.0), 0);
}

}  // namespace
}  // namespace dravosta::sim
