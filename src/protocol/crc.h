// CRC-16/KERMIT of the 76-byte CRC frames (level and firmware frames): the
// reflected CCITT polynomial 0x1021, initial value 0, no final XOR.
#pragma once

#include <cstdint>

// One step: the CRC after feeding byte b to a CRC of crc.
uint16_t crc_ccitt_update(uint16_t crc, uint8_t b);
// CRC of the first count bytes of block (count taken modulo 65536).
int get_CRC(const uint8_t* block, int count);
