// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual interface started from the window: the real dravosta-sim of the build tree as the
// window's child, connected to, replaced by another circuit and ended with the window.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "panel/main_window.h"
#include "panel/port_chooser.h"
#include "panel/sim_launcher.h"
#include "sim/circuits.h"
#include "tests/support/sim_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_driver.h"

namespace dravosta::test {
namespace {

using namespace std::chrono_literals;

// The build tree's folder of programs, where dravosta-sim lies beside dravosta.
QString BuildFolder() {
    return QFileInfo(QStringLiteral(DRAVOSTA_SIM_BINARY)).absolutePath();
}

bool ProcessGone(qint64 pid) {
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Chooses `circuit` in the circuits' dialog and presses Start.
void Pick(SimCircuitDialog& dialog, const QString& circuit) {
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("SimCircuitList"));
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->data(Qt::UserRole).toString() == circuit) {
            list->setCurrentRow(row);
        }
    }
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

void WriteProgram(const QString& path, const QByteArray& text, bool executable = true) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                   : QFile::ReadOwner | QFile::WriteOwner);
}

TEST(SimLauncher, OffersEveryCircuitOfTheSimulatorAndTheFamilyOnItsBoard) {
    std::vector<std::string> simulated;
    for (sim::Circuit circuit : sim::AllCircuits()) {
        simulated.emplace_back(sim::CircuitName(circuit));
    }
    std::vector<std::string> offered;
    for (const SimCircuit& circuit : SimCircuits()) {
        offered.push_back(circuit.name.toStdString());
        EXPECT_FALSE(circuit.title.isEmpty()) << offered.back();
        EXPECT_FALSE(circuit.description.isEmpty()) << offered.back();
        EXPECT_EQ(circuit.board, circuit.name == QLatin1String("npn-family")
                                     ? QStringLiteral("v2-atmega328p")
                                     : QString())
            << offered.back();
    }
    EXPECT_EQ(offered, simulated);
}

