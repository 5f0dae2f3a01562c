// The window against the virtual interface: start-up, port choice, the live display, the output
// control and closing at awkward moments.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "panel/bar.h"
#include "panel/live_readings.h"
#include "panel/main_window.h"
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
    PanelTest() { PortCalls().clear(); }

    MainWindow& Start() {
        m_window = std::make_unique<MainWindow>(RecordingPort());
        m_window->Load();
        return *m_window;
    }
    template <typename Widget>
    Widget* Find(const char* name) {
        auto* widget = m_window->findChild<Widget*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString Text(const char* name) { return Find<QLineEdit>(name)->text(); }
    double BarWidth(const char* name) { return Find<BarHolder>(name)->BarWidthTwips(); }

    MessageBoxWatcher m_boxes;
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(PanelTest, StartsOnCom2AndSendsTheStartSequenceTwice) {
    SimPort com2(2);
    const auto created = std::chrono::steady_clock::now();
    Start();
    EXPECT_EQ(PortCalls(), Calls{"OPENCOM COM2:9600,N,8,1"});
    EXPECT_TRUE(m_boxes.Seen().empty());
    EXPECT_TRUE(Find<QRadioButton>("Option2")->isChecked());

    ASSERT_TRUE(
        RunEventsUntil([&] { return WithoutReadings(com2->ReceivedBytes()).size() >= 8; }, 3s));
    RunEventsFor(250ms);
    EXPECT_EQ(WithoutReadings(com2->ReceivedBytes()), (Bytes{64, 0, 18, 17, 1, 18, 17, 1}));

    // A first tick may run while start-up processes its events; after that, 64 0 18 17 1 leads.
    Bytes bytes = com2->ReceivedBytes();
    if (bytes.size() >= 2 && bytes[0] == 56 && bytes[1] == 57) {
        bytes.erase(bytes.begin(), bytes.begin() + 2);
    }
    ASSERT_GE(bytes.size(), 9u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 7), (Bytes{64, 0, 18, 17, 1, 56, 57}));

    const auto received = com2->Received();
    const auto second = std::find_if(received.rbegin(), received.rend(),
                                     [](const auto& b) { return b.value == 18; });
    const auto after = second->time - created;
    EXPECT_GT(after, 900ms);
    EXPECT_LT(after, 1500ms);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 56),
              std::count(bytes.begin(), bytes.end(), 57));
}

TEST_F(PanelTest, FallsBackToCom1WithoutAMessage) {
    MakePortAbsent(2);
    SimPort com1(1);
    Start();
    EXPECT_EQ(PortCalls(), (Calls{"OPENCOM COM2:9600,N,8,1", "OPENCOM COM1", "CLOSECOM",
                                  "OPENCOM COM1:9600,N,8,1"}));
    EXPECT_TRUE(m_boxes.Seen().empty());
    EXPECT_TRUE(Find<QRadioButton>("Option1")->isChecked());
    ASSERT_TRUE(
        RunEventsUntil([&] { return WithoutReadings(com1->ReceivedBytes()).size() >= 13; }, 3s));
    EXPECT_EQ(WithoutReadings(com1->ReceivedBytes()),
              (Bytes{64, 0, 18, 17, 1, 64, 0, 18, 17, 1, 18, 17, 1}));
}

TEST_F(PanelTest, ReportsBothPortsMissing) {
    MakePortAbsent(1);
    MakePortAbsent(2);
    Start();
    EXPECT_EQ(m_boxes.Texts(), (std::vector<QString>{"COM1 Error", "COM Error"}));
    for (const auto& box : m_boxes.Seen()) {
        EXPECT_EQ(box.title, QLatin1String(kApplicationTitle));
        EXPECT_FALSE(box.hasIcon);
        EXPECT_EQ(box.buttonCount, 1);
        EXPECT_TRUE(box.okButton);
        EXPECT_TRUE(box.modal);
    }
    EXPECT_TRUE(Find<QRadioButton>("Option1")->isChecked());
    EXPECT_EQ(PortCalls(), (Calls{"OPENCOM COM2:9600,N,8,1", "OPENCOM COM1", "CLOSECOM",
                                  "OPENCOM COM1:9600,N,8,1"}));
}

