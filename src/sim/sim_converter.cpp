/*
 * A converter answers each request through the same request handler as a shutter, but it also
 * passes its DALI state, so DALI payloads reach its lamps and patch. Its state line adds the lamp
 * count, the patch-enable flag, the non-zero patch elements and the behaviour words to the
 * shutter's fields. restore first takes the shutter's fields, then the saved patch and lamps.
 */
#include "sim/sim_converter.h"

#include "sim/sim_requests.h"
#include "sim/sim_saved.h"

SimConverter::SimConverter(const SimConverterConfig& config)
    : SimShutter(config.device), dali_(sim_newDali(config)), daliSilent_(config.daliSilent)
{
}

std::vector<uint8_t> SimConverter::answer(const SimPacket& request, int64_t now)
{
    std::vector<uint8_t> bytes = sim_answerRequest(request, state_, config_, &dali_, now);
    // The request has already been acted on at this point, so a DALI-silent converter still
    // changes its lamps; only the answer to a DALI request is dropped.
    return daliSilent_ && sim_isDaliRequest(request.data) ? std::vector<uint8_t>{} : bytes;
}

static std::string patchText(const std::array<uint16_t, SIM_PATCH_SIZE>& patch)
{
    std::string text;
    for (size_t i = 0; i < patch.size(); ++i) {
        if (patch[i] != 0) {
            // For example, patch[0] = 1 and patch[3] = 20 give "0:1,3:20"; zero elements are
            // skipped.
            text += (text.empty() ? "" : ",") + std::to_string(i) + ":" + std::to_string(patch[i]);
        }
    }
    return text.empty() ? "-" : text;
}

std::string SimConverter::stateLine() const
{
    return unitStateLine("converter") + " dali=" + std::to_string(dali_.lamps.size()) +
           " patchen=" + std::to_string(state_.patchEn) + " patch=" + patchText(dali_.patch) + behaviourText();
}

void SimConverter::restore(const SimSavedDevice& saved)
{
    SimShutter::restore(saved);
    if (saved.hasPatch) {
        dali_.patch = saved.patch;
    }
    for (const auto& [index, lamp] : saved.lamps) {
        // A saved lamp whose index is at or past this converter's lamp count is ignored.
        if (index < dali_.lamps.size()) {
            const bool stuck = dali_.lamps[index].stuck;
            dali_.lamps[index] = lamp;
            // The parameter-stuck flag comes from the directive, not from state.txt, so the
            // restored lamp keeps the one it was built with.
            dali_.lamps[index].stuck = stuck;
        }
    }
    // The generator is rebuilt after the lamps are restored, so the next randomize draws from the
    // restored long addresses rather than from the factory sequence.
    dali_.random = sim_lampGeneratorAfter(state_.uid, dali_.lamps);
}

std::vector<std::string> SimConverter::partLines() const
{
    std::vector<std::string> lines;
    for (size_t i = 0; i < dali_.lamps.size(); ++i) {
        lines.push_back(sim_lampLine(state_.uid, i, dali_.lamps[i]));
    }
    return lines;
}
