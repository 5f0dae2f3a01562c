// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/link_status.h"

#include <QCoreApplication>
#include <QPainter>
#include <QRegularExpression>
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

QString AdapterHintText(const std::string& hint) {
    QString text = QString::fromStdString(hint);
    static const QRegularExpression whole(
        QStringLiteral("^USB serial adapters: (.*)\\. To use one: (\\S+ --com\\d+ \\S+)(.*)$"));
    const auto match = whole.match(text);
    if (!match.hasMatch()) {
        return text;
    }
    QString adapters = match.captured(1);
    adapters.replace(
        QStringLiteral("; you may not open it)"),
        QCoreApplication::translate("LinkStatus", "; you may not open it") + QLatin1Char(')'));
    QString rest = match.captured(3);
    static const QRegularExpression group(
        QStringLiteral("^ \\(first add yourself to the group (\\S+) and log in again\\)$"));
    if (const auto joining = group.match(rest); joining.hasMatch()) {
        rest = QCoreApplication::translate("LinkStatus",
                                           " (first add yourself to the group %1 and log in again)")
                   .arg(joining.captured(1));
    }
    return QCoreApplication::translate("LinkStatus", "USB serial adapters: %1. To use one: %2")
               .arg(adapters, match.captured(2)) +
           rest;
}

namespace {

QString WithDevice(int com, const QString& device) {
    const QString port = QStringLiteral("COM%1").arg(com);
    return device.isEmpty() ? port : port + QLatin1Char(' ') + device;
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
    const QString text = StateText(status, device);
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
