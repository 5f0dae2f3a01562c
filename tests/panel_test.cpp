// SPDX-License-Identifier: GPL-3.0-or-later
// The window against the virtual interface: start-up, port choice, the live display, the output
// control and closing at awkward moments.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "device/port_problem.h"
#include "panel/bar.h"
#include "panel/link_status.h"
#include "panel/live_readings.h"
#include "panel/main_window.h"
#include "panel/translation.h"
#include "tests/support/sim_port.h"
#include "tests/support/window_driver.h"

namespace dravosta::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Calls = std::vector<std::string>;

// The ticks' reading commands, which may fall anywhere after the window was created.
Bytes WithoutReadings(const Bytes& bytes) {
    Bytes rest;
    std::copy_if(bytes.begin(), bytes.end(), std::back_inserter(rest),
                 [](std::uint8_t b) { return b != 56 && b != 57; });
    return rest;
}

class PanelTest : public ::testing::Test {
  protected:
    MainWindow& Start() {
        m_window = std::make_unique<MainWindow>(m_link);
        // Each tick's reading of input 1, also a missing one.
        QObject::connect(&m_window->session(), &Session::InputRead, m_window.get(),
                         [this](int row, const Reading&) { m_ticks += row == 1 ? 1 : 0; });
        m_window->Load();
        return *m_window;
    }
    // Runs the event loop until `count` more ticks have read input 1.
    bool TicksPass(int count) {
        const int until = m_ticks + count;
        return RunEventsUntil([&] { return m_ticks >= until; }, 10s + count * 1s);
    }
    Calls PortCalls() const { return m_link.Calls(); }
    bool CallsBecome(const Calls& calls) {
        return RunEventsUntil([&] { return PortCalls() == calls; }, 3s);
    }
    QString Status() { return Find<QLabel>("StatusLine")->text(); }
    template <typename Widget>
    Widget* Find(const char* name) {
        auto* widget = m_window->findChild<Widget*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString Text(const char* name) { return Find<QLineEdit>(name)->text(); }
    double BarWidth(const char* name) { return Find<BarHolder>(name)->BarWidthTwips(); }

    // The virtual interfaces outlive the window, whose thread may be using their port.
    SimPort& Sim(int com) { return *m_sims.emplace_back(std::make_unique<SimPort>(com)); }

    RecordingLink m_link;
    MessageBoxWatcher m_boxes;
    std::vector<std::unique_ptr<SimPort>> m_sims;
    std::unique_ptr<MainWindow> m_window;
    int m_ticks = 0;
};

// However narrow the line, the link's state stays whole in both languages: the device paths give
// way in the middle, then the note and the run's progress share what is left.
TEST(StatusLineFit, TheLinksStateIsNeverCut) {
    const std::string longPath = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    LinkStatus connected;
    connected.com = 2;
    connected.device = longPath;
    connected.state = LinkState::Answering;
    LinkStatus fellBack = connected;
    fellBack.com = 1;
    fellBack.fallback = PortOutcome{};
    fellBack.fallback->com = 2;
    fellBack.fallback->device = longPath;
    fellBack.fallback->reason = PortReason(PortReasonCode::InUseBy, 4321, "minicom");
    const QString progress = QStringLiteral("x = ADC2, y = ADC3: step 118 of 256, 14 s left");
    const QString note = QStringLiteral("Kept Transfer 3 as a reference");
    const QFontMetrics metrics{QFont()};
    const int em = metrics.horizontalAdvance(QLatin1Char('M'));
    const struct {
        const char* name;
        const LinkStatus* status;
        QString note, run;
        int widthEm;
    } rows[] = {
        {"all fits", &connected, note, progress, 400},
        {"a run beside a long path", &connected, QString(), progress, 60},
        {"a run and a note", &connected, note, progress, 60},
        {"a fallback and a run", &fellBack, QString(), progress, 70},
        {"narrow", &connected, note, progress, 25},
    };
    for (const QLocale& locale : {QLocale(QLocale::English), QLocale(QLocale::German)}) {
        InstallTranslation(locale);
        const QString state = StatusText(connected).section(QStringLiteral(" \u2014 "), 1);
        for (const auto& row : rows) {
            SCOPED_TRACE(locale.name().toStdString() + ", " + row.name);
            const int width = row.widthEm * em;
            const StatusLineTexts texts =
                FitStatusLine(*row.status, row.note, row.run, metrics, width);
            const QString whole = StatusText(*row.status);
            EXPECT_LE(metrics.horizontalAdvance(texts.link) + metrics.horizontalAdvance(texts.run),
                      width)
                << texts.link.toStdString() << " | " << texts.run.toStdString();
            // The state and what follows it (the fallback's reason) are all there.
            const QString tail = whole.section(QStringLiteral(" \u2014 "), 1);
            EXPECT_TRUE(texts.link.contains(QStringLiteral(" \u2014 ") +
                                            (row.status->fallback ? state : tail)))
                << texts.link.toStdString();
            if (row.status->fallback) {
                EXPECT_TRUE(texts.link.contains(ReasonText(row.status->fallback->reason) +
                                                QLatin1Char(')')))
                    << texts.link.toStdString();
            }
            if (row.widthEm == 400) {
                EXPECT_EQ(texts.link.toStdString(),
                          (whole + QStringLiteral("  \u00b7  ") + row.note).toStdString());
                EXPECT_EQ(texts.run, row.run);
                continue;
            }
            EXPECT_TRUE(texts.link.contains(QStringLiteral("\u2026"))) << texts.link.toStdString();
            if (row.widthEm >= 60) {
                EXPECT_TRUE(texts.link.startsWith(QStringLiteral("COM%1 /").arg(row.status->com)))
                    << texts.link.toStdString();
                EXPECT_FALSE(texts.run.isEmpty());
                EXPECT_TRUE(texts.run.startsWith(row.run.left(10))) << texts.run.toStdString();
                if (!row.note.isEmpty()) {
                    EXPECT_TRUE(texts.link.contains(row.note.left(10))) << texts.link.toStdString();
                }
            }
        }
    }
    InstallTranslation(QLocale(QLocale::English));
}

// At the window's size a run's progress and a long device path leave the link's state whole,
// in English and in German.
TEST_F(PanelTest, TheStatusLineKeepsTheLinksStateDuringARun) {
    const std::string link =
        TestLinkPath(2) + "-serial-by-id-usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    m_sims.push_back(std::make_unique<SimPort>(
        2, sim::Options{.circuit = sim::Circuit::Resistor, .link = link}));
    Start().show();
    ASSERT_TRUE(RunEventsUntil([&] { return Status().endsWith(QLatin1String("connected")); }, 10s))
        << Status().toStdString();
    Find<QPushButton>("Command4")->click();
    auto* line = Find<StatusField>("StatusLine");
    auto* run = Find<StatusField>("RunStatus");
    for (const QLocale& locale : {QLocale(QLocale::English), QLocale(QLocale::German)}) {
        SCOPED_TRACE(locale.name().toStdString());
        InstallTranslation(locale);
        const QString connected =
            QStringLiteral(" \u2014 ") + QCoreApplication::translate("LinkStatus", "connected");
        ASSERT_TRUE(RunEventsUntil(
            [&] { return line->ShownText().endsWith(connected) && run->text().contains(u" 256"); },
            10s))
            << line->ShownText().toStdString() << " | " << run->ShownText().toStdString();
        EXPECT_EQ(line->text(), QStringLiteral("COM2 ") + QString::fromStdString(link) + connected)
            << "the whole text stays the label's";
        EXPECT_TRUE(line->ShownText().contains(u'\u2026')) << line->ShownText().toStdString();
        EXPECT_TRUE(run->ShownText().startsWith(QLatin1String("x = ADC2, y = ADC3: ")))
            << run->ShownText().toStdString();
        const QFontMetrics metrics = line->fontMetrics();
        EXPECT_LE(metrics.horizontalAdvance(line->ShownText()), line->width());
        EXPECT_LE(metrics.horizontalAdvance(run->ShownText()), run->width());
        EXPECT_LE(line->geometry().right(), run->geometry().left());
    }
    InstallTranslation(QLocale(QLocale::English));
    Find<QPushButton>("Command2")->click();
}

