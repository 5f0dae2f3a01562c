// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/virtual_interface.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace dravosta::sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kSetOutput = 64;
constexpr std::uint8_t kReadInput1 = 56;
constexpr std::uint8_t kReadInput2 = 57;
constexpr std::uint8_t kReadVersion = 48;
constexpr std::uint8_t kReadBoardId = 49;

// Protocol version 2.
constexpr std::uint8_t kIdentify = 73;
constexpr std::uint8_t kReadSupply = 83;
constexpr std::uint8_t kCalibrate = 67;
constexpr std::uint8_t kAveragedInput1 = 65;
constexpr std::uint8_t kAveragedInput2 = 66;
constexpr std::uint8_t kSetOutput2 = 80;
constexpr std::uint8_t kProtocolVersion = 2;
constexpr std::uint8_t kFeatureSupply = 1;
constexpr std::uint8_t kFeatureAveraged = 2;
constexpr std::uint8_t kFeatureOutput2 = 4;
constexpr int kConversionsAveraged = 16;
constexpr int kNominalBandGapMv = 1100;
constexpr int kCalibrationMinSupplyMv = 2700;
constexpr int kCalibrationMaxSupplyMv = 5500;
constexpr int kCalibrationMinBandGapMv = 1000;
constexpr int kCalibrationMaxBandGapMv = 1200;

// After the master reports a hang-up or a read error, it is left alone this long, so that a
// condition that persists cannot turn the worker into a busy loop.
constexpr std::chrono::milliseconds kMasterRest{10};

// Unsolicited bytes: the worker wakes for them at most this often and sends what is due...
constexpr std::chrono::milliseconds kUnsolicitedTick{1};
// ...forgets those more than this overdue (after a stall), rather than sending a burst...
constexpr std::chrono::milliseconds kUnsolicitedCatchUp{20};
// ...and loses one that would find this many bytes still waiting to be written.
constexpr std::size_t kUnsolicitedBacklog = 64;
constexpr double kMaxUnsolicitedRate = 1'000'000.0;

[[noreturn]] void ThrowErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void CheckInput(int input) {
    if (input != 1 && input != 2) {
        throw std::invalid_argument("the interface has inputs 1 and 2 only");
    }
}

struct BoardEntry {
    Board board;
    std::string_view name;
    std::uint8_t chip;  // in the reply to 73; 0 for the original interface
    std::uint8_t features;
};

constexpr std::array kBoards{
    BoardEntry{Board::Original, "original", 0, 0},
    BoardEntry{Board::V2Attiny85, "v2-attiny85", 1, kFeatureSupply | kFeatureAveraged},
    BoardEntry{Board::V2Atmega328p, "v2-atmega328p", 2,
               kFeatureSupply | kFeatureAveraged | kFeatureOutput2},
};

const BoardEntry& BoardEntryFor(Board board) {
    return *std::find_if(kBoards.begin(), kBoards.end(),
                         [board](const BoardEntry& entry) { return entry.board == board; });
}

void CheckSupply(double volts) {
    if (!(volts >= kMinSupplyV && volts <= kMaxSupplyV)) {
        throw std::invalid_argument("a supply is from 2.7 to 5.5 V");
    }
}

Options Checked(Options options) {
    CheckSupply(options.supplyV);
    if (!(options.bandGapV >= kMinBandGapV && options.bandGapV <= kMaxBandGapV)) {
        throw std::invalid_argument("a band-gap is from 0.9 to 1.3 V");
    }
    return options;
}

// A command of a v2 board waiting for its argument bytes.
struct PendingArgument {
    std::uint8_t command;
    std::size_t needed;
    std::vector<std::uint8_t> bytes;
    Clock::time_point last;  // when the byte before the next one came
};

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

struct Pty {
    int masterFd = -1;
    int slaveFd = -1;
    std::string slavePath;
};

