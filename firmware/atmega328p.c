// SPDX-License-Identifier: GPL-3.0-or-later
/* The measurement interface on an ATmega328P board at 16 MHz (the common 5 V boards with a USB
 * serial bridge).
 *   PD0/PD1   the USART, 9600 8N1, receiving by interrupt
 *   PB1 (D9)  the output, OC1A in 8-bit phase-correct PWM at 31.4 kHz, for an RC filter
 *   PB2 (D10) the second output, OC1B, the same
 *   A0        input 1 (ADC0), A1 input 2 (ADC1); the supply (AVcc) is the reference
 * Every other pin is an input with its pull-up, so that none floats. */
#define INPUT1_CHANNEL 0
#define INPUT2_CHANNEL 1
#define BANDGAP_CHANNEL 0x0e
#define CHIP_ID 2
#define FEATURES (FEATURE_SUPPLY | FEATURE_AVERAGE | FEATURE_OUTPUT2)
/* D2 to D7 (PD2 to PD7) are not used. */
#define FREE_PINS 0xfc
/* Timer0 counts at 16 MHz / 1024 = 15.625 kHz. */
#define ARGUMENT_TICKS 313

#include "protocol.h"

/* 16 MHz / (16 x 104) = 9615 baud, 0.2 % off; the double speed bit would gain nothing here. */
#define UBRR_9600 103

/* The status must be read before the data register, which moves the next byte's flags up. A
 * framing error (a BREAK, a glitch long enough to start a frame, a wrong baud rate) or an overrun
 * makes the byte untrustworthy, and a lost command byte must not turn its argument into one. */
ISR(USART_RX_vect) {
    const uint8_t status = UCSR0A;
    const uint8_t byte = UDR0;
    if (!(status & ((1 << FE0) | (1 << DOR0)))) {
        received(byte);
    }
}

static void send_byte(uint8_t byte) {
    while (!(UCSR0A & (1 << UDRE0))) {
    }
    UDR0 = byte;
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

/* The USART times the line by itself. */
static void follow_line(int16_t byte) {
    (void)byte;
}

/* In phase-correct PWM the duty cycle is OCR1x / 255, and 0 and 255 hold the pin steady. */
static void set_output(uint8_t value) {
    OCR1A = value;
}

static void set_output2(uint8_t value) {
    OCR1B = value;
}

int main(void) {
    PORTB = (uint8_t) ~((1 << PB1) | (1 << PB2));
    DDRB = (1 << PB1) | (1 << PB2);
    PORTC = (uint8_t) ~((1 << PC0) | (1 << PC1));
    PORTD = (uint8_t) ~(1 << PD1);
    DDRD = 1 << PD1;
    TCCR1A = (1 << COM1A1) | (1 << COM1B1) | (1 << WGM10);
    TCCR1B = 1 << CS10;
    TCCR0B = (1 << CS02) | (1 << CS00);
    UBRR0 = UBRR_9600;
    UCSR0B = (1 << RXCIE0) | (1 << RXEN0) | (1 << TXEN0);
    UCSR0C = (1 << UCSZ01) | (1 << UCSZ00);
    DIDR0 = (1 << ADC0D) | (1 << ADC1D);
    ADMUX = 1 << REFS0;
    /* F_CPU / 128 = 125 kHz. */
    ADCSRA = (1 << ADEN) | (1 << ADPS2) | (1 << ADPS1) | (1 << ADPS0);
    set_sleep_mode(SLEEP_MODE_IDLE);
    sei();
    serve();
}
