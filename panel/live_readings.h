// The arithmetic of the live display: levels, bar widths and the millivolt texts.
#ifndef DRAVOSTA_PANEL_LIVE_READINGS_H
#define DRAVOSTA_PANEL_LIVE_READINGS_H

#include <QString>
#include <cstdint>

#include "device/readings.h"

namespace dravosta {

// The width in twips of an input's bar: 50 + 15 x (level / 4), 50 to 3800 inside its holder.
double BarWidthTwips(double level);

// An integer in decimal with a blank in front when it is not negative, a minus sign otherwise.
QString NumberText(double integer);

// " 2500 mV" for level 500.
QString InputText(double level);

// The output's voltage text for a scroll-bar value 0 to 255: Int(5000 x value / 255) mV.
QString OutputText(int value);

}  // namespace dravosta

#endif
