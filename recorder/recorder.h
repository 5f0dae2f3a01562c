// The curve recorder: four kinds of run that draw a characteristic curve into the chart frame,
// one segment per measurement tick. Three sweep the output from 0 to 255 in 256 ticks; the
// fourth records input 1 over 50 seconds while the user keeps the output where it is.
// The measurement tick calls BeforeReadings, AfterInput1 and AfterInput2 around its readings.
#ifndef DRAVOSTA_RECORDER_RECORDER_H
#define DRAVOSTA_RECORDER_RECORDER_H

#include <chrono>

namespace dravosta {

class ChartSurface;

inline constexpr int kModeNone = 0;
inline constexpr int kModeOutputSweep = 1;  // input 1 against the output
inline constexpr int kModeTransfer = 2;     // input 2 against input 1, output swept
inline constexpr int kModeCurrent = 3;      // output minus input 1 against input 1, output swept
inline constexpr int kModeTimeRecord = 5;   // input 1 against time

inline constexpr int kLastStep = 255;
inline constexpr int kTimeRecordTicks = 250;
// 250 ticks of 200 ms fill the time axis's 50 s.
inline constexpr std::chrono::milliseconds kTimeRecordInterval{200};
inline constexpr std::chrono::milliseconds kAfterStopInterval{50};
inline constexpr double kSettleDelayMs = 100.0;

// What the recorder needs of the window.
class RecorderHost {
  public:
    virtual ~RecorderHost() = default;
    // Sets the output scroll bar; a new value runs its change handler, and so sets the output,
    // before returning.
    virtual void SetOutputScrollValue(int value) = 0;
    virtual void ProcessPendingEvents() = 0;
    virtual void SetTickInterval(std::chrono::milliseconds interval) = 0;
    virtual ChartSurface& Chart() = 0;
};

class Recorder {
  public:
    explicit Recorder(RecorderHost& host) : m_host(host) {}

    // Starts run `mode` (1, 2, 3 or 5) on a fresh frame, replacing any run in progress.
    void StartRun(int mode);
    // Ends the run, leaves the curve, sets the output to 0 and the ticks to every 50 ms.
    void StopRun();

    // In the sweep modes: sets the output to the current step, lets pending events run, waits
    // 100 ms for the circuit to settle, and takes the output voltage as the x of this tick.
    void BeforeReadings();
    // Draws the segment of modes 1 and 5; levels are 0 to 1000 for 0 to 5000 mV.
    void AfterInput1(double level1);
    // Draws the segment of modes 2 and 3 and advances the run.
    void AfterInput2(double level1, double level2);

    int Mode() const { return m_mode; }
    int Step() const { return m_step; }
    int TickCount() const { return m_tickCount; }

  private:
    bool Sweeping() const;
    // Draws from the last point to (x, y), in chart units from the origin for x.
    void DrawTo(double x, double y);

    RecorderHost& m_host;
    int m_mode = kModeNone;
    int m_step = 0;
    double m_xNow = 0.0;
    double m_xPrev = 0.0;
    double m_yNow = 0.0;
    double m_yPrev = 0.0;
    int m_tickCount = 0;
};

}  // namespace dravosta

#endif