void ClosePty(Pty& pty) {
    for (int* fd : {&pty.masterFd, &pty.slaveFd}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    pty.slavePath.clear();
}

// A new pty, raw at 9600 baud, its master non-blocking; closed again when a step fails.
Pty OpenPty() {
    Pty pty;
    try {
        pty.masterFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (pty.masterFd < 0) {
            ThrowErrno("posix_openpt");
        }
        if (::grantpt(pty.masterFd) != 0 || ::unlockpt(pty.masterFd) != 0) {
            ThrowErrno("grantpt/unlockpt");
        }
        std::array<char, 128> name{};
        if (::ptsname_r(pty.masterFd, name.data(), name.size()) != 0) {
            ThrowErrno("ptsname_r");
        }
        pty.slavePath = name.data();

        // Held open while plugged in: while it is, the program may close and reopen the slave
        // without the master ever seeing a hang-up.
        pty.slaveFd = ::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (pty.slaveFd < 0) {
            ThrowErrno("open pty slave");
        }
        // Raw at once: with the default echo, every reply would come back to us as a command.
        termios tio{};
        if (::tcgetattr(pty.slaveFd, &tio) != 0) {
            ThrowErrno("tcgetattr");
        }
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, B9600);
        if (::tcsetattr(pty.slaveFd, TCSANOW, &tio) != 0) {
            ThrowErrno("tcsetattr");
        }

        const int flags = ::fcntl(pty.masterFd, F_GETFL);
        if (flags < 0 || ::fcntl(pty.masterFd, F_SETFL, flags | O_NONBLOCK) != 0) {
            ThrowErrno("fcntl O_NONBLOCK");
        }
    } catch (...) {
        ClosePty(pty);
        throw;
    }
    return pty;
}

// Throws unless `link` is free or a symlink, which we may replace.
void CheckLinkReplaceable(const std::string& link) {
    struct stat info {};
    if (::lstat(link.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        throw std::runtime_error(link + " exists and is not a symlink; not replacing it");
    }
}

// Points `link` at `target` with a fresh link renamed over the path, so that it never dangles
// in between; replaces a symlink but nothing else.
void MakeLink(const std::string& link, const std::string& target) {
    CheckLinkReplaceable(link);
    static std::atomic<unsigned> serial{0};
    const std::string temporary =
        link + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0 ||
        ::rename(temporary.c_str(), link.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), "cannot create the link " + link);
    }
}

// Removes `link` unless someone has meanwhile pointed it elsewhere.
void RemoveLink(const std::string& link, const std::string& target) {
    std::string current(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), current.data(), current.size());
    if (length >= 0 &&
        std::string_view(current.data(), static_cast<std::size_t>(length)) == target) {
        ::unlink(link.c_str());
    }
}

}  // namespace

struct VirtualInterface::State {
    explicit State(Options options)
        : m_options(std::move(options)), m_unsolicitedRng(m_options.seed), m_rng(m_options.seed) {}
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void Open();
    void Start();
    void Unplug(std::unique_lock<std::mutex>& lock);
    void Wake();
    void Run();

    void Receive(std::uint8_t value, Clock::time_point readAt);
    void Act(std::uint8_t value, Clock::time_point at);
    void Reply(std::initializer_list<std::uint8_t> bytes, Clock::time_point at);
    void ReplyReading(int input, Clock::time_point at);
    void ReleaseDue(Clock::time_point now);
    bool ReleaseUnsolicited(Clock::time_point at);
    void Flush();
    void ReadMaster(short revents, Clock::time_point now);
    std::optional<Clock::time_point> NextEvent(Clock::time_point now) const;

    void SetOutput(int value, Clock::time_point at);
    double SupplyMv() const { return 1000.0 * m_supplyV; }
    double OutputMv() const { return m_output * SupplyMv() / 255.0; }
    void AdvanceRc(Clock::time_point at);
    double NodeMv(int input, Clock::time_point at);
    int Conversion(double millivolts);
    int DitheredConversion(double millivolts);
    int CircuitReading(int input, Clock::time_point at);

