#include <QApplication>

#include "panel/command_line.h"
#include "panel/main_window.h"

int main(int argc, char** argv) {
    // Before QApplication, which needs a display: --help, --version, --list-ports and a
    // mistyped option end here without one.
    const dravosta::CommandLine commandLine =
        dravosta::ParseCommandLine(dravosta::ArgumentsOf(argc, argv));
    if (commandLine.action != dravosta::CommandAction::Run) {
        return dravosta::Finish(commandLine);
    }
    // Before anything opens a port.
    dravosta::ApplyPortOptions(commandLine);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QLatin1String(dravosta::kApplicationTitle));
    QApplication::setApplicationVersion(dravosta::ApplicationVersion());
    QGuiApplication::setDesktopFileName(dravosta::ApplicationId());
    dravosta::MainWindow window;
    window.Load();
    window.show();
    return QApplication::exec();
}
