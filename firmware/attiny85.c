/* The measurement interface on an ATtiny85 at 8 MHz from its internal oscillator.
 *   PB0  serial out to the PC (the adapter's RX), 9600 8N1
 *   PB2  serial in from the PC (the adapter's TX), on INT0
 *   PB1  the output, OC1A PWM at 31.4 kHz, for an RC filter
 *   PB4  input 1 (ADC2), PB3 input 2 (ADC3); the supply is the reference
 * The serial line is timed with Timer0 at 1 MHz. Reception happens entirely in the INT0
 * interrupt, which follows the line's edges to place each sample in the middle of its bit, so a
 * byte is read right with the clock several per cent off; sending keeps interrupts off only for
 * the start and data bits, so the PC's next start bit may come during the stop bit. */
#define INPUT1_CHANNEL 2
#define INPUT2_CHANNEL 3
/* PB5 is the reset pin and the other five are in use. */
#define FREE_PINS 0x00

#include "protocol.h"

#define TX_PIN PB0
#define PWM_PIN PB1
#define RX_PIN PB2
/* Timer0 counts at F_CPU / 8 = 1 MHz: 104.2 ticks a bit at 9600 baud. */
#define BIT_TICKS 104
/* From the start bit's edge to the first instruction of the interrupt's body, in ticks. */
#define ENTRY_TICKS 4

ISR(INT0_vect) {
    /* An edge during the last byte may have raised the flag again; only a low line is a start. */
    if (PINB & (1 << RX_PIN)) {
        return;
    }
    uint8_t next = TCNT0 - ENTRY_TICKS + BIT_TICKS / 2;
    uint8_t level = 0;
    uint8_t byte = 0;
    /* Nine samples: the start bit's, then eight data bits, least significant first. */
    for (uint8_t sample = 0; sample < 9;) {
        const uint8_t now = TCNT0;
        const uint8_t pin = (PINB >> RX_PIN) & 1;
        if (pin != level) {
            /* An edge starts the bit that is sampled next. */
            level = pin;
            next = now + BIT_TICKS / 2;
        } else if ((int8_t)(now - next) >= 0) {
            byte = (byte >> 1) | (pin << 7);
            next += BIT_TICKS;
            ++sample;
        }
    }
    /* Returns once the stop bit has begun, or by its middle if the line stays low, so that a low
     * last data bit is not taken for the next start. */
    while (!(PINB & (1 << RX_PIN)) && (int8_t)(TCNT0 - next) < 0) {
    }
    received(byte);
    /* The data bits' falling edges raised the flag again meanwhile. */
    GIFR = 1 << INTF0;
}

static void wait_bit(uint8_t* from) {
    while ((uint8_t)(TCNT0 - *from) < BIT_TICKS) {
    }
    *from += BIT_TICKS;
}

static void send_byte(uint8_t byte) {
    uint16_t frame = (uint16_t)byte << 1;
    cli();
    uint8_t from = TCNT0;
    for (uint8_t bit = 0; bit < 9; ++bit) {
        if (frame & 1) {
            PORTB |= 1 << TX_PIN;
        } else {
            PORTB &= ~(1 << TX_PIN);
        }
        frame >>= 1;
        wait_bit(&from);
    }
    PORTB |= 1 << TX_PIN;
    sei();
    /* A stop bit and a quarter, so that a receiver whose clock is slower than ours still sees
     * the stop bit before the next byte's start. */
    wait_bit(&from);
    while ((uint8_t)(TCNT0 - from) < BIT_TICKS / 4) {
    }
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