    // Protocol version 2: false for a byte that the original commands handle.
    bool ActV2(std::uint8_t value, Clock::time_point at);
    void CompleteV2(const PendingArgument& argument, Clock::time_point at);
    void ReplyAveraged(int input, Clock::time_point at);
    void ReplySupply(Clock::time_point at);
    void ReplyCalibration(int trueSupplyMv, Clock::time_point at);
    int BandGapConversionSum();

    const Options m_options;
    Clock::duration m_byteTime =
        m_options.realtime ? Clock::duration{kByteTime} : Clock::duration{};
    Pty m_pty;
    // Counts the ptys made, so that the worker never acts on a poll of one since closed.
    std::uint64_t m_ptyGeneration = 0;
    int m_wakeFd = -1;
    std::thread m_worker;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_receivedChanged;
    bool m_stopping = false;
    // The worker is in ppoll(), perhaps on the master; it holds the descriptor's file until it
    // returns, and a master closed meanwhile would hang up only then.
    bool m_polling = false;
    std::uint64_t m_pollsDone = 0;
    std::condition_variable m_pollDone;
    bool m_pluggedIn = false;
    bool m_answering = true;
    Clock::duration m_replyDelay{};
    Clock::duration m_replyPace{};
    Clock::duration m_inOrderDelay{};
    // With m_inOrderDelay, the firmware takes up no command before its last reply has left.
    Clock::time_point m_busyUntil{};
    int m_dropEvery = 0;
    std::uint64_t m_repliesSinceDropEvery = 0;
    // The command whose reply is being made, and the one whose replies leave late.
    std::uint8_t m_command = 0;
    std::optional<std::uint8_t> m_lateCommand;
    Clock::duration m_lateCommandDelay{};
    std::optional<int> m_supplyReply;
    std::optional<std::uint8_t> m_protocolVersion;
    Clock::duration m_unsolicitedInterval{};  // zero: none
    Clock::time_point m_unsolicitedNext{};
    std::mt19937 m_unsolicitedRng;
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
    // When the line is free again for a reply byte, and when the last reply byte and the last
    // unsolicited byte went, so that with realtime the two streams share one line.
    Clock::time_point m_lastDeparture{};
    Clock::time_point m_lastReleased{};
    std::vector<std::uint8_t> m_outgoing;
    std::uint64_t m_repliesGenerated = 0;
    std::map<std::uint64_t, ReplyFault> m_faults;

    std::vector<ReceivedByte> m_log;

    double m_supplyV = m_options.supplyV;
    int m_output2 = 0;
    std::optional<PendingArgument> m_argument;
    // The board's EEPROM: kept across unplugging and reopening, for the interface's lifetime.
    std::optional<int> m_bandGapMv;
};

VirtualInterface::State::~State() {
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        Unplug(lock);
    }
    if (m_worker.joinable()) {
        Wake();
        m_worker.join();
    }
    ClosePty(m_pty);
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
    }
}

void VirtualInterface::State::Open() {
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        ThrowErrno("eventfd");
    }
    if (!m_options.link.empty()) {
        CheckLinkReplaceable(m_options.link);
    }
    m_pty = OpenPty();
    ++m_ptyGeneration;
    m_pluggedIn = true;
    if (!m_options.link.empty()) {
        MakeLink(m_options.link, m_pty.slavePath);
    }
}

