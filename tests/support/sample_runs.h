// SPDX-License-Identifier: GPL-3.0-or-later
// Synthetic runs, as the recorder fills them, for the tests of saving and copying.
#ifndef DRAVOSTA_TESTS_SUPPORT_SAMPLE_RUNS_H
#define DRAVOSTA_TESTS_SUPPORT_SAMPLE_RUNS_H

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTime>
#include <cmath>

#include "run/curve.h"
#include "sim/circuits.h"
#include "views/chart_frame.h"
#include "views/chart_surface.h"

namespace dravosta::test {

inline QDateTime SampleStart() {
    return QDateTime(QDate(2026, 12, 22), QTime(8, 15, 30));
}

// What a test saved, read back.
inline QByteArray Contents(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Run 1 over 1 kΩ from the output to input 1 and 1 kΩ from input 1 to ground: 256 ticks of
// 0.1 s, input 1 at half the output, input 2 unconnected.
inline Curve ResistorSweep() {
    Curve run;
    run.kind = RunKind::OutputSweep;
    run.started = SampleStart();
    for (int step = 0; step <= 255; ++step) {
        CurvePoint point;
        point.timeS = step * 0.1;
        point.output = step;
        point.raw1 = sim::AdcCounts(step * 5000.0 / 255.0 / 2.0);
        point.raw2 = 0;
        point.x = point.OutputVolts();
        point.y = CurvePoint::InputVolts(point.raw1);
        run.points.push_back(point);
    }
    return run;
}

// Run 5 with the output at 128: 251 ticks of 0.2 s from 0 to 50 s, input 1 charging through an
// RC of 10 s.
inline Curve TimeRecording() {
    Curve run;
    run.kind = RunKind::TimeRecord;
    run.started = SampleStart();
    for (int tick = 0; tick <= 250; ++tick) {
        CurvePoint point;
        point.timeS = tick * 0.2;
        point.output = 128;
        point.raw1 = sim::AdcCounts(2509.8 * (1.0 - std::exp(-point.timeS / 10.0)));
        point.raw2 = 0;
        point.x = point.timeS;
        point.y = CurvePoint::InputVolts(point.raw1);
        run.points.push_back(point);
    }
    return run;
}

// Draws `run` on `chart` as the recorder does: its frame, then one segment per tick from the last
// point to this one (the first from the x axis), in chart units.
inline void DrawRun(ChartSurface& chart, const Curve& run) {
    DrawChartFrame(chart, run.kind);
    const double xScale = run.kind == RunKind::TimeRecord ? kAxisWidth / 50.0 : kAxisWidth / 5.0;
    QPointF last(kOriginX, kOriginY);
    for (const CurvePoint& point : run.points) {
        if (!point.Real()) {
            continue;
        }
        const QPointF next(kOriginX + *point.x * xScale, kOriginY - *point.y * kAxisHeight / 5.0);
        chart.Line(last, next, Qt::black);
        last = next;
    }
}

}  // namespace dravosta::test

#endif
