// The simulated line for the tests of the device commands: a tap that keeps
// every frame the controller sends, and scripted devices that answer in ways
// the line's own shutters do not (late, in another UID's name, with another
// answer code). They hang on cable 0 next to the line's own devices, on the
// virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devices/devices.h"
#include "platform/ft_backend.h"
#include "platform/os_time.h"
#include "protocol/cable.h"
#include "protocol/packet_parser.h"
#include "sim/sim.h"
#include "sim/sim_world.h"

namespace device_line {

constexpr int64_t US = 1000;
constexpr int64_t MS = 1000 * US;

// A packet's wire bytes, built here independently of the code under test:
// start, dest, src, reserved 0, byte sum, len, payload.
inline std::vector<uint8_t> wire(uint32_t dest, uint32_t src, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> b = {0x91, 0x5E, 0x3C, 0xFD};
    for (uint32_t v : {dest, src}) {
        for (int i = 0; i < 4; ++i) {
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, static_cast<uint8_t>(payload.size())});
    b.insert(b.end(), payload.begin(), payload.end());
    unsigned sum = 0;
    for (uint8_t x : b) {
        sum += x;
    }
    b[16] = static_cast<uint8_t>(sum);
    b[17] = static_cast<uint8_t>(sum >> 8);
    return b;
}

// A request as the controller sends it (src 0xFFFFFFFF).
inline std::vector<uint8_t> request(uint32_t dest, const std::vector<uint8_t>& payload)
{
    return wire(dest, 0xFFFFFFFF, payload);
}

inline uint32_t get32(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A complete packet frame with a good byte sum.
inline bool isPacket(const std::vector<uint8_t>& f)
{
    if (f.size() < 19 || f[0] != 0x91 || f[1] != 0x5E || f[2] != 0x3C || f[3] != 0xFD ||
        f.size() != 19u + f[18]) {
        return false;
    }
    unsigned sum = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        sum += (i == 16 || i == 17) ? 0 : f[i];
    }
    return (sum & 0xFFFF) == static_cast<unsigned>(f[16] | f[17] << 8);
}

struct SentFrame {
    int64_t start;  // line time of the first byte
    std::vector<uint8_t> bytes;
};

// Keeps every frame the controller completes on the line.
class Tap : public SimDevice {
public:
    uint32_t uid() const override { return 0; }
    void onFrame(const SimTxGroup& frame, SimLine&) override { frames.push_back({frame.start, frame.bytes}); }
    std::string stateLine() const override { return "tap"; }
    std::vector<SentFrame> frames;
};

// What a scripted device does.
struct Plan {
    uint32_t uid = 0;
    bool answersCompares = true;  // heard on a compare below its UID while not muted
    bool mutes = true;            // false: stays unmuted and never acknowledges
    int silentFirst = 0;          // requests addressed to it that it lets pass first
    uint32_t answersAs = 0;       // src of its answers (0: its UID)
    std::vector<uint8_t> setupItems = {13, 1, 0};  // the items of its setup answer
    uint8_t uidAnswerCode = 0x11;     // data[1] of its UID-assignment answer
    bool takesNewUid = false;         // answers the assignment under the new UID
};

// A device on the line that answers the device commands as its plan says.
class Scripted : public SimDevice {
public:
    explicit Scripted(Plan plan) : plan_(std::move(plan)), uid_(plan_.uid) {}
    uint32_t uid() const override { return uid_; }
    std::string stateLine() const override { return "scripted"; }
    void onFrame(const SimTxGroup& frame, SimLine& line) override
    {
        const std::vector<uint8_t>& f = frame.bytes;
        if (!isPacket(f) || f[18] < 1) {
            return;
        }
        std::vector<uint8_t> data(f.begin() + 19, f.end());
        data.resize(std::max<size_t>(data.size(), 2));  // data[1] reads 0 on a one-byte payload
        if (data[0] == 2 && data[1] != 0) {
            onDiscovery(data, frame.end, line);
        } else if (get32(f, 4) == uid_ && plan_.silentFirst-- <= 0) {
            onRequest(data, frame.end, line);
        }
    }
    bool muted = false;

private:
    void onDiscovery(const std::vector<uint8_t>& data, int64_t end, SimLine& line)
    {
        if (data[1] == 1) {
            muted = false;
        } else if (data[1] == 2 && data.size() >= 6 && !muted && plan_.answersCompares &&
                   uid_ > get32(data, 2)) {
            line.answer(uid_, end + 20 * US, {0xFF});
        }
    }
    void onRequest(const std::vector<uint8_t>& data, int64_t end, SimLine& line)
    {
        std::vector<uint8_t> answer;
        if (data[0] == 2 && data[1] == 0 && plan_.mutes) {
            muted = true;
            answer = {2, 0};
        } else if (data[0] == 1 && !plan_.setupItems.empty()) {
            answer = {1};
            answer.insert(answer.end(), plan_.setupItems.begin(), plan_.setupItems.end());
        } else if (data[0] == 3 && data[1] == 0x20) {
            answer = {3, 0x20, 0};
        } else if (data[0] == 3 && data[1] == 0x10 && data.size() >= 7) {
            uid_ = plan_.takesNewUid ? get32(data, 3) : uid_;
            answer = {3, plan_.uidAnswerCode, 0};
        }
        if (!answer.empty()) {
            line.answer(uid_, end + 100 * US, wire(0xFFFFFFFF, plan_.answersAs ? plan_.answersAs : uid_, answer));
        }
    }
    Plan plan_;
    uint32_t uid_;
};

// Hangs a device on cable 0; the line owns it until it is described anew.
template <class D>
D* attach(std::unique_ptr<D> device)
{
    D* kept = device.get();
    auto lock = sim_lock();
    sim_world().devices.push_back(std::move(device));
    return kept;
}

// What the code under test prints, kept apart from the test's own output.
class Printout {
public:
    // Runs fn with standard output captured; returns what fn returns.
    template <class F>
    auto quietly(F fn)
    {
        testing::internal::CaptureStdout();
        struct Collect {
            std::string& into;
            ~Collect() { into += testing::internal::GetCapturedStdout(); }
        } collect{text_};
        return fn();
    }
    // What was printed since the last look.
    std::string printed() { return std::exchange(text_, std::string()); }

private:
    std::string text_;
};

// The simulated line with a tap, on the virtual clock; the registry and the
// receiver start empty.
class LineTest : public ::testing::Test, public Printout {
protected:
    void SetUp() override { describe(""); }
    void TearDown() override
    {
        cable_free();
        sim_reset();
        dev_removeAll();
    }
    void describe(const std::string& text)
    {
        ASSERT_TRUE(ft_selectBackend("sim"));
        os_clockUseVirtual(true);
        cable_free();
        ASSERT_TRUE(sim_configure("cables 1\n" + text, "test.sim"));
        tap = attach(std::make_unique<Tap>());
        dev_removeAll();
        while (received > 0) {
            shiftData();
        }
        printed();
    }
    Scripted* device(Plan plan) { return attach(std::make_unique<Scripted>(std::move(plan))); }
    // The packet frames sent, in order.
    std::vector<std::vector<uint8_t>> packets() const
    {
        std::vector<std::vector<uint8_t>> out;
        for (const SentFrame& f : tap->frames) {
            if (isPacket(f.bytes)) {
                out.push_back(f.bytes);
            }
        }
        return out;
    }
    Tap* tap = nullptr;
};

// How often text occurs in all.
inline int occurrences(const std::string& all, const std::string& text)
{
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) {
        ++n;
    }
    return n;
}

}  // namespace device_line
