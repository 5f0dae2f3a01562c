// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/run_words.h"

#include <QCoreApplication>

namespace dravosta {

QString RunInWords(RunKind kind) {
    switch (kind) {
        case RunKind::OutputSweep:
            return QCoreApplication::translate(
                "RunWords", "Resistor or divider: voltage against the output voltage");
        case RunKind::Transfer:
            return QCoreApplication::translate(
                "RunWords", "Transistor stage: output voltage against input voltage");
        case RunKind::Current:
            return QCoreApplication::translate("RunWords", "LED or diode: current against voltage");
        case RunKind::Family:
            return QCoreApplication::translate(
                "RunWords",
                "Transistor: collector current against collector voltage, per base "
                "current");
        case RunKind::TimeRecord:
            break;
    }
    return QCoreApplication::translate("RunWords", "Capacitor charging: voltage over 50 seconds");
}

}  // namespace dravosta