// Under the mutex, which `lock` holds.
void VirtualInterface::State::Unplug(std::unique_lock<std::mutex>& lock) {
    if (!m_pluggedIn) {
        return;
    }
    m_pluggedIn = false;
    // First, so that no one opens the pty as it goes.
    if (!m_options.link.empty()) {
        RemoveLink(m_options.link, m_pty.slavePath);
    }
    // The worker leaves its poll before the master closes, so that the program's port hangs up
    // at once; it polls the master no more once it is out of m_pty.
    Pty gone = m_pty;
    m_pty = Pty{};
    ++m_ptyGeneration;
    Wake();
    const std::uint64_t polls = m_pollsDone;
    m_pollDone.wait(lock, [this, polls] { return !m_polling || m_pollsDone != polls; });
    // Our own slave descriptor goes too; otherwise the line would stay up for the program.
    ClosePty(gone);
    m_incoming.clear();
    m_replies.clear();
    m_outgoing.clear();
    // The line is free at once when plugged back in, whatever was waiting on it.
    m_lastCompletion = {};
    m_lastDeparture = {};
    m_busyUntil = {};
    m_awaitingOutputValue = false;
    m_argument.reset();
    Wake();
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
        const std::uint64_t generation = m_ptyGeneration;
        std::optional<Clock::time_point> next = NextEvent(now);
        if (m_pty.masterFd >= 0) {
            short events = m_outgoing.empty() ? 0 : POLLOUT;
            if (now >= m_masterRestUntil) {
                events |= POLLIN;
            } else {
                next = std::min(next.value_or(m_masterRestUntil), m_masterRestUntil);
            }
            if (events != 0) {
                fds[1] = {m_pty.masterFd, events, 0};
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

        m_polling = true;
        lock.unlock();
        const int ready = ::ppoll(fds.data(), count, timeoutPointer, nullptr);
        lock.lock();
        m_polling = false;
        ++m_pollsDone;
        m_pollDone.notify_all();
        if (ready <= 0) {
            continue;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t counter = 0;
            if (::read(m_wakeFd, &counter, sizeof counter) < 0) {
                // EAGAIN: another wake-up already drained it.
            }
        }
        // Unplug() may have closed the master while we were polling it, and PlugIn() made
        // another one since, perhaps with the same descriptor.
        if (count == 2 && generation == m_ptyGeneration && m_pty.masterFd >= 0 &&
            fds[1].revents != 0) {
            ReadMaster(fds[1].revents, Clock::now());
        }
    }
}

void VirtualInterface::State::ReadMaster(short revents, Clock::time_point now) {
    if (revents & POLLIN) {
        std::array<std::uint8_t, 256> buffer{};
        const ssize_t got = ::read(m_pty.masterFd, buffer.data(), buffer.size());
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
    if (m_inOrderDelay > Clock::duration::zero() && !m_options.realtime) {
        m_incoming.push_back({value, readAt});
        return;
    }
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
    m_command = value;
    if (m_options.board != Board::Original && ActV2(value, at)) {
        return;
    }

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
        if (m_dropEvery > 0 &&
            ++m_repliesSinceDropEvery % static_cast<unsigned>(m_dropEvery) == 0) {
            fault.drop = true;
        }
        if (fault.drop) {
            continue;
        }
        // m_lastDeparture also covers the unsolicited byte last sent, so that with realtime a
        // reply byte never shares the line with it.
        const Clock::duration late =
            m_lateCommand == m_command ? m_lateCommandDelay : Clock::duration::zero();
        const Clock::time_point departure =
            std::max(at + m_replyDelay + m_inOrderDelay + late, m_lastDeparture) + m_replyPace +
            m_byteTime + fault.delay;
        m_lastDeparture = departure;
        m_replies.push_back({value, departure});
    }
    if (m_inOrderDelay > Clock::duration::zero()) {
        m_busyUntil = std::max(m_busyUntil, m_lastDeparture);
    }
}

void VirtualInterface::State::ReleaseDue(Clock::time_point now) {
    const bool inOrder = m_inOrderDelay > Clock::duration::zero();
    while (!m_incoming.empty() && m_incoming.front().completion <= now &&
           (!inOrder || m_busyUntil <= now)) {
        const IncomingByte byte = m_incoming.front();
        m_incoming.pop_front();
        Act(byte.value, inOrder ? std::max(byte.completion, m_busyUntil) : byte.completion);
    }
    const bool unsolicited = m_unsolicitedInterval > Clock::duration::zero() && m_pluggedIn;
    if (unsolicited && m_unsolicitedNext < now - kUnsolicitedCatchUp) {
        m_unsolicitedNext = now - kUnsolicitedCatchUp;
    }
    // Both streams in the order of their times, so that a late wake-up changes nothing.
    for (;;) {
        const bool replyDue = !m_replies.empty() && m_replies.front().departure <= now;
        const bool unsolicitedDue = unsolicited && m_unsolicitedNext <= now;
        if (replyDue && (!unsolicitedDue || m_replies.front().departure <= m_unsolicitedNext)) {
            m_outgoing.push_back(m_replies.front().value);
            m_lastReleased = m_replies.front().departure;
            m_replies.pop_front();
        } else if (unsolicitedDue) {
            const Clock::time_point at = m_unsolicitedNext;
            m_unsolicitedNext += m_unsolicitedInterval;
            if (!ReleaseUnsolicited(at)) {
                // The pty is full: those due until now are lost with this one.
                m_unsolicitedNext = std::max(m_unsolicitedNext, now + m_unsolicitedInterval);
            }
        } else {
            break;
        }
    }
}

// The unsolicited byte due `at`, unless the line or the pty is taken; false when the pty is
// full.
bool VirtualInterface::State::ReleaseUnsolicited(Clock::time_point at) {
    if (m_outgoing.size() >= kUnsolicitedBacklog) {
        Flush();
        if (m_outgoing.size() >= kUnsolicitedBacklog) {
            return false;
        }
    }
    if (m_options.realtime) {
        // Its byte time on the line, (at - kByteTime, at], must miss every reply byte's.
        const bool afterLastReply = at - m_lastReleased >= m_byteTime;
        const bool beforeNextReply =
            m_replies.empty() || m_replies.front().departure - at >= m_byteTime;
        if (!afterLastReply || !beforeNextReply) {
            return true;
        }
        m_lastDeparture = std::max(m_lastDeparture, at);
    }
    // Drawn only for a byte that goes, so that the bytes sent follow the seed.
    m_outgoing.push_back(static_cast<std::uint8_t>(m_unsolicitedRng() & 0xFF));
    return true;
}

void VirtualInterface::State::Flush() {
    while (m_pty.masterFd >= 0 && !m_outgoing.empty()) {
        const ssize_t written = ::write(m_pty.masterFd, m_outgoing.data(), m_outgoing.size());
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

std::optional<Clock::time_point> VirtualInterface::State::NextEvent(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    auto consider = [&next](Clock::time_point at) { next = std::min(next.value_or(at), at); };
    if (!m_incoming.empty()) {
        consider(m_inOrderDelay > Clock::duration::zero()
                     ? std::max(m_incoming.front().completion, m_busyUntil)
                     : m_incoming.front().completion);
    }
    if (!m_replies.empty()) {
        consider(m_replies.front().departure);
    }
    if (m_unsolicitedInterval > Clock::duration::zero() && m_pluggedIn) {
        consider(std::max(m_unsolicitedNext, now + kUnsolicitedTick));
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

double VirtualInterface::State::NodeMv(int input, Clock::time_point at) {
    AdvanceRc(at);
    const Drive drive{.outputMv = OutputMv(),
                      .output2Mv = m_output2 * SupplyMv() / 255.0,
                      .supplyMv = SupplyMv()};
    NodeVoltages nodes = SteadyState(m_circuit, drive);
    if (m_circuit == Circuit::Rc) {
        nodes.input1Mv = m_rcNodeMv;
    }
    return input == 1 ? nodes.input1Mv : nodes.input2Mv;
}

// One conversion against the supply, noise included.
int VirtualInterface::State::Conversion(double millivolts) {
    int counts = AdcCounts(millivolts, SupplyMv());
    if (m_options.noiseCounts > 0) {
        std::uniform_int_distribution<int> noise(-m_options.noiseCounts, m_options.noiseCounts);
        counts = std::clamp(counts + noise(m_rng), 0, 1023);
    }
    return counts;
}

// One of the conversions that are summed: the noise is on the voltage before the converter
// rounds it, as a real converter's is, so that the mean of several resolves below a step.
int VirtualInterface::State::DitheredConversion(double millivolts) {
    const double supplyMv = SupplyMv();
    double counts = millivolts * 1023.0 / supplyMv;
    if (m_options.noiseCounts > 0) {
        std::uniform_real_distribution<double> noise(-m_options.noiseCounts, m_options.noiseCounts);
        counts += noise(m_rng);
    }
    return AdcCounts(counts * supplyMv / 1023.0, supplyMv);
}

int VirtualInterface::State::CircuitReading(int input, Clock::time_point at) {
    return Conversion(NodeMv(input, at));
}

bool VirtualInterface::State::ActV2(std::uint8_t value, Clock::time_point at) {
    if (m_argument) {
        if (at - m_argument->last <= kArgumentTimeout) {
            m_argument->bytes.push_back(value);
            m_argument->last = at;
            if (m_argument->bytes.size() == m_argument->needed) {
                const PendingArgument complete = std::move(*m_argument);
                m_argument.reset();
                CompleteV2(complete, at);
            }
            return true;
        }
        // Too late: the command is dropped, and this byte is the next command.
        m_argument.reset();
    }
    const BoardEntry& board = BoardEntryFor(m_options.board);
    switch (value) {
        case kReadVersion:
            Reply({kV2Signature}, at);
            return true;
        case kIdentify:
            Reply({'D', 'R', 'V', m_protocolVersion.value_or(kProtocolVersion), board.chip,
                   board.features},
                  at);
            return true;
        case kReadSupply:
            ReplySupply(at);
            return true;
        case kAveragedInput1:
            ReplyAveraged(1, at);
            return true;
        case kAveragedInput2:
            ReplyAveraged(2, at);
            return true;
        case kSetOutput:
        case kSetOutput2:
            m_argument = PendingArgument{value, 1, {}, at};
            return true;
        case kCalibrate:
            m_argument = PendingArgument{value, 2, {}, at};
            return true;
        default:
            return false;
    }
}

void VirtualInterface::State::CompleteV2(const PendingArgument& argument, Clock::time_point at) {
    switch (argument.command) {
        case kSetOutput:
            SetOutput(argument.bytes[0], at);
            break;
        case kSetOutput2:
            if (BoardEntryFor(m_options.board).features & kFeatureOutput2) {
                AdvanceRc(at);
                m_output2 = argument.bytes[0];
            }
            break;
        case kCalibrate:
            m_command = argument.command;
            ReplyCalibration(256 * argument.bytes[0] + argument.bytes[1], at);
            break;
        default:
            break;
    }
}

void VirtualInterface::State::ReplyAveraged(int input, Clock::time_point at) {
    if (!m_answering) {
        return;
    }
    int sum = 0;
    if (const auto& override = m_overrides[static_cast<std::size_t>(input - 1)]) {
        sum = kConversionsAveraged * *override;
    } else {
        const double millivolts = NodeMv(input, at);
        for (int i = 0; i < kConversionsAveraged; ++i) {
            sum += DitheredConversion(millivolts);
        }
    }
    Reply({static_cast<std::uint8_t>((sum >> 8) & 0xFF), static_cast<std::uint8_t>(sum & 0xFF)},
          at);
}

// The firmware's way to the supply: the band-gap converted against it, 16 times.
int VirtualInterface::State::BandGapConversionSum() {
    int sum = 0;
    for (int i = 0; i < kConversionsAveraged; ++i) {
        sum += DitheredConversion(1000.0 * m_options.bandGapV);
    }
    return sum;
}

void VirtualInterface::State::ReplySupply(Clock::time_point at) {
    if (!m_answering) {
        return;
    }
    const int bandGapMv = m_bandGapMv.value_or(kNominalBandGapMv);
    const int sum = std::max(1, BandGapConversionSum());
    const long supplyMv = m_supplyReply.value_or(std::min<long>(
        0xFFFF, std::lround(static_cast<double>(bandGapMv) * 1023.0 * kConversionsAveraged / sum)));
    Reply({static_cast<std::uint8_t>(supplyMv >> 8), static_cast<std::uint8_t>(supplyMv & 0xFF),
           static_cast<std::uint8_t>(m_bandGapMv ? 1 : 0)},
          at);
}

void VirtualInterface::State::ReplyCalibration(int trueSupplyMv, Clock::time_point at) {
    int bandGapMv = 0;
    if (trueSupplyMv >= kCalibrationMinSupplyMv && trueSupplyMv <= kCalibrationMaxSupplyMv) {
        const int sum = BandGapConversionSum();
        const long measured =
            std::lround(static_cast<double>(trueSupplyMv) * sum / (1023.0 * kConversionsAveraged));
        if (measured >= kCalibrationMinBandGapMv && measured <= kCalibrationMaxBandGapMv) {
            bandGapMv = static_cast<int>(measured);
            m_bandGapMv = bandGapMv;
        }
    }
    Reply({static_cast<std::uint8_t>(bandGapMv >> 8), static_cast<std::uint8_t>(bandGapMv & 0xFF)},
          at);
}

VirtualInterface::VirtualInterface(Options options)
    : m_state(std::make_unique<State>(Checked(std::move(options)))) {
    m_state->Open();
    m_state->Start();
}

VirtualInterface::~VirtualInterface() = default;

std::string VirtualInterface::SlavePath() const {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->m_pty.slavePath;
}

void VirtualInterface::SetAnswering(bool answering) {
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_answering = answering;
}

void VirtualInterface::SetReplyDelay(std::chrono::milliseconds delay) {
    if (delay < std::chrono::milliseconds::zero()) {
        throw std::invalid_argument("a reply delay cannot be negative");
    }
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_replyDelay = delay;
}

void VirtualInterface::SetReplyPace(std::chrono::milliseconds pace) {
    if (pace < std::chrono::milliseconds::zero()) {
        throw std::invalid_argument("a reply pace cannot be negative");
    }
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_replyPace = pace;
}

void VirtualInterface::SetInOrderDelay(std::chrono::milliseconds delay) {
    if (delay < std::chrono::milliseconds::zero()) {
        throw std::invalid_argument("an in-order delay cannot be negative");
    }
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_inOrderDelay = delay;
    m_state->Wake();
}

void VirtualInterface::SetDropEvery(int n) {
    if (n < 0) {
        throw std::invalid_argument("SetDropEvery takes 0 (off) or a positive count");
    }
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_dropEvery = n;
    m_state->m_repliesSinceDropEvery = 0;
}

void VirtualInterface::SetUnsolicitedRate(double bytesPerSecond) {
    if (!std::isfinite(bytesPerSecond) || bytesPerSecond < 0.0 ||
        bytesPerSecond > kMaxUnsolicitedRate) {
        throw std::invalid_argument("an unsolicited rate is from 0 to 1000000 bytes a second");
    }
    std::lock_guard lock(m_state->m_mutex);
    State& state = *m_state;
    if (bytesPerSecond == 0.0) {
        state.m_unsolicitedInterval = Clock::duration::zero();
        return;
    }
    // At most some eleven days apart, at least one byte time with realtime.
    const double seconds = std::min(1.0 / bytesPerSecond, 1e6);
    state.m_unsolicitedInterval = std::max(
        {std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
         state.m_byteTime, Clock::duration{1}});
    state.m_unsolicitedNext = Clock::now() + state.m_unsolicitedInterval;
    state.Wake();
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
    if (!m_state->m_pluggedIn) {
        return;
    }
    m_state->m_outgoing.insert(m_state->m_outgoing.end(), bytes.begin(), bytes.end());
    m_state->Flush();
    if (!m_state->m_outgoing.empty()) {
        m_state->Wake();
    }
}

void VirtualInterface::SetCommandReplyDelay(std::uint8_t command, std::chrono::milliseconds delay) {
    if (delay < std::chrono::milliseconds::zero()) {
        throw std::invalid_argument("a reply delay cannot be negative");
    }
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_lateCommand = delay > std::chrono::milliseconds::zero()
                                 ? std::optional<std::uint8_t>(command)
                                 : std::nullopt;
    m_state->m_lateCommandDelay = delay;
}

void VirtualInterface::OverrideSupplyReply(std::optional<int> millivolts) {
    if (millivolts && (*millivolts < 0 || *millivolts > 0xFFFF)) {
        throw std::invalid_argument("a supply reply is from 0 to 65535 mV");
    }
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_supplyReply = millivolts;
}

void VirtualInterface::OverrideProtocolVersion(std::optional<int> version) {
    if (version && (*version < 0 || *version > 255)) {
        throw std::invalid_argument("a protocol version is one byte, 0 to 255");
    }
    std::lock_guard lock(m_state->m_mutex);
    m_state->m_protocolVersion =
        version ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*version)) : std::nullopt;
}

void VirtualInterface::Unplug() {
    std::unique_lock lock(m_state->m_mutex);
    m_state->Unplug(lock);
}

void VirtualInterface::HangUp() {
    Unplug();
}

void VirtualInterface::PlugIn() {
    std::lock_guard lock(m_state->m_mutex);
    State& state = *m_state;
    if (state.m_pluggedIn) {
        return;
    }
    const std::string& link = state.m_options.link;
    if (!link.empty()) {
        CheckLinkReplaceable(link);
    }
    Pty pty = OpenPty();
    if (!link.empty()) {
        try {
            MakeLink(link, pty.slavePath);
        } catch (...) {
            ClosePty(pty);
            throw;
        }
    }
    state.m_pty = std::move(pty);
    ++state.m_ptyGeneration;
    state.m_pluggedIn = true;
    state.m_masterRestUntil = {};
    state.m_unsolicitedNext = Clock::now() + state.m_unsolicitedInterval;
    state.Wake();
}

bool VirtualInterface::PluggedIn() const {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->m_pluggedIn;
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

void VirtualInterface::SetSupply(double volts) {
    CheckSupply(volts);
    std::lock_guard lock(m_state->m_mutex);
    // The RC node has charged towards the old output voltage until now.
    m_state->AdvanceRc(Clock::now());
    m_state->m_supplyV = volts;
}

int VirtualInterface::Output2() const {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->m_output2;
}

std::optional<int> VirtualInterface::CalibratedBandGapMv() const {
    std::lock_guard lock(m_state->m_mutex);
    return m_state->m_bandGapMv;
}

std::string_view BoardName(Board board) {
    return BoardEntryFor(board).name;
}

std::optional<Board> BoardFromName(std::string_view name) {
    for (const BoardEntry& entry : kBoards) {
        if (entry.name == name) {
            return entry.board;
        }
    }
    return std::nullopt;
}

const std::vector<Board>& AllBoards() {
    static const std::vector<Board> boards = [] {
        std::vector<Board> all;
        for (const BoardEntry& entry : kBoards) {
            all.push_back(entry.board);
        }
        return all;
    }();
    return boards;
}

std::string DefaultLinkPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime != nullptr && *runtime != '\0' && ::stat(runtime, &info) == 0 &&
        S_ISDIR(info.st_mode)) {
        return std::string(runtime) + "/dravosta-com2";
    }
    return "/tmp/dravosta-com2-" + std::to_string(::getuid());
}

}  // namespace dravosta::sim
