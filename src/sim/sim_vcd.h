// The transmit line as a Value Change Dump: timescale 1 us, one wire "tx"
// that rests high, so that logic-analyser tools can decode it as a UART.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class SimVcd {
public:
    SimVcd() = default;
    SimVcd(const SimVcd&) = delete;
    SimVcd& operator=(const SimVcd&) = delete;
    ~SimVcd() { close(0); }

    // Starts a new dump (the file is replaced); false when it cannot be written.
    bool open(const std::string& path);
    // One character as it went out, its start bit at start (ns).
    void byte(int64_t start, uint32_t baud, uint8_t value);
    void flush();
    // Ends the dump at least at endNs and after the last stop bit.
    void close(int64_t endNs);

private:
    void change(int64_t ns, bool level);

    std::FILE* file_ = nullptr;
    bool level_ = true;
    int64_t lastUs_ = 0;
};