TEST_F(PanelTest, StartsOnCom2AndSendsTheStartSequenceTwice) {
    SimPort& com2 = Sim(2);
    const auto created = std::chrono::steady_clock::now();
    Start();
    EXPECT_TRUE(CallsBecome({"OPENCOM COM2:9600,N,8,1"}));
    EXPECT_TRUE(m_boxes.Seen().empty());
    EXPECT_TRUE(Find<QRadioButton>("Option2")->isChecked());

    ASSERT_TRUE(
        RunEventsUntil([&] { return WithoutReadings(com2->ReceivedBytes()).size() >= 9; }, 3s));
    // Twice, and only twice: not once more every second, over 25 ticks that take at least 2.5 s.
    // After the first, one 48 asks the interface what it is, and that is all it is ever asked.
    ASSERT_TRUE(RunEventsUntilReceived(com2.sim(), {18, 17, 1, 18, 17, 1}));
    ASSERT_TRUE(TicksPass(25));
    EXPECT_EQ(WithoutReadings(com2->ReceivedBytes()), (Bytes{64, 0, 18, 17, 1, 48, 18, 17, 1}));

    // The ticks wait for start-up: 64 0 18 17 1 leads.
    const Bytes bytes = com2->ReceivedBytes();
    ASSERT_GE(bytes.size(), 9u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 7), (Bytes{64, 0, 18, 17, 1, 56, 57}));

    const auto received = com2->Received();
    const auto is18 = [](const auto& b) { return b.value == 18; };
    const auto first = std::find_if(received.begin(), received.end(), is18);
    const auto second = std::find_if(received.rbegin(), received.rend(), is18);
    EXPECT_GT(second->time - created, 900ms);
    // A second after the first, from the open; a busy machine may hold its timer up a little.
    EXPECT_LT(second->time - first->time, 1500ms);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 56),
              std::count(bytes.begin(), bytes.end(), 57));
}

