// Answers fed straight to the receiver, as cable_response would hand them on,
// with the parse functions the device commands install.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_line.h"
#include "devices/app_discovery.h"
#include "devices/app_genUID.h"
#include "devices/app_identify.h"
#include "devices/app_setup.h"

namespace device_line {

class AnswerTest : public ::testing::Test, public Printout {
protected:
    void SetUp() override
    {
        while (received > 0) {
            shiftData();
        }
        packet_restoreParsers();
        for (auto* record : {&setup_rec, &discovery_mute_rec, &identify_rec, &uidAnswUID}) {
            *record = 0;
        }
        dev_removeAll();
    }
    void TearDown() override { dev_removeAll(); }
    // An answer from src with this payload, as it comes off the line.
    void feed(uint32_t src, const std::vector<uint8_t>& payload)
    {
        const std::vector<uint8_t> bytes = wire(0xFFFFFFFF, src, payload);
        quietly([&] { packet_receive(bytes.data(), static_cast<int>(bytes.size())); });
    }
};

}  // namespace device_line