TEST(SimLauncher, LooksBesideTheProgramFirstThenOnPath) {
    const TempDir beside;
    const TempDir onPath;
    const TempDir later;
    const TempDir empty;
    const QString besideSim = QString::fromStdString(beside / "dravosta-sim");
    const QString pathSim = QString::fromStdString(onPath / "dravosta-sim");
    WriteProgram(besideSim, "#!/bin/sh\n");
    WriteProgram(pathSim, "#!/bin/sh\n");
    WriteProgram(QString::fromStdString(later / "dravosta-sim"), "#!/bin/sh\n");
    const TempDir notExecutable;
    WriteProgram(QString::fromStdString(notExecutable / "dravosta-sim"), "#!/bin/sh\n", false);
    const auto path = [](std::initializer_list<const TempDir*> folders) {
        QStringList list;
        for (const TempDir* folder : folders) {
            list << QString::fromStdString(folder->str());
        }
        return list.join(u':');
    };
    const struct {
        const char* name;
        QString folder;
        QString pathVariable;
        QString found;
    } rows[] = {
        {"beside wins", beside.str().c_str(), path({&onPath}), besideSim},
        {"else PATH, in its order", empty.str().c_str(), path({&empty, &onPath, &later}), pathSim},
        {"one that cannot run is none", notExecutable.str().c_str(), path({&notExecutable}), {}},
        {"neither", empty.str().c_str(), {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FindSimulator(row.folder, row.pathVariable), row.found);
    }
}

class SimLauncherWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QSettings(QStringLiteral("Dravosta"), QStringLiteral("Dravosta")).clear();
        MakePortAbsent(1);
    }
    void TearDown() override {
        m_window.reset();
        ::unsetenv("TAVRIX_COM1");
        QSettings(QStringLiteral("Dravosta"), QStringLiteral("Dravosta")).clear();
    }
    void Open(const QString& simFolder = BuildFolder()) {
        m_window = std::make_unique<MainWindow>(m_link);
        m_window->simulator().SetSearch(simFolder, {});
        m_window->Load();
    }
    QString Status() { return m_window->findChild<QLabel*>(QStringLiteral("StatusLine"))->text(); }
    bool ConnectedTo(const QString& link) {
        return !link.isEmpty() &&
               Status().startsWith(QStringLiteral("COM2 %1 \u2014 connected").arg(link));
    }
    // Runs `open` (which opens the circuits' dialog), chooses `circuit` there and presses Start.
    // False when no dialog came.
    bool ChooseCircuit(const std::function<void()>& open, const QString& circuit) {
        bool seen = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<SimCircuitDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || seen) {
                return;
            }
            seen = true;
            Pick(*dialog, circuit);
        });
        timer.start(10);
        open();
        return seen;
    }
    // A right-click on COM2 and its "Start a virtual interface…".
    void FromPortMenu() {
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                return;
            }
            timer.stop();
            m_menuEntries.clear();
            for (const QAction* action : menu->actions()) {
                m_menuEntries << action->text() + (action->isChecked() ? "*" : "");
            }
            QAction* start = menu->findChild<QAction*>(QStringLiteral("StartSimulatorAction"));
            ASSERT_NE(start, nullptr);
            menu->setActiveAction(start);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        timer.start(10);
        emit m_window->findChild<QRadioButton*>(QStringLiteral("Option2"))
            ->customContextMenuRequested(QPoint(4, 4));
    }
    void FromChartMenu() {
        auto* start = m_window->findChild<QAction*>(QStringLiteral("StartSimulatorAction"));
        ASSERT_NE(start, nullptr);
        ASSERT_TRUE(
            m_window->findChild<QWidget*>(QStringLiteral("Picture5"))->actions().contains(start));
        start->trigger();
    }

    RecordingLink m_link;
    QStringList m_menuEntries;  // the port menu's, the one checked marked with "*"
    SimPort m_com2{2};
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(SimLauncherWindowTest, ACircuitChosenRunsTheSimulatorUntilAnotherIsChosenOrTheWindowCloses) {
    MessageBoxWatcher boxes;
    Open();
    ASSERT_TRUE(RunEventsUntil([&] { return Status().contains(QLatin1String("connected")); }, 10s))
        << Status().toStdString();
    SimLauncher& simulator = m_window->simulator();

    ASSERT_TRUE(ChooseCircuit([&] { FromChartMenu(); }, QStringLiteral("led")));
    ASSERT_TRUE(RunEventsUntil([&] { return ConnectedTo(simulator.Link()); }, 10s))
        << Status().toStdString();
    const qint64 first = simulator.ProcessId();
    const QString firstLink = simulator.Link();
    EXPECT_EQ(simulator.CircuitName(), QStringLiteral("led"));
    EXPECT_FALSE(ProcessGone(first));
    EXPECT_TRUE(
        firstLink.startsWith(QStringLiteral("%1/dravosta-%2-")
                                 .arg(qEnvironmentVariable("XDG_RUNTIME_DIR", QDir::tempPath()))
                                 .arg(QCoreApplication::applicationPid())))
        << firstLink.toStdString();
    EXPECT_EQ(SavedDevice(2), QString()) << "its link goes with it: not kept for the next start";

    ASSERT_TRUE(ChooseCircuit([&] { FromPortMenu(); }, QStringLiteral("npn-family")));
    EXPECT_TRUE(m_menuEntries.contains(QStringLiteral("Virtual interface: Red LED*")))
        << m_menuEntries.join(u'|').toStdString();
    EXPECT_TRUE(ProcessGone(first)) << "the first has ended";
    EXPECT_FALSE(QFileInfo::exists(firstLink));
    ASSERT_TRUE(RunEventsUntil([&] { return ConnectedTo(simulator.Link()); }, 10s))
        << Status().toStdString();
    const qint64 second = simulator.ProcessId();
    const QString secondLink = simulator.Link();
    EXPECT_NE(second, first);
    EXPECT_EQ(simulator.CircuitName(), QStringLiteral("npn-family"));
    EXPECT_TRUE(RunEventsUntil(
        [&] { return m_window->findChild<QAction*>(QStringLiteral("FamilyAction"))->isEnabled(); },
        10s))
        << "the family's board";

    m_window->close();
    EXPECT_TRUE(ProcessGone(second)) << "closing the window ended it";
    EXPECT_FALSE(QFileInfo::exists(secondLink));
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(SimLauncherWindowTest, ChoosingARealPortEndsIt) {
    MessageBoxWatcher boxes;
    Open();
    SimLauncher& simulator = m_window->simulator();
    ASSERT_TRUE(ChooseCircuit([&] { FromChartMenu(); }, QStringLiteral("diode")));
    ASSERT_TRUE(RunEventsUntil([&] { return ConnectedTo(simulator.Link()); }, 10s))
        << Status().toStdString();
    const qint64 pid = simulator.ProcessId();
    const QString device = QString::fromStdString(m_com2->SlavePath());
    m_window->ChooseDevice(2, device);
    EXPECT_TRUE(ProcessGone(pid));
    EXPECT_FALSE(simulator.Running());
    EXPECT_TRUE(RunEventsUntil([&] { return ConnectedTo(device); }, 10s)) << Status().toStdString();
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(SimLauncherWindowTest, TheStartBoxOffersItFirst) {
    MakePortAbsent(2);
    QStringList buttons;
    QString details;
    bool picked = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<SimCircuitDialog*>(modal); dialog != nullptr && !picked) {
            picked = true;
            Pick(*dialog, QStringLiteral("green-led"));
        }
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr || !buttons.isEmpty()) {
            return;
        }
        details = box->informativeText();
        for (QAbstractButton* button : box->buttons()) {
            buttons << button->text();
        }
        auto* start = box->findChild<QPushButton*>(QStringLiteral("StartSimulatorButton"));
        if (start == nullptr) {
            ADD_FAILURE() << "the box offers no virtual interface";
            box->button(QMessageBox::Ok)->click();
            return;
        }
        EXPECT_EQ(box->defaultButton(), start);
        start->click();
    });
    timer.start(10);
    Open();
    ASSERT_TRUE(RunEventsUntil([&] { return ConnectedTo(m_window->simulator().Link()); }, 20s))
        << Status().toStdString();
    EXPECT_TRUE(picked);
    EXPECT_TRUE(buttons.contains(QStringLiteral("Start a virtual interface…")))
        << buttons.join(u'|').toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("“Start a virtual interface…” below")))
        << details.toStdString();
    EXPECT_EQ(m_window->simulator().CircuitName(), QStringLiteral("green-led"));
}

