// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/run_progress.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

#include "device/readings.h"
#include "recorder/recorder.h"

namespace dravosta {

namespace {

constexpr int kSteps = kLastStep + 1;
// A sweep step's pace on a 9600-baud line before the run has measured its own.
constexpr double kNominalStepS = 0.106;

int OutputMillivolts(int value) {
    return static_cast<int>(Int(5000.0 * value / 255.0));
}

}  // namespace

QString RunName(RunKind kind) {
    switch (kind) {
        case RunKind::OutputSweep:
            return QStringLiteral("x = PWM, y = ADC2");
        case RunKind::Transfer:
            return QStringLiteral("x = ADC2, y = ADC3");
        case RunKind::Current:
            return QStringLiteral("x = ADC2, y = PWM-ADC2");
        case RunKind::Family:
            return QCoreApplication::translate("RunProgress", "Family: I_C over U_CE");
        case RunKind::TimeRecord:
            break;
    }
    return QStringLiteral("x = 0...50s");
}

QString ProgressText(const RunProgress& progress) {
    if (!progress.mode) {
        return {};
    }
    const QString name = RunName(*progress.mode);
    const bool sweep = IsSweep(*progress.mode);
    const int step = std::clamp(progress.ticks, 0, kSteps);
    if (progress.mode == RunKind::Family && progress.end != RunEnd::Finished) {
        const int ticks = std::clamp(progress.ticks, 0, kFamilyBaseSteps * kFamilyTicksPerCurve);
        const int base = std::min(ticks / kFamilyTicksPerCurve + 1, kFamilyBaseSteps);
        const int percent =
            (ticks - (base - 1) * kFamilyTicksPerCurve) * 100 / kFamilyTicksPerCurve;
        switch (progress.end) {
            case RunEnd::Stopped:
                return QCoreApplication::translate(
                           "RunProgress",
                           "Family: stopped at base step %1 of %2, output left at %3 mV")
                    .arg(base)
                    .arg(kFamilyBaseSteps)
                    .arg(OutputMillivolts(progress.output));
            case RunEnd::PortLost:
                return QCoreApplication::translate(
                           "RunProgress", "Family: ended at base step %1 of %2, the port was lost")
                    .arg(base)
                    .arg(kFamilyBaseSteps);
            case RunEnd::Running:
            case RunEnd::Finished:
                break;
        }
        return QCoreApplication::translate("RunProgress", "Family: base step %1 of %2, curve %3 %")
            .arg(base)
            .arg(kFamilyBaseSteps)
            .arg(percent);
    }
    switch (progress.end) {
        case RunEnd::Running: {
            if (!sweep) {
                const auto total = static_cast<int>(kTimeRecordLength.count());
                const int seconds = std::clamp(static_cast<int>(progress.elapsedS), 0, total);
                return QCoreApplication::translate("RunProgress", "%1: %2 s of %3 s")
                    .arg(name)
                    .arg(seconds)
                    .arg(total);
            }
            const double pace = step >= 2 ? progress.elapsedS / (step - 1) : kNominalStepS;
            const int left = static_cast<int>(std::ceil(pace * (kSteps - step) - 1e-9));
            return QCoreApplication::translate("RunProgress", "%1: step %2 of %3, %4 s left")
                .arg(name)
                .arg(step)
                .arg(kSteps)
                .arg(left);
        }
        case RunEnd::Finished:
            return QCoreApplication::translate("RunProgress", "%1: done, output left at %2 mV")
                .arg(name)
                .arg(OutputMillivolts(progress.output));
        case RunEnd::Stopped:
            if (!sweep) {
                return QCoreApplication::translate("RunProgress",
                                                   "%1: stopped at %2 s, output left at %3 mV")
                    .arg(name)
                    .arg(static_cast<int>(progress.elapsedS))
                    .arg(OutputMillivolts(progress.output));
            }
            return QCoreApplication::translate("RunProgress",
                                               "%1: stopped at step %2 of %3, output left at %4 mV")
                .arg(name)
                .arg(step)
                .arg(kSteps)
                .arg(OutputMillivolts(progress.output));
        case RunEnd::PortLost:
            if (!sweep) {
                return QCoreApplication::translate("RunProgress",
                                                   "%1: ended at %2 s, the port was lost")
                    .arg(name)
                    .arg(static_cast<int>(progress.elapsedS));
            }
            return QCoreApplication::translate("RunProgress",
                                               "%1: ended at step %2 of %3, the port was lost")
                .arg(name)
                .arg(step)
                .arg(kSteps);
    }
    return {};
}

}  // namespace dravosta
