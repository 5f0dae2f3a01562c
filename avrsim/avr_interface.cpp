#include "avrsim/avr_interface.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <avr_adc.h>
#include <avr_ioport.h>
#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_elf.h>

namespace dravosta::avrsim {

namespace {

constexpr double kBaud = 9600.0;
constexpr double kSupplyMv = 5000.0;
constexpr double kFilterTauSeconds = 10e3 * 1e-6;  // 10 kOhm, 1 uF
// The simulation runs in slices of this much chip time between looks at the pty and the clock.
constexpr double kSliceSeconds = 0.5e-3;
// Further behind the wall clock than this (the machine was busy), the chip does not race to
// catch up: it carries on from now.
constexpr std::chrono::milliseconds kMaxLag{50};

std::runtime_error Failure(const std::string& what) {
    return std::runtime_error(what);
}

// The registers the harness reads, by their data-space addresses: the I/O address + 0x20 where
// the datasheet gives an I/O address.
struct Attiny85Registers {
    static constexpr std::uint16_t kDdrb = 0x37, kPortb = 0x38, kOcr1c = 0x4d, kOcr1a = 0x4e,
                                   kTccr1 = 0x50;
};
struct Atmega328pRegisters {
    static constexpr std::uint16_t kDdrb = 0x24, kPortb = 0x25, kIcr1 = 0x86, kOcr1a = 0x88,
                                   kTccr1a = 0x80, kTccr1b = 0x81, kUcsr0a = 0xc0;
};

double PinLevel(const std::uint8_t* data, std::uint16_t ddr, std::uint16_t port, int bit) {
    return ((data[ddr] >> bit) & 1) && ((data[port] >> bit) & 1) ? 1.0 : 0.0;
}

// OC1A's mean level, 0 to 1, as the ATtiny85 datasheet gives it: in PWM mode (PWM1A) the pin is
// set when TCNT1 restarts after OCR1C and cleared at OCR1A, so the duty cycle is
// OCR1A / (OCR1C + 1); with the comparator disconnected the pin is a port pin.
double Attiny85Duty(const std::uint8_t* data) {
    using R = Attiny85Registers;
    const std::uint8_t tccr1 = data[R::kTccr1];
    const int com = (tccr1 >> 4) & 3;
    const bool running = (tccr1 & 0x0f) != 0;
    if (!(tccr1 & 0x40) || com == 0 || !running || !((data[R::kDdrb] >> 1) & 1)) {
        return PinLevel(data, R::kDdrb, R::kPortb, 1);
    }
    const double duty = std::min(1.0, data[R::kOcr1a] / (data[R::kOcr1c] + 1.0));
    return com == 3 ? 1.0 - duty : duty;
}

// OC1A's mean level on the ATmega328P, by Timer1's waveform mode: phase-correct modes give
// OCR1A / TOP, fast PWM modes (OCR1A + 1) / (TOP + 1); the other modes and a disconnected
// comparator leave the pin a port pin.
double Atmega328pDuty(const std::uint8_t* data) {
    using R = Atmega328pRegisters;
    const std::uint8_t tccr1a = data[R::kTccr1a];
    const std::uint8_t tccr1b = data[R::kTccr1b];
    const int com = (tccr1a >> 6) & 3;
    const int mode = (tccr1a & 3) | ((tccr1b >> 1) & 0x0c);
    const bool running = (tccr1b & 7) != 0;
    const double ocr = data[R::kOcr1a] | (data[R::kOcr1a + 1] << 8);
    const double icr = data[R::kIcr1] | (data[R::kIcr1 + 1] << 8);
    if (com < 2 || !running || !((data[R::kDdrb] >> 1) & 1)) {
        return PinLevel(data, R::kDdrb, R::kPortb, 1);
    }
    double duty = 0.0;
    switch (mode) {
        case 1:
            duty = std::min(ocr, 255.0) / 255.0;
            break;
        case 2:
            duty = std::min(ocr, 511.0) / 511.0;
            break;
        case 3:
            duty = std::min(ocr, 1023.0) / 1023.0;
            break;
        case 8:
        case 10:
            duty = icr > 0 ? std::min(ocr, icr) / icr : 0.0;
            break;
        case 5:
            duty = (std::min(ocr, 255.0) + 1) / 256.0;
            break;
        case 6:
            duty = (std::min(ocr, 511.0) + 1) / 512.0;
            break;
        case 7:
            duty = (std::min(ocr, 1023.0) + 1) / 1024.0;
            break;
        case 14:
            duty = (std::min(ocr, icr) + 1) / (icr + 1);
            break;
        default:
            return PinLevel(data, R::kDdrb, R::kPortb, 1);
    }
    return com == 3 ? 1.0 - duty : duty;
}

std::chrono::nanoseconds ThreadCpuTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// libsimavr's own logger writes what it loads on stdout, where the command line's output goes;
// only its errors are worth showing.
void LogErrors(avr_t*, const int level, const char* format, va_list arguments) {
    if (level <= LOG_ERROR) {
        std::vfprintf(stderr, format, arguments);
    }
}

void SleepAvr(avr_t*, avr_cycle_count_t) {
    // The loop paces the chip to the wall clock itself; libsimavr's own usleep would pace it twice.
}

}  // namespace

std::string_view ChipName(Chip chip) {
    return chip == Chip::Attiny85 ? "attiny85" : "atmega328p";
}

std::optional<Chip> ChipFromName(std::string_view name) {
    for (const Chip chip : {Chip::Attiny85, Chip::Atmega328p}) {
        if (name == ChipName(chip)) {
            return chip;
        }
    }
    return std::nullopt;
}

std::string DefaultFirmware(Chip chip) {
    const std::string file = "dravosta-interface-" + std::string(ChipName(chip)) + ".elf";
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        for (const auto& folder : {self.parent_path() / "firmware",
                                   self.parent_path().parent_path() / "share/dravosta/firmware"}) {
            if (std::filesystem::exists(folder / file, error)) {
                return (folder / file).string();
            }
        }
    }
#ifdef DRAVOSTA_FIRMWARE_DIR
    return std::string(DRAVOSTA_FIRMWARE_DIR) + "/" + file;
#else
    return file;
#endif
}

