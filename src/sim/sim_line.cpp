/*
 * Simulates one serial line with time-ordered queues: bytes waiting to leave, device answers
 * waiting for their last byte, and received bytes, plus a noise source. Every public call first
 * runs advance, which handles the earliest due event until none is due by now. Leaving bytes go to
 * the byte sink, may echo into rx_, and are sorted into breaks, frames and groups for the group
 * sink.
 */
#include "sim/sim_line.h"

#include <algorithm>

#include "sim/sim_uart.h"

// Rounds up to a whole microsecond: 1 ns gives 1000, 1000 stays 1000, 1001 gives 2000; zero or
// negative gives 0.
static int64_t toWholeMicrosecond(int64_t ns)
{
    if (ns <= 0) {
        return 0;
    }
    return (ns + 999) / 1000 * 1000;
}

void SimLine::write(int64_t now, uint32_t baud, const uint8_t* bytes, uint32_t count)
{
    advance(now);
    if (count == 0 || baud == 0) {
        return;
    }
    // The first byte starts at the later of now rounded up and the end of earlier bytes; for
    // example, now 1500 with the line idle gives 2000.
    int64_t t = std::max(toWholeMicrosecond(now), freeAt_);
    const int64_t length = sim_byteTime(baud);
    for (uint32_t i = 0; i < count; ++i) {
        tx_.push_back(TxByte{t, t + length, baud, bytes[i]});
        t += length;
    }
    freeAt_ = t;
}

uint32_t SimLine::txCount(int64_t now)
{
    advance(now);
    return static_cast<uint32_t>(tx_.size());
}

uint32_t SimLine::rxCount(int64_t now)
{
    advance(now);
    uint32_t n = 0;
    for (const RxByte& b : rx_) {
        if (b.at > now) {
            break;
        }
        ++n;
    }
    return n;
}

uint32_t SimLine::read(int64_t now, uint8_t* out, uint32_t max)
{
    advance(now);
    uint32_t n = 0;
    while (n < max && !rx_.empty() && rx_.front().at <= now) {
        out[n++] = rx_.front().value;
        rx_.pop_front();
    }
    return n;
}

void SimLine::purge(int64_t now)
{
    advance(now);
    // tx_ is in start order, so popping from the back removes exactly the bytes not yet started; a
    // byte starting exactly at now counts as not started.
    while (!tx_.empty() && tx_.back().start >= now) {
        tx_.pop_back();
    }
    // With nothing left, the send side is free from now rounded up, never later than before;
    // otherwise it is free from the end of the byte on the wire.
    freeAt_ = tx_.empty() ? std::min(freeAt_, toWholeMicrosecond(now)) : tx_.back().end;
    if (tx_.empty()) {
        finishGroup();
    }
    while (!rx_.empty() && rx_.front().at <= now) {
        rx_.pop_front();
    }
}

void SimLine::answer(uint32_t uid, int64_t at, const std::vector<uint8_t>& bytes)
{
    if (bytes.empty()) {
        return;
    }
    const int64_t start = toWholeMicrosecond(at);
    const int64_t length = sim_byteTime(SIM_DMX_BAUD);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Byte i arrives at the end of its stop bit: three bytes from start S with byte time L
        // arrive at S+L, S+2L and S+3L, the answer's end. Answers are not delayed by other
        // traffic.
        receive(start + static_cast<int64_t>(i + 1) * length, bytes[i]);
    }
    Answer a{start, start + static_cast<int64_t>(bytes.size()) * length, uid, bytes};
    auto later = std::upper_bound(answers_.begin(), answers_.end(), a.end,
                                  [](int64_t end, const Answer& x) { return end < x.end; });
    answers_.insert(later, std::move(a));
}

