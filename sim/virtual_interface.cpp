#include "sim/virtual_interface.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace dravosta::sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kSetOutput = 64;
constexpr std::uint8_t kReadInput1 = 56;
constexpr std::uint8_t kReadInput2 = 57;
constexpr std::uint8_t kReadVersion = 48;
constexpr std::uint8_t kReadBoardId = 49;

// After the master reports a hang-up or a read error, it is left alone this long, so that a
// condition that persists cannot turn the worker into a busy loop.
constexpr std::chrono::milliseconds kMasterRest{10};

[[noreturn]] void ThrowErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void CheckInput(int input) {
    if (input != 1 && input != 2) {
        throw std::invalid_argument("the interface has inputs 1 and 2 only");
    }
}

struct IncomingByte {
    std::uint8_t value;
    Clock::time_point completion;
};

struct ReplyByte {
    std::uint8_t value;
    Clock::time_point departure;
};

struct ReplyFault {
    bool drop = false;
    Clock::duration delay{};
};

}  // namespace

struct VirtualInterface::State {
    explicit State(Options options) : m_options(options), m_rng(options.seed) {}
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void Open();
    void Start();
    void Wake();
    void Run();

    void Receive(std::uint8_t value, Clock::time_point readAt);
    void Act(std::uint8_t value, Clock::time_point at);
    void Reply(std::initializer_list<std::uint8_t> bytes, Clock::time_point at);
    void ReplyReading(int input, Clock::time_point at);
    void ReleaseDue(Clock::time_point now);
    void Flush();
    void ReadMaster(short revents, Clock::time_point now);
    std::optional<Clock::time_point> NextEvent() const;

    void SetOutput(int value, Clock::time_point at);
    double OutputMv() const { return m_output * 5000.0 / 255.0; }
    void AdvanceRc(Clock::time_point at);
    int CircuitReading(int input, Clock::time_point at);

    const Options m_options;
    Clock::duration m_byteTime =
        m_options.realtime ? Clock::duration{kByteTime} : Clock::duration{};
    std::string m_slavePath;
    int m_masterFd = -1;
    int m_slaveFd = -1;
    int m_wakeFd = -1;
    std::thread m_worker;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_receivedChanged;
    bool m_stopping = false;
    bool m_hungUp = false;
    bool m_answering = true;
    Clock::time_point m_masterRestUntil{};

    Circuit m_circuit = m_options.circuit;
    int m_output = 0;
    bool m_awaitingOutputValue = false;
    std::array<std::optional<int>, 2> m_overrides{};
    std::mt19937 m_rng;
    double m_rcNodeMv = 0.0;
    Clock::time_point m_rcTime = Clock::now();

    std::deque<IncomingByte> m_incoming;
    Clock::time_point m_lastCompletion{};
    std::deque<ReplyByte> m_replies;
    Clock::time_point m_lastDeparture{};
    std::vector<std::uint8_t> m_outgoing;
    std::uint64_t m_repliesGenerated = 0;
    std::map<std::uint64_t, ReplyFault> m_faults;

    std::vector<ReceivedByte> m_log;
};

VirtualInterface::State::~State() {
    if (m_worker.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        Wake();
        m_worker.join();
    }
    for (int fd : {m_masterFd, m_slaveFd, m_wakeFd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void VirtualInterface::State::Open() {
    m_masterFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_masterFd < 0) {
        ThrowErrno("posix_openpt");
    }
    if (::grantpt(m_masterFd) != 0 || ::unlockpt(m_masterFd) != 0) {
        ThrowErrno("grantpt/unlockpt");
    }
    std::array<char, 128> name{};
    if (::ptsname_r(m_masterFd, name.data(), name.size()) != 0) {
        ThrowErrno("ptsname_r");
    }
    m_slavePath = name.data();

    // Held open for the object's life: while it is, the program may close and reopen the slave
    // without the master ever seeing a hang-up.
    m_slaveFd = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slaveFd < 0) {
        ThrowErrno("open pty slave");
    }
    // Raw at once: with the default echo, every reply would come back to us as a command.
    termios tio{};
    if (::tcgetattr(m_slaveFd, &tio) != 0) {
        ThrowErrno("tcgetattr");
    }
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B9600);
    if (::tcsetattr(m_slaveFd, TCSANOW, &tio) != 0) {
        ThrowErrno("tcsetattr");
    }

    const int flags = ::fcntl(m_masterFd, F_GETFL);
    if (flags < 0 || ::fcntl(m_masterFd, F_SETFL, flags | O_NONBLOCK) != 0) {
        ThrowErrno("fcntl O_NONBLOCK");
    }
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        ThrowErrno("eventfd");
    }
}