struct AvrInterface::State {
    Options options;
    avr_t* avr = nullptr;
    double frequency = 0.0;
    double bitCycles = 0.0;

    int master = -1;
    int slave = -1;
    std::string slavePath;

    // PC to chip: bytes waiting, and the one on the line with its start cycle and bit.
    std::deque<std::uint8_t> toChip;
    bool playing = false;
    std::uint8_t playByte = 0;
    int playBit = 0;
    avr_cycle_count_t playStart = 0;
    avr_cycle_count_t usartFree = 0;

    // Chip to PC (ATtiny85): the transmit pin and the byte being decoded.
    int txLevel = 1;
    bool decoding = false;
    avr_cycle_count_t decodeStart = 0;
    int decodeBit = 0;
    std::uint8_t decodeByte = 0;
    // Chip to PC (ATmega328P): bytes from the USART, each due once its frame has passed.
    std::deque<std::pair<avr_cycle_count_t, std::uint8_t>> fromUsart;
    std::vector<std::uint8_t> toPc;

    // The analog side.
    avr_cycle_count_t modelCycle = 0;
    double filteredMv = 0.0;
    double rcNodeMv = 0.0;

    std::chrono::steady_clock::time_point heldUntil{};
    bool held = false;

    std::atomic<double> outputMv{0.0};
    std::atomic<int> resets{0};
    std::atomic<bool> halted{false};
    std::atomic<std::int64_t> cpuNs{0};
    std::atomic<std::int64_t> wallNs{0};
    std::atomic<bool> stopping{false};
    std::thread thread;

    avr_irq_t* Irq(std::uint32_t ioctl, int index) { return avr_io_getirq(avr, ioctl, index); }
    avr_cycle_count_t At(double cycles) const {
        return static_cast<avr_cycle_count_t>(std::llround(cycles));
    }

    // --- The analog side ---
    double Duty() const {
        return options.chip == Chip::Attiny85 ? Attiny85Duty(avr->data) : Atmega328pDuty(avr->data);
    }
    void AdvanceModel() {
        const double seconds = static_cast<double>(avr->cycle - modelCycle) / frequency;
        modelCycle = avr->cycle;
        const double pwmMv = kSupplyMv * Duty();
        filteredMv = pwmMv + (filteredMv - pwmMv) * std::exp(-seconds / kFilterTauSeconds);
        rcNodeMv = sim::RcStep(rcNodeMv, filteredMv, seconds);
        outputMv = filteredMv;
    }
    static void OnConversion(avr_irq_t*, std::uint32_t, void* param) {
        auto& self = *static_cast<State*>(param);
        self.AdvanceModel();
        sim::NodeVoltages nodes = sim::SteadyState(self.options.circuit, self.filteredMv);
        if (self.options.circuit == sim::Circuit::Rc) {
            nodes = {self.rcNodeMv, self.filteredMv};
        }
        const bool tiny = self.options.chip == Chip::Attiny85;
        const auto mv = [](double value) {
            return static_cast<std::uint32_t>(std::llround(std::clamp(value, 0.0, kSupplyMv)));
        };
        avr_raise_irq(self.Irq(AVR_IOCTL_ADC_GETIRQ, tiny ? ADC_IRQ_ADC2 : ADC_IRQ_ADC0),
                      mv(nodes.input1Mv));
        avr_raise_irq(self.Irq(AVR_IOCTL_ADC_GETIRQ, tiny ? ADC_IRQ_ADC3 : ADC_IRQ_ADC1),
                      mv(nodes.input2Mv));
    }

