// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of the data folder at start and at the end of a run: reading back a full store (8
// references of each kind and 20 runs of history, 52 CSV files of 256 ticks), and keeping a
// ninth reference, which writes its file and the index and removes the oldest.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "store/curve_store.h"

namespace dravosta {
namespace {

Curve Sweep(RunKind kind, int run) {
    Curve curve;
    curve.kind = kind;
    curve.started = QDateTime(QDate(2026, 12, 24), QTime(8, 0)).addSecs(run);
    for (int step = 0; step <= 255; ++step) {
        CurvePoint point;
        point.timeS = step * 0.106;
        point.output = step;
        point.raw1 = step * 2;
        point.raw2 = 1023 - step * 2;
        point.x = point.OutputVolts();
        point.y = CurvePoint::InputVolts(point.raw1);
        curve.points.push_back(point);
    }
    return curve;
}

void FillStore(CurveStore& store) {
    int run = 0;
    for (const RunKind kind : kRunKinds) {
        for (std::size_t i = 0; i < kReferencesPerKind; ++i) {
            store.Keep(Sweep(kind, ++run));
        }
    }
    for (std::size_t i = 0; i < kHistoryLength; ++i) {
        store.AddToHistory(Sweep(RunKind::Current, ++run));
    }
}

void BM_LoadAFullDataFolder(benchmark::State& state) {
    QTemporaryDir folder;
    {
        CurveStore store(folder.path());
        FillStore(store);
    }
    for (auto _ : state) {
        CurveStore store(folder.path());
        benchmark::DoNotOptimize(store.Load());
    }
}
BENCHMARK(BM_LoadAFullDataFolder)->Unit(benchmark::kMillisecond);

void BM_KeepANinthReference(benchmark::State& state) {
    QTemporaryDir folder;
    CurveStore store(folder.path());
    FillStore(store);
    int run = 1000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.Keep(Sweep(RunKind::Current, ++run)));
    }
}
BENCHMARK(BM_KeepANinthReference)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dravosta

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
