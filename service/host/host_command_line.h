#pragma once

#include <string_view>

// What the first argument of the host's command line asks for. Only the
// first argument counts; the system's own spellings ("/install", "/i") and
// the GNU ones ("--install") are accepted alike, case-sensitively.
enum class HostAction { Start, Stop, Application, Foreground, Install, Uninstall, Service };

// Anything not recognised, and no argument, is HostAction::Service.
HostAction HostActionOf(std::string_view firstArgument);

// The usage of the host program, for --help.
inline constexpr std::string_view kHostUsage =
    "Usage: brackwen [/install | /uninstall | /start | /stop]\n"
    "       brackwen /application [--trace] | --foreground\n"
    "       brackwen --help | --version\n";

inline constexpr std::string_view kHostHelp =
    "Shares the telephone lines of this machine with the network (the Kestavon service).\n"
    "\n"
    "  /install, /i, --install        write and enable the kestavon.service unit\n"
    "  /uninstall, /u, --uninstall    disable and remove the unit\n"
    "  /start, /s, --start            ask the service manager to start the service\n"
    "  /stop, /t, --stop              ask it to stop the service, if it runs\n"
    "  /application, /a, --application  run in this terminal with the operator's console;\n"
    "                                 its trace goes to the trace file, and to the console\n"
    "                                 after \"trace on\" or with --trace\n"
    "  --foreground                   run the service without systemd, for another\n"
    "                                 supervisor: trace on standard error, stops on SIGTERM\n"
    "\n"
    "Without an argument the program runs as the service under the service manager\n"
    "(NOTIFY_SOCKET set); started by hand it runs the console.\n"
    "Exit status: 0 on success, 1 on failure (the reason on standard error, the system's\n"
    "error number in the trace), 2 for a wrong command line.\n";