TEST_F(PanelTest, FallsBackToCom1WithoutAMessage) {
    MakePortAbsent(2);
    SimPort& com1 = Sim(1);
    Start();
    EXPECT_TRUE(CallsBecome(
        {"OPENCOM COM2:9600,N,8,1", "OPENCOM COM1", "CLOSECOM", "OPENCOM COM1:9600,N,8,1"}));
    ASSERT_TRUE(RunEventsUntil([&] { return Find<QRadioButton>("Option1")->isChecked(); }, 2s));
    EXPECT_TRUE(m_boxes.Seen().empty());
    EXPECT_TRUE(Find<QRadioButton>("Option1")->isChecked());
    ASSERT_TRUE(
        RunEventsUntil([&] { return WithoutReadings(com1->ReceivedBytes()).size() >= 14; }, 3s));
    ASSERT_TRUE(TicksPass(3));
    EXPECT_EQ(WithoutReadings(com1->ReceivedBytes()),
              (Bytes{64, 0, 18, 17, 1, 64, 0, 18, 17, 1, 48, 18, 17, 1}));
}

TEST_F(PanelTest, ReportsBothPortsMissingInOneBox) {
    MakePortAbsent(1);
    MakePortAbsent(2);
    Start();
    ASSERT_TRUE(RunEventsUntil([&] { return !m_boxes.Seen().empty(); }, 3s));
    ASSERT_TRUE(TicksPass(3));
    EXPECT_EQ(m_boxes.Texts(), (std::vector<QString>{"COM1 Error\nCOM Error"}));
    for (const auto& box : m_boxes.Seen()) {
        for (const int com : {2, 1}) {
            const QString tried = QStringLiteral("COM%1 %2: no such device")
                                      .arg(com)
                                      .arg(QString::fromStdString(PortDevicePath(com)));
            EXPECT_TRUE(box.informativeText.contains(tried)) << box.informativeText.toStdString();
        }
        EXPECT_EQ(box.title, QLatin1String(kApplicationTitle));
        EXPECT_FALSE(box.hasIcon);
        EXPECT_EQ(box.buttonCount, 2) << "OK and “Start a virtual interface…”";
        EXPECT_TRUE(box.okButton);
        EXPECT_TRUE(box.modal);
    }
    EXPECT_TRUE(Find<QRadioButton>("Option1")->isChecked());
    EXPECT_EQ(PortCalls(), (Calls{"OPENCOM COM2:9600,N,8,1", "OPENCOM COM1", "CLOSECOM",
                                  "OPENCOM COM1:9600,N,8,1"}));
    // With no port the ticks bring no readings, and the boxes say so.
    EXPECT_TRUE(RunEventsUntil(
        [&] {
            return Text("Text1") == QStringLiteral("\u2014 mV") &&
                   Text("Text2") == QStringLiteral("\u2014 mV");
        },
        3s));
    EXPECT_EQ(BarWidth("Picture1"), 50.0);
}

