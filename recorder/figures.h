// SPDX-License-Identifier: GPL-3.0-or-later
// The figures a user reads off a curve: per kind of run, a few numbers computed from the curve's
// real points (its gaps are skipped), for the figures row under the chart, the image's caption
// and `dravosta --figures`. Pure functions, free of widgets.
//
// Per kind, in this order, with these names (a stable interface for scripts) and units:
//
//   current run    voltage_at_0.1mA, voltage_at_1mA, voltage_at_2mA (V): the voltage where the
//                  current first rises through that value, interpolated between the two points
//                  that bracket it; dynamic_resistance_1mA (ohm): dU/dI as the least-squares
//                  slope of U on I over the points from 0.6 to 1.4 mA, when they fill most of
//                  that window on both sides of 1 mA; resistance (ohm): U/I of a line through
//                  the origin, when every point lies on it to within the converter's resolution
//                  and the current gets to 0.1 mA
//   output sweep   slope (V/V), offset (V), r_squared: the least-squares line of input 1 on the
//                  output and its coefficient of determination (empty when input 1 is flat)
//   transfer run   threshold (V): input 1 where input 2 has first fallen by 10 % of its range
//                  from its starting value; max_gain: the largest |dU2/dU1|, as the
//                  least-squares slope over neighbouring points that span 0.2 V of input 1;
//                  low_level (V): input 2's lowest value
//   time record    minimum, maximum, mean (V) of input 1; time_constant (s): for a rise or fall
//                  from the first point to the end level (the mean of the last five points),
//                  of at least ten converter steps, without overshoot and settled by the end,
//                  the time from the last point still at the start level to 63.2 % of the step
//
// A figure that the curve does not give (never reached, not straight, too few points) is empty.
#ifndef DRAVOSTA_RECORDER_FIGURES_H
#define DRAVOSTA_RECORDER_FIGURES_H

#include <QLocale>
#include <QString>
#include <optional>
#include <vector>

#include "recorder/curve.h"

namespace dravosta {

struct Figure {
    const char* name;             // the stable script name, e.g. "voltage_at_1mA"
    QString label;                // for people, short, e.g. "U at 1 mA"
    std::optional<double> value;  // empty: the curve does not give it
    const char* unit;             // "V", "ohm", "V/V", "s" or "" (r_squared, max_gain)
};

// The figures of `curve`'s real points, in the order and with the names above, per kind. Always
// the kind's full list, with empty values where the curve (even one without points) lacks them.
std::vector<Figure> CurveFigures(const Curve& curve);

// The one figure that stands for a curve in a legend: voltage_at_1mA (current run), slope
// (output sweep), threshold (transfer run), mean (time recording).
Figure MainFigure(const Curve& curve);

// For people: the value with the decimals the data's resolution supports and its unit, "ohm"
// written "Ω": "1.872 V", "83.1 Ω", "1000 Ω", "47.0 kΩ", "0.500 V/V", "0.9998", "2.10",
// "4.70 s"; "—" when empty. `numbers` gives the decimal point.
QString FigureValueText(const Figure& figure, const QLocale& numbers = QLocale::c());

// For scripts: the value in C notation with a fixed number of decimals per unit (V to 0.1 mV,
// ohm to 0.1 Ω, s to 1 ms, the unitless figures to 4 decimals), "" when empty.
QString FigureValueForScripts(const Figure& figure);

// All figures on one line for people, "label: value" joined by " · ", for the figures row and
// the image's caption.
QString FiguresCaption(const Curve& curve, const QLocale& numbers = QLocale::c());

}  // namespace dravosta

#endif