TEST_F(PanelTest, SwitchesPortsWhileTheReadingsRun) {
    SimPort com1(1);
    SimPort com2(2);
    Start();
    RunEventsFor(350ms);
    EXPECT_TRUE(com1->ReceivedBytes().empty());

    const struct {
        const char* option;
        SimPort& chosen;
        SimPort& other;
        const char* settings;
        const char* error;
    } rows[] = {{"Option1", com1, com2, "OPENCOM COM1:9600,N,8,1", "COM1 Error"},
                {"Option2", com2, com1, "OPENCOM COM2:9600,N,8,1", "COM2 Error"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.option);
        PortCalls().clear();
        row.chosen->ClearLog();
        Find<QRadioButton>(row.option)->click();
        EXPECT_EQ(PortCalls(), (Calls{"CLOSECOM", row.settings}));
        row.other->ClearLog();
        ASSERT_TRUE(RunEventsUntil(
            [&] {
                const Bytes bytes = row.chosen->ReceivedBytes();
                return std::count(bytes.begin(), bytes.end(), 57) >= 2;
            },
            2s));
        const Bytes bytes = row.chosen->ReceivedBytes();
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{64, 0, 18, 17, 1}));
        EXPECT_TRUE(row.other->ReceivedBytes().empty());
    }
    EXPECT_TRUE(m_boxes.Seen().empty());

    // A port that has gone away is reported by its own message.
    MakePortAbsent(1);
    Find<QRadioButton>("Option1")->click();
    EXPECT_EQ(m_boxes.Texts(), std::vector<QString>{"COM1 Error"});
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
                {1024, 3803.75, " 5005 mV"}};
    SimPort com2(2);
    m_window = std::make_unique<MainWindow>(RecordingPort());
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
                return Text("Text1") == QLatin1String(row.text) &&
                       Text("Text2") == QLatin1String(row.text);
            },
            1s));
        EXPECT_DOUBLE_EQ(BarWidth("Picture1"), row.width);
        EXPECT_DOUBLE_EQ(BarWidth("Picture2"), row.width);
    }
}

TEST_F(PanelTest, ScrollBarSetsTheOutputAfterShowingIt) {
    SimPort com2(2);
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
        RunEventsFor(20ms);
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

TEST_F(PanelTest, NoReplyShowsZeroOnBothRows) {
    SimPort com2(2);
    com2->SetAnswering(false);
    Start();
    EXPECT_TRUE(RunEventsUntil(
        [&] {
            return Text("Text1") == QLatin1String(" 0 mV") &&
                   Text("Text2") == QLatin1String(" 0 mV");
        },
        4s));
    EXPECT_EQ(BarWidth("Picture1"), 50.0);
    EXPECT_EQ(BarWidth("Picture2"), 50.0);
}

TEST_F(PanelTest, ClosingInsideATickClosesThePortAndStopsTheTicks) {
    SimPort com2(2);
    MainWindow& window = Start();
    int stepWhenClosed = -1;
    // The sweep's second tick changes the output text; the close then runs inside that tick's
    // event processing.
    QObject::connect(Find<QLineEdit>("Text6"), &QLineEdit::textChanged, &window, [&] {
        QTimer::singleShot(0, &window, [&] {
            stepWhenClosed = window.recorder().Step();
            window.close();
        });
    });
    Find<QPushButton>("Command1")->click();
    ASSERT_TRUE(RunEventsUntil([&] { return window.Unloaded(); }, 2s));
    EXPECT_EQ(PortCalls().back(), "CLOSECOM");
    com2->ClearLog();
    RunEventsFor(300ms);
    EXPECT_TRUE(com2->ReceivedBytes().empty());
    EXPECT_EQ(window.recorder().Step(), stepWhenClosed + 1) << "the tick ran to its end";
}

TEST_F(PanelTest, ClosingDuringStartUpClosesThePort) {
    SimPort com2(2);
    m_window = std::make_unique<MainWindow>(RecordingPort());
    QTimer::singleShot(0, m_window.get(), [this] { m_window->close(); });
    m_window->Load();
    EXPECT_TRUE(m_window->Unloaded());
    EXPECT_EQ(PortCalls(), (Calls{"OPENCOM COM2:9600,N,8,1", "CLOSECOM"}));
    RunEventsFor(200ms);
    EXPECT_TRUE(WithoutReadings(com2->ReceivedBytes()).empty());
}

TEST_F(PanelTest, ATickNeverRunsInsideAnother) {
    SimPort com2(2);
    MainWindow& window = Start();
    std::size_t before = 0;
    Bytes during;
    bool nested = false;
    bool done = false;
    QObject::connect(Find<QLineEdit>("Text6"), &QLineEdit::textChanged, &window, [&] {
        if (nested) {
            return;
        }
        nested = true;
        // Stop restarts Timer1 inside the tick's event processing, and a long handler there lets
        // the restarted timer come due.
        QTimer::singleShot(0, &window, [&] {
            Find<QPushButton>("Command2")->click();
            before = com2->ReceivedBytes().size();
            RunEventsFor(300ms);
            const Bytes bytes = com2->ReceivedBytes();
            during.assign(bytes.begin() + static_cast<std::ptrdiff_t>(before), bytes.end());
            done = true;
        });
    });
    Find<QPushButton>("Command1")->click();
    ASSERT_TRUE(RunEventsUntil([&] { return done; }, 3s));
    EXPECT_EQ(std::count(during.begin(), during.end(), 56), 0) << "no reading inside a tick";
}

}  // namespace
}  // namespace dravosta::test