    // --- PC to chip ---
    void StartPlaying() {
        if (playing || toChip.empty() || held) {
            return;
        }
        playing = true;
        playByte = toChip.front();
        toChip.pop_front();
        playBit = 0;
        playStart = avr->cycle + 1;
        avr_cycle_timer_register(avr, 1, &State::PlayBit, this);
    }
    // ATtiny85: bit k of the frame (0 the start bit, 9 the stop bit) goes onto PB2 at its time.
    // ATmega328P: the byte is handed to the USART once its ten bits have passed.
    static avr_cycle_count_t PlayBit(avr_t*, avr_cycle_count_t, void* param) {
        auto& self = *static_cast<State*>(param);
        const bool tiny = self.options.chip == Chip::Attiny85;
        if (self.playBit == 10) {
            if (!tiny) {
                // libsimavr's USART loses track of a byte that comes while it still holds one,
                // so a byte waits until the last has been handed over (eleven bits after it came)
                // and the firmware has taken it from UDR0 (RXC0 clear).
                if (self.avr->cycle < self.usartFree) {
                    return self.usartFree;
                }
                if (self.avr->data[Atmega328pRegisters::kUcsr0a] & 0x80) {
                    return self.avr->cycle + 16;
                }
                avr_raise_irq(self.Irq(AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT), self.playByte);
                self.usartFree = self.avr->cycle + self.At(11.05 * self.bitCycles);
            }
            self.playing = false;
            self.StartPlaying();
            return 0;
        }
        if (tiny) {
            const int level = self.playBit == 0   ? 0
                              : self.playBit == 9 ? 1
                                                  : (self.playByte >> (self.playBit - 1)) & 1;
            avr_raise_irq(self.Irq(AVR_IOCTL_IOPORT_GETIRQ('B'), IOPORT_IRQ_PIN2), level);
        }
        ++self.playBit;
        return self.playStart + self.At(self.playBit * self.bitCycles);
    }

    // --- Chip to PC, ATtiny85 ---
    static void OnTxPin(avr_irq_t*, std::uint32_t value, void* param) {
        auto& self = *static_cast<State*>(param);
        const int level = value ? 1 : 0;
        if (level == self.txLevel) {
            return;
        }
        self.txLevel = level;
        if (level == 0 && !self.decoding) {
            self.decoding = true;
            self.decodeStart = self.avr->cycle;
            self.decodeBit = 0;
            self.decodeByte = 0;
            avr_cycle_timer_register(self.avr, self.At(self.bitCycles / 2), &State::SampleTx,
                                     param);
        }
    }
    // Samples in the middle of each bit, as a PC's UART does: the start bit, eight data bits
    // least significant first, then the stop bit, which must be high for the byte to count.
    static avr_cycle_count_t SampleTx(avr_t*, avr_cycle_count_t, void* param) {
        auto& self = *static_cast<State*>(param);
        if (self.decodeBit == 0 && self.txLevel != 0) {
            self.decoding = false;  // a glitch, not a start bit
            return 0;
        }
        if (self.decodeBit >= 1 && self.decodeBit <= 8) {
            self.decodeByte |= static_cast<std::uint8_t>(self.txLevel << (self.decodeBit - 1));
        }
        if (self.decodeBit == 9) {
            if (self.txLevel == 1) {
                self.toPc.push_back(self.decodeByte);
            }
            self.decoding = false;
            return 0;
        }
        ++self.decodeBit;
        return self.decodeStart + self.At((self.decodeBit + 0.5) * self.bitCycles);
    }

