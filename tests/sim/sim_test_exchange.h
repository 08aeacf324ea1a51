// One device on its own line, taking frames one after another, for the tests
// of what simulated devices answer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/sim_device.h"

class SimExchangeTest : public testing::Test {
protected:
    static constexpr int64_t MS = 1000000;
    using Bytes = std::vector<uint8_t>;

    struct Exchange {
        const char* what;
        Bytes frame;
        Bytes answer;
    };
    struct Answered {
        uint32_t uid;
        int64_t start;
        Bytes bytes;
    };

    void SetUp() override
    {
        line.onAnswer([this](uint32_t uid, int64_t at, const Bytes& bytes) { answers.push_back({uid, at, bytes}); });
    }
    // Hands the frame, ending at `end`, to the device and returns the bytes it
    // answered with (empty: none); the next frame ends 100 ms later.
    Bytes ask(SimDevice& d, const Bytes& frame)
    {
        SimTxGroup g;
        g.frame = true;
        g.baud = 250000;
        g.end = end;
        g.bytes = frame;
        answers.clear();
        d.onFrame(g, line);
        end += 100 * MS;
        line.advance(end - 50 * MS);
        EXPECT_LE(answers.size(), 1u);
        return answers.empty() ? Bytes{} : answers[0].bytes;
    }
    // Each frame in turn, with the answer it must get.
    void exchanges(SimDevice& d, const std::vector<Exchange>& steps)
    {
        for (const Exchange& x : steps) {
            EXPECT_EQ(ask(d, x.frame), x.answer) << x.what;
        }
    }

    SimLine line;
    std::vector<Answered> answers;
    int64_t end = 10 * MS;
};
