// SPDX-License-Identifier: GPL-3.0-or-later
/* The interface's byte protocol, shared by both chips. The PC always speaks first:
 *   64 v   sets the output to v/255 of the supply, no reply;
 *   56, 57 reply input 1 or input 2 as two bytes, high then low, 0 to 1023;
 *   48     replies the firmware's version, 49 the chip's free digital pins as bits;
 * every other byte is ignored, the start sequence 18 17 1 among them, and 17 and 19 are data,
 * never flow control. Nothing depends on the start sequence: the output is 0 after a reset.
 *
 * The chip's file defines, before including this one: INPUT1_CHANNEL, INPUT2_CHANNEL (ADC mux
 * values), FREE_PINS, and the functions set_output(), send_byte() and adc_convert(); its receive
 * interrupt calls received(). */
#ifndef DRAVOSTA_FIRMWARE_PROTOCOL_H
#define DRAVOSTA_FIRMWARE_PROTOCOL_H

#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>
#include <stdint.h>

enum {
    COMMAND_SET_OUTPUT = 64,
    COMMAND_READ_INPUT1 = 56,
    COMMAND_READ_INPUT2 = 57,
    COMMAND_VERSION = 48,
    COMMAND_FREE_PINS = 49,
};

static void set_output(uint8_t value);
static void send_byte(uint8_t byte);
static uint16_t adc_convert(void);

/* Received bytes wait here for the main loop; a power of two, so the indices wrap by masking. */
#define RX_SIZE 16
static volatile uint8_t rx_buffer[RX_SIZE];
static volatile uint8_t rx_head;
static uint8_t rx_tail;

static inline void received(uint8_t byte) {
    rx_buffer[rx_head & (RX_SIZE - 1)] = byte;
    ++rx_head;
}

/* The supply is the reference. The first conversion after a channel change is thrown away, as
 * the sample-and-hold has not settled yet; four more are averaged. */
static uint16_t read_input(uint8_t channel) {
    ADMUX = (ADMUX & 0xf0) | channel;
    adc_convert();
    uint16_t sum = 0;
    for (uint8_t i = 0; i < 4; ++i) {
        sum += adc_convert();
    }
    return (sum + 2) / 4;
}

static void reply_input(uint8_t channel) {
    const uint16_t value = read_input(channel);
    send_byte(value >> 8);
    send_byte(value & 0xff);
}

static void serve(void) {
    uint8_t awaiting_value = 0;
    for (;;) {
        cli();
        if (rx_head == rx_tail) {
            /* sei takes effect after the next instruction, so a byte arriving now still wakes us.
             */
            sleep_enable();
            sei();
            sleep_cpu();
            sleep_disable();
            continue;
        }
        sei();
        const uint8_t byte = rx_buffer[rx_tail & (RX_SIZE - 1)];
        ++rx_tail;
        if (awaiting_value) {
            awaiting_value = 0;
            set_output(byte);
            continue;
        }
        switch (byte) {
            case COMMAND_SET_OUTPUT:
                awaiting_value = 1;
                break;
            case COMMAND_READ_INPUT1:
                reply_input(INPUT1_CHANNEL);
                break;
            case COMMAND_READ_INPUT2:
                reply_input(INPUT2_CHANNEL);
                break;
            case COMMAND_VERSION:
                send_byte(FIRMWARE_VERSION);
                break;
            case COMMAND_FREE_PINS:
                send_byte(FREE_PINS);
                break;
            default:
                break;
        }
    }
}

#endif
