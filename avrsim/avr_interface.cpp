// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <avr_adc.h>
#include <avr_ioport.h>
#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_elf.h>
#include <sim_interrupts.h>

namespace dravosta::avrsim {

namespace {

constexpr double kBaud = 9600.0;
constexpr double kFilterTauSeconds = 10e3 * 1e-6;  // 10 kOhm, 1 uF
// The ATtiny85's OSCCAL ranges overlap: the upper one starts where the lower one's step 0x40 is,
// so that 0x80 runs slower than 0x7F, and each spans about a factor of two, as the datasheet's
// table of the oscillator's reach has it (0x00 50 to 100 %, 0x7F 100 to 200 % of nominal).
constexpr int kUpperRangeStart = 0x40;

// A step count along the oscillator's frequency, from OSCCAL.
int OsccalSteps(int value) {
    return (value & 0x7f) + ((value & 0x80) ? kUpperRangeStart : 0);
}
// A glitch on the PC's line: a tenth of a bit at 9600 baud. A BREAK: two frames' time low.
constexpr double kGlitchSeconds = 10e-6;
constexpr double kBreakBits = 20.0;
// Before and after a glitch or a BREAK the line idles high this long.
constexpr double kIdleBitsAfterEvent = 2.0;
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
                                   kTccr1 = 0x50, kOsccal = 0x51, kGifr = 0x5a;
};
struct Atmega328pRegisters {
    static constexpr std::uint16_t kDdrb = 0x24, kPortb = 0x25, kIcr1 = 0x86, kOcr1a = 0x88,
                                   kOcr1b = 0x8a, kTccr1a = 0x80, kTccr1b = 0x81, kUcsr0a = 0xc0;
};

double PinLevel(const std::uint8_t* data, std::uint16_t ddr, std::uint16_t port, int bit) {
    return ((data[ddr] >> bit) & 1) && ((data[port] >> bit) & 1) ? 1.0 : 0.0;
}

// OC1A's mean level, 0 to 1, by the ATtiny85 datasheet's Timer/Counter1 PWM mode (PWM1A): the
// counter runs from 0 to OCR1C; with COM1A 01 or 10 the pin is set at 0 and cleared on the
// compare match, high for OCR1A + 1 of OCR1C + 1 counts, and COM1A 11 inverts that; OCR1A = 0
// holds the pin low (high for 11), OCR1A = OCR1C high (low for 11), and beyond OCR1C the match
// never comes. Outside PWM mode, with the comparator disconnected, the timer stopped or the pin
// an input, the pin is a port pin.
double Attiny85Duty(const std::uint8_t* data) {
    using R = Attiny85Registers;
    const std::uint8_t tccr1 = data[R::kTccr1];
    const int com = (tccr1 >> 4) & 3;
    const bool running = (tccr1 & 0x0f) != 0;
    if (!(tccr1 & 0x40) || com == 0 || !running || !((data[R::kDdrb] >> 1) & 1)) {
        return PinLevel(data, R::kDdrb, R::kPortb, 1);
    }
    const int ocr = data[R::kOcr1a];
    const int top = data[R::kOcr1c];
    const double high = ocr == 0 ? 0.0 : ocr >= top ? 1.0 : (ocr + 1.0) / (top + 1.0);
    return com == 3 ? 1.0 - high : high;
}

// OC1A's (`channel` 0, on PB1) or OC1B's (1, on PB2) mean level on the ATmega328P, by Timer1's
// waveform mode: phase-correct modes give OCR1x / TOP, fast PWM modes (OCR1x + 1) / (TOP + 1),
// both held steady at TOP; the other modes and a disconnected comparator leave the pin a port
// pin.
double Atmega328pDuty(const std::uint8_t* data, int channel) {
    using R = Atmega328pRegisters;
    const std::uint8_t tccr1a = data[R::kTccr1a];
    const std::uint8_t tccr1b = data[R::kTccr1b];
    const int com = (tccr1a >> (6 - 2 * channel)) & 3;
    const int mode = (tccr1a & 3) | ((tccr1b >> 1) & 0x0c);
    const bool running = (tccr1b & 7) != 0;
    const std::uint16_t ocrAt = channel == 0 ? R::kOcr1a : R::kOcr1b;
    const double ocr = data[ocrAt] | (data[ocrAt + 1] << 8);
    const double icr = data[R::kIcr1] | (data[R::kIcr1 + 1] << 8);
    const int pin = 1 + channel;
    if (com < 2 || !running || !((data[R::kDdrb] >> pin) & 1)) {
        return PinLevel(data, R::kDdrb, R::kPortb, pin);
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
            return PinLevel(data, R::kDdrb, R::kPortb, pin);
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
    Options m_options;
    avr_t* m_avr = nullptr;
    double m_baseFrequency = 0.0;  // before OSCCAL moves it
    double m_frequency = 0.0;
    double m_bitCycles = 0.0;
    std::atomic<double> m_supplyMv{5000.0};

    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;

    // PC to chip: bytes (and line events, as kGlitch and kBreak) waiting, and the one on the line
    // with its start cycle and bit.
    static constexpr int kGlitch = -1, kBreak = -2;
    std::deque<int> m_toChip;
    std::mutex m_eventMutex;
    std::optional<LineEvent> m_pendingEvent;
    std::atomic<int> m_bytesToChip{0};
    bool m_playing = false;
    int m_playByte = 0;
    int m_playBit = 0;
    avr_cycle_count_t m_playStart = 0;
    avr_cycle_count_t m_usartFree = 0;

    // Chip to PC (ATtiny85): the transmit pin and the byte being decoded.
    int m_txLevel = 1;
    bool m_decoding = false;
    avr_cycle_count_t m_decodeStart = 0;
    int m_decodeBit = 0;
    std::uint8_t m_decodeByte = 0;
    avr_cycle_count_t m_decodeLastEdge = 0;
    // What the harness saw of the chip's own timing, for the tests.
    mutable std::mutex m_seenMutex;
    std::vector<int> m_osccalWrites;
    std::vector<double> m_sentBitErrors;
    // Chip to PC (ATmega328P): bytes from the USART, each due once its frame has passed.
    std::deque<std::pair<avr_cycle_count_t, std::uint8_t>> m_fromUsart;
    std::vector<std::uint8_t> m_toPc;

    // The analog side.
    avr_cycle_count_t m_modelCycle = 0;
    double m_filteredMv = 0.0;
    double m_filtered2Mv = 0.0;
    double m_rcNodeMv = 0.0;
    double m_slowLedMv = 0.0;
    double m_chipSeconds = 0.0;

    std::chrono::steady_clock::time_point m_heldUntil{};
    bool m_held = false;

    std::atomic<double> m_outputMv{0.0};
    std::atomic<double> m_output2Mv{0.0};
    std::atomic<std::int64_t> m_chipNs{0};
    std::atomic<double> m_clockHz{0.0};
    std::atomic<int> m_resets{0};
    std::atomic<bool> m_halted{false};
    std::atomic<std::int64_t> m_cpuNs{0};
    std::atomic<std::int64_t> m_wallNs{0};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;

    avr_irq_t* Irq(std::uint32_t ioctl, int index) { return avr_io_getirq(m_avr, ioctl, index); }
    avr_cycle_count_t At(double cycles) const {
        return static_cast<avr_cycle_count_t>(std::llround(cycles));
    }

    // --- The analog side ---
    void AdvanceModel() {
        const double seconds = static_cast<double>(m_avr->cycle - m_modelCycle) / m_frequency;
        m_modelCycle = m_avr->cycle;
        m_chipSeconds += seconds;
        m_chipNs = static_cast<std::int64_t>(m_chipSeconds * 1e9);
        const double supply = m_supplyMv;
        const double decay = std::exp(-seconds / kFilterTauSeconds);
        const bool tiny = m_options.chip == Chip::Attiny85;
        const double pwmMv =
            supply * (tiny ? Attiny85Duty(m_avr->data) : Atmega328pDuty(m_avr->data, 0));
        m_filteredMv = pwmMv + (m_filteredMv - pwmMv) * decay;
        if (!tiny) {
            const double pwm2Mv = supply * Atmega328pDuty(m_avr->data, 1);
            m_filtered2Mv = pwm2Mv + (m_filtered2Mv - pwm2Mv) * decay;
        }
        m_rcNodeMv = sim::RcStep(m_rcNodeMv, m_filteredMv, seconds);
        if (m_options.circuit == sim::Circuit::SlowLed) {
            // The LED's own capacitance: its voltage follows where the filtered output drives it.
            const double ledMv = sim::SteadyState(sim::Circuit::SlowLed, m_filteredMv).input1Mv;
            m_slowLedMv = ledMv + (m_slowLedMv - ledMv) * std::exp(-seconds / sim::kSlowLedTauS);
        }
        m_outputMv = m_filteredMv;
        m_output2Mv = m_filtered2Mv;
    }
    // The supply is every conversion's reference. libsimavr converts the band-gap as its nominal
    // value (the multiplexer entry's source) against the reference, so for the true band-gap the
    // reference it sees is scaled by nominal / true.
    void SetReferenceFor(std::uint32_t trigger) {
        union {
            avr_adc_mux_t mux;
            std::uint32_t value;
        } e{};
        e.value = trigger;
        double reference = m_supplyMv;
        if (e.mux.kind == ADC_MUX_REF && e.mux.src > 0) {
            reference *= e.mux.src / kBandgapMv;
        }
        m_avr->vcc = m_avr->avcc = m_avr->aref = static_cast<std::uint32_t>(std::lround(reference));
    }
    static void OnConversion(avr_irq_t*, std::uint32_t trigger, void* param) {
        auto& self = *static_cast<State*>(param);
        self.AdvanceModel();
        self.SetReferenceFor(trigger);
        const double supply = self.m_supplyMv;
        sim::NodeVoltages nodes = sim::SteadyState(self.m_options.circuit, self.m_filteredMv);
        if (self.m_options.circuit == sim::Circuit::Rc) {
            nodes = {self.m_rcNodeMv, self.m_filteredMv};
        } else if (self.m_options.circuit == sim::Circuit::SlowLed) {
            nodes.input1Mv = self.m_slowLedMv;
        }
        const bool tiny = self.m_options.chip == Chip::Attiny85;
        const auto mv = [supply](double value) {
            return static_cast<std::uint32_t>(std::llround(std::clamp(value, 0.0, supply)));
        };
        avr_raise_irq(self.Irq(AVR_IOCTL_ADC_GETIRQ, tiny ? ADC_IRQ_ADC2 : ADC_IRQ_ADC0),
                      mv(nodes.input1Mv));
        avr_raise_irq(self.Irq(AVR_IOCTL_ADC_GETIRQ, tiny ? ADC_IRQ_ADC3 : ADC_IRQ_ADC1),
                      mv(nodes.input2Mv));
    }

    // --- PC to chip ---
    void StartPlaying() {
        if (m_playing || m_toChip.empty() || m_held) {
            return;
        }
        m_playing = true;
        m_playByte = m_toChip.front();
        m_toChip.pop_front();
        m_playBit = 0;
        m_playStart = m_avr->cycle + 1;
        avr_cycle_timer_register(m_avr, 1, m_playByte < 0 ? &State::PlayEvent : &State::PlayBit,
                                 this);
    }
    // libsimavr's USART loses track of a byte that comes while it still holds one, so a byte
    // waits until the last has been handed over (eleven bits after it came) and the firmware has
    // taken it from UDR0 (RXC0 clear): the cycle to try again at, or 0 once handed over.
    avr_cycle_count_t HandToUsart(std::uint32_t value) {
        if (m_avr->cycle < m_usartFree) {
            return m_usartFree;
        }
        if (m_avr->data[Atmega328pRegisters::kUcsr0a] & 0x80) {
            return m_avr->cycle + 16;
        }
        avr_raise_irq(Irq(AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT), value);
        m_usartFree = m_avr->cycle + At(11.05 * m_bitCycles);
        return 0;
    }
    // A glitch or a BREAK: the line idle, low, high again, then idle. The ATmega328P's USART takes
    // a low far shorter than half a bit for a false start bit (it checks the start bit by three
    // samples at its middle) and receives nothing; a BREAK gives it a 0 whose stop bit is low, a
    // framing error.
    static avr_cycle_count_t PlayEvent(avr_t*, avr_cycle_count_t, void* param) {
        auto& self = *static_cast<State*>(param);
        const bool tiny = self.m_options.chip == Chip::Attiny85;
        const auto pin = [&](int level) {
            avr_raise_irq(self.Irq(AVR_IOCTL_IOPORT_GETIRQ('B'), IOPORT_IRQ_PIN2), level);
        };
        switch (self.m_playBit) {
            case 0:
                // The line idles first, so that the chip has finished with the byte before.
                self.m_playBit = 1;
                return self.m_avr->cycle + self.At(kIdleBitsAfterEvent * self.m_bitCycles);
            case 1:
                if (tiny) {
                    pin(0);
                }
                self.m_playBit = 2;
                return self.m_avr->cycle + (self.m_playByte == kGlitch
                                                ? self.At(kGlitchSeconds * self.m_frequency)
                                                : self.At(kBreakBits * self.m_bitCycles));
            case 2:
                if (tiny) {
                    pin(1);
                } else if (self.m_playByte == kBreak) {
                    if (const avr_cycle_count_t again = self.HandToUsart(UART_INPUT_FE)) {
                        return again;
                    }
                }
                self.m_playBit = 3;
                return self.m_avr->cycle + self.At(kIdleBitsAfterEvent * self.m_bitCycles);
            default:
                self.m_playing = false;
                self.StartPlaying();
                return 0;
        }
    }
    // ATtiny85: bit k of the frame (0 the start bit, 9 the stop bit) goes onto PB2 at its time.
    // ATmega328P: the byte is handed to the USART once its ten bits have passed.
    static avr_cycle_count_t PlayBit(avr_t*, avr_cycle_count_t, void* param) {
        auto& self = *static_cast<State*>(param);
        const bool tiny = self.m_options.chip == Chip::Attiny85;
        if (self.m_playBit == 10) {
            if (!tiny) {
                if (const avr_cycle_count_t again =
                        self.HandToUsart(static_cast<std::uint32_t>(self.m_playByte))) {
                    return again;
                }
            }
            ++self.m_bytesToChip;
            self.m_playing = false;
            self.StartPlaying();
            return 0;
        }
        if (tiny) {
            const int level = self.m_playBit == 0   ? 0
                              : self.m_playBit == 9 ? 1
                                                    : (self.m_playByte >> (self.m_playBit - 1)) & 1;
            avr_raise_irq(self.Irq(AVR_IOCTL_IOPORT_GETIRQ('B'), IOPORT_IRQ_PIN2), level);
        }
        ++self.m_playBit;
        return self.m_playStart + self.At(self.m_playBit * self.m_bitCycles);
    }

    // --- Chip to PC, ATtiny85 ---
    static void OnTxPin(avr_irq_t*, std::uint32_t value, void* param) {
        auto& self = *static_cast<State*>(param);
        const int level = value ? 1 : 0;
        if (level == self.m_txLevel) {
            return;
        }
        self.m_txLevel = level;
        self.m_decodeLastEdge = self.m_avr->cycle;
        if (level == 0 && !self.m_decoding) {
            self.m_decoding = true;
            self.m_decodeStart = self.m_avr->cycle;
            self.m_decodeBit = 0;
            self.m_decodeByte = 0;
            avr_cycle_timer_register(self.m_avr, self.At(self.m_bitCycles / 2), &State::SampleTx,
                                     param);
        }
    }
    // Samples in the middle of each bit, as a PC's UART does: the start bit, eight data bits
    // least significant first, then the stop bit, which must be high for the byte to count.
    static avr_cycle_count_t SampleTx(avr_t*, avr_cycle_count_t, void* param) {
        auto& self = *static_cast<State*>(param);
        if (self.m_decodeBit == 0 && self.m_txLevel != 0) {
            self.m_decoding = false;  // a glitch, not a start bit
            return 0;
        }
        if (self.m_decodeBit >= 1 && self.m_decodeBit <= 8) {
            self.m_decodeByte |=
                static_cast<std::uint8_t>(self.m_txLevel << (self.m_decodeBit - 1));
        }
        if (self.m_decodeBit == 9) {
            if (self.m_txLevel == 1) {
                self.m_toPc.push_back(self.m_decodeByte);
                self.NoteBitTime();
            }
            self.m_decoding = false;
            return 0;
        }
        ++self.m_decodeBit;
        return self.m_decodeStart + self.At((self.m_decodeBit + 0.5) * self.m_bitCycles);
    }

    // The last edge of the frame, on the PC's bit grid, gives the chip's bit time.
    void NoteBitTime() {
        const double span = static_cast<double>(m_decodeLastEdge - m_decodeStart);
        const double bits = std::round(span / m_bitCycles);
        if (bits >= 4) {
            const std::lock_guard lock(m_seenMutex);
            m_sentBitErrors.push_back((span / bits / m_bitCycles - 1.0) * 100.0);
        }
    }

    // --- Chip to PC, ATmega328P ---
    static void OnUsartByte(avr_irq_t*, std::uint32_t value, void* param) {
        auto& self = *static_cast<State*>(param);
        const avr_cycle_count_t begin =
            self.m_fromUsart.empty() ? self.m_avr->cycle
                                     : std::max(self.m_avr->cycle, self.m_fromUsart.back().first);
        self.m_fromUsart.emplace_back(begin + self.At(10 * self.m_bitCycles),
                                      static_cast<std::uint8_t>(value));
    }
    void PassUsartBytes() {
        while (!m_fromUsart.empty() && m_fromUsart.front().first <= m_avr->cycle) {
            m_toPc.push_back(m_fromUsart.front().second);
            m_fromUsart.pop_front();
        }
    }

    // --- The pty ---
    void Flush() {
        std::size_t done = 0;
        while (done < m_toPc.size()) {
            const ssize_t n = ::write(m_master, m_toPc.data() + done, m_toPc.size() - done);
            if (n <= 0) {
                break;  // nobody reads and the pty is full: the bytes are lost, as on a real line
            }
            done += static_cast<std::size_t>(n);
        }
        m_toPc.clear();
    }
    // In packet mode every read starts with a status byte. Opening the port flushes both of its
    // directions (reading it clears only the input), so a flush of the output marks an open.
    void Pump() {
        std::uint8_t buffer[512];
        for (;;) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0) {
                return;
            }
            if (buffer[0] != TIOCPKT_DATA) {
                if ((buffer[0] & TIOCPKT_FLUSHWRITE) && m_options.resetOnOpen) {
                    Reset();
                }
                continue;
            }
            if (m_held) {
                continue;
            }
            const std::lock_guard lock(m_eventMutex);
            for (ssize_t i = 1; i < n; ++i) {
                m_toChip.push_back(buffer[i]);
                if (m_pendingEvent) {
                    m_toChip.push_back(*m_pendingEvent == LineEvent::Glitch ? kGlitch : kBreak);
                    m_pendingEvent.reset();
                }
            }
        }
    }
    // OSCCAL moves the ATtiny85's oscillator, and with it the chip's cycles per bit of the line.
    static void OnOsccal(avr_t* avr, avr_io_addr_t addr, std::uint8_t value, void* param) {
        auto& self = *static_cast<State*>(param);
        avr->data[addr] = value;
        self.AdvanceModel();
        {
            const std::lock_guard lock(self.m_seenMutex);
            self.m_osccalWrites.push_back(value);
        }
        self.m_frequency = self.m_baseFrequency *
                           std::pow(1.0 + self.m_options.osccalStepPercent / 100.0,
                                    OsccalSteps(value) - OsccalSteps(self.m_options.factoryOsccal));
        self.m_avr->frequency = static_cast<std::uint32_t>(std::lround(self.m_frequency));
        self.m_bitCycles = self.m_frequency / kBaud;
        self.m_clockHz = self.m_frequency;
    }
    // GIFR: writing a one to a flag clears it and withdraws the interrupt it requested, as the
    // datasheet has it; libsimavr would store the one.
    static void OnGifr(avr_t* avr, avr_io_addr_t addr, std::uint8_t value, void*) {
        for (int i = 0; i < avr->interrupts.vector_count; ++i) {
            avr_int_vector_t* vector = avr->interrupts.vector[i];
            if (vector->raised.reg == addr &&
                ((value >> vector->raised.bit) & vector->raised.mask)) {
                avr_clear_interrupt(avr, vector);
            }
        }
        avr->data[addr] = static_cast<std::uint8_t>(avr->data[addr] & ~value);
    }
    void Reset() {
        avr_reset(m_avr);
        m_toChip.clear();
        m_playing = false;
        avr_cycle_timer_cancel(m_avr, &State::PlayBit, this);
        m_usartFree = 0;
        m_fromUsart.clear();
        m_toPc.clear();
        m_held = true;
        m_heldUntil = std::chrono::steady_clock::now() + kBootloaderSilence;
        ++m_resets;
    }

