// SPDX-License-Identifier: GPL-3.0-or-later
/* The measurement interface on an ATmega328P board at 16 MHz (the common 5 V boards with a USB
 * serial bridge).
 *   PD0/PD1  the USART, 9600 8N1, receiving by interrupt
 *   PB1 (D9) the output, OC1A in 8-bit phase-correct PWM at 31.4 kHz, for an RC filter
 *   A0       input 1 (ADC0), A1 input 2 (ADC1); the supply (AVcc) is the reference */
#define INPUT1_CHANNEL 0
#define INPUT2_CHANNEL 1
/* D2 to D7 (PD2 to PD7) are not used. */
#define FREE_PINS 0xfc

#include "protocol.h"

/* 16 MHz / (16 x 104) = 9615 baud, 0.2 % off; the double speed bit would gain nothing here. */
#define UBRR_9600 103

ISR(USART_RX_vect) {
    received(UDR0);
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

/* In phase-correct PWM the duty cycle is OCR1A / 255, and 0 and 255 hold the pin steady. */
static void set_output(uint8_t value) {
    OCR1A = value;
}

int main(void) {
    DDRB = 1 << PB1;
    TCCR1A = (1 << COM1A1) | (1 << WGM10);
    TCCR1B = 1 << CS10;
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
