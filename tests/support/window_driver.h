// Driving the real window in tests: running its event loop, answering its message boxes, and
// watching every open and close of the port.
#ifndef DRAVOSTA_TESTS_SUPPORT_WINDOW_DRIVER_H
#define DRAVOSTA_TESTS_SUPPORT_WINDOW_DRIVER_H

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "device/lifecycle.h"

namespace dravosta::test {

// Runs the event loop for `duration`.
void RunEventsFor(std::chrono::milliseconds duration);
// Runs the event loop until `done` holds or `timeout` has passed; returns `done()`.
bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Port routines that forward to the serial library and log each call, as "OPENCOM <settings>"
// and "CLOSECOM". One log per process, as there is one port.
PortRoutines RecordingPort();
std::vector<std::string>& PortCalls();

struct SeenMessageBox {
    QString title;
    QString text;
    bool hasIcon;
    int buttonCount;
    bool okButton;
    bool modal;
};

// Answers every message box that opens while it lives by pressing OK, and keeps what it saw.
class MessageBoxWatcher : public QObject {
  public:
    MessageBoxWatcher();
    const std::vector<SeenMessageBox>& Seen() const { return m_seen; }
    std::vector<QString> Texts() const;

  private:
    void Look();
    QTimer m_timer;
    std::vector<SeenMessageBox> m_seen;
};

}  // namespace dravosta::test

#endif
