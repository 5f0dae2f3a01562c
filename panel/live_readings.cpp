#include "panel/live_readings.h"

#include "device/readings.h"

namespace dravosta {

double BarWidthTwips(double level) {
    return 50.0 + 15.0 * (level / 4.0);
}

QString NumberText(double integer) {
    const auto value = static_cast<long long>(integer);
    return value < 0 ? QString::number(value) : QLatin1Char(' ') + QString::number(value);
}

QString InputText(double level) {
    return NumberText(5.0 * level) + QStringLiteral(" mV");
}

QString OutputText(int value) {
    return NumberText(Int(5000.0 * value / 255.0)) + QStringLiteral(" mV");
}

}  // namespace dravosta
