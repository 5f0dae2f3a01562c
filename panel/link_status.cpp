// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/link_status.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace dravosta {

namespace {

const QString kDash = QStringLiteral(" \u2014 ");

}  // namespace

QString ReasonText(const std::string& reason) {
    const QString text = QString::fromStdString(reason);
    // The device layer words its reasons in English; the system's own texts (strerror) already
    // come in the language of the window.
    static const char* const kFixed[] = {
        QT_TRANSLATE_NOOP("LinkStatus", "no such device"),
        QT_TRANSLATE_NOOP("LinkStatus", "not a serial port"),
        QT_TRANSLATE_NOOP("LinkStatus", "not a port name"),
        QT_TRANSLATE_NOOP("LinkStatus", "in use by another program"),
    };
    for (const char* fixed : kFixed) {
        if (text == QLatin1String(fixed)) {
            return QCoreApplication::translate("LinkStatus", fixed);
        }
    }
    static const QRegularExpression group(
        QStringLiteral("^permission denied: add yourself to the group (\\S+)$"));
    if (const auto match = group.match(text); match.hasMatch()) {
        return QCoreApplication::translate("LinkStatus",
                                           "permission denied: add yourself to the group %1")
            .arg(match.captured(1));
    }
    static const QRegularExpression holder(
        QStringLiteral("^in use by another program \\((.*)\\)$"));
    if (const auto match = holder.match(text); match.hasMatch()) {
        return QCoreApplication::translate("LinkStatus", "in use by another program (%1)")
            .arg(match.captured(1));
    }
    static const QRegularExpression console(
        QStringLiteral("^the system console; name it with (--com\\d+) to use it anyway$"));
    if (const auto match = console.match(text); match.hasMatch()) {
        return QCoreApplication::translate("LinkStatus",
                                           "the system console; name it with %1 to use it anyway")
            .arg(match.captured(1));
    }
    return text;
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

QString StateText(const LinkStatus& status) {
    const QString port = QStringLiteral("COM%1").arg(status.com);
    const QString withDevice =
        status.device.empty() ? port
                              : port + QLatin1Char(' ') + QString::fromStdString(status.device);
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

}  // namespace

QString StatusText(const LinkStatus& status) {
    const QString text = StateText(status);
    if (status.fallback.empty()) {
        return text;
    }
    return text + QStringLiteral(" (") + QString::fromStdString(status.fallback) + QLatin1Char(')');
}

}  // namespace dravosta
