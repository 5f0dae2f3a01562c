// SPDX-License-Identifier: GPL-3.0-or-later
// Circuits behind the virtual interface's outputs, each from its components' standard equations.
// The first output drives 0 mV to the supply (5000 mV unless said otherwise), the second output
// (on a board that has one) likewise; the functions give the node voltages seen by input 1 and
// input 2 and the ADC's reading of them.
#ifndef DRAVOSTA_SIM_CIRCUITS_H
#define DRAVOSTA_SIM_CIRCUITS_H

#include <optional>
#include <string_view>
#include <vector>

namespace dravosta::sim {

enum class Circuit {
    Resistor,  // 1 kOhm from the output to input 1, 1 kOhm from input 1 to ground
    Diode,     // 1 kOhm from the output to input 1, a silicon diode from input 1 to ground
    Led,       // 1 kOhm from the output to input 1, a red LED from input 1 to ground
    GreenLed,  // the same with a green LED, for comparing two colours
    // The red LED with a capacitance across it: input 1 follows the LED's voltage with a time
    // constant of its own, kSlowLedTauS, after every change of the output.
    SlowLed,
    Rc,   // input 1 follows the output through an RC low-pass of a few seconds
    Npn,  // input 1 drives the base of an NPN stage whose collector is input 2
    // An NPN for its family of output curves: output 1 drives the collector through 1 kOhm
    // (input 1 is U_CE), output 2 drives the base through 100 kOhm (input 2 is U_BE).
    NpnFamily,
};

std::string_view CircuitName(Circuit circuit);
std::optional<Circuit> CircuitFromName(std::string_view name);
const std::vector<Circuit>& AllCircuits();
// One line per circuit for --help: its name and what it wires.
std::string_view CircuitDescription(Circuit circuit);

struct NodeVoltages {
    double input1Mv;
    double input2Mv;
};

// What drives a circuit: both outputs and the supply that is the top of every node.
struct Drive {
    double outputMv = 0.0;
    double output2Mv = 0.0;
    double supplyMv = 5000.0;
};

// The node voltages in steady state for an output of `outputMv` on a 5 V board without a second
// output. For Rc this is the fully charged state; use RcStep for its course in time. For SlowLed
// input 1 gets there with kSlowLedTauS.
NodeVoltages SteadyState(Circuit circuit, double outputMv);
NodeVoltages SteadyState(Circuit circuit, const Drive& drive);

// The transistor of NpnFamily, after Ebers and Moll with the Early effect:
//   I_C = (I_F - I_R) (1 + U_CE / V_A) - I_R / beta_R,   I_B = I_F / beta_F + I_R / beta_R,
// I_F = I_S (exp(U_BE / U_T) - 1), I_R = I_S (exp(U_BC / U_T) - 1). In the active region the
// current gain I_C / I_B is beta_F (1 + U_CE / V_A).
inline constexpr double kNpnFamilyBeta = 150.0;
inline constexpr double kNpnFamilyReverseBeta = 2.0;
inline constexpr double kNpnFamilyEarlyV = 60.0;
inline constexpr double kNpnFamilySaturationA = 1e-14;
inline constexpr double kNpnFamilyCollectorOhms = 1000.0;
inline constexpr double kNpnFamilyBaseOhms = 100'000.0;

struct NpnCurrents {
    double collectorA;
    double baseA;
};
// The transistor's terminal currents at the given junction voltages (emitter at ground).
NpnCurrents NpnFamilyCurrents(double baseV, double collectorV);

inline constexpr double kSlowLedTauS = 0.020;

// Advances the RC node from `nodeMv` by `seconds` towards `outputMv`.
double RcStep(double nodeMv, double outputMv, double seconds);

// Forward voltage in mV of the silicon diode and of the red LED at `currentMa`, from the
// Shockley equation with the models' saturation current and emission coefficient.
double DiodeForwardMv(double currentMa);
double LedForwardMv(double currentMa);

// The ADC: node voltage x 1023 / 5000 mV, rounded, clamped to 0..1023; or against the supply
// `referenceMv`, which is the converter's reference.
int AdcCounts(double millivolts);
int AdcCounts(double millivolts, double referenceMv);

}  // namespace dravosta::sim

#endif
