// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/link_status.h"

#include "device/boards.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dravosta {

namespace {

const QString kDash = QStringLiteral(" \u2014 ");

}  // namespace

QString SystemErrorText(int code) {
    // The codes an open or a line meets; the C library words the rest.
    static const struct {
        int code;
        const char* text;
    } kWords[] = {
        {ENXIO, QT_TRANSLATE_NOOP("LinkStatus", "no such device or address")},
        {ENODEV, QT_TRANSLATE_NOOP("LinkStatus", "no such device")},
        {ENOENT, QT_TRANSLATE_NOOP("LinkStatus", "no such device")},
        {EISDIR, QT_TRANSLATE_NOOP("LinkStatus", "is a directory")},
        {ENOTDIR, QT_TRANSLATE_NOOP("LinkStatus", "a part of the path is not a directory")},
        {ELOOP, QT_TRANSLATE_NOOP("LinkStatus", "too many levels of symbolic links")},
        {ENAMETOOLONG, QT_TRANSLATE_NOOP("LinkStatus", "file name too long")},
        {EIO, QT_TRANSLATE_NOOP("LinkStatus", "input/output error")},
        {EACCES, QT_TRANSLATE_NOOP("LinkStatus", "permission denied")},
        {EPERM, QT_TRANSLATE_NOOP("LinkStatus", "operation not permitted")},
        {EROFS, QT_TRANSLATE_NOOP("LinkStatus", "read-only file system")},
        {EBUSY, QT_TRANSLATE_NOOP("LinkStatus", "in use by another program")},
        {ETIMEDOUT, QT_TRANSLATE_NOOP("LinkStatus", "timed out")},
        {EAGAIN, QT_TRANSLATE_NOOP("LinkStatus", "resource temporarily unavailable")},
        {EMFILE, QT_TRANSLATE_NOOP("LinkStatus", "too many open files")},
        {ENFILE, QT_TRANSLATE_NOOP("LinkStatus", "too many open files in the system")},
        {ENOMEM, QT_TRANSLATE_NOOP("LinkStatus", "not enough memory")},
        {ECANCELED, QT_TRANSLATE_NOOP("LinkStatus", "cancelled")},
    };
    for (const auto& words : kWords) {
        if (words.code == code) {
            return QCoreApplication::translate("LinkStatus", words.text);
        }
    }
    QString text = QString::fromLocal8Bit(std::strerror(code));
    if (!text.isEmpty()) {
        text[0] = text[0].toLower();
    }
    return text;
}

QString ReasonText(const PortReason& reason) {
    switch (reason.code) {
        case PortReasonCode::None:
            return {};
        case PortReasonCode::NoSuchDevice:
            return QCoreApplication::translate("LinkStatus", "no such device");
        case PortReasonCode::PermissionDenied:
            return QCoreApplication::translate("LinkStatus", "permission denied");
        case PortReasonCode::JoinGroup:
            return QCoreApplication::translate("LinkStatus",
                                               "permission denied: add yourself to the group %1")
                .arg(QString::fromStdString(reason.name));
        case PortReasonCode::NotSerialPort:
            return QCoreApplication::translate("LinkStatus", "not a serial port");
        case PortReasonCode::NotPortName:
            return QCoreApplication::translate("LinkStatus", "not a port name");
        case PortReasonCode::InUse:
            return QCoreApplication::translate("LinkStatus", "in use by another program");
        case PortReasonCode::InUseBy: {
            const QString holder = reason.name.empty()
                                       ? QStringLiteral("PID %1").arg(reason.number)
                                       : QStringLiteral("PID %1, %2")
                                             .arg(reason.number)
                                             .arg(QString::fromStdString(reason.name));
            return QCoreApplication::translate("LinkStatus", "in use by another program (%1)")
                .arg(holder);
        }
        case PortReasonCode::SystemConsole:
            return QCoreApplication::translate(
                       "LinkStatus", "the system console; name it with %1 to use it anyway")
                .arg(QStringLiteral("--com%1").arg(reason.number));
        case PortReasonCode::SystemError:
            return SystemErrorText(reason.number);
    }
    return {};
}

QString BoardName(const BoardIdentity& board) {
    return QCoreApplication::translate("LinkStatus", "interface v%1 (%2)")
        .arg(board.version)
        .arg(QString::fromStdString(ChipName(board.chip)));
}

QString SupplyText(const SupplyReading& supply) {
    const QString volts = QLocale().toString(supply.millivolts / 1000.0, 'f', 2);
    return supply.calibrated
               ? QCoreApplication::translate("LinkStatus", "supply %1 V").arg(volts)
               : QCoreApplication::translate("LinkStatus", "supply %1 V, not calibrated")
                     .arg(volts);
}

