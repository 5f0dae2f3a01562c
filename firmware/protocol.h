// SPDX-License-Identifier: GPL-3.0-or-later
/* The interface's byte protocol, shared by both chips. The PC always speaks first, and waits for
 * a reply's last byte before it sends the next command:
 *   64 v   sets the output to v/255 of the supply, no reply;
 *   56, 57 reply input 1 or input 2 as two bytes, high then low, 0 to 1023;
 *   48     replies 0xD2, which tells this firmware from the original interface;
 *   49     replies the chip's free digital pins as bits;
 *   73     replies "DRV", the protocol's version, the chip and its features;
 *   83     replies the supply in mV (two bytes), then 1 if the band-gap is calibrated, else 0;
 *   67 hi lo  takes the true supply in mV, keeps the band-gap it implies in the EEPROM, and
 *          replies its value in mV, or 0 0 when the supply or the band-gap is out of range;
 *   65, 66 reply input 1 or input 2 as the sum of 16 conversions, two bytes, 0 to 16368;
 *   80 v   sets the second output, where the chip has one (the value is read and ignored else);
 * every other byte is ignored, the start sequence 18 17 1 among them, and 17 and 19 are data,
 * never flow control. An argument byte that does not come within 20 ms of the byte before it is
 * not waited for: its command is dropped and the next byte is a command. Nothing depends on the
 * start sequence: the outputs are 0 after a reset.
 *
 * The chip's file defines, before including this one: INPUT1_CHANNEL, INPUT2_CHANNEL,
 * BANDGAP_CHANNEL (ADC mux values), CHIP_ID, FEATURES, FREE_PINS, ARGUMENT_TICKS (20 ms of
 * timer_count()), and the functions set_output(), set_output2(), send_byte(), adc_convert(),
 * timer_count() and follow_line(), which the main loop calls with -1 whenever it waits for a
 * byte, and once more with each byte before it acts on it; its receive interrupt calls
 * received(). */
#ifndef DRAVOSTA_FIRMWARE_PROTOCOL_H
#define DRAVOSTA_FIRMWARE_PROTOCOL_H

#include <avr/eeprom.h>
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>
#include <stdint.h>
#include <util/delay.h>

enum {
    COMMAND_SET_OUTPUT = 64,
    COMMAND_READ_INPUT1 = 56,
    COMMAND_READ_INPUT2 = 57,
    COMMAND_VERSION = 48,
    COMMAND_FREE_PINS = 49,
    COMMAND_IDENTIFY = 73,
    COMMAND_SUPPLY = 83,
    COMMAND_CALIBRATE = 67,
    COMMAND_AVERAGE_INPUT1 = 65,
    COMMAND_AVERAGE_INPUT2 = 66,
    COMMAND_SET_OUTPUT2 = 80,
};

#define VERSION_REPLY 0xd2
#define PROTOCOL_VERSION 2
#define FEATURE_SUPPLY 0x01
#define FEATURE_AVERAGE 0x02
#define FEATURE_OUTPUT2 0x04

/* The datasheets give the band-gap as 1.0 to 1.2 V; 1.1 V until a calibration says better. */
#define BANDGAP_NOMINAL_MV 1100
#define BANDGAP_MIN_MV 1000
#define BANDGAP_MAX_MV 1200
#define CALIBRATION_SUPPLY_MIN_MV 2700
#define CALIBRATION_SUPPLY_MAX_MV 5500

static void set_output(uint8_t value);
static void set_output2(uint8_t value);
static void send_byte(uint8_t byte);
static uint16_t adc_convert(void);
static uint8_t timer_count(void);
static void follow_line(int16_t byte);

/* Received bytes wait here for the main loop; a power of two, so the indices wrap by masking. */
#define RX_SIZE 16
static volatile uint8_t rx_buffer[RX_SIZE];
static volatile uint8_t rx_head;
static uint8_t rx_tail;

static inline void received(uint8_t byte) {
    rx_buffer[rx_head & (RX_SIZE - 1)] = byte;
    ++rx_head;
}

/* The calibrated band-gap in mV, kept with its complement so that an erased or half-written
 * EEPROM is never taken for a calibration. */
static uint16_t EEMEM ee_bandgap[2];
static uint16_t bandgap_mv = BANDGAP_NOMINAL_MV;
static uint8_t bandgap_calibrated;

static void load_calibration(void) {
    const uint16_t value = eeprom_read_word(&ee_bandgap[0]);
    const uint16_t check = eeprom_read_word(&ee_bandgap[1]);
    if (check == (uint16_t)~value && value >= BANDGAP_MIN_MV && value <= BANDGAP_MAX_MV) {
        bandgap_mv = value;
        bandgap_calibrated = 1;
    }
}

