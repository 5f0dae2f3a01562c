// SPDX-License-Identifier: GPL-3.0-or-later
// The port listing against a fake sysfs and /dev tree in a temporary folder, laid out as Linux
// lays out the real one: class links into /sys/devices, relative `device`, `driver` and
// `subsystem` links, and /dev/serial/by-id links to the nodes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/lifecycle.h"
#include "device/serial_ports.h"

namespace dravosta {
namespace {

namespace fs = std::filesystem;

// Both names serve to make the links in SetUp and to spell the paths expected from the listing, so
// the two cannot drift apart.
constexpr char kFtdiById[] = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
constexpr char kArduinoById[] = "usb-Arduino__www.arduino.cc__0043_75833353035351F0E0A1-if00";

// Owns a folder that stands for the root of a machine and fills it piece by piece. The paths given
// to its methods must not begin with a slash: joining an absolute path to m_root would drop the
// root and write to the real system.
class FakeMachine {
  public:
    FakeMachine() {
        // mkdtemp writes the name it chose over the six X, so it needs this string's own buffer,
        // and the root is taken from it afterwards.
        std::string pattern = fs::temp_directory_path() / "dravosta-serial-ports-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        m_root = pattern;
    }
    // remove_all deletes links without following them, so the link that points to the real
    // /dev/ttyACM0 costs that node nothing.
    ~FakeMachine() { fs::remove_all(m_root); }
    // A copy would delete the same folder a second time, or while the other object still uses it.
    FakeMachine(const FakeMachine&) = delete;
    FakeMachine& operator=(const FakeMachine&) = delete;

    const fs::path& root() const { return m_root; }

    // Writes a sysfs attribute, with the newline the kernel ends it with.
    void Attribute(const std::string& file, const std::string& value) const {
        // Follows links that exist. An attribute written below sys/class/tty/<name> lands in the
        // device's folder only after Tty has made that link; before it, a real folder would appear
        // there and Tty would fail on the taken name.
        fs::create_directories((m_root / file).parent_path());
        std::ofstream(m_root / file) << value << "\n";
    }

    // A relative symlink at `link` to `target`, both given from the root; a missing target is
    // made a folder.
    void Link(const std::string& link, const std::string& target) const {
        const fs::path at = m_root / link;
        fs::create_directories(at.parent_path());
        // A target that should be a file or a node must therefore be made first, or a folder takes
        // its place.
        if (!fs::exists(m_root / target)) {
            fs::create_directories(m_root / target);
        }
        // sys/class/tty/ttyS4, for example, gets a target that starts with ../../devices, counted
        // from the link's own folder, so it stays inside the fake root. A link that exists already
        // makes this throw, so a device can be bound only once.
        fs::create_symlink((m_root / target).lexically_relative(at.parent_path()), at);
    }

    // A driver bound to a device: <device>/driver and <device>/subsystem.
    void Bind(const std::string& device, const std::string& bus, const std::string& driver) const {
        Link(device + "/driver", "sys/bus/" + bus + "/drivers/" + driver);
        Link(device + "/subsystem", "sys/bus/" + bus);
    }

    // The tty `name` in /sys/class/tty, its class folder below `device`.
    void Tty(const std::string& name, const std::string& device) const {
        // Makes the class folder first, then its link back to the device, then the entry that a
        // listing of /sys/class/tty finds. The link back is what sets these apart from the virtual
        // ttys in SetUp.
        const std::string folder = device + "/tty/" + name;
        Attribute(folder + "/dev", "188:0");
        Link(folder + "/device", device);
        Link("sys/class/tty/" + name, folder);
    }

    // The device node /dev/`name`: a FIFO, so that a listing that opened it would hang.
    fs::path Node(const std::string& name, mode_t mode) const {
        const fs::path node = m_root / "dev" / name;
        fs::create_directories(node.parent_path());
        // The mode is set by chmod because the umask cuts down what mkfifo is given: 0660 under a
        // umask of 022 would end as 0640 and turn "may open" into "may not open" for the group.
        if (::mkfifo(node.c_str(), 0600) != 0 || ::chmod(node.c_str(), mode) != 0) {
            throw std::runtime_error("mkfifo " + node.string());
        }
        return node;
    }

