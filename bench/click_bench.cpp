// SPDX-License-Identifier: GPL-3.0-or-later
// How long a click takes to reach the line: from a click on a port button to that port's first
// byte, from a click on Stop or a sweep's button to its 64 0, and from a click on the time
// recording's button to its first 56, with a working, a silent and an unplugged interface. The
// bytes are timed where the program hands them to the serial library, so that an unplugged
// interface, which receives nothing, is timed too.
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "device/link.h"
#include "panel/main_window.h"
#include "sim/virtual_interface.h"

namespace dravosta {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int kClicks = 12;
constexpr double kGoalMs = 100.0;

// The serial library, noting when each byte was handed to it.
class TimedLink : public TavrixLink {
  public:
    void Send(int byte) override {
        {
            std::lock_guard lock(m_mutex);
            m_sent.push_back({byte, Clock::now()});
        }
        TavrixLink::Send(byte);
    }
    // When the first `bytes` in a row were sent after `since`, when they were: the time of the
    // first of them.
    std::optional<Clock::time_point> FirstSent(const std::vector<int>& bytes,
                                               Clock::time_point since) {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i + bytes.size() <= m_sent.size(); ++i) {
            bool match = m_sent[i].second >= since;
            for (std::size_t j = 0; match && j < bytes.size(); ++j) {
                match = m_sent[i + j].first == bytes[j];
            }
            if (match) {
                return m_sent[i].second;
            }
        }
        return std::nullopt;
    }

  private:
    std::mutex m_mutex;
    std::vector<std::pair<int, Clock::time_point>> m_sent;
};

void RunFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeout.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return done();
}

enum class Line { Working, Silent, Unplugged };
const char* Name(Line line) {
    switch (line) {
        case Line::Working:
            return "working";
        case Line::Silent:
            return "silent";
        case Line::Unplugged:
            return "unplugged";
    }
    return "";
}

struct Figures {
    double medianMs = 0;
    double worstMs = 0;
    int missed = 0;
};

Figures Summarize(std::vector<double> ms, int missed) {
    Figures figures{0, 0, missed};
    if (!ms.empty()) {
        std::sort(ms.begin(), ms.end());
        figures.medianMs = ms[ms.size() / 2];
        figures.worstMs = ms.back();
    }
    return figures;
}

// Clicks `button` kClicks times, each at a random moment of the ticks, and times the first
// `bytes` the program sends after each click.
Figures TimeClicks(MainWindow& window, TimedLink& link, const char* button,
                   const std::vector<int>& bytes, const std::function<void()>& before) {
    std::mt19937 random(7);
    std::vector<double> ms;
    int missed = 0;
    for (int i = 0; i < kClicks; ++i) {
        before();
        RunFor(std::chrono::milliseconds(std::uniform_int_distribution(150, 450)(random)));
        auto* widget = window.findChild<QAbstractButton*>(QLatin1String(button));
        const auto clicked = Clock::now();
        widget->click();
        std::optional<Clock::time_point> sent;
        RunUntil([&] { return (sent = link.FirstSent(bytes, clicked)).has_value(); }, 3s);
        if (sent) {
            ms.push_back(Millis(*sent - clicked).count());
        } else {
            ++missed;
        }
    }
    return Summarize(ms, missed);
}

int Run() {
    const std::string path = "/tmp/dravosta-click-bench-" + std::to_string(::getpid());
    std::printf("Click to line, %d clicks each, goal under %.0f ms (median / worst)\n", kClicks,
                kGoalMs);
    // An unplugged port that is chosen again says so in a modal box; nobody is there to close it.
    QTimer boxCloser;
    QObject::connect(&boxCloser, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->accept();
        }
    });
    boxCloser.start(20ms);
    bool allMet = true;
    for (const Line line : {Line::Working, Line::Silent, Line::Unplugged}) {
        sim::VirtualInterface sim(
            {.circuit = sim::Circuit::Resistor, .realtime = true, .link = path});
        ::setenv("TAVRIX_COM2", path.c_str(), 1);
        TimedLink link;
        MainWindow window(link);
        window.show();
        window.Load();
        RunFor(1200ms);
        if (line == Line::Silent) {
            sim.SetAnswering(false);
        } else if (line == Line::Unplugged) {
            sim.Unplug();
            RunFor(300ms);
        }
        const Figures port = TimeClicks(window, link, "Option2", {64}, [] {});
        // Stop sends 64 0 only when the output is not 0 already: the sweep must have moved on.
        const Figures stop = TimeClicks(window, link, "Command2", {64, 0}, [&] {
            window.findChild<QPushButton*>(QLatin1String("Command1"))->click();
            RunUntil([&] { return window.recorder().Step() >= 2; }, 5s);
        });
        // A sweep's first step sets the output to 0, so it is not 0 before the click.
        auto* scroll = window.findChild<QScrollBar*>(QLatin1String("HScroll1"));
        const auto outputUp = [scroll] { scroll->setValue(100); };
        const Figures sweep = TimeClicks(window, link, "Command1", {64, 0}, outputUp);
        const Figures transfer = TimeClicks(window, link, "Command4", {64, 0}, outputUp);
        const Figures current = TimeClicks(window, link, "Command3", {64, 0}, outputUp);
        const Figures time = TimeClicks(window, link, "Command5", {56}, [] {});
        for (const auto& [what, figures] :
             {std::pair{"port button to its first byte", port}, std::pair{"Stop to its 64 0", stop},
              std::pair{"x = PWM, y = ADC2 to its 64 0", sweep},
              std::pair{"x = ADC2, y = ADC3 to its 64 0", transfer},
              std::pair{"x = ADC2, y = PWM-ADC2 to 64 0", current},
              std::pair{"x = 0...50s, y = ADC2 to its 56", time}}) {
            const bool met = figures.missed == 0 && figures.worstMs < kGoalMs;
            allMet = allMet && met;
            std::printf("  %-9s  %-33s %7.1f / %7.1f ms%s  %s\n", Name(line), what,
                        figures.medianMs, figures.worstMs,
                        figures.missed ? " (some never arrived)" : "", met ? "met" : "NOT met");
        }
        ::unsetenv("TAVRIX_COM2");
    }
    return allMet ? 0 : 1;
}

}  // namespace
}  // namespace dravosta

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    return dravosta::Run();
}
