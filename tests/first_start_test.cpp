// SPDX-License-Identifier: GPL-3.0-or-later
// The first start: the chooser's entries and the choice it keeps, the one box of a start at
// which nothing opened, and choosing a device in the real window.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QRadioButton>
#include <QSettings>
#include <cstdlib>

#include "panel/main_window.h"
#include "panel/port_chooser.h"
#include "panel/start_message.h"
#include "tests/support/sim_port.h"
#include "tests/support/window_driver.h"

namespace dravosta::test {
namespace {

using namespace std::chrono_literals;

SerialPort Port(const std::string& path, const std::string& product, bool console = false,
                bool mayOpen = true) {
    SerialPort port;
    port.name = path.substr(path.rfind('/') + 1);
    port.path = path;
    port.product = product;
    port.usb = !product.empty();
    port.console = console;
    port.nodeExists = true;
    port.mayOpen = mayOpen;
    return port;
}

TEST(PortChooser, NamesEachPortByWhatItCallsItselfAndItsPath) {
    const std::vector<SerialPort> ports{Port("/dev/ttyS0", "", true), Port("/dev/ttyS4", ""),
                                        Port("/dev/ttyUSB0", "FT232R USB UART"),
                                        Port("/dev/ttyACM0", "Arduino Uno", false, false)};
    const auto choices = PortChoices(ports);
    const std::vector<std::pair<const char*, const char*>> expected{
        {"/dev/ttyS0, system console", "/dev/ttyS0"},
        {"/dev/ttyS4", "/dev/ttyS4"},
        {"FT232R USB UART, /dev/ttyUSB0", "/dev/ttyUSB0"},
        {"Arduino Uno, /dev/ttyACM0, may not open", "/dev/ttyACM0"}};
    ASSERT_EQ(choices.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(choices[i].label, QString::fromUtf8(expected[i].first));
        EXPECT_EQ(choices[i].path, QString::fromUtf8(expected[i].second));
    }
    EXPECT_TRUE(PortChoices({}).empty());
}

TEST(PortChooser, ASavedChoiceNamesThePortUnlessTheCommandLineOrTheEnvironmentDoes) {
    QSettings(QStringLiteral("Dravosta"), QStringLiteral("Dravosta")).clear();
    EXPECT_EQ(SavedDevice(1), QString());
    SaveDevice(1, QStringLiteral("/dev/ttyUSB3"));
    SaveDevice(2, QStringLiteral("/dev/ttyACM1"));
    EXPECT_EQ(SavedDevice(1), QLatin1String("/dev/ttyUSB3"));

    // COM2 was named already (by --com2 or TAVRIX_COM2), COM1 was not.
    ::unsetenv("TAVRIX_COM1");
    ::setenv("TAVRIX_COM2", "/dev/ttyUSB9", 1);
    ApplySavedDevices();
    EXPECT_STREQ(std::getenv("TAVRIX_COM1"), "/dev/ttyUSB3");
    EXPECT_STREQ(std::getenv("TAVRIX_COM2"), "/dev/ttyUSB9");
    ::unsetenv("TAVRIX_COM1");
    ::unsetenv("TAVRIX_COM2");
    QSettings(QStringLiteral("Dravosta"), QStringLiteral("Dravosta")).clear();
}

PortOutcome Failed(int com, const std::string& device, const PortReason& reason,
                   const std::vector<SerialPort>& ports = {}) {
    PortOutcome outcome;
    outcome.com = com;
    outcome.device = device;
    outcome.reason = reason;
    outcome.ports = ports;
    return outcome;
}

// An adapter of no known board, so that the box names it alone.
SerialPort Adapter() {
    SerialPort port;
    port.name = "ttyUSB0";
    port.path = "/dev/ttyUSB0";
    port.usb = true;
    port.vendorId = "0403";
    port.productId = "6015";
    port.product = "FT232R USB UART";
    port.nodeExists = true;
    port.mayOpen = true;
    return port;
}

TEST(StartMessage, SaysWhatWasTriedWhyAndWhatToDoNext) {
    const std::string hint =
        "USB serial adapters: /dev/ttyUSB0 (FT232R USB UART). To use one: dravosta --com2 "
        "/dev/ttyUSB0";
    const struct {
        const char* name;
        std::vector<SerialPort> ports;
        const char* nextStep;
    } rows[] = {
        {"no adapter",
         {},
         "No serial adapter found: plug in the interface, or try the virtual interface with "
         "dravosta-sim."},
        {"an adapter", {Adapter()}, hint.c_str()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StartupOutcome outcome;
        outcome.com2 = Failed(2, "/dev/ttyS1", PortReason(PortReasonCode::NoSuchDevice), row.ports);
        outcome.choseCom1 = true;
        outcome.com1 =
            Failed(1, "/dev/ttyS0", PortReason(PortReasonCode::SystemConsole, 1), row.ports);
        const StartMessage message = StartFailureMessage(outcome);
        EXPECT_EQ(message.text, QLatin1String("COM1 Error\nCOM Error"));
        const QStringList lines = message.details.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 5) << message.details.toStdString();
        EXPECT_EQ(lines[0], QLatin1String("COM2 /dev/ttyS1: no such device"));
        EXPECT_EQ(lines[1], QLatin1String("COM1 /dev/ttyS0: the system console; name it with "
                                          "--com1 to use it anyway"));
        EXPECT_EQ(lines[2], QString());
        EXPECT_EQ(lines[3], QString::fromUtf8(row.nextStep));
        EXPECT_TRUE(lines[4].contains(QLatin1String("Right-click COM1 or COM2")));
    }
}

class ChooserWindowTest : public ::testing::Test {
  protected:
    void TearDown() override {
        m_window.reset();
        ::unsetenv("TAVRIX_COM1");
        QSettings(QStringLiteral("Dravosta"), QStringLiteral("Dravosta")).clear();
    }
    QString Status() { return m_window->findChild<QLabel*>(QStringLiteral("StatusLine"))->text(); }

