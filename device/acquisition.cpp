// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/acquisition.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace dravosta {

namespace {
// Waits on the line are cut into slices of this length, so that a withdrawn request stops
// waiting soon after.
constexpr std::chrono::milliseconds kSlice{10};
}  // namespace

// The link as a job sees it: every wait, for a byte or in a delay, ends early once the job is
// withdrawn, and then nothing more goes on the line.
class Acquisition::GuardedLink : public Link {
  public:
    GuardedLink(Link& inner, std::mutex& mutex, std::condition_variable& withdrawal)
        : m_inner(inner), m_mutex(mutex), m_withdrawal(withdrawal) {}

    void SetWithdrawn(std::function<bool()> withdrawn) {
        m_withdrawn = std::move(withdrawn);
        m_cancelled = false;
    }
    bool Withdrawn() {
        m_cancelled = m_cancelled || (m_withdrawn && m_withdrawn());
        return m_cancelled;
    }

    int Open(const std::string& settings) override {
        m_cancelled = false;
        return m_inner.Open(settings);
    }
    void Close() override { m_inner.Close(); }
    void Send(int byte) override {
        if (!Withdrawn()) {
            m_inner.Send(byte);
        }
    }
    int Read() override {
        if (Withdrawn()) {
            return -1;
        }
        const auto deadline = m_inner.Now() + std::chrono::milliseconds(m_timeoutMs);
        auto slice =
            std::min<std::chrono::milliseconds>(kSlice, std::chrono::milliseconds(m_timeoutMs));
        for (;;) {
            m_inner.SetTimeout(static_cast<int>(slice.count()));
            const int byte = m_inner.Read();
            if (byte >= 0 || m_inner.LastError() != ETIMEDOUT || Withdrawn()) {
                m_inner.SetTimeout(m_timeoutMs);
                return byte;
            }
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - m_inner.Now());
            if (left.count() <= 0) {
                m_inner.SetTimeout(m_timeoutMs);
                return -1;
            }
            slice = std::min(kSlice, left);
        }
    }
    void ClearInput() override { m_inner.ClearInput(); }
    void SetTimeout(int milliseconds) override {
        m_timeoutMs = std::max(milliseconds, 0);
        m_inner.SetTimeout(m_timeoutMs);
    }
    void ResetTimeBase() override { m_inner.ResetTimeBase(); }
    // One sleep to the end, so that no slice overshoots it, and woken by a withdrawal.
    void Delay(double milliseconds) override {
        if (!(milliseconds > 0.0)) {
            return;
        }
        const auto end =
            m_inner.Now() + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double, std::milli>(milliseconds));
        std::unique_lock lock(m_mutex);
        m_withdrawal.wait_until(lock, end,
                                [this, end] { return Withdrawn() || m_inner.Now() >= end; });
    }
    Clock::time_point Now() override { return m_inner.Now(); }
    int LastError() override { return m_cancelled ? ECANCELED : m_inner.LastError(); }
    void NameDevice(int com, const std::string& path) override { m_inner.NameDevice(com, path); }
    std::optional<std::string> NamedDevice(int com) const override {
        return m_inner.NamedDevice(com);
    }

  private:
    Link& m_inner;
    std::mutex& m_mutex;
    std::condition_variable& m_withdrawal;
    std::function<bool()> m_withdrawn;
    bool m_cancelled = false;
    int m_timeoutMs = kReadTimeoutMs;
};

Acquisition::Acquisition(Link& link, QObject* parent)
    : QObject(parent),
      m_link(link),
      m_guarded(std::make_unique<GuardedLink>(link, m_mutex, m_withdrawal)) {
    m_thread = std::thread([this] { Work(); });
}

Acquisition::~Acquisition() {
    Shutdown();
    m_thread.join();
}

void Acquisition::Shutdown() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    m_wake.notify_one();
    m_withdrawal.notify_all();
}

void Acquisition::Post(std::function<void(Link&)> run, bool tick) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return;
        }
        m_jobs.push_back({std::move(run), tick, m_tickEpoch.load()});
    }
    m_wake.notify_one();
}

void Acquisition::Deliver(std::function<void()> deliver) {
    QMetaObject::invokeMethod(this, std::move(deliver), Qt::QueuedConnection);
}

void Acquisition::Work() {
    // The default slack of 50 us would end every settle pause and every wait that late.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) {
                break;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        m_guarded->SetWithdrawn([this, tick = job.tick, epoch = job.epoch] {
            return m_stopping || (tick && epoch != m_tickEpoch);
        });
        job.run(*m_guarded);
    }
    m_link.Close();
}