void VirtualInterface::State::Start() {
    // The worker blocks every signal, so that a process's signals go to its own threads
    // (dravosta-sim's sigwait among them) and never interrupt the emulation.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        m_worker = std::thread([this] { Run(); });
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void VirtualInterface::State::Wake() {
    const std::uint64_t one = 1;
    // Only fails when the counter is about to overflow, and then the worker is awake anyway.
    if (::write(m_wakeFd, &one, sizeof one) < 0) {
        return;
    }
}

void VirtualInterface::State::Run() {
    // The default slack of 50 us would make every emulated byte leave that much late.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        const Clock::time_point now = Clock::now();
        ReleaseDue(now);
        Flush();

        std::array<pollfd, 2> fds{};
        fds[0] = {m_wakeFd, POLLIN, 0};
        nfds_t count = 1;
        std::optional<Clock::time_point> next = NextEvent();
        if (m_masterFd >= 0) {
            short events = m_outgoing.empty() ? 0 : POLLOUT;
            if (now >= m_masterRestUntil) {
                events |= POLLIN;
            } else {
                next = std::min(next.value_or(m_masterRestUntil), m_masterRestUntil);
            }
            if (events != 0) {
                fds[1] = {m_masterFd, events, 0};
                count = 2;
            }
        }
        timespec timeout{};
        timespec* timeoutPointer = nullptr;
        if (next) {
            const auto wait = std::max(Clock::duration::zero(), *next - now);
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
            timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
            timeoutPointer = &timeout;
        }

        lock.unlock();
        const int ready = ::ppoll(fds.data(), count, timeoutPointer, nullptr);
        lock.lock();
        if (ready <= 0) {
            continue;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t counter = 0;
            if (::read(m_wakeFd, &counter, sizeof counter) < 0) {
                // EAGAIN: another wake-up already drained it.
            }
        }
        // HangUp() may have closed the master while we were polling it.
        if (count == 2 && m_masterFd >= 0 && fds[1].revents != 0) {
            ReadMaster(fds[1].revents, Clock::now());
        }
    }
}

void VirtualInterface::State::ReadMaster(short revents, Clock::time_point now) {
    if (revents & POLLIN) {
        std::array<std::uint8_t, 256> buffer{};
        const ssize_t got = ::read(m_masterFd, buffer.data(), buffer.size());
        if (got > 0) {
            const Clock::time_point readAt = Clock::now();
            for (ssize_t i = 0; i < got; ++i) {
                Receive(buffer[static_cast<std::size_t>(i)], readAt);
            }
            return;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        m_masterRestUntil = now + kMasterRest;
        return;
    }
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
        m_masterRestUntil = now + kMasterRest;
    }
}

void VirtualInterface::State::Receive(std::uint8_t value, Clock::time_point readAt) {
    if (!m_options.realtime) {
        Act(value, readAt);
        return;
    }
    const Clock::time_point completion = std::max(readAt, m_lastCompletion) + m_byteTime;
    m_lastCompletion = completion;
    m_incoming.push_back({value, completion});
}

void VirtualInterface::State::Act(std::uint8_t value, Clock::time_point at) {
    m_log.push_back({value, at});
    m_receivedChanged.notify_all();

    if (m_awaitingOutputValue) {
        m_awaitingOutputValue = false;
        SetOutput(value, at);
        return;
    }
    switch (value) {
        case kSetOutput:
            m_awaitingOutputValue = true;
            break;
        case kReadInput1:
            ReplyReading(1, at);
            break;
        case kReadInput2:
            ReplyReading(2, at);
            break;
        case kReadVersion:
            Reply({kFirmwareVersion}, at);
            break;
        case kReadBoardId:
            Reply({kBoardId}, at);
            break;
        default:
            // The start sequence 18 17 1 needs no reply, and the firmware ignores what it
            // does not know.
            break;
    }
}

void VirtualInterface::State::ReplyReading(int input, Clock::time_point at) {
    if (!m_answering) {
        return;
    }
    const auto& override = m_overrides[static_cast<std::size_t>(input - 1)];
    const int raw = override ? *override : CircuitReading(input, at);
    Reply({static_cast<std::uint8_t>((raw / 256) & 0xFF), static_cast<std::uint8_t>(raw % 256)},
          at);
}

void VirtualInterface::State::Reply(std::initializer_list<std::uint8_t> bytes,
                                    Clock::time_point at) {
    if (!m_answering) {
        return;
    }
    for (std::uint8_t value : bytes) {
        ReplyFault fault;
        if (auto found = m_faults.find(m_repliesGenerated++); found != m_faults.end()) {
            fault = found->second;
            m_faults.erase(found);
        }
        if (fault.drop) {
            continue;
        }
        const Clock::time_point departure =
            std::max(at, m_lastDeparture) + m_byteTime + fault.delay;
        m_lastDeparture = departure;
        m_replies.push_back({value, departure});
    }
}

void VirtualInterface::State::ReleaseDue(Clock::time_point now) {
    while (!m_incoming.empty() && m_incoming.front().completion <= now) {
        const IncomingByte byte = m_incoming.front();
        m_incoming.pop_front();
        Act(byte.value, byte.completion);
    }
    while (!m_replies.empty() && m_replies.front().departure <= now) {
        m_outgoing.push_back(m_replies.front().value);
        m_replies.pop_front();
    }
}