    void Run() {
        const auto started = std::chrono::steady_clock::now();
        const auto cpuStarted = ThreadCpuTime();
        auto wallBase = started;
        double chipBase = m_chipSeconds;
        while (!m_stopping) {
            Pump();
            const auto now = std::chrono::steady_clock::now();
            m_wallNs = (now - started).count();
            m_cpuNs = (ThreadCpuTime() - cpuStarted).count();
            if (m_held) {
                if (now < m_heldUntil) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                m_held = false;
                AdvanceModel();
                wallBase = now;
                chipBase = m_chipSeconds;
            }
            StartPlaying();
            const avr_cycle_count_t end =
                m_avr->cycle + static_cast<avr_cycle_count_t>(kSliceSeconds * m_frequency);
            while (m_avr->cycle < end && !m_halted) {
                const int state = avr_run(m_avr);
                if (state == cpu_Done || state == cpu_Crashed) {
                    m_halted = true;
                }
            }
            AdvanceModel();
            if (m_options.chip == Chip::Atmega328p) {
                PassUsartBytes();
            }
            Flush();
            const auto chipTime = std::chrono::nanoseconds(
                static_cast<std::int64_t>((m_chipSeconds - chipBase) * 1e9));
            const auto ahead = chipTime - (std::chrono::steady_clock::now() - wallBase);
            if (ahead > std::chrono::nanoseconds(0)) {
                std::this_thread::sleep_for(ahead);
            } else if (-ahead > kMaxLag) {
                wallBase = std::chrono::steady_clock::now();
                chipBase = m_chipSeconds;
            }
        }
    }

