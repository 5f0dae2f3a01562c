// SPDX-License-Identifier: GPL-3.0-or-later
/* The measurement interface on an ATtiny85 at 8 MHz from its internal oscillator.
 *   PB0  serial out to the PC (the adapter's RX), 9600 8N1
 *   PB2  serial in from the PC (the adapter's TX), on INT0
 *   PB1  the output, OC1A PWM at 31.4 kHz, for an RC filter
 *   PB4  input 1 (ADC2), PB3 input 2 (ADC3); the supply is the reference
 * The serial line is timed with Timer0 at the CPU clock, the internal oscillator being anything
 * up to several per cent off. The INT0 interrupt receives a byte as it comes, following the line's
 * edges to place each sample in the middle of its bit, and notes when each edge came; the main
 * loop works out the PC's bit time from them, and sending is timed by that measure, so that the
 * PC's UART, which samples by its own clock, reads every bit. The start bit is checked at its
 * middle and the stop bit at its middle and at three quarters, and a byte that fails is dropped,
 * so that a glitch or a BREAK on the line changes nothing. The measured bit time also trims the
 * oscillator (OSCCAL) towards 8 MHz, so that the PWM, the converter and the argument time-out run
 * near their nominal clocks.
 * The line is strictly half-duplex: interrupts are off while a byte is sent, and a byte that
 * arrives meanwhile is lost, so the PC waits for a reply's last byte before its next command. */
#define INPUT1_CHANNEL 2
#define INPUT2_CHANNEL 3
#define BANDGAP_CHANNEL 0x0c
#define CHIP_ID 1
#define FEATURES (FEATURE_SUPPLY | FEATURE_AVERAGE)
/* PB5 is the reset pin and the other five are in use. */
#define FREE_PINS 0x00
/* Timer0 counts at F_CPU. */
#define ARGUMENT_TICKS 160000UL

#include "protocol.h"

#define TX_PIN PB0
#define PWM_PIN PB1
#define RX_PIN PB2
/* 833.3 cycles a bit at 9600 baud, in quarters of a cycle. */
#define NOMINAL_BIT4 3333
/* A measure further off than this (20 %) is taken for a glitch, not for the clock. */
#define BIT4_SPREAD 667
/* Two measures agree within 1 %; a measure within 3 % of the bit time in use follows it. */
#define AGREE4 33
#define FOLLOW4 100
/* From the start bit's edge to the interrupt's first read of TCNT0 by the datasheet: four cycles
 * of interrupt response, two for the vector's jump, two for each of the prologue's ENTRY_PUSHES
 * pushes as avr-gcc builds it (the build checks that number), two more of the prologue and one
 * for the read; less the 6 by which the receive loop, looking at the pin every 22 cycles, notes
 * an edge late on average. The same for every edge, so that the bit time comes out right. */
#define ENTRY_PUSHES 33
#define ENTRY_CYCLES (4 + 2 + 2 * ENTRY_PUSHES + 2 + 1 - 6)
/* From a bit's due time to its edge on the pin, the send loop (16 cycles a look) takes 27 cycles
 * on average, the start bit 11: started this much ahead, every bit comes on time. */
#define SEND_LEAD_CYCLES 16
/* The bit time in use is the mean of the last MEASURES measures. */
#define MEASURES 4
/* OSCCAL is left alone within this much of nominal (24 quarters, 0.72 %), so a step must move the
 * clock by less than twice that for the trim to land inside; the datasheet gives under 2 % a step
 * near 8 MHz and asks for changes of at most 0x20 in all. */
#define TRIM_DEADBAND4 24
#define OSCCAL_REACH 0x20

/* The PC's bit time in quarters of a cycle, as the receiver and the sender use it; written by the
 * main loop only. */
static volatile uint16_t bit4 = NOMINAL_BIT4;
/* Whether bit4 has been taken from the line for good: two measures agreed, or the start sequence
 * came. */
static volatile uint8_t locked;

