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
 * its own clock, reads every bit. Sending keeps interrupts off only for the start and data bits,
 * so the PC's next start bit may come during the stop bit. */
#define INPUT1_CHANNEL 2
#define INPUT2_CHANNEL 3
/* PB5 is the reset pin and the other five are in use. */
#define FREE_PINS 0x00

#include "protocol.h"

#define TX_PIN PB0
#define PWM_PIN PB1
#define RX_PIN PB2
/* Timer0 counts at F_CPU / 8 = 1 MHz: 104.17 ticks a bit at 9600 baud, in sixteenths of a tick. */
#define NOMINAL_BIT16 1667
/* A measure further off than this (12 %) is taken for a glitch, not for the clock. */
#define BIT16_SPREAD 200
/* From the start bit's edge to the first instruction of the interrupt's body, in ticks. */
#define ENTRY_TICKS 4

/* The PC's bit time in sixteenths of a Timer0 tick, as last measured. */
static volatile uint16_t bit16 = NOMINAL_BIT16;

/* Timer0's 8 bits wrap every 256 ticks; the loops below look at it far more often than that and
 * add up the ticks since they began. */
static inline void count_ticks(uint16_t* elapsed, uint8_t* previous) {
    const uint8_t now = TCNT0;
    *elapsed += (uint8_t)(now - *previous);
    *previous = now;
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
    uint16_t edge_time = 0;
    uint8_t edge_bit = 0;
    uint8_t level = 0;
    uint8_t byte = 0;
    /* Nine samples: the start bit's, then eight data bits, least significant first. An edge
     * before sample n is the start of bit n, n bit times after the start bit's edge. */
    for (uint8_t sample = 0; sample < 9;) {
        count_ticks(&elapsed, &previous);
        const uint8_t pin = (PINB >> RX_PIN) & 1;
        if (pin != level) {
            level = pin;
            next = elapsed + bit / 2;
            edge_time = elapsed;
            edge_bit = sample;
        } else if (elapsed >= next) {
            byte = (byte >> 1) | (pin << 7);
            next += bit;
            ++sample;
        }
    }
    /* Returns once the stop bit has begun, or by its middle if the line stays low, so that a low
     * last data bit is not taken for the next start; that edge is the best measure of all. */
    while (!(PINB & (1 << RX_PIN)) && elapsed < next) {
        count_ticks(&elapsed, &previous);
    }
    if (!level && (PINB & (1 << RX_PIN))) {
        edge_time = elapsed;
        edge_bit = 9;
    }
    if (edge_bit >= 4) {
        const uint16_t measured = (edge_time << 4) / edge_bit;
        if (measured > NOMINAL_BIT16 - BIT16_SPREAD && measured < NOMINAL_BIT16 + BIT16_SPREAD) {
            bit16 = measured;
        }
    }
    received(byte);
    /* The data bits' falling edges raised the flag again meanwhile. */
    GIFR = 1 << INTF0;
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

/* 0 and 255 take the pin from the timer for a steady 0 V or full supply; between them the duty
 * cycle is OCR1A / (OCR1C + 1) = value / 255. */
static void set_output(uint8_t value) {
    if (value == 0 || value == 255) {
        TCCR1 &= ~((1 << COM1A1) | (1 << COM1A0));
        if (value) {
            PORTB |= 1 << PWM_PIN;
        } else {
            PORTB &= ~(1 << PWM_PIN);
        }
    } else {
        OCR1A = value;
        TCCR1 |= 1 << COM1A1;
    }
}

int main(void) {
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
