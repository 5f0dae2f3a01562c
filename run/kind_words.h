// SPDX-License-Identifier: GPL-3.0-or-later
// The four kinds of run in the few words people use for them, in the window's language, for
// menus, notes and tooltips wherever the axes' "x = ADC2, y = PWM-ADC2" would say too little:
// "input–output" (input 1 against the output), "transfer" (input 2 against input 1),
// "current–voltage" (the current through 1 kΩ against input 1: an LED's or a diode's curve) and
// "voltage–time" (input 1 against time), "transistor family" (I_C against U_CE for several base
// currents). Free of widgets.
#ifndef DRAVOSTA_RUN_KIND_WORDS_H
#define DRAVOSTA_RUN_KIND_WORDS_H

#include <QString>

#include "run/curve.h"

namespace dravosta {

QString KindInWords(RunKind kind);

}  // namespace dravosta

#endif