/* The good frames' edges for the main loop: the time of the edge that starts bit n of the frame
 * (1 to 9, 9 the stop bit), in cycles since the start bit's edge, where bit n of frame_mask is
 * set, and frame_bits is the last edge's n. Frames take turns in two slots by frame_seq, which the
 * interrupt counts up as a frame begins, and ready_seq names the last good one; so the main loop
 * copies a frame with interrupts on (a start edge must never wait for it) while the next one comes
 * in, and drops a copy whose slot a later frame began to fill. */
static volatile uint16_t frame_edge[2][10];
static volatile uint16_t frame_mask[2];
static volatile uint8_t frame_bits[2];
static volatile uint8_t frame_seq;
static volatile uint8_t ready_seq;
static uint8_t taken_seq;
/* The next start bit's edge came while the interrupt still ran, so its time is not known. */
static volatile uint8_t start_late;

/* Timer0 counts the CPU clock and its 8 bits wrap every 256 cycles; the loops below look at it far
 * more often than that and add up the cycles since they began. */
static inline void count_ticks(uint16_t* elapsed, uint8_t* previous) {
    const uint8_t now = TCNT0;
    *elapsed += (uint8_t)(now - *previous);
    *previous = now;
}

/* Reception happens here, and only what the edges' times must have: the measure is worked out and
 * the oscillator trimmed by the main loop, so that the interrupt ends early in the stop bit and
 * the next byte's start edge always finds it gone. */
ISR(INT0_vect) {
    uint8_t previous = TCNT0;
    uint16_t elapsed = ENTRY_CYCLES; /* since the start bit's edge */
    /* An edge during the last byte may have raised the flag again; only a low line is a start. */
    if (PINB & (1 << RX_PIN)) {
        return;
    }
    const uint8_t late = start_late;
    start_late = 0;
    const uint8_t seq = ++frame_seq;
    volatile uint16_t* const edge = frame_edge[seq & 1];
    uint16_t bit = bit4 >> 2;
    const uint8_t follow = !locked;
    uint16_t next = bit / 2;
    while (elapsed < next) {
        count_ticks(&elapsed, &previous);
    }
    if (PINB & (1 << RX_PIN)) {
        GIFR = 1 << INTF0;
        return; /* high at the start bit's middle: a glitch */
    }
    next += bit;
    uint16_t mask = 0;
    uint8_t last = 0;
    uint16_t last_time = 0;
    uint16_t position = 1 << 1;
    uint8_t twice = 0;
    uint8_t level = 0;
    uint8_t byte = 0;
    /* Nine samples: eight data bits, least significant first, then the stop bit. An edge before
     * sample n is the start of bit n, n bit times after the start bit's edge. */
    for (uint8_t sample = 1; sample < 10;) {
        count_ticks(&elapsed, &previous);
        const uint8_t pin = (PINB >> RX_PIN) & 1;
        if (pin != level) {
            level = pin;
            /* Not yet on the PC's bit time, the receiver takes it from two edges one or two bits
             * apart (which no clock within 20 % can mistake) for the rest of the frame: a long
             * run of equal bits further on then still ends where it should. */
            if (follow) {
                const uint8_t apart = sample - last;
                uint16_t taken = elapsed - last_time;
                if (apart == 2) {
                    taken /= 2;
                }
                if (apart <= 2 && taken > (NOMINAL_BIT4 - BIT4_SPREAD) / 4 &&
                    taken < (NOMINAL_BIT4 + BIT4_SPREAD) / 4) {
                    bit = taken;
                }
            }
            /* The stop bit's own edge leaves no doubt where it is: looked at a quarter in, so
             * that the main loop has time for this frame before the next one comes. */
            next = elapsed + (sample == 9 ? bit / 4 : bit / 2);
            edge[sample] = elapsed;
            twice |= (mask & position) != 0;
            mask |= position;
            last = sample;
            last_time = elapsed;
        } else if (elapsed >= next) {
            if (sample < 9) {
                byte = (byte >> 1) | (pin << 7);
            }
            next += bit;
            ++sample;
            position <<= 1;
        }
    }
    /* The data bits' falling edges raised the flag meanwhile; cleared now, a start bit that comes
     * while the stop bit is checked below raises it again. */
    GIFR = 1 << INTF0;
    if (!level) {
        goto done; /* low at the stop bit's middle: a BREAK or a wrong bit time */
    }
    /* Three quarters into the stop bit, a line still high ends a good frame; checked only once
     * the receiver is on the PC's bit time, as a receiver still on the nominal one, with the
     * clock several per cent slow, would look into the next start bit. */
    if (locked) {
        const uint16_t end = last == 9 ? edge[9] + bit - bit / 4 : next - bit + bit / 4;
        while (elapsed < end) {
            count_ticks(&elapsed, &previous);
        }
        if (!(PINB & (1 << RX_PIN))) {
            goto done;
        }
    }
    received(byte);
    if (!late && !twice) {
        frame_mask[seq & 1] = mask;
        frame_bits[seq & 1] = last;
        ready_seq = seq;
    }
done:
    if (GIFR & (1 << INTF0)) {
        start_late = 1;
    }
}

