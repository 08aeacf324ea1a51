// The packet receiver fed an arbitrary byte stream in arbitrary read sizes,
// then a run of well-formed answers. Whatever the stream held, every answer
// that starts at least one longest packet after the last stream byte must be
// handed on when its last byte has arrived, exactly once. (Packets that
// start in the stream end within one longest packet after it; the stream may
// even hold copies of the answers, so only the reads from there on count.)
//
// Input: byte 0 seeds the read sizes (1..64 bytes a read, as a poll of the
// cable returns them); the rest is the stream.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "protocol/packet_parser.h"

namespace {

constexpr int ANSWERS = 10;

std::vector<std::vector<uint8_t>> answers;
std::vector<int> deliveries;  // count per answer, in the reads that count
bool counting = false;

std::vector<uint8_t> answer(uint32_t src, std::vector<uint8_t> payload)
{
    Packet p{};
    packet_fillHeader(&p, UID_ALL);
    p.put32(PKT_SRC, src);
    packet_fillData(&p, payload.data(), static_cast<int>(payload.size()));
    packet_fillCrc(&p);
    return {p.bytes, p.bytes + p.size()};
}

// Answers of every route, of several lengths, none holding the start
// sequence anywhere but at its front.
void makeAnswers()
{
    const std::vector<std::vector<uint8_t>> payloads = {
        {CMD_SETUP, 14, 2, 0x2C, 0x01, 160, 2, 1, 3}, {CMD_DISCOVERY, 0}, {CMD_APPLICATION, 0x20, 0},
        {CMD_APPLICATION, 0x11, 0},                   {CMD_APPLICATION, 0x31, 2, 3, 0}};
    for (int i = 0; i < ANSWERS; ++i) {
        std::vector<uint8_t> payload = payloads[i % payloads.size()];
        payload.resize(payload.size() + static_cast<size_t>(i * 7), static_cast<uint8_t>(i));
        answers.push_back(answer(0x01000000u + static_cast<uint32_t>(i), payload));
        for (size_t at = 1; at + 2 < answers.back().size(); ++at) {
            if (answers.back()[at] == FRAME_START0 && answers.back()[at + 1] == FRAME_START1 &&
                answers.back()[at + 2] == FRAME_START2) {
                std::abort();  // the harness's own answers must be unambiguous
            }
        }
    }
}

void record(Packet* p)
{
    const std::vector<uint8_t> bytes(p->bytes, p->bytes + p->size());
    for (int i = PACKET_HEADER_SIZE + p->len(); i < PACKET_MAX_SIZE; ++i) {
        if (p->bytes[i] != 0) {
            std::abort();  // the parse function sees one packet and zeros behind it
        }
    }
    for (size_t i = 0; i < answers.size() && counting; ++i) {
        deliveries[i] += answers[i] == bytes;
    }
}

void reset()
{
    while (received > 0) {
        shiftData();
    }
    deliveries.assign(answers.size(), 0);
    counting = false;
}

// Feeds bytes in reads of 1..64 bytes drawn from *seed; before each read
// before(position), after it after(position reached).
template <class Before, class After>
void feedInReads(const std::vector<uint8_t>& bytes, uint32_t* seed, size_t base, Before before, After after)
{
    for (size_t at = 0; at < bytes.size();) {
        *seed = *seed * 1103515245u + 12345u;
        const size_t n = std::min<size_t>(1 + (*seed >> 16) % 64, bytes.size() - at);
        before(base + at);
        packet_receive(bytes.data() + at, static_cast<int>(n));
        at += n;
        after(base + at);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    makeAnswers();
    for (int r = 0; r < ROUTE_COUNT; ++r) {
        packet_setParser(static_cast<PacketRoute>(r), record);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    reset();
    uint32_t seed = data[0];
    const std::vector<uint8_t> stream(data + 1, data + size);
    feedInReads(stream, &seed, 0, [](size_t) {}, [](size_t) {});

    const size_t garbageEnd = stream.size();
    std::vector<uint8_t> run;
    std::vector<size_t> starts;
    for (const auto& a : answers) {
        starts.push_back(garbageEnd + run.size());
        run.insert(run.end(), a.begin(), a.end());
    }
    size_t countFrom = SIZE_MAX;  // where the first read that counts starts
    auto before = [&](size_t at) {
        if (!counting && at >= garbageEnd + PACKET_MAX_SIZE) {
            counting = true;
            countFrom = at;
        }
    };
    auto after = [&](size_t fed) {
        for (size_t i = 0; i < answers.size(); ++i) {
            const bool complete = starts[i] + answers[i].size() <= fed;
            if (starts[i] >= countFrom && deliveries[i] != (complete ? 1 : 0)) {
                std::abort();  // lost, early or handed on twice
            }
        }
    };
    feedInReads(run, &seed, garbageEnd, before, after);
    if (!counting || starts.back() < countFrom) {
        std::abort();  // the run must reach past the stream's reach
    }
    return 0;
}
