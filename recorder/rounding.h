// The program's two roundings of measurement values.
#ifndef DRAVOSTA_RECORDER_ROUNDING_H
#define DRAVOSTA_RECORDER_ROUNDING_H

#include <cmath>

namespace dravosta {

// The nearest integer, a tie going to the even one: Round(2.5) = 2, Round(3.5) = 4.
inline double Round(double x) {
    const double nearest = std::round(x);  // ties away from zero
    if (std::fabs(x - std::trunc(x)) == 0.5) {
        return 2.0 * std::round(x / 2.0);
    }
    return nearest;
}

// The largest integer not above x.
inline double Int(double x) {
    return std::floor(x);
}

}  // namespace dravosta

#endif
