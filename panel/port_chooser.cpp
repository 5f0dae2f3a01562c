// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/port_chooser.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

#include "device/port_problem.h"

namespace dravosta {

namespace {

constexpr char kSettingsName[] = "Dravosta";

QString Key(int com) {
    return QStringLiteral("ports/com%1").arg(com);
}

}  // namespace

QString PortLabel(const SerialPort& port) {
    const QString path = QString::fromStdString(port.path);
    QString label = port.product.empty()
                        ? path
                        : QString::fromStdString(port.product) + QStringLiteral(", ") + path;
    if (port.console) {
        label += QCoreApplication::translate("PortChooser", ", system console");
    }
    if (port.nodeExists && !port.mayOpen) {
        label += QCoreApplication::translate("PortChooser", ", may not open");
    }
    return label;
}

std::vector<PortChoice> PortChoices(const std::vector<SerialPort>& ports) {
    std::vector<PortChoice> choices;
    choices.reserve(ports.size());
    for (const SerialPort& port : ports) {
        choices.push_back({PortLabel(port), QString::fromStdString(port.path)});
    }
    return choices;
}

QString SavedDevice(int com) {
    return QSettings(QLatin1String(kSettingsName), QLatin1String(kSettingsName))
        .value(Key(com))
        .toString();
}

void SaveDevice(int com, const QString& path) {
    QSettings(QLatin1String(kSettingsName), QLatin1String(kSettingsName)).setValue(Key(com), path);
}

void ApplySavedDevices() {
    for (const int com : {1, 2}) {
        if (PortNamed(com)) {
            continue;
        }
        const QString saved = SavedDevice(com);
        if (!saved.isEmpty()) {
            qputenv(QStringLiteral("TAVRIX_COM%1").arg(com).toLatin1().constData(),
                    QFile::encodeName(saved));
        }
    }
}

}  // namespace dravosta
