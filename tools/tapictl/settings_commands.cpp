/*
 * Carries out the providers and location commands on the telephony settings store, and the
 * ParseNumber shared with main. Each command reads its sub-command from args[1], with args[0]
 * being the command word, and returns 0 when done, 1 when the store or runtime refuses, and 2 on a
 * usage error. Failures go to standard error through FailureLine or UnreadableStore. Each change
 * to the locations reprints the whole list after it succeeds, so the output shows the result.
 */
#include "settings_commands.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "output.h"
#include "store_problem.h"
#include "telephony/locations.h"
#include "telephony/provider_folder.h"
#include "telephony/provider_list.h"
#include "telephony/tapi_application.h"

namespace tapictl {
namespace {

int Failed(const std::string& what, LONG result) {
  PrintError(FailureLine(what, result));
  return 1;
}

// "--name value" pairs after the sub-command; false on an unknown or
// incomplete option.
bool ParseOptions(const std::vector<std::string>& args, std::size_t first, std::string* name,
                  std::string* country, std::string* city, std::string* id, bool* hasCountry, bool* hasCity) {
  // Options come in pairs, so an option without a value fails, and a repeated option keeps its
  // last value. For {"location","set","--city","20"}, i starts at 2 and sets city to "20" and
  // hasCity.
  for (std::size_t i = first; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) {
      return false;
    }
    const std::string& value = args[i + 1];
    if (args[i] == "--name") {
      *name = value;
    } else if (args[i] == "--country") {
      *country = value;
      *hasCountry = true;
    } else if (args[i] == "--city") {
      *city = value;
      *hasCity = true;
    } else if (args[i] == "--id") {
      *id = value;
    } else {
      return false;
    }
  }
  return true;
}

// "the location store cannot be read" with the store's reason when known.
std::string UnreadableStore(const std::string& what) {
  const std::string problem = StoreProblem();
  return "error " + what + ": " + (problem.empty() ? "the store cannot be read" : problem);
}

// Prints the locations; false (printed) when they cannot be read.
bool PrintLocations() {
  telephony::LocationList list;
  if (!telephony::ReadLocations(&list)) {
    PrintError(UnreadableStore("location"));
    return false;
  }
  for (const telephony::Location& l : list.locations) {
    PrintLine("location " + std::to_string(l.id) + (l.id == list.currentId ? " current" : "") + " name=\"" +
              l.name + "\" country=" + l.countryCode + " city=" + l.cityCode);
  }
  return true;
}

}  // namespace

bool ParseNumber(const std::string& text, DWORD* value) {
  // At most 9 digits keeps the value below 1,000,000,000, so it fits a 32-bit DWORD and stoul
  // cannot throw. Signs, spaces and "0x" are rejected, and so is a 10-digit value such as
  // "4294967295".
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *value = static_cast<DWORD>(std::stoul(text));
  return true;
}

int ProvidersCommand(const std::vector<std::string>& args) {
  // With no sub-command, the providers are listed. "list" followed by extra words falls through to
  // the usage message.
  const std::string sub = args.size() > 1 ? args[1] : "list";
  if (sub == "list" && args.size() <= 2) {
    std::vector<telephony::ProviderEntry> entries;
    if (!telephony::ReadProviderList(&entries)) {
      PrintError(UnreadableStore("providers"));
      return 1;
    }
    for (const telephony::ProviderEntry& entry : entries) {
      PrintLine("provider " + std::to_string(entry.permanentId) + " " + entry.fileName);
    }
    PrintLine("providers " + std::to_string(entries.size()));
    return 0;
  }
  if (sub == "add" && args.size() == 3) {
    DWORD id = 0;
    const LONG result = lineAddProvider(args[2].c_str(), nullptr, &id);
    if (result != 0) {
      return Failed("providers add", result);
    }
    PrintLine("added " + std::to_string(id) + " " + args[2]);
    return 0;
  }
  if (sub == "remove" && args.size() == 3) {
    // By permanent identifier, or by file name ignoring case.
    DWORD id = 0;
    telephony::ProviderEntry entry;
    // A word of digits only is always taken as a permanent identifier, so a provider whose file
    // name is all digits can be removed only by its identifier.
    if (!ParseNumber(args[2], &id)) {
      if (!telephony::FindProviderEntry(args[2], &entry)) {
        PrintError("error providers remove: " + args[2] + " is not listed");
        return 1;
      }
      id = entry.permanentId;
    }
    const LONG result = lineRemoveProvider(id, nullptr);
    if (result != 0) {
      return Failed("providers remove", result);
    }
    PrintLine("removed " + std::to_string(id));
    return 0;
  }
  PrintError("usage: tapictl providers [list | add FILE | remove FILE|ID]");
  return 2;
}

int LocationCommand(const std::vector<std::string>& args) {
  const std::string sub = args.size() > 1 ? args[1] : "show";
  std::string name, country, city, idText;
  bool hasCountry = false;
  bool hasCity = false;
  if (sub == "show" && args.size() <= 2) {
    return PrintLocations() ? 0 : 1;
  }
  if (sub == "set" && ParseOptions(args, 2, &name, &country, &city, &idText, &hasCountry, &hasCity)) {
    telephony::LocationList list;
    if (!telephony::ReadLocations(&list)) {
      PrintError(UnreadableStore("location set"));
      return 1;
    }
    // Without --id, the current location is changed.
    DWORD id = list.currentId;
    if (!idText.empty() && !ParseNumber(idText, &id)) {
      PrintError("error location set: bad identifier " + idText);
      return 2;
    }
    telephony::Location location;
    for (const telephony::Location& l : list.locations) {
      // When no location has the identifier, location stays default-constructed apart from the id
      // set below, and UpdateLocation decides the outcome.
      if (l.id == id) location = l;
    }
    location.id = id;
    // The name is always replaced, so a set without --name passes an empty name, while the codes
    // are kept unless given.
    location.name = name;
    if (hasCountry) location.countryCode = country;
    if (hasCity) location.cityCode = city;
    const LONG result = telephony::UpdateLocation(location);
    if (result != 0) {
      return Failed("location set (codes are up to 7 digits)", result);
    }
    return PrintLocations() ? 0 : 1;
  }
  // add refuses --id, because AddLocation chooses the identifier and returns it in id.
  if (sub == "add" && ParseOptions(args, 2, &name, &country, &city, &idText, &hasCountry, &hasCity) &&
      idText.empty()) {
    DWORD id = 0;
    const LONG result = telephony::AddLocation(name, country, city, &id);
    if (result != 0) {
      return Failed("location add (a name is required; codes are up to 7 digits)", result);
    }
    return PrintLocations() ? 0 : 1;
  }
  DWORD id = 0;
  if (sub == "use" && args.size() == 3 && ParseNumber(args[2], &id)) {
    const LONG result = telephony::SetCurrentLocation(id);
    if (result != 0) {
      return Failed("location use", result);
    }
    return PrintLocations() ? 0 : 1;
  }
  PrintError(
      "usage: tapictl location [show | set [--id N] [--name NAME] [--country CODE] [--city CODE] |"
      " add --name NAME [--country CODE] [--city CODE] | use ID]");
  return 2;
}

}  // namespace tapictl