TEST_F(PanelTest, SwitchesPortsWhileTheReadingsRun) {
    SimPort& com1 = Sim(1);
    SimPort& com2 = Sim(2);
    Start();
    ASSERT_TRUE(RunEventsUntilReceived(com2.sim(), {56, 56, 56}));
    EXPECT_TRUE(com1->ReceivedBytes().empty());
    SimPort* current = &com2;

    const struct {
        const char* option;
        SimPort& chosen;
        SimPort& other;
        const char* settings;
    } rows[] = {{"Option1", com1, com2, "OPENCOM COM1:9600,N,8,1"},
                {"Option2", com2, com1, "OPENCOM COM2:9600,N,8,1"},
                // Clicking the port already chosen reopens it.
                {"Option2", com2, com1, "OPENCOM COM2:9600,N,8,1"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.option);
        Find<QScrollBar>("HScroll1")->setValue(100);
        ASSERT_TRUE(RunEventsUntil([&] { return (*current)->Output() == 100; }, 5s));
        m_link.ClearCalls();
        row.chosen->ClearLog();
        Find<QRadioButton>(row.option)->click();
        EXPECT_TRUE(CallsBecome({"CLOSECOM", row.settings}));
        // The port's opening set the output to 0, and the window says so without sending it again.
        EXPECT_EQ(Text("Text6"), QLatin1String(" 0 mV"));
        EXPECT_EQ(Find<QScrollBar>("HScroll1")->value(), 0);
        row.other->ClearLog();
        ASSERT_TRUE(RunEventsUntil(
            [&] {
                const Bytes bytes = row.chosen->ReceivedBytes();
                return std::count(bytes.begin(), bytes.end(), 57) >= 2;
            },
            2s));
        const Bytes bytes = row.chosen->ReceivedBytes();
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{64, 0, 18, 17, 1}));
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 64), 1);
        EXPECT_TRUE(row.other->ReceivedBytes().empty());
        current = &row.chosen;
    }
    EXPECT_TRUE(m_boxes.Seen().empty());

    // A port that has gone away is reported by its own message, with the reason.
    MakePortAbsent(1);
    Find<QRadioButton>("Option1")->click();
    ASSERT_TRUE(RunEventsUntil([&] { return !m_boxes.Seen().empty(); }, 3s));
    EXPECT_EQ(m_boxes.Texts(), std::vector<QString>{"COM1 Error"});
    EXPECT_TRUE(m_boxes.Seen()[0].informativeText.contains(QLatin1String("no such device")));
    EXPECT_TRUE(Status().startsWith(QLatin1String("COM1 /nonexistent/dravosta-test-port")))
        << Status().toStdString();
}