/* The first conversion after a channel change is thrown away, as the sample-and-hold has not
 * settled yet. */
static void select_channel(uint8_t channel) {
    ADMUX = (ADMUX & 0xf0) | channel;
    adc_convert();
}

static uint16_t sum16(void) {
    uint16_t sum = 0;
    for (uint8_t i = 0; i < 16; ++i) {
        sum += adc_convert();
    }
    return sum;
}

/* The supply is the reference; four conversions averaged. */
static uint16_t read_input(uint8_t channel) {
    select_channel(channel);
    uint16_t sum = 0;
    for (uint8_t i = 0; i < 4; ++i) {
        sum += adc_convert();
    }
    return (sum + 2) / 4;
}

/* The band-gap against the supply: sum = 16 x 1024 x bandgap / supply. It needs time to settle
 * once the multiplexer selects it (the datasheets' start-up time is under 100 us). */
static uint16_t read_bandgap_sum(void) {
    select_channel(BANDGAP_CHANNEL);
    _delay_us(200);
    adc_convert();
    return sum16();
}

static void send_word(uint16_t value) {
    send_byte(value >> 8);
    send_byte(value & 0xff);
}

static void reply_supply(void) {
    const uint16_t sum = read_bandgap_sum();
    const uint16_t mv = sum ? (uint16_t)(((uint32_t)bandgap_mv * 16384 + sum / 2) / sum) : 0;
    send_word(mv);
    send_byte(bandgap_calibrated);
}

static void calibrate(uint16_t supply_mv) {
    uint16_t value = 0;
    if (supply_mv >= CALIBRATION_SUPPLY_MIN_MV && supply_mv <= CALIBRATION_SUPPLY_MAX_MV) {
        const uint16_t sum = read_bandgap_sum();
        value = (uint16_t)(((uint32_t)supply_mv * sum + 8192) / 16384);
        if (value >= BANDGAP_MIN_MV && value <= BANDGAP_MAX_MV) {
            eeprom_update_word(&ee_bandgap[0], value);
            eeprom_update_word(&ee_bandgap[1], (uint16_t)~value);
            bandgap_mv = value;
            bandgap_calibrated = 1;
        } else {
            value = 0;
        }
    }
    send_word(value);
}

static void identify(void) {
    send_byte('D');
    send_byte('R');
    send_byte('V');
    send_byte(PROTOCOL_VERSION);
    send_byte(CHIP_ID);
    send_byte(FEATURES);
}

/* The next received byte; with `timed`, -1 once ARGUMENT_TICKS pass without one. */
static int16_t next_byte(uint8_t timed) {
    uint32_t elapsed = 0;
    uint8_t previous = timer_count();
    for (;;) {
        follow_line(-1);
        cli();
        if (rx_head != rx_tail) {
            sei();
            const uint8_t byte = rx_buffer[rx_tail & (RX_SIZE - 1)];
            ++rx_tail;
            follow_line(byte);
            return byte;
        }
        if (!timed) {
            /* sei takes effect after the next instruction, so a byte arriving now still wakes us.
             */
            sleep_enable();
            sei();
            sleep_cpu();
            sleep_disable();
            continue;
        }
        sei();
        const uint8_t now = timer_count();
        elapsed += (uint8_t)(now - previous);
        previous = now;
        if (elapsed >= ARGUMENT_TICKS) {
            return -1;
        }
    }
}

static void serve(void) {
    load_calibration();
    for (;;) {
        int16_t argument = 0;
        switch (next_byte(0)) {
            case COMMAND_SET_OUTPUT:
                if ((argument = next_byte(1)) >= 0) {
                    set_output(argument);
                }
                break;
            case COMMAND_SET_OUTPUT2:
                if ((argument = next_byte(1)) >= 0) {
                    set_output2(argument);
                }
                break;
            case COMMAND_CALIBRATE: {
                const int16_t high = next_byte(1);
                if (high >= 0 && (argument = next_byte(1)) >= 0) {
                    calibrate(((uint16_t)high << 8) | (uint8_t)argument);
                }
                break;
            }
            case COMMAND_READ_INPUT1:
                send_word(read_input(INPUT1_CHANNEL));
                break;
            case COMMAND_READ_INPUT2:
                send_word(read_input(INPUT2_CHANNEL));
                break;
            case COMMAND_AVERAGE_INPUT1:
                select_channel(INPUT1_CHANNEL);
                send_word(sum16());
                break;
            case COMMAND_AVERAGE_INPUT2:
                select_channel(INPUT2_CHANNEL);
                send_word(sum16());
                break;
            case COMMAND_SUPPLY:
                reply_supply();
                break;
            case COMMAND_VERSION:
                send_byte(VERSION_REPLY);
                break;
            case COMMAND_IDENTIFY:
                identify();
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
