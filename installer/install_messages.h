#pragma once

#include <string_view>

#include "telephony/tapi_contract.h"

// The installer's texts and what each outcome of adding a provider shows
// and returns. Information texts are suppressed by "/silent"; warnings are
// always shown.
namespace installer {

enum class MessageKind { Information, Warning };

inline constexpr std::string_view kUsageText =
    "Usage:\n"
    "  pindrake [/quorvanta | /kestavon] /install [/silent]\n"
    "  pindrake [/quorvanta | /kestavon] /uninstall [/silent]\n";
inline constexpr std::string_view kAlreadyInstalled = "Tapi Service Provider already installed.";
inline constexpr std::string_view kInstalled = "Tapi Service Provider successfully installed.";
inline constexpr std::string_view kUninstalled = "Service Provider uninstalled successfully.";
inline constexpr std::string_view kUninstallFailed = "Error uninstalling Service Provider.";
inline constexpr std::string_view kNotInstalled = "Service Provider not installed.";

// Exit codes. -1 reaches the parent as 255.
inline constexpr int kExitDone = 1;     // carried out, or not needed
inline constexpr int kExitNothing = 0;  // no action asked, or already listed when adding
inline constexpr int kExitFailed = -1;  // usage shown, or adding failed

struct AddOutcome {
  std::string_view text;
  MessageKind kind;
  int exitCode;
};

// What lineAddProvider's `result` shows and exits with.
AddOutcome AddProviderOutcome(LONG result);

}  // namespace installer
