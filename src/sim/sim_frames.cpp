/*
 * Controller frames are recognised by a fixed three-byte header and a type byte. A CRC over the
 * first 74 bytes is checked against bytes 74 and 75, low byte first. A 16-bit address is read at
 * bytes 4 and 5.
 */
#include "sim/sim_frames.h"

#include "protocol/crc.h"

bool sim_isOwnFrame(const std::vector<uint8_t>& f)
{
    return f.size() >= 4 && f[0] == 0x91 && f[1] == 0x5E && f[2] == 0x3C;
}

bool sim_isCrcFrame(const std::vector<uint8_t>& f)
{
    if (!sim_isOwnFrame(f) || f.size() < SIM_CRC_FRAME_SIZE) {
        return false;
    }
    return f[3] == SIM_TYPE_LEVEL || f[3] == SIM_TYPE_FIRMWARE_BLOCK || f[3] == SIM_TYPE_FIRMWARE_START;
}

bool sim_crcMatches(const std::vector<uint8_t>& f)
{
    // Bytes 74 and 75 are read without a length check, so the frame must hold at least 76 bytes.
    const int crc = get_CRC(f.data(), 74);
    return f[74] == (crc & 0xFF) && f[75] == ((crc >> 8) & 0xFF);
}

uint16_t sim_crcFrameAddress(const std::vector<uint8_t>& f)
{
    // Low byte first: bytes 0x2C, 0x01 give 300.
    return static_cast<uint16_t>(f[4] | (f[5] << 8));
}