void VirtualInterface::State::Flush() {
    while (m_masterFd >= 0 && !m_outgoing.empty()) {
        const ssize_t written = ::write(m_masterFd, m_outgoing.data(), m_outgoing.size());
        if (written > 0) {
            m_outgoing.erase(m_outgoing.begin(), m_outgoing.begin() + written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            // Full (the program is not reading): the worker waits for POLLOUT.
            break;
        }
    }
}

std::optional<Clock::time_point> VirtualInterface::State::NextEvent() const {
    std::optional<Clock::time_point> next;
    if (!m_incoming.empty()) {
        next = m_incoming.front().completion;
    }
    if (!m_replies.empty()) {
        next = std::min(next.value_or(m_replies.front().departure), m_replies.front().departure);
    }
    return next;
}

void VirtualInterface::State::SetOutput(int value, Clock::time_point at) {
    AdvanceRc(at);
    m_output = value;
}

void VirtualInterface::State::AdvanceRc(Clock::time_point at) {
    if (at <= m_rcTime) {
        return;
    }
    m_rcNodeMv =
        RcStep(m_rcNodeMv, OutputMv(), std::chrono::duration<double>(at - m_rcTime).count());
    m_rcTime = at;
}

int VirtualInterface::State::CircuitReading(int input, Clock::time_point at) {
    AdvanceRc(at);
    NodeVoltages nodes = SteadyState(m_circuit, OutputMv());
    if (m_circuit == Circuit::Rc) {
        nodes.input1Mv = m_rcNodeMv;
    }
    int counts = AdcCounts(input == 1 ? nodes.input1Mv : nodes.input2Mv);
    if (m_options.noiseCounts > 0) {
        std::uniform_int_distribution<int> noise(-m_options.noiseCounts, m_options.noiseCounts);
        counts = std::clamp(counts + noise(m_rng), 0, 1023);
    }
    return counts;
}

VirtualInterface::VirtualInterface(Options options) : m_state(std::make_unique<State>(options)) {
    m_state->Open();
    m_state->Start();
}

VirtualInterface::~VirtualInterface() = default;

const std::string& VirtualInterface::SlavePath() const {
    return m_state->m_slavePath;
}

void VirtualInterface::SetAnswering(bool answering) {
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_answering = answering;
}

void VirtualInterface::DropReplyByte(std::size_t index) {
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_faults[m_state->m_repliesGenerated + index].drop = true;
}

void VirtualInterface::DelayReplyByte(std::size_t index, std::chrono::milliseconds delay) {
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_faults[m_state->m_repliesGenerated + index].delay += delay;
}

void VirtualInterface::SendStray(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(m_state->m_mutex);
    if (m_state->m_hungUp) {
        return;
    }
    m_state->m_outgoing.insert(m_state->m_outgoing.end(), bytes.begin(), bytes.end());
    m_state->Flush();
    if (!m_state->m_outgoing.empty()) {
        m_state->Wake();
    }
}

void VirtualInterface::HangUp() {
    std::lock_guard lock(m_state->m_mutex);
    if (m_state->m_hungUp) {
        return;
    }
    m_state->m_hungUp = true;
    // Our own slave descriptor goes too; otherwise the line would stay up for the program.
    for (int* fd : {&m_state->m_masterFd, &m_state->m_slaveFd}) {
        ::close(*fd);
        *fd = -1;
    }
    m_state->m_incoming.clear();
    m_state->m_replies.clear();
    m_state->m_outgoing.clear();
    m_state->Wake();
}

void VirtualInterface::OverrideInput(int input, std::optional<int> raw) {
    CheckInput(input);
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_overrides[static_cast<std::size_t>(input - 1)] = raw;
}

void VirtualInterface::SetCircuit(Circuit circuit) {
    std::lock_guard lock(m_state->m_mutex);
    if (circuit == Circuit::Rc && m_state->m_circuit != Circuit::Rc) {
        m_state->m_rcNodeMv = 0.0;
        m_state->m_rcTime = Clock::now();
    }
    m_state->m_circuit = circuit;
}

int VirtualInterface::Output() const {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->m_output;
}

int VirtualInterface::Reading(int input) {
    CheckInput(input);
    std::lock_guard lock(m_state->m_mutex);
    return m_state->CircuitReading(input, Clock::now());
}

std::vector<ReceivedByte> VirtualInterface::Received() const {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->m_log;
}

std::vector<std::uint8_t> VirtualInterface::ReceivedBytes() const {
    std::lock_guard lock(m_state->m_mutex);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(m_state->m_log.size());
    for (const ReceivedByte& byte : m_state->m_log) {
        bytes.push_back(byte.value);
    }
    return bytes;
}

void VirtualInterface::ClearLog() {
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_log.clear();
}

bool VirtualInterface::WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_state->m_mutex);
    return m_state->m_receivedChanged.wait_for(lock, timeout,
                                               [&] { return m_state->m_log.size() >= count; });
}

}  // namespace dravosta::sim