void SimLine::advance(int64_t now)
{
    for (;;) {
        const int64_t txEnd = tx_.empty() ? SIM_NEVER : tx_.front().end;
        const int64_t answerEnd = answers_.empty() ? SIM_NEVER : answers_.front().end;
        const int64_t noiseAt = noise_.nextAt();
        if (std::min({txEnd, answerEnd, noiseAt}) > now) {
            return;
        }
        // Noise goes first only when it is strictly earlier; on a tie between a leaving byte and
        // an answer's end, the byte goes first. Each branch removes an event or moves the noise
        // on, so the loop ends.
        if (noiseAt < std::min(txEnd, answerEnd)) {
            passNoise();
        } else if (txEnd <= answerEnd) {
            leaveByte();
        } else {
            finishAnswer();
        }
    }
}

int64_t SimLine::nextEvent(int64_t now)
{
    advance(now);
    int64_t next = SIM_NEVER;
    if (!tx_.empty()) {
        next = tx_.front().end;
    }
    if (!answers_.empty()) {
        next = std::min(next, answers_.front().end);
    }
    next = std::min(next, noise_.nextAt());
    for (const RxByte& b : rx_) {
        if (b.at > now) {
            next = std::min(next, b.at);
            break;
        }
    }
    return next;
}

void SimLine::leaveByte()
{
    const TxByte b = tx_.front();
    tx_.pop_front();
    if (byteSink_) {
        byteSink_(b.start, b.baud, b.value);
    }
    if (echo_) {
        receive(b.end, b.value);
    }
    sortByte(b);
    // The line goes idle after this byte unless the next one follows at once.
    if (tx_.empty() || tx_.front().start > b.end) {
        finishGroup();
    }
}

void SimLine::sortByte(const TxByte& b)
{
    const SimLowRun low = sim_longestLow(b.value);
    const int64_t lowStart = b.start + sim_bitOffset(b.baud, low.first);
    const int64_t lowEnd = b.start + sim_bitOffset(b.baud, low.first + low.count);
    // A byte whose longest low run lasts at least SIM_BREAK_MIN_NS counts as a break, not data;
    // the next byte at SIM_DMX_BAUD then opens a frame.
    if (lowEnd - lowStart >= SIM_BREAK_MIN_NS) {
        finishGroup();
        breakSeen_ = true;
        breakStart_ = lowStart;
        breakEnd_ = lowEnd;
        return;
    }
    if (breakSeen_ && b.baud == SIM_DMX_BAUD) {
        finishGroup();
        breakSeen_ = false;
        startGroup(b, true);
        return;
    }
    breakSeen_ = false;
    if (groupOpen_ && group_.baud == b.baud) {
        group_.bytes.push_back(b.value);
        group_.end = b.end;
        return;
    }
    finishGroup();
    startGroup(b, false);
}

void SimLine::startGroup(const TxByte& b, bool frame)
{
    group_ = SimTxGroup{};
    group_.start = b.start;
    group_.end = b.end;
    group_.baud = b.baud;
    group_.frame = frame;
    if (frame) {
        group_.breakNs = breakEnd_ - breakStart_;
        group_.mabNs = b.start - breakEnd_;
    }
    group_.bytes.push_back(b.value);
    groupOpen_ = true;
}

void SimLine::finishGroup()
{
    if (!groupOpen_) {
        return;
    }
    groupOpen_ = false;
    const SimTxGroup done = std::move(group_);
    group_ = SimTxGroup{};
    if (groupSink_) {
        groupSink_(done);
    }
}

void SimLine::finishAnswer()
{
    const Answer a = std::move(answers_.front());
    answers_.pop_front();
    if (answerSink_) {
        answerSink_(a.uid, a.start, a.bytes);
    }
}

void SimLine::passNoise()
{
    const int64_t at = noise_.nextAt();
    const uint8_t value = noise_.nextValue();
    noise_.pass();
    receive(at, value);
    if (noiseSink_) {
        noiseSink_(at, value);
    }
}

void SimLine::receive(int64_t at, uint8_t value)
{
    // Once the capacity is reached, further bytes are dropped, echoes and answer bytes alike,
    // though the answer still reports all its bytes.
    if (rx_.size() >= SIM_RX_CAPACITY) {
        return;
    }
    auto later = std::upper_bound(rx_.begin(), rx_.end(), at,
                                  [](int64_t t, const RxByte& x) { return t < x.at; });
    rx_.insert(later, RxByte{at, value});
}
