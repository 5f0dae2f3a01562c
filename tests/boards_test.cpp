// SPDX-License-Identifier: GPL-3.0-or-later
// The boards and adapters named by their USB ids, and what --list-ports and the port-failure box
// say about flashing them.
#include "device/boards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace dravosta::test {
namespace {

SerialPort UsbPort(const std::string& path, const std::string& vendor, const std::string& product) {
    SerialPort port;
    port.name = path.substr(path.rfind('/') + 1);
    port.path = path;
    port.usb = true;
    port.vendorId = vendor;
    port.productId = product;
    return port;
}

struct IdRow {
    const char* vendor;
    const char* product;
    std::optional<BoardFirmware> firmware;
};

const IdRow kIds[] = {
    {"2341", "0043", BoardFirmware::Atmega328p},  // Uno R3
    {"2A03", "0043", BoardFirmware::Atmega328p},  // upper-case hex as some tools print it
    {"1a86", "7523", BoardFirmware::Either},      // CH340: clones and bare adapters
    {"0403", "6001", BoardFirmware::Either},      // FT232R
    {"10c4", "ea60", BoardFirmware::Attiny85},    // CP2102
    {"067b", "2303", BoardFirmware::Attiny85},    // PL2303
    {"2341", "0042", std::nullopt},               // a Mega 2560, no ATmega328P
    {"1d6b", "0002", std::nullopt},
};

TEST(Boards, KnownByTheirUsbIds) {
    for (const IdRow& row : kIds) {
        const auto board = FindKnownBoard(row.vendor, row.product);
        EXPECT_EQ(board.has_value(), row.firmware.has_value()) << row.vendor << ":" << row.product;
        if (board && row.firmware) {
            EXPECT_EQ(board->firmware, *row.firmware) << row.vendor << ":" << row.product;
        }
    }
}

int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(Boards, HintsNameTheFirmwareAndTheCommandThatFlashesIt) {
    const std::string uno = BoardHints({UsbPort("/dev/ttyACM0", "2341", "0043")});
    EXPECT_EQ(Lines(uno), 1) << uno;
    EXPECT_EQ(uno.rfind("/dev/ttyACM0: Arduino Uno R3, an ATmega328P board: ", 0), 0u) << uno;
    EXPECT_NE(uno.find("avrdude -c arduino -P /dev/ttyACM0 -b 115200 -p m328p -U flash:w:"),
              std::string::npos)
        << uno;
    EXPECT_NE(uno.find("dravosta-interface-atmega328p.hex:i"), std::string::npos) << uno;
    EXPECT_EQ(uno.find("attiny85"), std::string::npos) << uno;

    const std::string adapter = BoardHints({UsbPort("/dev/ttyUSB1", "10c4", "ea60")});
    EXPECT_NE(adapter.find("TX to PB2, RX to PB0"), std::string::npos) << adapter;
    EXPECT_NE(adapter.find("avrdude -c usbasp -B 10 -p t85 -U lfuse:w:0xe2:m -U hfuse:w:0xd5:m"),
              std::string::npos)
        << adapter;
    EXPECT_EQ(adapter.find("m328p"), std::string::npos) << adapter;

    const std::string either = BoardHints({UsbPort("/dev/ttyUSB0", "1a86", "7523")});
    EXPECT_NE(either.find("-P /dev/ttyUSB0 -b 115200 -p m328p"), std::string::npos) << either;
    EXPECT_NE(either.find("-p t85"), std::string::npos) << either;
}

TEST(Boards, NoHintForUnknownOrBuiltInPorts) {
    SerialPort builtIn;
    builtIn.path = "/dev/ttyS0";
    builtIn.vendorId = "2341";  // not USB: the ids cannot be its own
    builtIn.productId = "0043";
    const std::vector<SerialPort> ports{builtIn, UsbPort("/dev/ttyACM3", "1d6b", "0002"),
                                        UsbPort("/dev/ttyUSB2", "067b", "2303")};
    const std::string hints = BoardHints(ports);
    EXPECT_EQ(Lines(hints), 1) << hints;
    EXPECT_EQ(hints.rfind("/dev/ttyUSB2: PL2303", 0), 0u) << hints;
    EXPECT_EQ(BoardHints({}), "");
}

}  // namespace
}  // namespace dravosta::test
