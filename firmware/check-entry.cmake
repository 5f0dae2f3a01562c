# SPDX-License-Identifier: GPL-3.0-or-later
# The ATtiny85's receiver counts the cycles from a start edge to its interrupt's first read of
# TCNT0 from the number of registers the prologue pushes (ENTRY_PUSHES in attiny85.c); a compiler
# or a change that pushes another number would put every measure off, so the build stops then.
# cmake -DOBJDUMP=... -DELF=... -DSOURCE=... -P check-entry.cmake
execute_process(COMMAND ${OBJDUMP} -d ${ELF} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot disassemble ${ELF}")
endif()
string(REGEX MATCH "<__vector_1>:.*" vector "${listing}")
# TCNT0 is I/O address 0x32.
string(FIND "${vector}" "0x32" read)
string(SUBSTRING "${vector}" 0 ${read} prologue)
string(REGEX MATCHALL "\tpush\t" pushes "${prologue}")
list(LENGTH pushes count)
file(STRINGS ${SOURCE} defined REGEX "^#define ENTRY_PUSHES [0-9]+")
string(REGEX REPLACE ".* " "" expected "${defined}")
if(NOT count EQUAL expected)
  message(FATAL_ERROR "INT0's prologue pushes ${count} registers, attiny85.c's ENTRY_PUSHES says ${expected}")
endif()