  private:
    fs::path m_root;
};

// A machine with
//   ttyUSB0  an FTDI adapter (usb-serial, ftdi_sio), with a relative by-id link, group rw;
//   ttyACM0  an Arduino (cdc_acm), with an absolute by-id link, owner rw only;
//   ttyS0    a 16550A found by PnP, below the serial-base port and controller of Linux 6.5 on;
//   ttyS4    a UART on a PCI card, as kernels before 6.5 lay it out, without a device node;
//   ttyS1    an 8250 slot with no chip behind it (type 0, the legacy port address);
//   ttyS5    a slot with a type but neither an I/O port nor a memory address;
//   tty0, console, ptmx: no device.
class SerialPorts : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string usb = "sys/devices/pci0000:00/0000:00:14.0/usb1";
        // The USB numbers and names belong to the device 1-2, while the tty hangs two levels
        // lower, below the interface 1-2:1.0 and its ttyUSB0 port. The listing has to climb to
        // find them.
        machine.Attribute(usb + "/1-2/idVendor", "0403");
        machine.Attribute(usb + "/1-2/idProduct", "6001");
        machine.Attribute(usb + "/1-2/product", "FT232R USB UART");
        machine.Attribute(usb + "/1-2/manufacturer", "FTDI");
        machine.Bind(usb + "/1-2", "usb", "usb");
        machine.Bind(usb + "/1-2/1-2:1.0", "usb", "ftdi_sio");
        machine.Bind(usb + "/1-2/1-2:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
        machine.Tty("ttyUSB0", usb + "/1-2/1-2:1.0/ttyUSB0");

        machine.Attribute(usb + "/1-3/idVendor", "2341");
        machine.Attribute(usb + "/1-3/idProduct", "0043");
        machine.Attribute(usb + "/1-3/product", "Arduino Uno");
        machine.Bind(usb + "/1-3", "usb", "usb");
        machine.Bind(usb + "/1-3/1-3:1.0", "usb", "cdc_acm");
        // This tty hangs directly on the interface, with no usb-serial port between them, so the
        // climb to the device is one level shorter.
        machine.Tty("ttyACM0", usb + "/1-3/1-3:1.0");

        const std::string pnp = "sys/devices/pnp0/00:00";
        machine.Bind(pnp, "pnp", "serial");
        // Two levels with drivers of their own, `ctrl` and `port`, lie between the tty and the PnP
        // device. The name to report is `serial`, from above them.
        machine.Bind(pnp + "/00:00:0", "serial-base", "ctrl");
        machine.Bind(pnp + "/00:00:0/00:00:0.0", "serial-base", "port");
        machine.Tty("ttyS0", pnp + "/00:00:0/00:00:0.0");
        machine.Attribute("sys/class/tty/ttyS0/type", "4");
        machine.Attribute("sys/class/tty/ttyS0/port", "0x3F8");
        machine.Attribute("sys/class/tty/ttyS0/iomem_base", "0x0");

        const std::string pci = "sys/devices/pci0000:00/0000:00:16.3";
        machine.Bind(pci, "pci", "serial");
        machine.Tty("ttyS4", pci);
        // Has a port address and no iomem_base file at all, so one address must be enough and a
        // missing attribute must do no harm.
        machine.Attribute("sys/class/tty/ttyS4/type", "4");
        machine.Attribute("sys/class/tty/ttyS4/port", "0xF0E0");

        const std::string platform = "sys/devices/platform/serial8250";
        machine.Bind(platform, "platform", "serial8250");
        // ttyS1 and ttyS5 share one platform device and its driver, so only the attributes of each
        // tty can show that there is no chip.
        machine.Tty("ttyS1", platform);
        machine.Attribute("sys/class/tty/ttyS1/type", "0");
        machine.Attribute("sys/class/tty/ttyS1/port", "0x2F8");
        machine.Tty("ttyS5", platform);
        machine.Attribute("sys/class/tty/ttyS5/type", "4");
        machine.Attribute("sys/class/tty/ttyS5/port", "0x0");
        machine.Attribute("sys/class/tty/ttyS5/iomem_base", "0x0");

        // They have a `dev` number like the others but no `device` link.
        for (const char* virtualTty : {"tty0", "console", "ptmx"}) {
            machine.Attribute("sys/devices/virtual/tty/" + std::string(virtualTty) + "/dev", "4:0");
            machine.Link("sys/class/tty/" + std::string(virtualTty),
                         "sys/devices/virtual/tty/" + std::string(virtualTty));
        }

        // The node comes before its by-id link, since Link would make a folder of a missing
        // dev/ttyUSB0.
        machine.Node("ttyUSB0", 0660);
        machine.Link("dev/serial/by-id/" + std::string(kFtdiById), "dev/ttyUSB0");
        const fs::path acm = machine.Node("ttyACM0", 0600);
        fs::create_directories(machine.root() / "dev/serial/by-id");
        // Made by hand, because Link makes relative links only. Followed as it stands, this one
        // leads out of the fake root, and the listing must still match it to ttyACM0.
        fs::create_symlink("/dev/ttyACM0", machine.root() / "dev/serial/by-id" / kArduinoById);
        machine.Node("ttyS0", 0660);
        machine.Node("ttyS1", 0660);
        machine.Node("ttyS5", 0660);

        // Someone who is neither root nor the nodes' owner, but in their group.
        struct stat info {};
        ASSERT_EQ(::stat(acm.c_str(), &info), 0);
        // Moved away from the owner's numbers, so that it holds for whoever runs the tests: under
        // root the owner is 0 and this user becomes 4242.
        user.uid = info.st_uid + 4242;
        user.gid = info.st_gid + 4242;
        // The nodes' group stands second and is not the primary group, so access through it works
        // only if the whole list is searched.
        user.groups = {info.st_gid + 1, info.st_gid};
    }