    // --- Chip to PC, ATmega328P ---
    static void OnUsartByte(avr_irq_t*, std::uint32_t value, void* param) {
        auto& self = *static_cast<State*>(param);
        const avr_cycle_count_t begin =
            self.fromUsart.empty() ? self.avr->cycle
                                   : std::max(self.avr->cycle, self.fromUsart.back().first);
        self.fromUsart.emplace_back(begin + self.At(10 * self.bitCycles),
                                    static_cast<std::uint8_t>(value));
    }
    void PassUsartBytes() {
        while (!fromUsart.empty() && fromUsart.front().first <= avr->cycle) {
            toPc.push_back(fromUsart.front().second);
            fromUsart.pop_front();
        }
    }

    // --- The pty ---
    void Flush() {
        std::size_t done = 0;
        while (done < toPc.size()) {
            const ssize_t n = ::write(master, toPc.data() + done, toPc.size() - done);
            if (n <= 0) {
                break;  // nobody reads and the pty is full: the bytes are lost, as on a real line
            }
            done += static_cast<std::size_t>(n);
        }
        toPc.clear();
    }
    // In packet mode every read starts with a status byte. Opening the port flushes both of its
    // directions (reading it clears only the input), so a flush of the output marks an open.
    void Pump() {
        std::uint8_t buffer[512];
        for (;;) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) {
                return;
            }
            if (buffer[0] != TIOCPKT_DATA) {
                if ((buffer[0] & TIOCPKT_FLUSHWRITE) && options.resetOnOpen) {
                    Reset();
                }
                continue;
            }
            if (!held) {
                toChip.insert(toChip.end(), buffer + 1, buffer + n);
            }
        }
    }
    void Reset() {
        avr_reset(avr);
        toChip.clear();
        playing = false;
        avr_cycle_timer_cancel(avr, &State::PlayBit, this);
        usartFree = 0;
        fromUsart.clear();
        toPc.clear();
        held = true;
        heldUntil = std::chrono::steady_clock::now() + kBootloaderSilence;
        ++resets;
    }

    void Run() {
        const auto started = std::chrono::steady_clock::now();
        const auto cpuStarted = ThreadCpuTime();
        auto wallBase = started;
        avr_cycle_count_t cycleBase = avr->cycle;
        const auto slice = static_cast<avr_cycle_count_t>(kSliceSeconds * frequency);
        while (!stopping) {
            Pump();
            const auto now = std::chrono::steady_clock::now();
            wallNs = (now - started).count();
            cpuNs = (ThreadCpuTime() - cpuStarted).count();
            if (held) {
                if (now < heldUntil) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                held = false;
                wallBase = now;
                cycleBase = avr->cycle;
            }
            StartPlaying();
            const avr_cycle_count_t end = avr->cycle + slice;
            while (avr->cycle < end && !halted) {
                const int state = avr_run(avr);
                if (state == cpu_Done || state == cpu_Crashed) {
                    halted = true;
                }
            }
            AdvanceModel();
            if (options.chip == Chip::Atmega328p) {
                PassUsartBytes();
            }
            Flush();
            const auto chipTime = std::chrono::nanoseconds(static_cast<std::int64_t>(
                static_cast<double>(avr->cycle - cycleBase) * 1e9 / frequency));
            const auto ahead = chipTime - (std::chrono::steady_clock::now() - wallBase);
            if (ahead > std::chrono::nanoseconds(0)) {
                std::this_thread::sleep_for(ahead);
            } else if (-ahead > kMaxLag) {
                wallBase = std::chrono::steady_clock::now();
                cycleBase = avr->cycle;
            }
        }
    }

    void MakeLink() {
        const std::filesystem::path path(options.link);
        std::error_code error;
        const auto status = std::filesystem::symlink_status(path, error);
        if (std::filesystem::exists(status) && !std::filesystem::is_symlink(status)) {
            throw Failure(options.link + " exists and is no symlink; not replacing it");
        }
        const std::filesystem::path fresh = options.link + ".new";
        std::filesystem::remove(fresh, error);
        std::filesystem::create_symlink(slavePath, fresh, error);
        if (!error) {
            std::filesystem::rename(fresh, path, error);
        }
        if (error) {
            throw Failure("cannot link " + options.link + ": " + error.message());
        }
    }
    void RemoveLink() {
        std::error_code error;
        if (!options.link.empty() &&
            std::filesystem::read_symlink(options.link, error) == slavePath) {
            std::filesystem::remove(options.link, error);
        }
    }
};

