#include <QApplication>

#include "panel/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QLatin1String(dravosta::kApplicationTitle));
    dravosta::MainWindow window;
    window.Load();
    window.show();
    return QApplication::exec();
}
