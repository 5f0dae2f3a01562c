#include "panel/link_status.h"

namespace dravosta {

namespace {

const QString kDash = QStringLiteral(" \u2014 ");

QString StateText(const LinkStatus& status) {
    const QString port = QStringLiteral("COM%1").arg(status.com);
    const QString withDevice =
        status.device.empty() ? port
                              : port + QLatin1Char(' ') + QString::fromStdString(status.device);
    switch (status.state) {
        case LinkState::Opening:
            return withDevice + kDash + QStringLiteral("opening");
        case LinkState::Opened:
            return withDevice + kDash + QStringLiteral("open");
        case LinkState::Answering:
            return withDevice + kDash + QStringLiteral("connected");
        case LinkState::NoAnswer:
            return withDevice + kDash + QStringLiteral("no answer");
        case LinkState::BadReplies:
            return withDevice + kDash + QStringLiteral("replies that cannot be readings");
        case LinkState::Unplugged:
            return port + kDash + QStringLiteral("unplugged, waiting for it to come back");
        case LinkState::NotOpened:
            return withDevice + kDash + QString::fromStdString(status.reason);
    }
    return withDevice;
}

}  // namespace

QString StatusText(const LinkStatus& status) {
    const QString text = StateText(status);
    if (status.fallback.empty()) {
        return text;
    }
    return text + QStringLiteral(" (") + QString::fromStdString(status.fallback) + QLatin1Char(')');
}

LinkState StateOfReadings(const Reading& input1, const Reading& input2) {
    const auto any = [&](ReadFault fault) {
        return input1.fault == fault || input2.fault == fault;
    };
    if (any(ReadFault::Lost)) {
        return LinkState::Unplugged;
    }
    if (any(ReadFault::NoReply)) {
        return LinkState::NoAnswer;
    }
    if (any(ReadFault::Invalid)) {
        return LinkState::BadReplies;
    }
    return LinkState::Answering;
}

}  // namespace dravosta
