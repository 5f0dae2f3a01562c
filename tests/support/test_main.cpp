// Runs every test inside one QApplication on the offscreen platform, so that widget tests need
// no display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The window keeps its references and run history in the user's data folder: in the tests,
    // one of the process's own that goes with it, never the real one.
    QTemporaryDir data;
    if (!data.isValid()) {
        return 1;
    }
    ::setenv("XDG_DATA_HOME", data.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
