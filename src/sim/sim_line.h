// The simulated wire of one cable. Bytes the controller writes leave one after
// another at the baud rate in force when they were written; the line sorts
// what left into breaks, frames (the bytes that follow a break at 250000 baud)
// and other groups of bytes, and keeps the receive side: bytes with the time
// they arrive: device answers, echoed bytes and stray bytes (noise). Times are
// nanoseconds on the line's own clock.
//
// Nothing happens by itself: every call is given the line's present time and
// first lets everything happen that is due by then (advance), so a frame is
// complete, and handed on, at the first look after its last stop bit.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <vector>

#include "sim/sim_noise.h"

// Bytes the controller sent in one go: a frame behind a break, or bytes at one
// baud rate that followed no break.
struct SimTxGroup {
    int64_t start = 0;    // leading edge of the first start bit
    int64_t end = 0;      // end of the last stop bit
    uint32_t baud = 0;
    bool frame = false;   // follows a break, at 250000 baud
    int64_t breakNs = 0;  // frames: the low period before it
    int64_t mabNs = 0;    // frames: end of that low period to the first start bit
    std::vector<uint8_t> bytes;
};

constexpr int64_t SIM_NEVER = std::numeric_limits<int64_t>::max();
// Received bytes the line holds at most; further ones are lost.
constexpr size_t SIM_RX_CAPACITY = 65536;

class SimLine {
public:
    using GroupSink = std::function<void(const SimTxGroup&)>;
    using ByteSink = std::function<void(int64_t start, uint32_t baud, uint8_t value)>;
    using AnswerSink = std::function<void(uint32_t uid, int64_t start, const std::vector<uint8_t>&)>;
    using NoiseSink = std::function<void(int64_t at, uint8_t value)>;

    // Each completed group; each byte as it has left; each device answer once
    // its last byte has arrived. A sink must not call back into advance.
    void onGroup(GroupSink sink) { groupSink_ = std::move(sink); }
    void onByte(ByteSink sink) { byteSink_ = std::move(sink); }
    void onAnswer(AnswerSink sink) { answerSink_ = std::move(sink); }
    // Each stray byte as it arrives.
    void onNoise(NoiseSink sink) { noiseSink_ = std::move(sink); }
    // The controller's own bytes come back on the receive side.
    void setEcho(bool on) { echo_ = on; }
    // perSecond stray bytes arrive on the receive side (sim_noise.h).
    void setNoise(unsigned perSecond) { noise_ = SimNoise(perSecond); }

    // Queues bytes at baud. The first start bit falls on the first whole
    // microsecond at or after now, once the bytes queued before have left.
    void write(int64_t now, uint32_t baud, const uint8_t* bytes, uint32_t count);
    // Bytes not yet sent (the last stop bit still to leave).
    uint32_t txCount(int64_t now);
    // Received bytes waiting to be read.
    uint32_t rxCount(int64_t now);
    // Takes up to max waiting received bytes.
    uint32_t read(int64_t now, uint8_t* out, uint32_t max);
    // Drops the bytes not yet started and the received bytes waiting; bytes
    // already on the wire go on.
    void purge(int64_t now);
    // A device sends bytes at 250000 baud, its first start bit at or after at.
    void answer(uint32_t uid, int64_t at, const std::vector<uint8_t>& bytes);

    // Lets everything happen that is due by now.
    void advance(int64_t now);
    // The earliest time after now at which a byte leaves or arrives; SIM_NEVER
    // when nothing is under way.
    int64_t nextEvent(int64_t now);
    // When the last queued byte will have left.
    int64_t idleAt() const { return freeAt_; }

private:
    struct TxByte {
        int64_t start;
        int64_t end;
        uint32_t baud;
        uint8_t value;
    };
    struct RxByte {
        int64_t at;
        uint8_t value;
    };
    struct Answer {
        int64_t start;
        int64_t end;
        uint32_t uid;
        std::vector<uint8_t> bytes;
    };

    void leaveByte();
    void sortByte(const TxByte& b);
    void startGroup(const TxByte& b, bool frame);
    void finishGroup();
    void finishAnswer();
    void passNoise();
    void receive(int64_t at, uint8_t value);

    std::deque<TxByte> tx_;
    std::deque<RxByte> rx_;  // in order of arrival
    std::deque<Answer> answers_;  // in order of their last byte's arrival
    int64_t freeAt_ = 0;
    bool echo_ = false;
    SimNoise noise_;
    bool breakSeen_ = false;
    int64_t breakStart_ = 0;
    int64_t breakEnd_ = 0;
    bool groupOpen_ = false;
    SimTxGroup group_;
    GroupSink groupSink_;
    ByteSink byteSink_;
    AnswerSink answerSink_;
    NoiseSink noiseSink_;
};