static uint16_t distance(uint16_t a, uint16_t b) {
    return a > b ? a - b : b - a;
}

/* The last measures that agree, in quarters of a cycle a bit, and how many have come since the
 * lock or the last OSCCAL step. */
static uint16_t measure[MEASURES];
static uint8_t measures;
/* A measure that the bit time in use does not explain, kept until a second one agrees with it. */
static uint16_t odd_measure;

static void set_bit4(uint16_t value) {
    cli();
    bit4 = value;
    sei();
}

/* The mean of the last MEASURES measures, or of the last two or the last one while fewer have
 * come: by shifts, as the main loop has little time between bytes back to back. */
static void keep_measure(uint16_t value) {
    measure[measures % MEASURES] = value;
    if (++measures == 2 * MEASURES) {
        measures = MEASURES;
    }
    if (measures >= MEASURES) {
        uint16_t sum = 0;
        for (uint8_t i = 0; i < MEASURES; ++i) {
            sum += measure[i];
        }
        set_bit4(sum / MEASURES);
    } else if (measures >= 2) {
        set_bit4((value + measure[(measures - 2) % MEASURES]) / 2);
    } else {
        set_bit4(value);
    }
}

/* The trim: the OSCCAL before the last step and the error it gave, the step's direction, and
 * whether the trim has given up. */
static uint8_t factory_osccal;
static uint8_t osccal_before;
static int16_t error_before;
static int8_t last_step;
static uint8_t trim_stopped;

static uint16_t magnitude(int16_t value) {
    return value < 0 ? -value : value;
}

/* A step is taken only while no byte waits, so that the bytes still to come of a command measure
 * the new clock before its reply goes out; false when one waits. */
static uint8_t write_osccal(uint8_t value) {
    cli();
    if (rx_head != rx_tail) {
        sei();
        return 0;
    }
    OSCCAL = value;
    /* A frame taken before the step measured the old clock. */
    taken_seq = ready_seq;
    sei();
    measures = 0;
    return 1;
}

/* Once MEASURES measures since the last step agree, OSCCAL moves one step towards 8 MHz. It stops
 * for good at its range's end, at the boundary between its two halves (0x7F and 0x80 are two
 * overlapping ranges, far apart in frequency), OSCCAL_REACH from the factory's value, and where a
 * step went the wrong way or jumped over the dead band: it cannot converge there, so it keeps the
 * better of the last two values. */
static void trim(void) {
    if (trim_stopped || !locked || measures < MEASURES) {
        return;
    }
    /* More cycles in the PC's bit than nominal: the oscillator runs fast. */
    const int16_t error = (int16_t)bit4 - NOMINAL_BIT4;
    const uint8_t osccal = OSCCAL;
    if (last_step != 0) {
        const int8_t wanted = error > 0 ? -1 : 1;
        const uint8_t overshot = magnitude(error) > TRIM_DEADBAND4 && wanted != last_step;
        if (overshot || magnitude(error) >= magnitude(error_before) ||
            magnitude(error - error_before) >= 2 * TRIM_DEADBAND4) {
            if (magnitude(error) <= magnitude(error_before) || write_osccal(osccal_before)) {
                trim_stopped = 1;
            }
            return;
        }
    }
    if (magnitude(error) <= TRIM_DEADBAND4) {
        last_step = 0;
        return;
    }
    const int8_t step = error > 0 ? -1 : 1;
    const uint8_t target = osccal + step;
    const int16_t reach = (int16_t)target - factory_osccal;
    if ((target & 0x80) != (osccal & 0x80) || magnitude(reach) > OSCCAL_REACH) {
        trim_stopped = 1;
        return;
    }
    if (write_osccal(target)) {
        osccal_before = osccal;
        error_before = error;
        last_step = step;
    }
}