TEST_F(PanelTest, ShowsBothInputsAsBarAndText) {
    const struct {
        int raw;
        double width;
        const char* text;
    } rows[] = {{0, 50, " 0 mV"},
                {1, 53.75, " 5 mV"},
                {512, 1925, " 2500 mV"},
                {1023, 3800, " 5000 mV"},
                // Beyond the converter's 10 bits: no reading, shown as none, not as 0.
                {1024, 50, "\u2014 mV"},
                {65535, 50, "\u2014 mV"},
                {300, 1148.75, " 1465 mV"}};
    SimPort& com2 = Sim(2);
    m_window = std::make_unique<MainWindow>(m_link);
    // Before the first tick: empty boxes and 75-twip bars.
    EXPECT_EQ(Text("Text1"), QString());
    EXPECT_EQ(Text("Text2"), QString());
    EXPECT_EQ(Text("Text6"), QLatin1String("0 mV"));
    EXPECT_EQ(BarWidth("Picture1"), 75.0);
    EXPECT_EQ(BarWidth("Picture2"), 75.0);
    m_window->Load();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.raw);
        com2->OverrideInput(1, row.raw);
        com2->OverrideInput(2, row.raw);
        EXPECT_TRUE(RunEventsUntil(
            [&] {
                return Text("Text1") == QString::fromUtf8(row.text) &&
                       Text("Text2") == QString::fromUtf8(row.text);
            },
            1s));
        EXPECT_DOUBLE_EQ(BarWidth("Picture1"), row.width);
        EXPECT_DOUBLE_EQ(BarWidth("Picture2"), row.width);
    }
}

TEST_F(PanelTest, ScrollBarSetsTheOutputAfterShowingIt) {
    SimPort& com2 = Sim(2);
    Start();
    auto* scroll = Find<QScrollBar>("HScroll1");
    auto* text6 = Find<QLineEdit>("Text6");
    std::size_t receivedWhenShown = 0;
    QObject::connect(text6, &QLineEdit::textChanged,
                     [&] { receivedWhenShown = com2->ReceivedBytes().size(); });
    const struct {
        int value;
        const char* text;
    } rows[] = {{1, " 19 mV"}, {128, " 2509 mV"}, {255, " 5000 mV"}, {0, " 0 mV"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        scroll->setValue(row.value);
        EXPECT_EQ(text6->text(), QLatin1String(row.text));
        ASSERT_TRUE(RunEventsUntil([&] { return com2->Output() == row.value; }, 1s));
        const Bytes bytes = com2->ReceivedBytes();
        const Bytes sent(bytes.begin() + static_cast<std::ptrdiff_t>(receivedWhenShown),
                         bytes.end());
        const Bytes pwm{64, static_cast<std::uint8_t>(row.value)};
        EXPECT_NE(std::search(sent.begin(), sent.end(), pwm.begin(), pwm.end()), sent.end())
            << "64, value goes out after the text has changed";
    }
}

TEST_F(PanelTest, NoReplyShowsADashOnBothRows) {
    SimPort& com2 = Sim(2);
    com2->SetAnswering(false);
    Start();
    EXPECT_TRUE(RunEventsUntil(
        [&] {
            return Text("Text1") == QStringLiteral("\u2014 mV") &&
                   Text("Text2") == QStringLiteral("\u2014 mV");
        },
        4s));
    EXPECT_EQ(BarWidth("Picture1"), 50.0);
    EXPECT_EQ(BarWidth("Picture2"), 50.0);
    EXPECT_TRUE(RunEventsUntil([&] { return Status().endsWith(QLatin1String("no answer")); }, 2s))
        << Status().toStdString();
}

TEST_F(PanelTest, ClosingInsideATickClosesThePortAndStopsTheTicks) {
    SimPort& com2 = Sim(2);
    com2->SetAnswering(false);
    MainWindow& window = Start();
    // Close while a tick waits for a reply that never comes.
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            const Bytes bytes = com2->ReceivedBytes();
            return std::count(bytes.begin(), bytes.end(), 56) >= 1;
        },
        3s));
    window.close();
    EXPECT_TRUE(window.Unloaded());
    ASSERT_TRUE(RunEventsUntil(
        [&] { return !PortCalls().empty() && PortCalls().back() == "CLOSECOM"; }, 2s));
    com2->ClearLog();
    RunEventsFor(300ms);
    EXPECT_TRUE(com2->ReceivedBytes().empty());
}

