// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/protocol_v2.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <initializer_list>
#include <span>

namespace dravosta {

namespace {

constexpr std::array<int, 3> kIdentityMagic{'D', 'R', 'V'};
constexpr int kMinVersion = 2;

// Sends `command` and its arguments, discarding first what still waits (a reply that came too
// late for its own command must not be taken for this one), and reads reply.size() bytes, each
// for the link's time-out. ReadFault::None when all came.
ReadFault Exchange(Link& link, int command, std::initializer_list<int> arguments,
                   std::span<int> reply) {
    link.ClearInput();
    link.Send(command);
    for (const int argument : arguments) {
        link.Send(argument);
    }
    for (int& byte : reply) {
        byte = link.Read();
        if (byte < 0) {
            return FaultOfFailedRead(link);
        }
    }
    return ReadFault::None;
}

// A byte already waiting right behind a reply means stray bytes on the line, and one of them
// may have been taken for part of the reply.
bool MoreBytesWaiting(Link& link) {
    link.SetTimeout(0);
    const int extra = link.Read();
    link.SetTimeout(kReadTimeoutMs);
    return extra >= 0;
}

int Word(int high, int low) {
    return 256 * high + low;
}

AveragedReading ReadAveraged(Link& link, const BoardIdentity& board, int command) {
    if (!board.AveragesReadings()) {
        return {std::nullopt, ReadFault::Invalid};
    }
    std::array<int, 2> reply{};
    if (const ReadFault fault = Exchange(link, command, {}, reply); fault != ReadFault::None) {
        return {std::nullopt, fault};
    }
    const std::int32_t sum = Word(reply[0], reply[1]);
    if (sum > kMaxAveragedSum || MoreBytesWaiting(link)) {
        return {std::nullopt, ReadFault::Invalid};
    }
    return {sum, ReadFault::None};
}

}  // namespace

std::string ChipName(int chip) {
    switch (chip) {
        case kChipAttiny85:
            return "ATtiny85";
        case kChipAtmega328p:
            return "ATmega328P";
        default:
            return "chip " + std::to_string(chip);
    }
}

std::optional<BoardIdentity> IdentifyBoard(Link& link) {
    if (QueryByte0(link) != kV2Signature) {
        return std::nullopt;
    }
    std::array<int, 6> reply{};
    if (Exchange(link, kCommandIdentify, {}, reply) != ReadFault::None ||
        !std::equal(kIdentityMagic.begin(), kIdentityMagic.end(), reply.begin()) ||
        reply[3] < kMinVersion) {
        return std::nullopt;
    }
    return BoardIdentity{.version = reply[3], .chip = reply[4], .features = reply[5]};
}

std::optional<SupplyReading> ReadSupply(Link& link, const BoardIdentity& board) {
    if (!board.MeasuresSupply()) {
        return std::nullopt;
    }
    std::array<int, 3> reply{};
    if (Exchange(link, kCommandReadSupply, {}, reply) != ReadFault::None) {
        return std::nullopt;
    }
    const int millivolts = Word(reply[0], reply[1]);
    if (millivolts == 0 || reply[2] > 1) {
        return std::nullopt;
    }
    return SupplyReading{millivolts, reply[2] == 1};
}

CalibrationResult CalibrateSupply(Link& link, const BoardIdentity& board, int trueSupplyMv) {
    using Outcome = CalibrationResult::Outcome;
    if (!board.MeasuresSupply()) {
        return {Outcome::Unsupported};
    }
    if (trueSupplyMv < kCalibrationMinSupplyMv || trueSupplyMv > kCalibrationMaxSupplyMv) {
        return {Outcome::BadSupply};
    }
    std::array<int, 2> reply{};
    if (Exchange(link, kCommandCalibrate, {trueSupplyMv / 256, trueSupplyMv % 256}, reply) !=
        ReadFault::None) {
        return {Outcome::NoReply};
    }
    const int bandGapMv = Word(reply[0], reply[1]);
    if (bandGapMv == 0) {
        return {Outcome::Refused};
    }
    if (bandGapMv < kMinBandGapMv || bandGapMv > kMaxBandGapMv) {
        return {Outcome::NoReply};
    }
    return {Outcome::Kept, bandGapMv};
}

AveragedReading ReadAveragedInput1(Link& link, const BoardIdentity& board) {
    return ReadAveraged(link, board, kCommandAveragedInput1);
}

AveragedReading ReadAveragedInput2(Link& link, const BoardIdentity& board) {
    return ReadAveraged(link, board, kCommandAveragedInput2);
}

AveragedInputs ReadAveragedInputs(Link& link, const BoardIdentity& board) {
    AveragedInputs readings{ReadAveragedInput1(link, board), {}};
    if (readings.input1.fault == ReadFault::Lost || readings.input1.fault == ReadFault::Withdrawn) {
        readings.input2 = {std::nullopt, readings.input1.fault};
        return readings;
    }
    readings.input2 = ReadAveragedInput2(link, board);
    return readings;
}

bool SetOutput2(Link& link, const BoardIdentity& board, int value) {
    if (!board.HasSecondOutput()) {
        return false;
    }
    link.Send(kCommandSetOutput2);
    link.Send(std::clamp(value, 0, 255));
    return true;
}

}  // namespace dravosta