    static std::vector<std::string> Names(const std::vector<SerialPort>& ports) {
        std::vector<std::string> names;
        for (const SerialPort& port : ports) {
            names.push_back(port.name);
        }
        return names;
    }

    // Returns a reference into the vector passed in. With a temporary vector it may be used only
    // within the same expression, as the mode-bit test does. A missing name throws, which fails
    // the test with that name instead of crashing it.
    static const SerialPort& Find(const std::vector<SerialPort>& ports, const std::string& name) {
        const auto found = std::find_if(ports.begin(), ports.end(),
                                        [&](const SerialPort& port) { return port.name == name; });
        if (found == ports.end()) {
            throw std::runtime_error("no " + name);
        }
        return *found;
    }

    FakeMachine machine;
    Identity user;
};

TEST_F(SerialPorts, ListsTheUartsAndAdaptersInNaturalOrder) {
    // ttyS4 is listed although it has no node, while ttyS1 and ttyS5 have nodes and are left out:
    // sysfs decides what is a port, not /dev.
    EXPECT_EQ(Names(ListSerialPorts(machine.root(), user)),
              (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyS4", "ttyUSB0"}));
}

TEST_F(SerialPorts, DescribesAUsbSerialAdapter) {
    const auto ports = ListSerialPorts(machine.root(), user);
    const SerialPort& ftdi = Find(ports, "ttyUSB0");
    // Paths are given as the machine itself would name them, without the folder of the fake root.
    EXPECT_EQ(ftdi.path, "/dev/ttyUSB0");
    EXPECT_EQ(ftdi.byId, std::string("/dev/serial/by-id/") + kFtdiById);
    EXPECT_EQ(ftdi.driver, "ftdi_sio");
    EXPECT_TRUE(ftdi.usb);
    EXPECT_EQ(ftdi.vendorId, "0403");
    EXPECT_EQ(ftdi.productId, "6001");
    EXPECT_EQ(ftdi.product, "FT232R USB UART");
    EXPECT_EQ(ftdi.manufacturer, "FTDI");
    EXPECT_TRUE(ftdi.nodeExists);
    // The node is 0660 and the user is in its group, so the group's bits are enough.
    EXPECT_TRUE(ftdi.mayOpen);

    const SerialPort& arduino = Find(ports, "ttyACM0");
    EXPECT_EQ(arduino.byId, std::string("/dev/serial/by-id/") + kArduinoById);
    EXPECT_EQ(arduino.driver, "cdc_acm");
    EXPECT_EQ(arduino.vendorId + ":" + arduino.productId, "2341:0043");
    EXPECT_EQ(arduino.product, "Arduino Uno");
}

TEST_F(SerialPorts, DescribesTheUarts) {
    const auto ports = ListSerialPorts(machine.root(), user);
    const SerialPort& pnp = Find(ports, "ttyS0");
    EXPECT_EQ(pnp.driver, "serial") << "the driver above serial-base's port and ctrl";
    EXPECT_FALSE(pnp.usb);
    EXPECT_EQ(pnp.byId, "");
    EXPECT_TRUE(pnp.mayOpen) << "by its group";

    const SerialPort& pci = Find(ports, "ttyS4");
    EXPECT_EQ(pci.driver, "serial");
    EXPECT_FALSE(pci.nodeExists);
    // Without a node there is nothing to open, whatever the user's rights.
    EXPECT_FALSE(pci.mayOpen);
}

TEST_F(SerialPorts, DecidesWhoMayOpenByTheModeBits) {
    const auto ports = ListSerialPorts(machine.root(), user);
    const SerialPort& arduino = Find(ports, "ttyACM0");
    EXPECT_TRUE(arduino.nodeExists);
    EXPECT_FALSE(arduino.mayOpen) << "rw for its owner only";

    Identity owner = user;
    owner.uid = arduino.owner;
    // When the tests run as root the nodes belong to user 0, and that case is the one checked
    // next.
    if (owner.uid != 0) {
        EXPECT_TRUE(Find(ListSerialPorts(machine.root(), owner), "ttyACM0").mayOpen);
    }
    Identity root = user;
    root.uid = 0;
    EXPECT_TRUE(Find(ListSerialPorts(machine.root(), root), "ttyACM0").mayOpen);
    if (::geteuid() == 0) {
        // Without an identity argument the listing judges by the rights of the running process.
        EXPECT_TRUE(Find(ListSerialPorts(machine.root()), "ttyACM0").mayOpen)
            << "the tests run as root, who may open anything";
    }
}

TEST(MayReadAndWrite, TakesTheOwnersThenTheGroupsThenTheOthersBits) {
    // User 1000 with primary group 1000 and the supplementary groups 20 and 24. The calls below
    // pass the mode, the node's owner and its group.
    const Identity user{1000, 1000, {20, 24}};
    EXPECT_TRUE(MayReadAndWrite(S_IFCHR | 0600, 1000, 0, user));
    EXPECT_FALSE(MayReadAndWrite(S_IFCHR | 0400, 1000, 0, user)) << "read-only";
    // The user owns the node and is in its group as well. The first class that fits decides alone,
    // so the owner's empty bits refuse what the group's and the others' bits would allow.
    EXPECT_FALSE(MayReadAndWrite(S_IFCHR | 0066, 1000, 20, user)) << "the owner's bits decide";
    EXPECT_TRUE(MayReadAndWrite(S_IFCHR | 0660, 0, 20, user)) << "a supplementary group";
    EXPECT_TRUE(MayReadAndWrite(S_IFCHR | 0060, 0, 1000, user)) << "the primary group";
    EXPECT_FALSE(MayReadAndWrite(S_IFCHR | 0660, 0, 5, user));
    // The same rule one class further on: a member of group 20 gets the group's empty bits and
    // never comes to the others' rw.
    EXPECT_FALSE(MayReadAndWrite(S_IFCHR | 0606, 0, 20, user)) << "the group's bits decide";
    EXPECT_TRUE(MayReadAndWrite(S_IFCHR | 0666, 0, 5, user));
    // User 0 passes with no bits set at all.
    EXPECT_TRUE(MayReadAndWrite(S_IFCHR | 0000, 5, 5, Identity{0, 0, {}})) << "root";
}

TEST_F(SerialPorts, FormatsOneLineAPort) {
    const auto ports = ListSerialPorts(machine.root(), user);
    EXPECT_EQ(FormatSerialPort(Find(ports, "ttyUSB0")),
              std::string("/dev/ttyUSB0  by-id /dev/serial/by-id/") + kFtdiById +
                  "  driver ftdi_sio  usb 0403:6001 \"FT232R USB UART\"  may open"
                  "  start: dravosta --com2 /dev/ttyUSB0");
    EXPECT_EQ(FormatSerialPort(Find(ports, "ttyS0")),
              "/dev/ttyS0  driver serial  may open  start: dravosta --com2 /dev/ttyS0");
    EXPECT_EQ(FormatSerialPort(Find(ports, "ttyS4")),
              "/dev/ttyS4  driver serial  no device node  start: dravosta --com2 /dev/ttyS4");
    const std::string arduino = FormatSerialPort(Find(ports, "ttyACM0"));
    // The leading p is the node's file type, here the pipe that Node made. The mode is shown only
    // for a port that may not be opened, to say why.
    EXPECT_NE(arduino.find("  may not open (prw------- "), std::string::npos) << arduino;
    EXPECT_NE(arduino.find("  start: dravosta --com2 /dev/ttyACM0"), std::string::npos) << arduino;

    const std::string all = FormatSerialPorts(ports);
    // One line end for each of the four ports, the last one included; an empty list gives an empty
    // text.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 4);
    EXPECT_EQ(all.substr(0, all.find('\n')), arduino);
    EXPECT_EQ(FormatSerialPorts({}), "");
}

TEST_F(SerialPorts, HintNamesTheAdaptersAndTheCommandForOneTheUserMayOpen) {
    const auto ports = ListSerialPorts(machine.root(), user);
    // ttyACM0 comes first in the list, but the command names ttyUSB0, the first one the user may
    // open. The second argument picks the option, --com1 or --com2.
    EXPECT_EQ(UsbAdapterHint(ports, 2),
              "USB serial adapters: /dev/ttyACM0 (Arduino Uno; you may not open it), "
              "/dev/ttyUSB0 (FT232R USB UART). To use one: dravosta --com2 /dev/ttyUSB0");
    EXPECT_NE(UsbAdapterHint(ports, 1).find("To use one: dravosta --com1 /dev/ttyUSB0"),
              std::string::npos);

    // The UART is left out of the hint: it is about USB adapters only.
    const std::vector<SerialPort> onlyOne{Find(ports, "ttyUSB0"), Find(ports, "ttyS0")};
    EXPECT_EQ(UsbAdapterHint(onlyOne, 2),
              "USB serial adapters: /dev/ttyUSB0 (FT232R USB UART). To use one: "
              "dravosta --com2 /dev/ttyUSB0");

    // Its group may not read or write it, so joining the group would not help.
    const std::string locked = UsbAdapterHint({Find(ports, "ttyACM0")}, 2);
    // With no adapter the user may open, the command names the closed one, and the hint ends there
    // without advice about a group.
    EXPECT_TRUE(locked.ends_with("To use one: dravosta --com2 /dev/ttyACM0")) << locked;
}

// Joining the node's group is suggested only where it would let the user open the node.
TEST(AdapterHint, SuggestsAGroupOnlyWhereJoiningItHelps) {
    // Joining helps only if the group has both read and write, so 0600 and 0640 rule it out. Group
    // 0 is not suggested even where its bits would do.
    const struct {
        mode_t mode;
        gid_t group;
        bool suggested;
    } rows[] = {{S_IFCHR | 0660, 20, true},
                {S_IFCHR | 0600, 0, false},
                {S_IFCHR | 0660, 0, false},
                {S_IFCHR | 0640, 20, false}};
    for (const auto& row : rows) {
        // Filled in by hand, so that mode and group can be combined freely, without nodes of those
        // groups on the disk.
        SerialPort port;
        port.path = "/dev/ttyUSB0";
        port.usb = true;
        port.product = "FT232R USB UART";
        port.nodeExists = true;
        port.mode = row.mode;
        port.group = row.group;
        const std::string hint = UsbAdapterHint({port}, 2);
        EXPECT_EQ(hint.find("add yourself to the group") != std::string::npos, row.suggested)
            << std::oct << row.mode << " " << std::dec << row.group << ": " << hint;
    }
}

TEST_F(SerialPorts, HintIsEmptyWithoutUsbAdapters) {
    const auto ports = ListSerialPorts(machine.root(), user);
    EXPECT_EQ(UsbAdapterHint({Find(ports, "ttyS0"), Find(ports, "ttyS4")}, 2), "");
    EXPECT_EQ(UsbAdapterHint({}, 1), "");
}

class ConsoleOnTheUart : public SerialPorts {
  protected:
    void SetUp() override {
        // Runs first, because it makes the dev folder and the class links that the steps below
        // write into.
        SerialPorts::SetUp();
        // The kernel's two lists: the one in sysfs names the consoles in use, /proc all of them.
        machine.Attribute("sys/class/tty/console/active", "tty0 ttyS0");
        machine.Attribute("proc/consoles",
                          "tty0                 -WU (EC p  )    4:1\n"
                          "ttyS4                -W- (E  p a)    4:68");
        // Another name for the console's node, with an absolute target that leads out of the fake
        // root.
        fs::create_symlink("/dev/ttyS0", machine.root() / "dev/console-line");
    }
};

TEST_F(ConsoleOnTheUart, FindsTheConsolesInSysfsAndProc) {
    // The two lists are merged: tty0 is in both and appears once, ttyS0 comes from sysfs alone and
    // ttyS4 from /proc alone.
    EXPECT_EQ(SystemConsoles(machine.root()), (std::vector<std::string>{"tty0", "ttyS0", "ttyS4"}));
    // A console is recognised by its own name, as /dev/console, or through a link to it as with
    // console-line; the by-id link leads to ttyUSB0 and is none.
    const struct {
        const char* path;
        bool console;
    } rows[] = {{"/dev/ttyS0", true},
                {"/dev/ttyS4", true},
                {"/dev/console", true},
                {"/dev/console-line", true},
                {"/dev/ttyUSB0", false},
                {"/dev/ttyS1", false},
                {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", false}};
    for (const auto& row : rows) {
        EXPECT_EQ(IsSystemConsole(row.path, machine.root()), row.console) << row.path;
    }
    // A root without either list means that no console is known, which is no error, and no port is
    // held back for it.
    EXPECT_TRUE(SystemConsoles("/nonexistent/dravosta-root").empty());
    EXPECT_FALSE(IsSystemConsole("/dev/ttyS0", "/nonexistent/dravosta-root"));
}

TEST_F(ConsoleOnTheUart, ListingMarksTheConsole) {
    const auto ports = ListSerialPorts(machine.root(), user);
    EXPECT_TRUE(Find(ports, "ttyS0").console);
    EXPECT_TRUE(Find(ports, "ttyS4").console);
    EXPECT_FALSE(Find(ports, "ttyUSB0").console);
    // Listed and marked, but with no command to paste that would start the program on it.
    EXPECT_EQ(FormatSerialPort(Find(ports, "ttyS0")),
              "/dev/ttyS0  driver serial  system console  may open");
    EXPECT_EQ(FormatSerialPort(Find(ports, "ttyS4")),
              "/dev/ttyS4  driver serial  system console  no device node");
    EXPECT_NE(FormatSerialPort(Find(ports, "ttyUSB0")).find("  start: dravosta --com2"),
              std::string::npos);
}

// Counts the opens; every other call does nothing.
class CountingLink : public Link {
  public:
    int Open(const std::string& settings) override {
        opens.push_back(settings);
        return 0;
    }
    void Close() override {}
    void Send(int) override {}
    int Read() override { return -1; }
    void ClearInput() override {}
    void SetTimeout(int) override {}
    void ResetTimeBase() override {}
    void Delay(double) override {}
    Clock::time_point Now() override { return Clock::now(); }
    int LastError() override { return ENOENT; }
    // Kept in the order of the calls, so one comparison shows how often a port was opened and with
    // which settings.
    std::vector<std::string> opens;
};

TEST_F(ConsoleOnTheUart, AnUnnamedConsoleIsNeverOpened) {
    ::unsetenv("TAVRIX_COM1");
    CountingLink link;
    // With the variable unset, COM1 falls back to /dev/ttyS0, which this fixture has made a
    // console. The consoles are looked up below the fake root, so the machine that runs the tests
    // has no say.
    const PortOutcome left = ChoosePort(link, 1, machine.root());
    EXPECT_TRUE(link.opens.empty());
    EXPECT_FALSE(left.opened);
    EXPECT_TRUE(left.console);
    EXPECT_EQ(left.device, "/dev/ttyS0");
    EXPECT_EQ(left.reason, PortReason(PortReasonCode::SystemConsole, 1));

    // COM2's default, ttyS1, is no console; COM1's is left alone at start as well.
    ::unsetenv("TAVRIX_COM2");
    // Both ports are tried with their defaults, and the single open that follows is COM2's, so a
    // COM1 left alone does not keep COM2 from being opened.
    const StartupOutcome start = OpenAtStartup(link, {}, machine.root());
    EXPECT_EQ(link.opens, std::vector<std::string>{kSettingsCom2});
    EXPECT_FALSE(start.com2.console);
    EXPECT_TRUE(start.com1.console);

    // Named, it is the user's to open.
    link.opens.clear();
    ::setenv("TAVRIX_COM1", "/dev/ttyS0", 1);
    const PortOutcome named = ChoosePort(link, 1, machine.root());
    ::unsetenv("TAVRIX_COM1");
    EXPECT_EQ(link.opens, std::vector<std::string>{kSettingsCom1});
    // The flag tells that a port was left alone for being a console, not that the device is one:
    // here it is the same ttyS0, and the flag stays off.
    EXPECT_FALSE(named.console);
}

TEST(SerialPortsEmpty, AMachineWithoutSysfsHasNoPorts) {
    // A missing class folder gives an empty list and no exception.
    EXPECT_TRUE(ListSerialPorts("/nonexistent/dravosta-root").empty());
}

}  // namespace
}  // namespace dravosta
