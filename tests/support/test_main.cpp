// SPDX-License-Identifier: GPL-3.0-or-later
// Runs every test inside one QApplication on the offscreen platform, so that widget tests need
// no display, and with settings in a folder of their own, never the user's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir settings;
    if (!settings.isValid()) {
        return 1;
    }
    ::setenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit().constData(), 1);
    // The window keeps its references and run history in the user's data folder: in the tests,
    // one of the process's own that goes with it, never the real one.
    QTemporaryDir data;
    if (!data.isValid()) {
        return 1;
    }
    ::setenv("XDG_DATA_HOME", data.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, settings.path());
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