/* `dividend` / `divisor` for a quotient under 4096 and a divisor under 16, by shift and subtract:
 * twelve rounds, some 150 cycles, well under the library's general division. */
static uint16_t divide(uint16_t dividend, uint8_t divisor) {
    uint8_t remainder = dividend >> 12;
    dividend <<= 4;
    /* The dividend's bits leave at the top as the quotient's come in at the bottom. */
    for (uint8_t i = 0; i < 12; ++i) {
        remainder <<= 1;
        if (dividend & 0x8000) {
            remainder |= 1;
        }
        dividend <<= 1;
        if (remainder >= divisor) {
            remainder -= divisor;
            dividend |= 1;
        }
    }
    return dividend;
}

/* The last frame's bit time, from its start edge to its last edge, counts only when every other
 * edge lies within a tenth of a bit of where that bit time puts it: a byte misread with a wrong
 * bit time has one edge taken a bit early or late, and gives itself away. A frame with fewer than
 * two edges after its start, or its last one under four bits in, measures nothing. Bytes back to
 * back leave the main loop some 400 cycles between two frames, so this copies the frame first,
 * then takes one division and otherwise adds and shifts: the bit time it finds is in use before
 * the next byte. */
static void take_frame(void) {
    const uint8_t seq = ready_seq;
    if (seq == taken_seq) {
        return;
    }
    taken_seq = seq;
    const uint8_t slot = seq & 1;
    const uint8_t bits = frame_bits[slot];
    if (bits < 4) {
        return;
    }
    const uint16_t mask = frame_mask[slot];
    const volatile uint16_t* row = slot ? frame_edge[1] : frame_edge[0];
    uint16_t edge[10];
    for (uint8_t n = 1; n <= bits; ++n) {
        edge[n] = row[n];
    }
    /* A later frame began to fill the slot meanwhile. */
    if ((uint8_t)(frame_seq - seq) >= 2) {
        return;
    }
    const uint16_t measured = divide((edge[bits] << 2) + bits / 2, bits);
    if (distance(measured, NOMINAL_BIT4) >= BIT4_SPREAD) {
        return;
    }
    /* Not yet on the PC's bit time, the receiver takes the measure at once, so that the next byte
     * is read by it, and goes back where the check below refuses it. */
    const uint16_t before = bit4;
    if (!locked) {
        set_bit4(measured);
    }
    /* A tenth of a bit, near enough: an eighth less a thirty-second. */
    const uint16_t tolerance = measured / 8 - measured / 32;
    uint16_t due = 0;
    uint8_t fits = 1;
    uint8_t others = 0;
    uint16_t probe = 1 << 1;
    for (uint8_t n = 1; n < bits; ++n, probe <<= 1) {
        due += measured;
        if (mask & probe) {
            fits &= distance(edge[n] << 2, due) <= tolerance;
            ++others;
        }
    }
    if (!fits || !others) {
        set_bit4(before);
        return;
    }
    if (locked && distance(measured, bit4) <= FOLLOW4) {
        odd_measure = 0;
        keep_measure(measured);
        return;
    }
    /* Unlocked, or far from the bit time in use: it counts once a second measure agrees (or the
     * start sequence comes). */
    if (odd_measure && distance(measured, odd_measure) <= AGREE4) {
        measures = 0;
        keep_measure(odd_measure);
        keep_measure(measured);
        odd_measure = 0;
        locked = 1;
        return;
    }
    /* Until then the receiver follows it (unlocked), which reads the next bytes better than the
     * nominal bit time would. */
    odd_measure = measured;
}

/* The start sequence read right: the measure it left stands, as the program speaks on it. */
static uint8_t start_seen;

