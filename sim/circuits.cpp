// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/circuits.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace dravosta::sim {

namespace {

constexpr double kSeriesOhms = 1000.0;
constexpr double kThermalV = 0.02585;  // kT/q at about 27 °C

// A pn junction after Shockley: I = Is (exp(V / (n Vt)) - 1).
struct Junction {
    double saturationA;
    double emission;

    double CurrentA(double volts) const {
        return saturationA * std::expm1(volts / (emission * kThermalV));
    }
    double VoltageV(double amps) const {
        return emission * kThermalV * std::log1p(amps / saturationA);
    }
};

// Close to a 1N4148.
constexpr Junction kDiode{2.5e-9, 1.75};

// A red LED with n = 2, its Is chosen so that it drops 1.8 V at 5 mA.
constexpr double kLedEmission = 2.0;
const Junction kLed{5e-3 / std::expm1(1.8 / (kLedEmission * kThermalV)), kLedEmission};
// A green one: 2.1 V at 5 mA.
const Junction kGreenLed{5e-3 / std::expm1(2.1 / (kLedEmission * kThermalV)), kLedEmission};

// NPN stage: Ebers-Moll in forward mode, Ic = Is (exp(Vbe / Vt) - 1), Ib = Ic / beta.
constexpr double kNpnBeta = 100.0;
constexpr double kNpnSaturationA = 1e-14;
constexpr double kBaseOhms = 47'000.0;
constexpr double kCollectorOhms = 1000.0;
constexpr double kCollectorSaturationV = 0.1;
constexpr Junction kBaseEmitter{kNpnSaturationA / kNpnBeta, 1.0};

// Below this, a node voltage bracket is narrow enough: far under a converter step.
constexpr double kSolveToleranceV = 1e-10;

// The RC low-pass: 100 kOhm into 47 uF.
constexpr double kRcTauSeconds = 100'000.0 * 47e-6;

// The voltage across a junction fed from `sourceV` through `ohms`: the root of
// V + ohms * I(V) = source. The left side rises strictly with V and brackets the root between 0
// and the source, so bisection converges for any source voltage, even where exp() overflows.
double JunctionVoltage(const Junction& junction, double ohms, double sourceV) {
    double low = std::min(0.0, sourceV);
    double high = std::max(0.0, sourceV);
    for (int i = 0; i < 200 && high - low > 1e-12; ++i) {
        const double mid = 0.5 * (low + high);
        if (mid + ohms * junction.CurrentA(mid) < sourceV) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return 0.5 * (low + high);
}

struct Entry {
    Circuit circuit;
    std::string_view name;
    std::string_view description;
};

constexpr std::array kEntries{
    Entry{Circuit::Resistor, "resistor",
          "1 kOhm from the output to input 1, 1 kOhm to ground: input 1 = output / 2"},
    Entry{Circuit::Diode, "diode",
          "1 kOhm from the output to input 1, a silicon diode (1N4148) from input 1 to ground"},
    Entry{Circuit::Led, "led",
          "1 kOhm from the output to input 1, a red LED from input 1 to ground"},
    Entry{Circuit::GreenLed, "green-led",
          "1 kOhm from the output to input 1, a green LED from input 1 to ground"},
    Entry{
        Circuit::SlowLed, "slow-led",
        "1 kOhm from the output to input 1, a red LED with a capacitance across it (tau = 20 ms)"},
    Entry{Circuit::Rc, "rc",
          "100 kOhm from the output to input 1, 47 uF from input 1 to ground (tau = 4.7 s)"},
    Entry{
        Circuit::Npn, "npn",
        "1 kOhm to input 1, 47 kOhm to an NPN's base; input 2 is its collector, 1 kOhm to supply"},
    Entry{Circuit::NpnFamily, "npn-family",
          "1 kOhm to an NPN's collector (input 1), output 2 through 100 kOhm to its base "
          "(input 2)"},
};

const Entry& EntryFor(Circuit circuit) {
    return *std::find_if(kEntries.begin(), kEntries.end(),
                         [circuit](const Entry& entry) { return entry.circuit == circuit; });
}

NodeVoltages SeriesJunction(const Junction& junction, double outputMv) {
    return {1000.0 * JunctionVoltage(junction, kSeriesOhms, outputMv / 1000.0), outputMv};
}

NodeVoltages NpnStage(double outputMv, double supplyMv) {
    const double supplyV = supplyMv / 1000.0;
    const double outputV = outputMv / 1000.0;
    const double vbe = JunctionVoltage(kBaseEmitter, kSeriesOhms + kBaseOhms, outputV);
    const double baseA = kBaseEmitter.CurrentA(vbe);
    const double collectorA = kNpnBeta * baseA;
    const double input1V = outputV - kSeriesOhms * baseA;
    const double collectorV =
        std::clamp(supplyV - kCollectorOhms * collectorA, kCollectorSaturationV, supplyV);
    return {1000.0 * input1V, 1000.0 * collectorV};
}

// Both node voltages of NpnFamily: the collector from the root of
// U_C + R_C I_C(U_B(U_C), U_C) = output 1, and for each U_C the base from
// U_B + R_B I_B(U_B, U_C) = output 2. Both left sides rise strictly with their unknown (a higher
// collector reverse-biases the base-collector junction, raising I_C), and with both sources at
// or above ground every node lies between ground and the higher source, so nested bisection
// finds the one solution wherever the transistor is, cut off, active or saturated.
NodeVoltages NpnFamilyNodes(const Drive& drive) {
    const double output1V = std::max(0.0, drive.outputMv / 1000.0);
    const double output2V = std::max(0.0, drive.output2Mv / 1000.0);
    const double topV = std::max(output1V, output2V);
    const auto baseFor = [&](double collectorV) {
        double low = 0.0;
        double high = topV;
        while (high - low > kSolveToleranceV) {
            const double mid = 0.5 * (low + high);
            const double baseA = NpnFamilyCurrents(mid, collectorV).baseA;
            (mid + kNpnFamilyBaseOhms * baseA < output2V ? low : high) = mid;
        }
        return 0.5 * (low + high);
    };
    double low = 0.0;
    double high = topV;
    while (high - low > kSolveToleranceV) {
        const double mid = 0.5 * (low + high);
        const double collectorA = NpnFamilyCurrents(baseFor(mid), mid).collectorA;
        (mid + kNpnFamilyCollectorOhms * collectorA < output1V ? low : high) = mid;
    }
    const double collectorV = 0.5 * (low + high);
    return {1000.0 * collectorV, 1000.0 * baseFor(collectorV)};
}

}  // namespace

NpnCurrents NpnFamilyCurrents(double baseV, double collectorV) {
    const double forwardA = kNpnFamilySaturationA * std::expm1(baseV / kThermalV);
    const double reverseA = kNpnFamilySaturationA * std::expm1((baseV - collectorV) / kThermalV);
    return {(forwardA - reverseA) * (1.0 + collectorV / kNpnFamilyEarlyV) -
                reverseA / kNpnFamilyReverseBeta,
            forwardA / kNpnFamilyBeta + reverseA / kNpnFamilyReverseBeta};
}

std::string_view CircuitName(Circuit circuit) {
    return EntryFor(circuit).name;
}

std::optional<Circuit> CircuitFromName(std::string_view name) {
    for (const Entry& entry : kEntries) {
        if (entry.name == name) {
            return entry.circuit;
        }
    }
    return std::nullopt;
}

const std::vector<Circuit>& AllCircuits() {
    static const std::vector<Circuit> circuits = [] {
        std::vector<Circuit> all;
        for (const Entry& entry : kEntries) {
            all.push_back(entry.circuit);
        }
        return all;
    }();
    return circuits;
}

std::string_view CircuitDescription(Circuit circuit) {
    return EntryFor(circuit).description;
}

NodeVoltages SteadyState(Circuit circuit, double outputMv) {
    return SteadyState(circuit, Drive{.outputMv = outputMv});
}

NodeVoltages SteadyState(Circuit circuit, const Drive& drive) {
    const double outputMv = drive.outputMv;
    switch (circuit) {
        case Circuit::Resistor:
            return {outputMv / 2.0, outputMv};
        case Circuit::Diode:
            return SeriesJunction(kDiode, outputMv);
        case Circuit::Led:
        case Circuit::SlowLed:
            return SeriesJunction(kLed, outputMv);
        case Circuit::GreenLed:
            return SeriesJunction(kGreenLed, outputMv);
        case Circuit::Rc:
            return {outputMv, outputMv};
        case Circuit::Npn:
            return NpnStage(outputMv, drive.supplyMv);
        case Circuit::NpnFamily:
            return NpnFamilyNodes(drive);
    }
    return {0.0, 0.0};
}

double RcStep(double nodeMv, double outputMv, double seconds) {
    if (!(seconds > 0.0)) {
        return nodeMv;
    }
    return nodeMv - (outputMv - nodeMv) * std::expm1(-seconds / kRcTauSeconds);
}

double DiodeForwardMv(double currentMa) {
    return 1000.0 * kDiode.VoltageV(currentMa / 1000.0);
}

double LedForwardMv(double currentMa) {
    return 1000.0 * kLed.VoltageV(currentMa / 1000.0);
}

int AdcCounts(double millivolts) {
    return AdcCounts(millivolts, 5000.0);
}

int AdcCounts(double millivolts, double referenceMv) {
    if (!(millivolts > 0.0) || !(referenceMv > 0.0)) {
        return 0;
    }
    return static_cast<int>(std::min(1023.0, std::round(millivolts * 1023.0 / referenceMv)));
}

}  // namespace dravosta::sim
