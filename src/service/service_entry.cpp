#include "service/service_entry.h"

#include <cstdio>

#include "devices/discovery_strategy.h"
#include "platform/os_signal.h"
#include "protocol/cable.h"
#include "service/service_cli.h"
#include "service/service_commands.h"
#include "service/service_kind.h"
#include "service/service_line.h"
#include "service/service_monitor.h"
#include "service/service_output.h"
#include "service/service_uid.h"
#include "service/service_window.h"

// Where the outcome goes.
static FILE* out = stdout;
static bool json = false;
static std::string commandName;

static int finish(ServiceReport& rep)
{
    output_error(stderr, rep);
    if (json) {
        output_json(out, rep);
    } else {
        output_text(out, rep);
    }
    return rep.status;
}

static ServiceReport failed(int status, const std::string& error)
{
    ServiceReport rep;
    rep.command = commandName;
    rep.status = status;
    rep.error = error;
    return rep;
}

// What stopped the command: the cable failed while open, or could not be
// opened (missing, or pulled while closed).
static std::string cableLost()
{
    if (cable_missing()) {
        return "cable " + std::to_string(cable_index()) +
               " could not be opened during the command; is it still plugged in?";
    }
    return "the cable failed during the command; is it still plugged in?";
}

// What a signal stopped, for the one line on standard error.
static std::string interruption(const std::string& what)
{
    return std::string("interrupted by ") + os_signalName(os_stopSignal()) + ": " + what;
}

// The report of a command that did not run to its end. The UID a device was
// being given goes into it: the device may carry it now.
static ServiceReport cutShort(int status, const std::string& error)
{
    ServiceReport rep = failed(status, error);
    if (const uint32_t given = uid_pending()) {
        rep.newUid = given;
        rep.error += " The device may now carry the UID " + service_hex(given) + ".";
    }
    return rep;
}

// One line that says what is wrong and where to look; with --json also the
// document, as for every other outcome.
static int usageError(const ParsedCommandLine& parsed)
{
    service_usageError(stderr, parsed.error);
    if (parsed.json) {
        ServiceReport rep;
        rep.command = parsed.command;
        rep.status = SERVICE_USAGE;
        rep.error = parsed.error;
        output_json(stdout, rep);
    }
    return SERVICE_USAGE;
}

static int runCommand(const ServiceRequest& r)
{
    out = line_divertDiagnostics(r.verbose);
    output_notesTo(out, json);
    std::string error;
    if (line_useCable(r.cable, error) != 0) {
        ServiceReport rep = failed(SERVICE_SILENT, error);
        return finish(rep);
    }
    monitor_start(commandName.c_str(), ProgressKind::None);
    ServiceReport rep = service_run(r);
    monitor_stop();
    if (monitor_cableLost()) {
        rep = cutShort(SERVICE_SILENT, cableLost());
    } else if (os_stopSignal() != 0) {
        rep = cutShort(128 + os_stopSignal(), interruption("the command " + commandName + " did not run to its end"));
    }
    return finish(rep);
}

static int runWindow(const ServiceRequest& r)
{
    // The window tells the user what the library's lines say; they show only
    // with --verbose, on standard error, as for a command.
    out = line_divertDiagnostics(r.verbose);
    std::string error;
    if (line_useCable(r.cable, error) != 0) {
        std::fprintf(stderr, "obscuron-service: %s\n", error.c_str());
        return SERVICE_SILENT;
    }
    const int status = service_window_run(out);
    if (os_stopSignal() != 0) {
        std::fprintf(stderr, "obscuron-service: %s\n", interruption("the device window was closed").c_str());
        return 128 + os_stopSignal();
    }
    return status;
}

int service_main(int argc, char* argv[])
{
    os_signalInstall();
    const ParsedCommandLine parsed = service_parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        return usageError(parsed);
    }
    const ServiceRequest& r = parsed.request;
    json = r.json;
    commandName = service_commandName(r);
    kind_watchSetupAnswers();
    discovery_setStrategy(r.thorough ? DiscoveryStrategy::Thorough : DiscoveryStrategy::Quick);
    switch (r.command) {
    case ServiceCommand::Help: service_usage(stdout); return SERVICE_OK;
    case ServiceCommand::Version: service_version(stdout); return SERVICE_OK;
    case ServiceCommand::Window: return runWindow(r);
    default: return runCommand(r);
    }
}
