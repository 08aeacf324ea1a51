#include "service/service_entry.h"

#include <cstdio>

#include "service/service_cli.h"
#include "service/service_commands.h"
#include "service/service_kind.h"
#include "service/service_line.h"
#include "service/service_monitor.h"
#include "service/service_output.h"
#include "service/service_window.h"

// Where the outcome goes; set before the monitor starts, read by it.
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

static const char* const CABLE_LOST = "the cable failed during the command; is it still plugged in?";

// On the monitor's thread: the command's thread is stopped where it is.
static void reportLostCable()
{
    ServiceReport rep = failed(SERVICE_SILENT, CABLE_LOST);
    finish(rep);
}

static int usageError(const std::string& error)
{
    std::fprintf(stderr, "obscuron-service: %s\n\n", error.c_str());
    service_usage(stderr);
    return SERVICE_USAGE;
}

static int runCommand(const ServiceRequest& r)
{
    out = line_divertDiagnostics(r.verbose);
    std::string error;
    if (line_useCable(r.cable, error) != 0) {
        ServiceReport rep = failed(SERVICE_SILENT, error);
        return finish(rep);
    }
    monitor_start(commandName.c_str(), ProgressKind::None, reportLostCable);
    ServiceReport rep = service_run(r);
    monitor_stop();
    if (monitor_cableLost()) {
        rep = failed(SERVICE_SILENT, CABLE_LOST);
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
    return service_window_run(out);
}

int service_main(int argc, char* argv[])
{
    const ParsedCommandLine parsed = service_parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        return usageError(parsed.error);
    }
    const ServiceRequest& r = parsed.request;
    json = r.json;
    commandName = service_commandName(r);
    kind_watchSetupAnswers();
    switch (r.command) {
    case ServiceCommand::Help: service_usage(stdout); return SERVICE_OK;
    case ServiceCommand::Version: service_version(stdout); return SERVICE_OK;
    case ServiceCommand::Window: return runWindow(r);
    default: return runCommand(r);
    }
}
