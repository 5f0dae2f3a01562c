// SPDX-License-Identifier: GPL-3.0-or-later
// Driving the real window in tests: running its event loop, answering its message boxes, and
// watching every open and close of the port.
#ifndef DRAVOSTA_TESTS_SUPPORT_WINDOW_DRIVER_H
#define DRAVOSTA_TESTS_SUPPORT_WINDOW_DRIVER_H

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device/link.h"
#include "sim/virtual_interface.h"

namespace dravosta::test {

// Delivers a key press to the shortcuts of `receiver`'s window as the window system would; true
// when a shortcut took it.
bool SendShortcut(QObject* receiver, int key, Qt::KeyboardModifiers modifiers, const QString& text);

// Runs the event loop for `duration`.
void RunEventsFor(std::chrono::milliseconds duration);
// Runs the event loop until `done` holds or `timeout` has passed; returns `done()`.
bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Whether `sim` has received `bytes` in this order since its log was cleared, other bytes
// between them allowed, counting from the log's byte `from` on.
bool ReceivedInOrder(const sim::VirtualInterface& sim, const std::vector<std::uint8_t>& bytes,
                     std::size_t from = 0);
// Runs the event loop until `sim` has received `bytes` in this order (see ReceivedInOrder), or
// `timeout` has passed; then delivers what the program posted before it sent the last of them,
// so that a test sees the state that byte followed. The timeout only ends a failing test.
bool RunEventsUntilReceived(const sim::VirtualInterface& sim,
                            const std::vector<std::uint8_t>& bytes,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10),
                            std::size_t from = 0);

// The serial library, logging each open and close as "OPENCOM <settings>" and "CLOSECOM" with
// its time, and each byte sent with the time the program sent it, and counting the bytes read
// since. The acquisition thread calls it; tests read the logs from theirs.
class RecordingLink : public TavrixLink {
  public:
    struct SentByte {
        int value;
        Clock::time_point time;
    };
    int Open(const std::string& settings) override;
    void Close() override;
    void Send(int byte) override;
    int Read() override;
    std::vector<std::string> Calls() const;
    // When each of Calls() was made.
    std::vector<Clock::time_point> CallTimes() const;
    void ClearCalls();
    std::vector<SentByte> Sent() const;
    // Whether the program has read a byte of the reply to `command`, the last byte it sent, so
    // that a test can act between the bytes of a reply.
    bool ReadReplyTo(int command) const;

  private:
    void Log(std::string call);
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<Clock::time_point> m_callTimes;
    std::vector<SentByte> m_sent;
    int m_readSinceSent = 0;
};

struct SeenMessageBox {
    QString title;
    QString text;
    QString informativeText;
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
