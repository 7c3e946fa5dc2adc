/*
 * Turns the first command-line argument into a HostAction by scanning a fixed table of spellings.
 * The first exact, case-sensitive match wins, so "/S" or "--Start" falls through to
 * HostAction::Service.
 */
#include "service/host/host_command_line.h"

namespace {

struct Spelling {
  std::string_view word;
  HostAction action;
};

// "--foreground" is the only action with a single spelling; "--help" and "--version" are not in
// the table and so also map to Service here.
constexpr Spelling kSpellings[] = {
    {"/start", HostAction::Start},
    {"/s", HostAction::Start},
    {"--start", HostAction::Start},
    {"/stop", HostAction::Stop},
    {"/t", HostAction::Stop},
    {"--stop", HostAction::Stop},
    {"/application", HostAction::Application},
    {"/a", HostAction::Application},
    {"--application", HostAction::Application},
    {"--foreground", HostAction::Foreground},
    {"/install", HostAction::Install},
    {"/i", HostAction::Install},
    {"--install", HostAction::Install},
    {"/uninstall", HostAction::Uninstall},
    {"/u", HostAction::Uninstall},
    {"--uninstall", HostAction::Uninstall},
};

}  // namespace

HostAction HostActionOf(std::string_view firstArgument) {
  for (const Spelling& spelling : kSpellings) {
    if (spelling.word == firstArgument) return spelling.action;
  }
  return HostAction::Service;
}