    RecordingLink m_link;
    MessageBoxWatcher m_boxes;
    SimPort m_com2{2};
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(ChooserWindowTest, AChosenDeviceIsOpenedAsCom1AndKept) {
    MakePortAbsent(1);
    sim::VirtualInterface chosen{sim::Options{}};
    m_window = std::make_unique<MainWindow>(m_link);
    m_window->Load();
    ASSERT_TRUE(RunEventsUntil([&] { return Status().endsWith(QLatin1String("connected")); }, 10s))
        << Status().toStdString();

    const std::string absent = std::getenv("TAVRIX_COM1");
    const QString path = QString::fromStdString(chosen.SlavePath());
    m_window->ChooseDevice(1, path);
    EXPECT_TRUE(m_window->findChild<QRadioButton*>(QStringLiteral("Option1"))->isChecked());
    EXPECT_TRUE(RunEventsUntil(
        [&] { return Status() == QStringLiteral("COM1 %1 \u2014 connected").arg(path); }, 10s))
        << Status().toStdString();
    const std::vector<std::uint8_t> received = chosen.ReceivedBytes();
    ASSERT_GE(received.size(), 5u);
    EXPECT_EQ(std::vector<std::uint8_t>(received.begin(), received.begin() + 5),
              (std::vector<std::uint8_t>{64, 0, 18, 17, 1}));
    EXPECT_EQ(SavedDevice(1), path);
    EXPECT_EQ(SavedDevice(2), QString());
    EXPECT_STREQ(std::getenv("TAVRIX_COM1"), absent.c_str()) << "the library is given the path";
    EXPECT_TRUE(m_boxes.Seen().empty());
}

TEST_F(ChooserWindowTest, CarriesItsIconAndQuitsWithCtrlQ) {
    m_window = std::make_unique<MainWindow>(m_link);
    m_window->Load();
    EXPECT_FALSE(m_window->windowIcon().isNull());
    const struct {
        const char* action;
        QKeySequence shortcut;
    } rows[] = {{"QuitAction", QKeySequence(Qt::CTRL | Qt::Key_Q)},
                {"HelpAction", QKeySequence(Qt::Key_F1)}};
    for (const auto& row : rows) {
        auto* action = m_window->findChild<QAction*>(QLatin1String(row.action));
        ASSERT_NE(action, nullptr) << row.action;
        EXPECT_EQ(action->shortcut(), row.shortcut) << row.action;
        EXPECT_TRUE(m_window->actions().contains(action)) << "works anywhere in the window";
    }
    auto* about = m_window->findChild<QAction*>(QStringLiteral("AboutAction"));
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(
        m_window->findChild<QWidget*>(QStringLiteral("Picture5"))->actions().contains(about))
        << "in the chart's context menu";
    m_window->show();
    m_window->findChild<QAction*>(QStringLiteral("QuitAction"))->trigger();
    EXPECT_TRUE(RunEventsUntil([&] { return m_window->Unloaded(); }, 10s));
}

}  // namespace
}  // namespace dravosta::test
