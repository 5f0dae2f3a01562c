// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/window_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>

// Exported by QtGui, and what QtTest's key clicks use.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* receiver, ulong timestamp, int key,
                                               Qt::KeyboardModifiers modifiers, const QString& text,
                                               bool autorepeat, ushort count);

namespace dravosta::test {

bool SendShortcut(QObject* receiver, int key, Qt::KeyboardModifiers modifiers,
                  const QString& text) {
    return qt_sendShortcutOverrideEvent(receiver, 0, key, modifiers, text, false, 1);
}

void RunEventsFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeout.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

bool ReceivedInOrder(const sim::VirtualInterface& sim, const std::vector<std::uint8_t>& bytes,
                     std::size_t from) {
    const std::vector<std::uint8_t> received = sim.ReceivedBytes();
    auto next = bytes.begin();
    for (std::size_t i = from; i < received.size() && next != bytes.end(); ++i) {
        if (received[i] == *next) {
            ++next;
        }
    }
    return next == bytes.end();
}

bool RunEventsUntilReceived(const sim::VirtualInterface& sim,
                            const std::vector<std::uint8_t>& bytes,
                            std::chrono::milliseconds timeout, std::size_t from) {
    if (!RunEventsUntil([&] { return ReceivedInOrder(sim, bytes, from); }, timeout)) {
        return false;
    }
    QCoreApplication::processEvents();
    return true;
}

void RecordingLink::Log(std::string call) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
    m_callTimes.push_back(Now());
}

int RecordingLink::Open(const std::string& settings) {
    Log("OPENCOM " + settings);
    return TavrixLink::Open(settings);
}

void RecordingLink::Close() {
    Log("CLOSECOM");
    TavrixLink::Close();
}

void RecordingLink::Send(int byte) {
    {
        std::lock_guard lock(m_mutex);
        m_sent.push_back({byte, Now()});
        m_readSinceSent = 0;
    }
    TavrixLink::Send(byte);
}

int RecordingLink::Read() {
    const int byte = TavrixLink::Read();
    if (byte >= 0) {
        std::lock_guard lock(m_mutex);
        ++m_readSinceSent;
    }
    return byte;
}

std::vector<RecordingLink::SentByte> RecordingLink::Sent() const {
    std::lock_guard lock(m_mutex);
    return m_sent;
}

bool RecordingLink::ReadReplyTo(int command) const {
    std::lock_guard lock(m_mutex);
    return !m_sent.empty() && m_sent.back().value == command && m_readSinceSent > 0;
}

std::vector<std::string> RecordingLink::Calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<Link::Clock::time_point> RecordingLink::CallTimes() const {
    std::lock_guard lock(m_mutex);
    return m_callTimes;
}

void RecordingLink::ClearCalls() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
    m_callTimes.clear();
}

MessageBoxWatcher::MessageBoxWatcher() {
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxWatcher::Look);
    m_timer.start(std::chrono::milliseconds(10));
}

void MessageBoxWatcher::Look() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) {
        return;
    }
    const auto buttons = box->buttons();
    m_seen.push_back({box->windowTitle(), box->text(), box->informativeText(),
                      box->icon() != QMessageBox::NoIcon, static_cast<int>(buttons.size()),
                      box->button(QMessageBox::Ok) != nullptr, box->isModal()});
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        ok->click();
    } else {
        box->reject();
    }
}

std::vector<QString> MessageBoxWatcher::Texts() const {
    std::vector<QString> texts;
    for (const auto& seen : m_seen) {
        texts.push_back(seen.text);
    }
    return texts;
}

}  // namespace dravosta::test