TEST_F(PanelTest, ClosingDuringStartUpClosesThePort) {
    SimPort& com2 = Sim(2);
    m_window = std::make_unique<MainWindow>(m_link);
    m_window->Load();
    m_window->close();
    EXPECT_TRUE(m_window->Unloaded());
    ASSERT_TRUE(RunEventsUntil(
        [&] { return !PortCalls().empty() && PortCalls().back() == "CLOSECOM"; }, 2s));
    RunEventsFor(200ms);
    EXPECT_TRUE(WithoutReadings(com2->ReceivedBytes()).empty());
}

// A silent interface makes every tick last two time-outs (input 1's, then the quiet that no
// late reply breaks, input 2 not asked for); the ticks due meanwhile are neither stacked up nor
// lost: each runs as soon as the one before is answered.
TEST_F(PanelTest, OneTickIsInFlightAtATime) {
    SimPort& com2 = Sim(2);
    com2->SetAnswering(false);
    Start();
    EXPECT_TRUE(RunEventsUntilReceived(com2.sim(), {56, 56, 56})) << "ticks follow each other";
    std::vector<sim::ReceivedByte> readings;
    for (const sim::ReceivedByte& byte : com2->Received()) {
        if (byte.value == 56 || byte.value == 57) {
            readings.push_back(byte);
        }
    }
    ASSERT_GE(readings.size(), 3u);
    for (std::size_t i = 0; i < readings.size(); ++i) {
        EXPECT_EQ(readings[i].value, 56) << i;
        // Not one every 100 ms: a busy machine may space them further, never closer.
        if (i > 0) {
            EXPECT_GE(readings[i].time - readings[i - 1].time, 500ms) << i;
        }
    }
}

// The window never waits on the line: Stop takes effect on the window at once, and on the line
// as soon as the tick it withdrew stops waiting, without that tick's second command.
TEST_F(PanelTest, StopDuringATickThatWaitsTakesEffectAtOnce) {
    SimPort& com2 = Sim(2);
    Start();
    ASSERT_TRUE(RunEventsUntil([&] { return com2->ReceivedBytes().size() >= 9; }, 3s));
    Find<QPushButton>("Command1")->click();
    ASSERT_TRUE(RunEventsUntil([&] { return m_window->recorder().Step() >= 3; }, 3s));
    com2->SetAnswering(false);
    com2->ClearLog();
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            const Bytes bytes = com2->ReceivedBytes();
            return std::find(bytes.begin(), bytes.end(), 56) != bytes.end();
        },
        3s));
    Find<QPushButton>("Command2")->click();
    EXPECT_EQ(m_window->recorder().Mode(), std::nullopt);
    EXPECT_EQ(Text("Text6"), QLatin1String(" 0 mV"));
    ASSERT_TRUE(RunEventsUntil([&] { return com2->Output() == 0; }, 2s));
    const Bytes bytes = com2->ReceivedBytes();
    const Bytes stop{64, 0};
    const auto at = std::search(bytes.begin(), bytes.end(), stop.begin(), stop.end());
    ASSERT_NE(at, bytes.end());
    EXPECT_EQ(std::count(bytes.begin(), at, 57), 0) << "the withdrawn tick sent nothing more";
}

}  // namespace
}  // namespace dravosta::test