QString AdapterHintText(const std::vector<SerialPort>& ports, int com) {
    const AdapterSuggestion suggestion = SuggestAdapters(ports, com);
    if (suggestion.adapters.empty()) {
        return {};
    }
    QStringList adapters;
    for (const SerialPort& port : suggestion.adapters) {
        QString name = QString::fromStdString(AdapterName(port));
        if (!port.mayOpen) {
            name += QCoreApplication::translate("LinkStatus", "; you may not open it");
        }
        adapters << QString::fromStdString(port.path) + QStringLiteral(" (") + name +
                        QLatin1Char(')');
    }
    QString text =
        QCoreApplication::translate("LinkStatus", "USB serial adapters: %1. To use one: %2")
            .arg(adapters.join(QStringLiteral(", ")), QString::fromStdString(suggestion.command));
    if (!suggestion.joinGroup.empty()) {
        text += QCoreApplication::translate(
                    "LinkStatus", " (first add yourself to the group %1 and log in again)")
                    .arg(QString::fromStdString(suggestion.joinGroup));
    }
    return text;
}

QString BoardHintText(const std::vector<SerialPort>& ports) {
    QStringList lines;
    for (const SerialPort& port : ports) {
        const auto board = port.usb ? FindKnownBoard(port.vendorId, port.productId) : std::nullopt;
        if (!board) {
            continue;
        }
        const QString path = QString::fromStdString(port.path);
        const QString name = QString::fromUtf8(board->name.data(), board->name.size());
        const QString atmega =
            QCoreApplication::translate("LinkStatus",
                                        "flash %1 with %2 (-b 57600 for the older Nano bootloader)")
                .arg(QStringLiteral("dravosta-interface-atmega328p.hex"),
                     QString::fromStdString(FlashAtmega328pCommand(port.path)));
        const QString attiny =
            QCoreApplication::translate(
                "LinkStatus", "(its TX to PB2, RX to PB0), flash %1 with an ISP programmer: %2")
                .arg(QStringLiteral("dravosta-interface-attiny85.hex"),
                     QString::fromStdString(FlashAttiny85Command()));
        switch (board->firmware) {
            case BoardFirmware::Atmega328p:
                lines << QCoreApplication::translate("LinkStatus",
                                                     "%1: %2, an ATmega328P board: %3")
                             .arg(path, name, atmega);
                break;
            case BoardFirmware::Attiny85:
                lines << QCoreApplication::translate(
                             "LinkStatus", "%1: %2: as the adapter of an ATtiny85 interface %3")
                             .arg(path, name, attiny);
                break;
            case BoardFirmware::Either:
                lines << QCoreApplication::translate(
                             "LinkStatus",
                             "%1: %2: on an ATmega328P board, %3; as the adapter of an ATtiny85 "
                             "interface %4")
                             .arg(path, name, atmega, attiny);
                break;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString PortHintText(const std::vector<SerialPort>& ports, int com) {
    const QString adapters = AdapterHintText(ports, com);
    const QString boards = BoardHintText(ports);
    if (boards.isEmpty()) {
        return adapters;
    }
    return adapters.isEmpty() ? boards : adapters + QStringLiteral("\n\n") + boards;
}

namespace {

QString WithDevice(int com, const QString& device) {
    const QString port = QStringLiteral("COM%1").arg(com);
    return device.isEmpty() ? port : port + QLatin1Char(' ') + device;
}

// ", interface v2 (ATmega328P), supply 4.71 V" while the port is open, or nothing.
QString BoardText(const LinkStatus& status) {
    if (!status.board || !PortIsOpen(status.state)) {
        return {};
    }
    QString text = QStringLiteral(", ") + BoardName(*status.board);
    if (status.supply) {
        text += QStringLiteral(", ") + SupplyText(*status.supply);
    } else if (status.impossibleSupplyMv) {
        text += QStringLiteral(", ") +
                QCoreApplication::translate("LinkStatus",
                                            "the board answered an impossible supply, %1 V")
                    .arg(QLocale().toString(*status.impossibleSupplyMv / 1000.0, 'f', 3));
    }
    return text;
}

QString StateText(const LinkStatus& status, const QString& device) {
    const QString port = QStringLiteral("COM%1").arg(status.com);
    const QString withDevice = WithDevice(status.com, device);
    switch (status.state) {
        case LinkState::Opening:
            return withDevice + kDash + QCoreApplication::translate("LinkStatus", "opening");
        case LinkState::Opened:
            return withDevice + kDash + QCoreApplication::translate("LinkStatus", "open");
        case LinkState::Answering:
            return withDevice + kDash + QCoreApplication::translate("LinkStatus", "connected");
        case LinkState::NoAnswer:
            return withDevice + kDash + QCoreApplication::translate("LinkStatus", "no answer");
        case LinkState::Late:
            return withDevice + kDash +
                   QCoreApplication::translate("LinkStatus", "replies come late");
        case LinkState::BadReplies:
            return withDevice + kDash +
                   QCoreApplication::translate("LinkStatus", "replies that cannot be readings");
        case LinkState::Unplugged:
            return port + kDash +
                   QCoreApplication::translate("LinkStatus",
                                               "unplugged, waiting for it to come back");
        case LinkState::NotOpened:
            return withDevice + kDash + ReasonText(status.reason);
        case LinkState::Console:
            return QCoreApplication::translate(
                       "LinkStatus",
                       "%1 is the system console; name it with --com%2 to use it anyway")
                .arg(withDevice)
                .arg(status.com);
    }
    return withDevice;
}

// The whole line with `device` and `fallbackDevice` standing for the two device paths.
QString ComposeStatus(const LinkStatus& status, const QString& device,
                      const QString& fallbackDevice) {
    const QString text = StateText(status, device) + BoardText(status);
    if (!status.fallback) {
        return text;
    }
    return text + QStringLiteral(" (") + WithDevice(status.fallback->com, fallbackDevice) +
           QStringLiteral(": ") + ReasonText(status.fallback->reason) + QLatin1Char(')');
}

QString FallbackDevice(const LinkStatus& status) {
    return status.fallback ? QString::fromStdString(status.fallback->device) : QString();
}

}  // namespace

QString StatusText(const LinkStatus& status) {
    return ComposeStatus(status, QString::fromStdString(status.device), FallbackDevice(status));
}

StatusLineTexts FitStatusLine(const LinkStatus& status, const QString& note, const QString& run,
                              const QFontMetrics& metrics, int width) {
    const QString device = QString::fromStdString(status.device);
    const QString fallbackDevice = FallbackDevice(status);
    const QString noteText = note.isEmpty() ? QString() : QStringLiteral("  \u00b7  ") + note;
    const QString ellipsis = QStringLiteral("\u2026");
    const auto advance = [&](const QString& text) { return metrics.horizontalAdvance(text); };
    // Text drawn whole may come out a pixel wider than the sum of its measured parts.
    const int available = width - 2;
    const auto shortest = [&](const QString& path) { return path.isEmpty() ? path : ellipsis; };

    const QString bare = ComposeStatus(status, shortest(device), shortest(fallbackDevice));
    const int fixed = advance(bare);
    if (fixed > available) {
        return {metrics.elidedText(bare, Qt::ElideRight, available), QString()};
    }
    const int gap = run.isEmpty() ? 0 : advance(QStringLiteral("    "));
    const int rest = std::max(0, available - fixed - gap);
    const int deviceWidth = advance(device);
    const int fallbackWidth = advance(fallbackDevice);
    // The paths keep a quarter of the room, enough to tell one adapter from another.
    const int kept = std::min(deviceWidth + fallbackWidth, rest / 4);
    const int shared = rest - kept;
    const int noteWidth = advance(noteText);
    const int runWidth = std::min(advance(run), shared - std::min(noteWidth, shared / 2));
    const int noteRoom = std::min(noteWidth, shared - runWidth);

    // What the two paths may take, beyond the ellipses the bare line holds already.
    const int deviceRoom =
        rest - runWidth - noteRoom + advance(shortest(device)) + advance(shortest(fallbackDevice));
    const auto elided = [&](const QString& text, Qt::TextElideMode mode, int room) {
        if (advance(text) <= room) {
            return text;
        }
        const QString shown = metrics.elidedText(text, mode, room);
        return shown.isEmpty() ? shortest(text) : shown;
    };
    QString shownDevice = device;
    QString shownFallback = fallbackDevice;
    if (deviceWidth + fallbackWidth > deviceRoom) {
        const int forDevice =
            fallbackDevice.isEmpty()
                ? deviceRoom
                : std::min(deviceWidth, std::max(deviceRoom / 2, deviceRoom - fallbackWidth));
        shownDevice = elided(device, Qt::ElideMiddle, forDevice);
        shownFallback = elided(fallbackDevice, Qt::ElideMiddle, deviceRoom - advance(shownDevice));
    }
    StatusLineTexts texts;
    texts.link = ComposeStatus(status, shownDevice, shownFallback);
    if (noteRoom > 0) {
        texts.link += elided(noteText, Qt::ElideRight, noteRoom);
    }
    if (runWidth > 0) {
        texts.run = elided(run, Qt::ElideRight, runWidth);
    }
    return texts;
}

void StatusField::SetTexts(const QString& whole, const QString& shown) {
    m_shown = shown;
    setText(whole);
    update();
}

void StatusField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                          isEnabled(), m_shown, foregroundRole());
}

}  // namespace dravosta