    void MakeLink() {
        const std::filesystem::path path(m_options.link);
        std::error_code error;
        const auto status = std::filesystem::symlink_status(path, error);
        if (std::filesystem::exists(status) && !std::filesystem::is_symlink(status)) {
            throw Failure(m_options.link + " exists and is no symlink; not replacing it");
        }
        const std::filesystem::path fresh = m_options.link + ".new";
        std::filesystem::remove(fresh, error);
        std::filesystem::create_symlink(m_slavePath, fresh, error);
        if (!error) {
            std::filesystem::rename(fresh, path, error);
        }
        if (error) {
            throw Failure("cannot link " + m_options.link + ": " + error.message());
        }
    }
    void RemoveLink() {
        std::error_code error;
        if (!m_options.link.empty() &&
            std::filesystem::read_symlink(m_options.link, error) == m_slavePath) {
            std::filesystem::remove(m_options.link, error);
        }
    }
};

AvrInterface::AvrInterface(Options options) : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    s.m_options = std::move(options);
    if (s.m_options.firmware.empty()) {
        s.m_options.firmware = DefaultFirmware(s.m_options.chip);
    }
    const bool tiny = s.m_options.chip == Chip::Attiny85;
    if (!tiny && s.m_options.clockOffsetPercent != 0.0) {
        throw Failure("a clock offset is for the ATtiny85's internal oscillator only");
    }
    if (tiny && s.m_options.resetOnOpen) {
        throw Failure("resetting on open is for ATmega328P boards only");
    }
    if (!(std::abs(s.m_options.clockOffsetPercent) <= kMaxClockOffsetPercent)) {
        throw Failure("the clock offset must lie within -20 % and +20 %");
    }
    if (s.m_options.factoryOsccal < 0 || s.m_options.factoryOsccal > 0xff ||
        !(s.m_options.osccalStepPercent > 0.0 && s.m_options.osccalStepPercent <= 5.0)) {
        throw Failure("OSCCAL's factory value must be a byte, its step within 0 and 5 %");
    }
    avr_global_logger_set(&LogErrors);
    elf_firmware_t firmware{};
    if (::access(s.m_options.firmware.c_str(), R_OK) != 0 ||
        elf_read_firmware(s.m_options.firmware.c_str(), &firmware) != 0) {
        throw Failure("cannot read the firmware " + s.m_options.firmware);
    }
    s.m_avr = avr_make_mcu_by_name(std::string(ChipName(s.m_options.chip)).c_str());
    if (s.m_avr == nullptr) {
        std::free(firmware.flash);
        std::free(firmware.eeprom);
        throw Failure("libsimavr has no " + std::string(ChipName(s.m_options.chip)));
    }
    avr_init(s.m_avr);
    s.m_avr->log = LOG_ERROR;
    avr_load_firmware(s.m_avr, &firmware);
    std::free(firmware.flash);
    std::free(firmware.eeprom);
    if (!(s.m_options.supplyMv >= kMinSupplyMv && s.m_options.supplyMv <= kMaxSupplyMv)) {
        avr_terminate(s.m_avr);
        throw Failure("the supply must lie within 1800 and 5500 mV");
    }
    s.m_supplyMv = s.m_options.supplyMv;
    s.m_baseFrequency = (tiny ? 8e6 : 16e6) * (1.0 + s.m_options.clockOffsetPercent / 100.0);
    s.m_frequency = s.m_baseFrequency;
    s.m_clockHz = s.m_frequency;
    s.m_avr->frequency = static_cast<std::uint32_t>(std::lround(s.m_frequency));
    s.m_avr->vcc = s.m_avr->avcc = s.m_avr->aref =
        static_cast<std::uint32_t>(std::lround(s.m_options.supplyMv));
    s.m_avr->sleep = &SleepAvr;
    s.m_bitCycles = s.m_frequency / kBaud;

    avr_irq_register_notify(s.Irq(AVR_IOCTL_ADC_GETIRQ, ADC_IRQ_OUT_TRIGGER), &State::OnConversion,
                            &s);
    if (tiny) {
        s.m_avr->data[Attiny85Registers::kOsccal] =
            static_cast<std::uint8_t>(s.m_options.factoryOsccal);
        avr_register_io_write(s.m_avr, Attiny85Registers::kOsccal, &State::OnOsccal, &s);
        avr_register_io_write(s.m_avr, Attiny85Registers::kGifr, &State::OnGifr, &s);
        avr_raise_irq(s.Irq(AVR_IOCTL_IOPORT_GETIRQ('B'), IOPORT_IRQ_PIN2), 1);
        avr_irq_register_notify(s.Irq(AVR_IOCTL_IOPORT_GETIRQ('B'), IOPORT_IRQ_PIN0),
                                &State::OnTxPin, &s);
    } else {
        std::uint32_t flags = 0;
        avr_ioctl(s.m_avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
        // Neither echo the firmware's bytes on stdout nor usleep() while it polls the USART's
        // status: the loop keeps the pace, and a sleep there stalls the chip on a busy machine.
        flags &= ~static_cast<std::uint32_t>(AVR_UART_FLAG_STDIO | AVR_UART_FLAG_POLL_SLEEP);
        avr_ioctl(s.m_avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
        avr_irq_register_notify(s.Irq(AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                                &State::OnUsartByte, &s);
    }

    char name[64] = {};
    if (::openpty(&s.m_master, &s.m_slave, name, nullptr, nullptr) != 0) {
        avr_terminate(s.m_avr);
        throw Failure(std::string("cannot make a pty: ") + std::strerror(errno));
    }
    s.m_slavePath = name;
    termios raw{};
    ::tcgetattr(s.m_slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(s.m_slave, TCSANOW, &raw);
    int packet = 1;
    ::ioctl(s.m_master, TIOCPKT, &packet);
    ::fcntl(s.m_master, F_SETFL, ::fcntl(s.m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(s.m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(s.m_slave, F_SETFD, FD_CLOEXEC);
    if (!s.m_options.link.empty()) {
        try {
            s.MakeLink();
        } catch (...) {
            ::close(s.m_master);
            ::close(s.m_slave);
            avr_terminate(s.m_avr);
            throw;
        }
    }
    s.m_thread = std::thread([&s] { s.Run(); });
}

AvrInterface::~AvrInterface() {
    State& s = *m_state;
    s.m_stopping = true;
    s.m_thread.join();
    s.RemoveLink();
    ::close(s.m_master);
    ::close(s.m_slave);
    avr_terminate(s.m_avr);
}

std::string AvrInterface::SlavePath() const {
    return m_state->m_slavePath;
}
double AvrInterface::OutputMv() const {
    return m_state->m_outputMv;
}
double AvrInterface::Output2Mv() const {
    return m_state->m_output2Mv;
}
void AvrInterface::SetSupplyMv(double mv) {
    if (!(mv >= kMinSupplyMv && mv <= kMaxSupplyMv)) {
        throw std::invalid_argument("the supply must lie within 1800 and 5500 mV");
    }
    m_state->m_supplyMv = mv;
}
void AvrInterface::DisturbAfterNextByte(LineEvent event) {
    const std::lock_guard lock(m_state->m_eventMutex);
    m_state->m_pendingEvent = event;
}
std::chrono::nanoseconds AvrInterface::ChipTime() const {
    return std::chrono::nanoseconds(m_state->m_chipNs.load());
}
double AvrInterface::ClockHz() const {
    return m_state->m_clockHz;
}
int AvrInterface::BytesToChip() const {
    return m_state->m_bytesToChip;
}
std::vector<int> AvrInterface::OsccalWrites() const {
    const std::lock_guard lock(m_state->m_seenMutex);
    return m_state->m_osccalWrites;
}
std::vector<double> AvrInterface::SentBitErrorsPercent() const {
    const std::lock_guard lock(m_state->m_seenMutex);
    return m_state->m_sentBitErrors;
}
int AvrInterface::Resets() const {
    return m_state->m_resets;
}
bool AvrInterface::Halted() const {
    return m_state->m_halted;
}
double AvrInterface::CpuShare() const {
    const double wall = static_cast<double>(m_state->m_wallNs.load());
    return wall > 0 ? static_cast<double>(m_state->m_cpuNs.load()) / wall : 0.0;
}

}  // namespace dravosta::avrsim
