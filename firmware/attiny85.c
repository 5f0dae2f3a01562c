// SPDX-License-Identifier: GPL-3.0-or-later
/* The measurement interface on an ATtiny85 at 8 MHz from its internal oscillator.
 *   PB0  serial out to the PC (the adapter's RX), 9600 8N1
 *   PB2  serial in from the PC (the adapter's TX), on INT0
 *   PB1  the output, OC1A PWM at 31.4 kHz, for an RC filter
 *   PB4  input 1 (ADC2), PB3 input 2 (ADC3); the supply is the reference
 * The serial line is timed with Timer0 at 1 MHz nominal, the internal oscillator being anything
 * up to several per cent off. Reception happens entirely in the INT0 interrupt, which follows the
 * line's edges to place each sample in the middle of its bit, and measures the PC's bit time from
 * each byte's edges; sending is timed by that measure, so that the PC's UART, which samples by
 * its own clock, reads every bit. The start bit is checked at its middle and the stop bit at its
 * middle and at three quarters, and a byte that fails is dropped, so that a glitch or a BREAK on
 * the line changes nothing. The measured bit time also trims the oscillator (OSCCAL) towards 8 MHz,
 * so that the PWM, the converter and the argument time-out run near their nominal clocks.
 * The line is strictly half-duplex: interrupts are off while a byte is sent, and a byte that
 * arrives meanwhile is lost, so the PC waits for a reply's last byte before its next command. */
#define INPUT1_CHANNEL 2
#define INPUT2_CHANNEL 3
#define BANDGAP_CHANNEL 0x0c
#define CHIP_ID 1
#define FEATURES (FEATURE_SUPPLY | FEATURE_AVERAGE)
/* PB5 is the reset pin and the other five are in use. */
#define FREE_PINS 0x00
/* Timer0 counts at F_CPU / 8 = 1 MHz. */
#define ARGUMENT_TICKS 20000

#include "protocol.h"

#define TX_PIN PB0
#define PWM_PIN PB1
#define RX_PIN PB2
/* 104.17 ticks a bit at 9600 baud, in sixteenths of a tick. */
#define NOMINAL_BIT16 1667
/* A measure further off than this (20 %) is taken for a glitch, not for the clock. */
#define BIT16_SPREAD 333
/* From the start bit's edge to the first instruction of the interrupt's body, in ticks. */
#define ENTRY_TICKS 4
/* One OSCCAL step moves the oscillator by somewhat under 1 %; the trim leaves the clock alone
 * within this much of nominal (in sixteenths of a tick, about 0.7 %) and never moves it further
 * than OSCCAL_REACH steps from the factory's value. */
#define TRIM_DEADBAND 12
#define OSCCAL_REACH 24

/* The PC's bit time in sixteenths of a Timer0 tick, as last measured. */
static volatile uint16_t bit16 = NOMINAL_BIT16;
/* A measure far from bit16, kept until a second one agrees with it. */
static uint16_t far_measure;
static uint8_t factory_osccal;
/* Whether bit16 has been taken from the line yet. */
static uint8_t locked;

/* Timer0's 8 bits wrap every 256 ticks; the loops below look at it far more often than that and
 * add up the ticks since they began. */
static inline void count_ticks(uint16_t* elapsed, uint8_t* previous) {
    const uint8_t now = TCNT0;
    *elapsed += (uint8_t)(now - *previous);
    *previous = now;
}

static uint16_t distance(uint16_t a, uint16_t b) {
    return a > b ? a - b : b - a;
}

/* A measure close to the current one is taken at once; one far from it only when the byte before
 * gave a measure like it, so that a single misread byte cannot move the receiver off the line. */
static void take_measure(uint16_t measured) {
    if (distance(measured, NOMINAL_BIT16) >= BIT16_SPREAD) {
        return;
    }
    const uint16_t current = bit16;
    if (distance(measured, current) <= current / 16 ||
        distance(measured, far_measure) <= current / 32) {
        bit16 = measured;
        far_measure = 0;
        locked = 1;
    } else {
        far_measure = measured;
        return;
    }
    /* More ticks in the PC's bit than nominal: the oscillator runs fast. */
    if (measured > NOMINAL_BIT16 + TRIM_DEADBAND && OSCCAL > factory_osccal - OSCCAL_REACH) {
        --OSCCAL;
    } else if (measured < NOMINAL_BIT16 - TRIM_DEADBAND && OSCCAL < factory_osccal + OSCCAL_REACH) {
        ++OSCCAL;
    }
}

ISR(INT0_vect) {
    /* An edge during the last byte may have raised the flag again; only a low line is a start. */
    if (PINB & (1 << RX_PIN)) {
        return;
    }
    uint8_t previous = TCNT0;
    uint16_t elapsed = ENTRY_TICKS; /* since the start bit's edge */
    const uint8_t bit = bit16 >> 4;
    uint16_t next = bit / 2;
    while (elapsed < next) {
        count_ticks(&elapsed, &previous);
    }
    if (PINB & (1 << RX_PIN)) {
        GIFR = 1 << INTF0;
        return; /* high at the start bit's middle: a glitch */
    }
    next += bit;
    uint16_t edge_time = 0;
    uint8_t edge_bit = 0;
    uint8_t level = 0;
    uint8_t byte = 0;
    /* Nine samples: eight data bits, least significant first, then the stop bit. An edge before
     * sample n is the start of bit n, n bit times after the start bit's edge. */
    for (uint8_t sample = 1; sample < 10;) {
        count_ticks(&elapsed, &previous);
        const uint8_t pin = (PINB >> RX_PIN) & 1;
        if (pin != level) {
            level = pin;
            next = elapsed + bit / 2;
            edge_time = elapsed;
            edge_bit = sample;
        } else if (elapsed >= next) {
            if (sample < 9) {
                byte = (byte >> 1) | (pin << 7);
            }
            next += bit;
            ++sample;
        }
    }
    /* The data bits' falling edges raised the flag meanwhile; cleared now, a start bit that comes
     * while the stop bit is checked below raises it again. */
    GIFR = 1 << INTF0;
    if (!level) {
        return; /* low at the stop bit's middle: a BREAK or a wrong bit time */
    }
    /* Three quarters into the stop bit, a line still high ends a good frame; checked only once
     * the receiver is on the PC's bit time, as a receiver still on the nominal one, with the
     * clock several per cent slow, would look into the next start bit. */
    if (locked) {
        const uint16_t end = next - bit + bit / 4;
        while (elapsed < end) {
            count_ticks(&elapsed, &previous);
        }
        if (!(PINB & (1 << RX_PIN))) {
            return;
        }
    }
    if (edge_bit >= 4) {
        take_measure((edge_time << 4) / edge_bit);
    }
    received(byte);
}

/* Waits until `due` sixteenths of a tick have passed since the count began. */
static void wait_until(uint16_t due, uint16_t* elapsed, uint8_t* previous) {
    while ((*elapsed << 4) < due) {
        count_ticks(elapsed, previous);
    }
}

static void send_byte(uint8_t byte) {
    uint16_t frame = (uint16_t)byte << 1;
    uint16_t elapsed = 0;
    uint16_t due = 0;
    cli();
    const uint16_t step = bit16;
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
    TCCR0B = 1 << CS01;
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
