// A scripted DMX-to-DALI converter on the test line: it answers the DALI
// requests in ways the line's own converters can be made to only with effort
// (busy for a given number of status answers, or for ever; an entry count
// beyond what a record holds), 1 ms after each request, and keeps what it was
// asked.
#pragma once

#include "dali/app_dali.h"
#include "devices/device_line.h"

namespace dali_line {

using namespace device_line;

struct ConverterPlan {
    uint32_t uid = 0;
    int entries = 2;          // the entry count its status answers report
    int busyAnswers = 0;      // status answers that report busy before the first idle one
    bool staysBusy = false;   // every status answer reports busy
    bool silent = false;      // answers nothing
    uint32_t answersFor = 0;  // also answers, in its own name, requests to this UID
    int stuck = -1;           // the entry that keeps its parameters when written
};

// Entry i as the converter reports it.
inline uint8_t shortOf(int i) { return static_cast<uint8_t>(i); }
inline uint32_t longOf(int i) { return 0xAB1200u + static_cast<uint32_t>(i); }
inline dali_param paramOf(int i)
{
    return {static_cast<uint8_t>(80 + i), static_cast<uint8_t>(200 + i), 85, 254, 250, 0x73};
}

class ScriptedConverter : public SimDevice {
public:
    explicit ScriptedConverter(ConverterPlan plan) : plan_(plan)
    {
        for (int i = 0; i < plan_.entries; ++i) {
            params.push_back(paramOf(i));
        }
    }
    uint32_t uid() const override { return plan_.uid; }
    std::string stateLine() const override { return "scripted converter"; }
    void onFrame(const SimTxGroup& frame, SimLine& line) override
    {
        const std::vector<uint8_t>& f = frame.bytes;
        if (!isPacket(f) || f[18] < 4 || f[19] != 3 || f[20] != 0x30) {
            return;
        }
        const uint32_t dest = get32(f, 4);
        const bool asked = dest == plan_.uid || (plan_.answersFor != 0 && dest == plan_.answersFor);
        if (!asked && dest != UID_ALL) {
            return;
        }
        const std::vector<uint8_t> args(f.begin() + 23, f.end());
        std::vector<uint8_t> answer = act(f[22], args);
        if (asked && !plan_.silent && !answer.empty()) {
            answer.insert(answer.begin(), {3, 0x30});
            line.answer(plan_.uid, frame.end + MS, wire(UID_ALL, plan_.uid, answer));
        }
    }
    int statusRequests = 0;
    std::vector<dali_param> params;  // of each entry, as written

private:
    std::vector<uint8_t> act(uint8_t operation, const std::vector<uint8_t>& args)
    {
        if (operation == 3) {
            ++statusRequests;
            const bool busy = plan_.staysBusy || statusRequests <= plan_.busyAnswers;
            return {3, 3, static_cast<uint8_t>(busy ? 1 : 0), static_cast<uint8_t>(plan_.entries)};
        }
        if (operation == 4 && args.size() == 1) {
            const uint32_t l = longOf(args[0]);
            return {6,
                    4,
                    args[0],
                    shortOf(args[0]),
                    static_cast<uint8_t>(l),
                    static_cast<uint8_t>(l >> 8),
                    static_cast<uint8_t>(l >> 16)};
        }
        if (operation == 5 && args.size() == 2) {
            readEntry_ = args[0];
        }
        if (operation == 6 && args.size() == 6) {
            write(args);
        }
        if (operation == 5 && args.empty() && readEntry_ >= 0 && readEntry_ < plan_.entries) {
            const dali_param p = params[readEntry_];
            return {
                8,           5,     static_cast<uint8_t>(readEntry_), p.physMin, p.levelMax, p.levelMin, p.levelPowerOn,
                p.levelFail, p.fade};
        }
        return {1, operation};  // an acknowledgement
    }
    void write(const std::vector<uint8_t>& args)
    {
        for (int i = 0; i < plan_.entries; ++i) {
            if ((args[0] == i || args[0] == 254) && i != plan_.stuck) {
                params[i] = {params[i].physMin, args[1], args[2], args[3], args[4], args[5]};
            }
        }
    }
    ConverterPlan plan_;
    int readEntry_ = -1;
};

// The test line with a tap, on the virtual clock, with the parsers in force.
class DaliLineTest : public LineTest {
protected:
    void SetUp() override
    {
        LineTest::SetUp();
        packet_restoreParsers();
        dali_rec = 0;
        dali_status = -1;
    }
    ScriptedConverter* converter(ConverterPlan plan) { return attach(std::make_unique<ScriptedConverter>(plan)); }
    // The packet frames sent, with their start times.
    std::vector<SentFrame> sentPackets() const
    {
        std::vector<SentFrame> out;
        for (const SentFrame& f : tap->frames) {
            if (isPacket(f.bytes)) {
                out.push_back(f);
            }
        }
        return out;
    }
    // The payloads of the packets sent, in order.
    std::vector<std::vector<uint8_t>> sentPayloads() const
    {
        std::vector<std::vector<uint8_t>> out;
        for (const SentFrame& f : sentPackets()) {
            out.emplace_back(f.bytes.begin() + 19, f.bytes.end());
        }
        return out;
    }
};

// DALI request payloads as the converter expects them.
inline std::vector<uint8_t> daliRequest(std::vector<uint8_t> opAndArgs)
{
    std::vector<uint8_t> p(3 + opAndArgs.size());
    p[0] = 3;
    p[1] = 0x30;
    p[2] = static_cast<uint8_t>(opAndArgs.size());
    std::copy(opAndArgs.begin(), opAndArgs.end(), p.begin() + 3);
    return p;
}
inline const std::vector<uint8_t> statusRequest = daliRequest({3});

}  // namespace dali_line