static void see_byte(uint8_t byte) {
    static const uint8_t start[3] = {18, 17, 1};
    start_seen = byte == start[start_seen] ? start_seen + 1 : byte == start[0];
    if (start_seen == 3) {
        start_seen = 0;
        if (!locked && odd_measure) {
            measures = 0;
            keep_measure(odd_measure);
            odd_measure = 0;
            locked = 1;
        }
    }
}

/* The trim comes first, so that a frame that came while it stepped is measured before its byte is
 * acted on; with a byte in hand it does not step at all, as the byte's reply must go by its own
 * measure. */
static void follow_line(int16_t byte) {
    if (byte < 0) {
        trim();
    }
    take_frame();
    if (byte >= 0) {
        see_byte(byte);
    }
}

/* Waits until `due` quarters of a cycle have passed since the count began. */
static void wait_until(uint16_t due, uint16_t* elapsed, uint8_t* previous) {
    while ((*elapsed << 2) < due) {
        count_ticks(elapsed, previous);
    }
}

static void send_byte(uint8_t byte) {
    uint16_t frame = (uint16_t)byte << 1;
    uint16_t elapsed = SEND_LEAD_CYCLES;
    uint16_t due = 0;
    cli();
    const uint16_t step = bit4;
    uint8_t previous = TCNT0;
    for (uint8_t bit = 0; bit < 9; ++bit) {
        if (frame & 1) {
            PORTB |= 1 << TX_PIN;
        } else {
            PORTB &= ~(1 << TX_PIN);
        }
        frame >>= 1;
        due += step;
        wait_until(due, &elapsed, &previous);
    }
    PORTB |= 1 << TX_PIN;
    sei();
    /* A stop bit and a quarter, so that a receiver whose clock is slower than ours still sees
     * the stop bit before the next byte's start. */
    wait_until(due + step + step / 4, &elapsed, &previous);
}

static uint16_t adc_convert(void) {
    ADCSRA |= 1 << ADSC;
    while (ADCSRA & (1 << ADSC)) {
    }
    return ADC;
}

static uint8_t timer_count(void) {
    return TCNT0;
}

/* In PWM mode (OCR1C = 254, a period of 255 counts) OC1A is high for OCR1A + 1 counts when
 * clearing on compare (COM1A 10), low for OCR1A + 1 counts when setting on compare (COM1A 11),
 * and held steady when OCR1A is 0 or OCR1C. So v from 2 to 254 is OCR1A = v - 1 in the first
 * mode, 1 is OCR1A = 253 in the second, and 0 and 255 take the pin from the timer: every value
 * is exactly v/255. */
static void set_output(uint8_t value) {
    if (value == 0 || value == 255) {
        TCCR1 &= ~((1 << COM1A1) | (1 << COM1A0));
        if (value) {
            PORTB |= 1 << PWM_PIN;
        } else {
            PORTB &= ~(1 << PWM_PIN);
        }
    } else if (value == 1) {
        OCR1A = 253;
        TCCR1 |= (1 << COM1A1) | (1 << COM1A0);
    } else {
        OCR1A = value - 1;
        TCCR1 = (TCCR1 & ~(1 << COM1A0)) | (1 << COM1A1);
    }
}

static void set_output2(uint8_t value) {
    (void)value;
}

int main(void) {
    factory_osccal = OSCCAL;
    PORTB = (1 << TX_PIN) | (1 << RX_PIN);
    DDRB = (1 << TX_PIN) | (1 << PWM_PIN);
    TCCR0B = 1 << CS00;
    OCR1C = 254;
    TCCR1 = (1 << PWM1A) | (1 << CS10);
    DIDR0 = (1 << ADC2D) | (1 << ADC3D);
    /* F_CPU / 64 = 125 kHz, within the converter's 50 to 200 kHz for full resolution. */
    ADCSRA = (1 << ADEN) | (1 << ADPS2) | (1 << ADPS1);
    MCUCR = 1 << ISC01;
    GIMSK = 1 << INT0;
    set_sleep_mode(SLEEP_MODE_IDLE);
    serve();
}
