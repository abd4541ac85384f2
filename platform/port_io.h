// Single port instructions, value first and port second as in <sys/io.h>.
// Kept out of platform.h so nothing clashes with the system header.
#pragma once

#include <cstdint>

uint8_t inb(uint16_t port);
uint16_t inw(uint16_t port);
uint32_t inl(uint16_t port);
void outw(uint16_t value, uint16_t port);
void outl(uint32_t value, uint16_t port);
