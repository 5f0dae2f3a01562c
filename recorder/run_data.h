// A recording as data: one row per measurement tick of the run, beside the chart's drawing, so
// that a curve can be saved and copied as numbers. Free of widgets.
#ifndef DRAVOSTA_RECORDER_RUN_DATA_H
#define DRAVOSTA_RECORDER_RUN_DATA_H

#include <QDateTime>
#include <cstdint>
#include <optional>
#include <vector>

namespace dravosta {

// One tick of a run. A reading that timed out, or a reply that could not be a reading, is
// missing; a tick whose plotted readings are missing is no point of the curve.
struct RunPoint {
    double timeS = 0.0;  // since the run's first tick
    int output = 0;      // the output value, 0 to 255, during the tick
    std::optional<std::int32_t> raw1;
    std::optional<std::int32_t> raw2;
    // What the chart plots for this tick, in the units of its axes (V, mA or s); both are
    // missing when the tick is no point.
    std::optional<double> x;
    std::optional<double> y;

    bool Real() const { return x.has_value(); }
    double OutputVolts() const { return output * 5.0 / 255.0; }
    static std::optional<double> InputVolts(std::optional<std::int32_t> raw) {
        return raw ? std::optional<double>(*raw * 5.0 / 1023.0) : std::nullopt;
    }
};

struct RunData {
    int mode = 0;       // 1, 2, 3 or 5, as the run buttons; 0 before the first run
    QDateTime started;  // wall-clock time of the run's start, for file names and headers
    std::vector<RunPoint> points;
};

}  // namespace dravosta

#endif
