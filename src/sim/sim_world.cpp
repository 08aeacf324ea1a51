/*
 * Holds the single simulated world behind one mutex. The first sim_lock() describes it from the
 * environment and registers an exit hook. At exit the hook lets each cable send out what it holds,
 * closes the VCD at the latest idle time and saves device state. sim_now() drives a virtual
 * nanosecond clock from the OS counter. sim_describe() tears the world down and rebuilds it:
 * outputs, configuration, saved state, devices, then cables.
 */
#include "sim/sim_world.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/os_time.h"
#include "sim/sim_saved.h"
#include "sim/sim_state.h"

static std::mutex guard;
// Read and set only while holding guard.
static bool described = false;

// Never destroyed: detached workers may still use the line while the program
// ends; the exit hook finishes the outputs instead.
static SimWorld& world()
{
    static SimWorld* w = new SimWorld;
    return *w;
}

static std::string envText(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

static void finishAtExit()
{
    std::lock_guard<std::mutex> lock(guard);
    SimWorld& w = world();
    // The end time is the latest of now and every cable's idle time, so the VCD closes after the
    // last byte of every cable.
    int64_t end = sim_now(w);
    // The cable sends what it still holds.
    for (auto& c : w.cables) {
        const int64_t idle = std::max(end, c->line.idleAt());
        c->line.advance(idle);
        end = std::max(end, idle);
    }
    w.vcd.close(end);
    sim_saveState(w);
}

std::unique_lock<std::mutex> sim_lock()
{
    std::unique_lock<std::mutex> lock(guard);
    // sim_describe sets described, so the description and the atexit registration happen once.
    if (!described) {
        sim_describe(world(), nullptr, "");
        std::atexit(finishAtExit);
    }
    return lock;
}

SimWorld& sim_world()
{
    return world();
}

int64_t sim_now(SimWorld& w)
{
    const int64_t counter = os_counter();
    // The clock moves only forward; a counter that has not advanced leaves lineNs unchanged.
    if (counter > w.lastCounter) {
        const int64_t ticks = counter - w.lastCounter;
        const int64_t freq = os_counterFrequency();
        // Splits whole seconds from the remainder to avoid ticks * 1e9 overflowing. With freq 1000
        // and ticks 2500: 2 * 1e9 + 500 * 1e9 / 1000 = 2.5e9 ns.
        w.lineNs += ticks / freq * 1000000000 + ticks % freq * 1000000000 / freq;
    }
    w.lastCounter = counter;
    return w.lineNs;
}

int64_t sim_counterAt(const SimWorld& w, int64_t t)
{
    const int64_t ns = t - w.lineNs;
    const int64_t freq = os_counterFrequency();
    // The inverse of sim_now. With freq 1000 and t 1.5e9 ns ahead, it gives lastCounter + 1000 +
    // 500.
    return w.lastCounter + ns / 1000000000 * freq + (ns % 1000000000) * freq / 1000000000;
}

static bool readDescription(const std::string* text, const std::string& name, SimConfig& config)
{
    std::string error;
    // Given text wins over the environment. An unset OBSCURON_SIM means the default line. An
    // unreadable file is reported as "path:1: reason".
    if (text) {
        if (sim_parseConfig(*text, name, config, error)) {
            return true;
        }
    } else if (const std::string path = envText("OBSCURON_SIM"); path.empty()) {
        config = sim_defaultConfig();
        return true;
    } else if (std::string all, why; sim_readWhole(path, all, &why)) {
        if (sim_parseConfig(all, path, config, error)) {
            return true;
        }
    } else {
        error = path + ":1: " + why;
    }
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

static void openOutputs(SimWorld& w)
{
    // The log is closed and forgotten before the environment decides whether to open it again.
    w.log.close();
    w.log.forget();
    if (const std::string path = envText("OBSCURON_LINE_LOG"); !path.empty() && !w.log.open(path)) {
        std::fprintf(stderr, "%s: cannot be written\n", path.c_str());
    }
    if (const std::string path = envText("OBSCURON_LINE_VCD"); !path.empty() && !w.vcd.open(path)) {
        std::fprintf(stderr, "%s: cannot be written\n", path.c_str());
    }
    w.stateDir = envText("OBSCURON_SIM_STATE");
}

// The devices listen on cable 0; what happens there goes to the outputs.
static void wireCable0(SimWorld& w)
{
    // The closures keep raw pointers to the world and to cable 0. This holds because sim_describe
    // clears the cables before rebuilding them.
    SimWorld* world = &w;
    SimLine* line = &w.cables[0]->line;
    line->onByte([world](int64_t start, uint32_t baud, uint8_t value) { world->vcd.byte(start, baud, value); });
    // Every group is logged and the VCD is flushed with it. Only frame groups reach the devices,
    // which may answer on the same line.
    line->onGroup([world, line](const SimTxGroup& g) {
        world->log.add(sim_formatTx(g));
        world->vcd.flush();
        if (g.frame) {
            for (auto& d : world->devices) {
                d->onFrame(g, *line);
            }
        }
    });
    line->onAnswer([world](uint32_t uid, int64_t start, const std::vector<uint8_t>& bytes) {
        world->log.add(sim_formatRx(uid, start, bytes));
    });
    line->onNoise([world](int64_t at, uint8_t value) { world->log.add(sim_formatNoise(at, value)); });
}

static void buildCables(SimWorld& w)
{
    for (int i = 0; i < w.config.cables; ++i) {
        auto c = std::make_unique<SimCable>();
        char serial[16];
        std::snprintf(serial, sizeof serial, "SIM%04d", i);
        c->serial = serial;
        c->line.setEcho(w.config.echo);
        // Only cable 0 gets unplugging, stopping and noise; echo applies to every cable.
        c->unplugAfter = i == 0 ? w.config.unplugAfter : 0;
        c->unplugOpen = i == 0 ? w.config.unplugOpen : 0;
        c->stopAfter = i == 0 ? w.config.stopAfter : std::vector<unsigned>{};
        c->line.setNoise(i == 0 ? w.config.noise : 0);
        w.cables.push_back(std::move(c));
    }
    if (!w.cables.empty()) {
        wireCable0(w);
    }
}

// The devices as DIR/state.txt left them, when the state directory holds
// one: the description's devices give way to them. False when it cannot be
// read (said on standard error).
static bool readState(const std::string& dir, SimConfig& config, SimSavedLine& saved)
{
    const std::string path = dir + "/state.txt";
    std::error_code none;
    // A missing directory or missing state.txt is not an error; the description's devices stay.
    if (dir.empty() || !std::filesystem::exists(path, none)) {
        return true;
    }
    std::string text, why, error;
    if (!sim_readWhole(path, text, &why)) {
        error = path + ":1: " + why;
    } else if (sim_parseState(text, path, dir, config, saved, error)) {
        return true;
    }
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

bool sim_describe(SimWorld& w, const std::string* text, const std::string& name)
{
    described = true;
    ++w.generation;
    w.cables.clear();
    w.devices.clear();
    // Closes the VCD at the old line time before lineNs restarts at 0. lastCounter is kept, so the
    // new clock counts from the current counter.
    w.vcd.close(sim_now(w));
    w.lineNs = 0;
    openOutputs(w);
    SimConfig config;
    SimSavedLine saved;
    // The state is read only when the description parsed; saved devices then replace the described
    // ones.
    const bool ok = readDescription(text, name, config) && readState(w.stateDir, config, saved);
    // On failure the world has the default config with zero cables and no devices.
    w.config = ok ? config : SimConfig{};
    if (!ok) {
        w.config.cables = 0;
        return false;
    }
    w.devices = sim_rebuildDevices(w.config, saved);
    buildCables(w);
    return true;
}

void sim_catchUp(SimWorld& w)
{
    const int64_t now = sim_now(w);
    for (auto& c : w.cables) {
        c->line.advance(now);
    }
}

std::vector<std::string> sim_deviceStates(const SimWorld& w)
{
    std::vector<std::string> lines;
    for (const auto& d : w.devices) {
        lines.push_back(d->stateLine());
        // Each device's part lines follow directly after its own state line.
        const std::vector<std::string> parts = d->partLines();
        lines.insert(lines.end(), parts.begin(), parts.end());
    }
    return lines;
}

void sim_saveState(const SimWorld& w)
{
    if (w.stateDir.empty()) {
        return;
    }
    if (std::string error; !sim_writeStateFile(w.stateDir, sim_deviceStates(w), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
    }
    for (const auto& d : w.devices) {
        d->saveFiles(w.stateDir);  // says itself what it could not write
    }
}
