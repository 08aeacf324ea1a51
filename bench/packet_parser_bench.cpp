// Throughput of the packet receiver, in bytes per second, on the two kinds of
// input it meets: noise that it hunts through byte by byte, and good packets
// back to back (each one's leftover bytes are shed at the next packet's start).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "protocol/packet_parser.h"

static int dispatched = 0;

static void countParse(Packet*) { ++dispatched; }

static std::vector<uint8_t> noise(size_t n)
{
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out) {
        b = static_cast<uint8_t>(byte(rng));
    }
    return out;
}

// Answers with payload lengths spread over 1..255, as the commands use them.
static std::vector<uint8_t> goodPackets(size_t count)
{
    std::mt19937 rng(54321);
    std::uniform_int_distribution<int> len(1, PACKET_MAX_PAYLOAD);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i) {
        Packet p{};
        packet_fillHeader(&p, UID_ALL);
        p.put32(PKT_SRC, static_cast<uint32_t>(i));
        std::vector<uint8_t> payload(static_cast<size_t>(len(rng)));
        for (uint8_t& b : payload) {
            b = static_cast<uint8_t>(byte(rng));
        }
        payload[0] = CMD_SETUP;
        packet_fillData(&p, payload.data(), static_cast<int>(payload.size()));
        packet_fillCrc(&p);
        out.insert(out.end(), p.bytes, p.bytes + p.size());
    }
    return out;
}

// Fed in pieces of up to 50 bytes, as the cable is polled.
static void feedAll(benchmark::State& state, const std::vector<uint8_t>& stream)
{
    packet_setParser(ROUTE_SETUP, countParse);
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += 50) {
            size_t n = std::min<size_t>(50, stream.size() - at);
            packet_receive(stream.data() + at, static_cast<int>(n));
        }
        benchmark::DoNotOptimize(dispatched);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
    packet_setParser(ROUTE_SETUP, nullptr);
}

static void BM_ReceiveNoise(benchmark::State& state) { feedAll(state, noise(64 * 1024)); }
BENCHMARK(BM_ReceiveNoise);

static void BM_ReceiveBackToBackPackets(benchmark::State& state)
{
    const std::vector<uint8_t> stream = goodPackets(256);
    dispatched = 0;
    feedAll(state, stream);
    state.counters["packets/s"] =
        benchmark::Counter(static_cast<double>(dispatched), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReceiveBackToBackPackets);