AvrInterface::AvrInterface(Options options) : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    s.options = std::move(options);
    if (s.options.firmware.empty()) {
        s.options.firmware = DefaultFirmware(s.options.chip);
    }
    const bool tiny = s.options.chip == Chip::Attiny85;
    if (!tiny && s.options.clockOffsetPercent != 0.0) {
        throw Failure("a clock offset is for the ATtiny85's internal oscillator only");
    }
    if (tiny && s.options.resetOnOpen) {
        throw Failure("resetting on open is for ATmega328P boards only");
    }
    if (!(std::abs(s.options.clockOffsetPercent) <= kMaxClockOffsetPercent)) {
        throw Failure("the clock offset must lie within -20 % and +20 %");
    }
    avr_global_logger_set(&LogErrors);
    elf_firmware_t firmware{};
    if (::access(s.options.firmware.c_str(), R_OK) != 0 ||
        elf_read_firmware(s.options.firmware.c_str(), &firmware) != 0) {
        throw Failure("cannot read the firmware " + s.options.firmware);
    }
    s.avr = avr_make_mcu_by_name(std::string(ChipName(s.options.chip)).c_str());
    if (s.avr == nullptr) {
        std::free(firmware.flash);
        std::free(firmware.eeprom);
        throw Failure("libsimavr has no " + std::string(ChipName(s.options.chip)));
    }
    avr_init(s.avr);
    s.avr->log = LOG_ERROR;
    avr_load_firmware(s.avr, &firmware);
    std::free(firmware.flash);
    std::free(firmware.eeprom);
    s.frequency = (tiny ? 8e6 : 16e6) * (1.0 + s.options.clockOffsetPercent / 100.0);
    s.avr->frequency = static_cast<std::uint32_t>(std::lround(s.frequency));
    s.avr->vcc = s.avr->avcc = s.avr->aref = static_cast<std::uint32_t>(kSupplyMv);
    s.avr->sleep = &SleepAvr;
    s.bitCycles = s.frequency / kBaud;

    avr_irq_register_notify(s.Irq(AVR_IOCTL_ADC_GETIRQ, ADC_IRQ_OUT_TRIGGER), &State::OnConversion,
                            &s);
    if (tiny) {
        avr_raise_irq(s.Irq(AVR_IOCTL_IOPORT_GETIRQ('B'), IOPORT_IRQ_PIN2), 1);
        avr_irq_register_notify(s.Irq(AVR_IOCTL_IOPORT_GETIRQ('B'), IOPORT_IRQ_PIN0),
                                &State::OnTxPin, &s);
    } else {
        std::uint32_t flags = 0;
        avr_ioctl(s.avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
        // Neither echo the firmware's bytes on stdout nor usleep() while it polls the USART's
        // status: the loop keeps the pace, and a sleep there stalls the chip on a busy machine.
        flags &= ~static_cast<std::uint32_t>(AVR_UART_FLAG_STDIO | AVR_UART_FLAG_POLL_SLEEP);
        avr_ioctl(s.avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
        avr_irq_register_notify(s.Irq(AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                                &State::OnUsartByte, &s);
    }

    char name[64] = {};
    if (::openpty(&s.master, &s.slave, name, nullptr, nullptr) != 0) {
        avr_terminate(s.avr);
        throw Failure(std::string("cannot make a pty: ") + std::strerror(errno));
    }
    s.slavePath = name;
    termios raw{};
    ::tcgetattr(s.slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(s.slave, TCSANOW, &raw);
    int packet = 1;
    ::ioctl(s.master, TIOCPKT, &packet);
    ::fcntl(s.master, F_SETFL, ::fcntl(s.master, F_GETFL) | O_NONBLOCK);
    ::fcntl(s.master, F_SETFD, FD_CLOEXEC);
    ::fcntl(s.slave, F_SETFD, FD_CLOEXEC);
    if (!s.options.link.empty()) {
        try {
            s.MakeLink();
        } catch (...) {
            ::close(s.master);
            ::close(s.slave);
            avr_terminate(s.avr);
            throw;
        }
    }
    s.thread = std::thread([&s] { s.Run(); });
}

AvrInterface::~AvrInterface() {
    State& s = *m_state;
    s.stopping = true;
    s.thread.join();
    s.RemoveLink();
    ::close(s.master);
    ::close(s.slave);
    avr_terminate(s.avr);
}

std::string AvrInterface::SlavePath() const {
    return m_state->slavePath;
}
double AvrInterface::OutputMv() const {
    return m_state->outputMv;
}
int AvrInterface::Resets() const {
    return m_state->resets;
}
bool AvrInterface::Halted() const {
    return m_state->halted;
}
double AvrInterface::CpuShare() const {
    const double wall = static_cast<double>(m_state->wallNs.load());
    return wall > 0 ? static_cast<double>(m_state->cpuNs.load()) / wall : 0.0;
}

}  // namespace dravosta::avrsim
