#include <QApplication>

#include "panel/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QLatin1String(dravosta::kApplicationTitle));
    dravosta::MainWindow window;
    window.Load();
    // The window may have been closed while start-up processed its events.
    if (window.Unloaded()) {
        return 0;
    }
    window.show();
    return QApplication::exec();
}