TEST_F(SimLauncherWindowTest, ASimulatorThatCannotStartOrDiesSaysWhy) {
    const TempDir missing;
    const TempDir failing;
    WriteProgram(QString::fromStdString(failing / "dravosta-sim"),
                 "#!/bin/sh\necho 'dravosta-sim: no pseudo-terminal' >&2\nexit 1\n");
    const struct {
        const char* name;
        QString folder;
        QString reason;
    } rows[] = {
        {"missing", missing.str().c_str(),
         "dravosta-sim was not found, neither beside this program nor on PATH"},
        {"fails", failing.str().c_str(), "it ended with exit code 1: no pseudo-terminal"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MessageBoxWatcher boxes;
        Open(row.folder);
        ASSERT_TRUE(ChooseCircuit([&] { FromChartMenu(); }, QStringLiteral("led")));
        ASSERT_TRUE(RunEventsUntil([&] { return !boxes.Seen().empty(); }, 10s));
        EXPECT_EQ(boxes.Seen().front().text, QStringLiteral("The virtual interface did not start"));
        EXPECT_TRUE(boxes.Seen().front().informativeText.startsWith(row.reason))
            << boxes.Seen().front().informativeText.toStdString();
        EXPECT_TRUE(Status().contains(QStringLiteral("the virtual interface did not start")))
            << Status().toStdString();
        EXPECT_FALSE(m_window->simulator().Running());
        m_window.reset();
    }

    // One that was running and was killed.
    MessageBoxWatcher boxes;
    Open();
    ASSERT_TRUE(ChooseCircuit([&] { FromChartMenu(); }, QStringLiteral("resistor")));
    ASSERT_TRUE(RunEventsUntil([&] { return ConnectedTo(m_window->simulator().Link()); }, 10s))
        << Status().toStdString();
    ::kill(static_cast<pid_t>(m_window->simulator().ProcessId()), SIGKILL);
    ASSERT_TRUE(RunEventsUntil([&] { return !boxes.Seen().empty(); }, 10s));
    EXPECT_EQ(boxes.Seen().front().text, QStringLiteral("The virtual interface ended"));
    EXPECT_TRUE(
        boxes.Seen().front().informativeText.startsWith(QStringLiteral("it was ended by a signal")))
        << boxes.Seen().front().informativeText.toStdString();
    EXPECT_FALSE(m_window->simulator().Running());
}

}  // namespace
}  // namespace dravosta::test
