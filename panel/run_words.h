// SPDX-License-Identifier: GPL-3.0-or-later
// The four runs in the words of the people who use them, beside the buttons' captions, which
// name the converter's inputs.
#ifndef DRAVOSTA_PANEL_RUN_WORDS_H
#define DRAVOSTA_PANEL_RUN_WORDS_H

#include <QString>

#include "run/curve.h"

namespace dravosta {

// What the run is for and what it plots, in the window's language: "LED or diode: current
// against voltage" for the current run, and the like.
QString RunInWords(RunKind kind);

}  // namespace dravosta

#endif
