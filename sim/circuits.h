// SPDX-License-Identifier: GPL-3.0-or-later
// Circuits behind the virtual interface's output, each from its components' standard equations.
// The output drives 0 to 5000 mV; the functions give the node voltages seen by input 1 and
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
    Rc,        // input 1 follows the output through an RC low-pass of a few seconds
    Npn,       // input 1 drives the base of an NPN stage whose collector is input 2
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

// The node voltages in steady state for an output of `outputMv`. For Rc this is the fully
// charged state; use RcStep for its course in time.
NodeVoltages SteadyState(Circuit circuit, double outputMv);

// Advances the RC node from `nodeMv` by `seconds` towards `outputMv`.
double RcStep(double nodeMv, double outputMv, double seconds);

// Forward voltage in mV of the silicon diode and of the red LED at `currentMa`, from the
// Shockley equation with the models' saturation current and emission coefficient.
double DiodeForwardMv(double currentMa);
double LedForwardMv(double currentMa);

// The ADC: node voltage x 1023 / 5000 mV, rounded, clamped to 0..1023.
int AdcCounts(double millivolts);

}  // namespace dravosta::sim

#endif