void Acquisition::OpenAtStartup() {
    Post([this](Link& link) {
        const StartupOutcome outcome =
            dravosta::OpenAtStartup(link, [this] { return m_guarded->Withdrawn(); });
        OpenedPort(outcome.choseCom1 ? 1 : 2);
        Deliver([this, outcome] { emit StartedUp(outcome); });
    });
}

void Acquisition::ChoosePort(int com) {
    Post([this, com](Link& link) {
        AwaitOwedBytesBefore(link, com);
        const PortOutcome outcome = dravosta::ChoosePort(link, com);
        OpenedPort(com);
        Deliver([this, outcome] { emit PortChosen(outcome); });
    });
}

void Acquisition::Reopen(int com) {
    Post([this, com](Link& link) {
        AwaitOwedBytesBefore(link, com);
        const PortOutcome outcome = dravosta::ChoosePort(link, com);
        OpenedPort(com);
        Deliver([this, outcome] { emit Reopened(outcome); });
    });
}

void Acquisition::UseDevice(int com, const std::string& path) {
    Post([com, path](Link& link) { link.NameDevice(com, path); });
}

void Acquisition::SetOutput(int value) {
    Post([this, value](Link& link) {
        SetPwm(link, m_line, value);
        m_outputSetAt = link.Now();
        m_output.Sent(value);
    });
}

void Acquisition::SendStartSequence() {
    Post([](Link& link) { dravosta::SendStartSequence(link); });
}

void Acquisition::Tick(const TickRequest& request) {
    Post(
        [this, request](Link& link) {
            TickResult result{request, {}, {}};
            const Reading withdrawn = Reading::Missing(ReadFault::Withdrawn);
            result.readings = {withdrawn, withdrawn};
            // Opening the port again set the output to 0 under a run: the reading must be taken
            // at the output it is saved with.
            const bool restore =
                m_output.ZeroedByOpen() && request.output != 0 && !m_guarded->Withdrawn();
            if (restore) {
                SetPwm(link, m_line, request.output);
                m_output.Sent(request.output);
                m_outputSetAt = link.Now();
            }
            if (request.output2 && request.output2->value && !m_guarded->Withdrawn() &&
                SetOutput2(link, request.output2->board, *request.output2->value)) {
                m_outputSetAt = link.Now();
            }
            if (request.settle || restore) {
                const auto settled = m_outputSetAt.value_or(link.Now()) +
                                     std::chrono::duration_cast<Link::Clock::duration>(
                                         std::chrono::duration<double, std::milli>(kSettleDelayMs));
                link.Delay(std::chrono::duration<double, std::milli>(settled - link.Now()).count());
            }
            m_outputSetAt.reset();
            std::optional<int> resend;
            if (!m_guarded->Withdrawn()) {
                result.at = link.Now();
                result.readings = ReadInputs(link, m_line);
                // A board that reset has lost its output; see OutputKeeper.
                resend = m_output.AfterTick(result.readings);
                // Back from a reset, the board measured this tick with its output at 0, not at
                // the one kept: readings of the wrong output must not be shown or saved.
                if (resend && *resend != 0) {
                    result.readings.input1 = Reading::Missing(ReadFault::NoReply);
                    result.readings.input2 = Reading::Missing(ReadFault::NoReply);
                }
            }
            if (request.nextOutput && !m_guarded->Withdrawn() &&
                result.readings.input2.fault != ReadFault::Lost) {
                SetPwm(link, m_line, *request.nextOutput);
                m_output.Sent(*request.nextOutput);
                m_outputSetAt = link.Now();
            } else if (resend) {
                SetPwm(link, m_line, *resend);
            }
            if (request.output2 && request.output2->after && !m_guarded->Withdrawn()) {
                SetOutput2(link, request.output2->board, *request.output2->after);
            }
            if (m_output.TakeStartSequence() && !m_guarded->Withdrawn()) {
                dravosta::SendStartSequence(link);
            }
            Deliver([this, result] { emit TickDone(result); });
        },
        true);
}

void Acquisition::WithdrawTicks() {
    {
        std::lock_guard lock(m_mutex);
        ++m_tickEpoch;
    }
    m_withdrawal.notify_all();
}

void Acquisition::AwaitOwedBytesBefore(Link& link, int com) {
    // The same port opened again reaches the same chip, which may still be sending a withdrawn
    // reply; the zero output sent on opening must not come in the middle of it.
    if (com == m_lineCom) {
        AwaitOwedBytes(link, m_line);
    }
}

void Acquisition::OpenedPort(int com) {
    // Opening sets the output to 0 and sends the start sequence.
    m_output.Opened();
    if (com != m_lineCom) {
        m_line = {};
        m_lineCom = com;
    }
}

}  // namespace dravosta
