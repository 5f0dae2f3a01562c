// SPDX-License-Identifier: GPL-3.0-or-later
// Curves of the virtual interface's circuit models as the recorder plots them, sampled as the
// converter reads them (10 bits over 5 V on the inputs, code = V × 1024 / 5 V rounded, so that
// its first step is at half a step; 8 bits on the output), with or without noise: synthetic
// runs whose figures are known from the models.
#ifndef DRAVOSTA_TESTS_SUPPORT_CIRCUIT_CURVES_H
#define DRAVOSTA_TESTS_SUPPORT_CIRCUIT_CURVES_H

#include <algorithm>
#include <cmath>
#include <random>

#include "run/curve.h"
#include "sim/circuits.h"

namespace dravosta::test {

// The converter as its datasheet gives it, for a node at `millivolts` over a 5 V reference.
inline int ConverterCode(double millivolts) {
    return static_cast<int>(std::clamp(std::round(millivolts * 1024.0 / 5000.0), 0.0, 1023.0));
}

// Uniform noise of up to `counts` converter steps, the same on every machine: mt19937's
// sequence is fixed by the standard, unlike the distributions'.
class Noise {
  public:
    explicit Noise(int counts) : m_counts(counts) {}
    int operator()(int raw) {
        if (m_counts == 0) {
            return raw;
        }
        const int offset = static_cast<int>(m_random() % (2u * m_counts + 1u)) - m_counts;
        return std::clamp(raw + offset, 0, 1023);
    }

  private:
    int m_counts = 0;
    std::mt19937 m_random{12};
};

// A sweep of the output over 256 steps as the recorder plots it for `kind`, with `circuit`
// behind the output.
inline Curve Sweep(RunKind kind, sim::Circuit circuit, int noiseCounts = 0) {
    Noise noise(noiseCounts);
    Curve curve;
    curve.kind = kind;
    for (int step = 0; step <= 255; ++step) {
        CurvePoint point;
        point.timeS = step * 0.1;
        point.output = step;
        const sim::NodeVoltages nodes = sim::SteadyState(circuit, step * 5000.0 / 255.0);
        point.raw1 = noise(ConverterCode(nodes.input1Mv));
        point.raw2 = noise(ConverterCode(nodes.input2Mv));
        PlaceOnAxes(kind, point);
        curve.points.push_back(point);
    }
    return curve;
}

// The 50-second recording of the RC circuit, a point every 0.2 s, the output stepping from
// `fromMv` to `toMv` at `stepAtS` with the node settled at `fromMv` before.
inline Curve RcRecording(double fromMv, double toMv, double stepAtS = 0.0, int noiseCounts = 0) {
    Noise noise(noiseCounts);
    Curve curve;
    curve.kind = RunKind::TimeRecord;
    double node = fromMv;
    for (int tick = 0; tick <= 250; ++tick) {
        CurvePoint point;
        point.timeS = tick * 0.2;
        const double output = point.timeS < stepAtS ? fromMv : toMv;
        if (tick > 0) {
            const double previous = (tick - 1) * 0.2;
            // The output steps between two ticks: charge only from the step on.
            node = sim::RcStep(node, output, point.timeS - std::max(previous, stepAtS));
        }
        point.output = static_cast<int>(std::lround(output * 255.0 / 5000.0));
        point.raw1 = noise(ConverterCode(node));
        point.raw2 = 0;
        point.x = point.timeS;
        point.y = CurvePoint::InputVolts(point.raw1);
        curve.points.push_back(point);
    }
    return curve;
}

}  // namespace dravosta::test

#endif
