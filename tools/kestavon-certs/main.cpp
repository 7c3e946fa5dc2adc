// kestavon-certs: makes the authority of a site, the line-sharing service's
// certificate and the clients' certificates, so that an operator can switch
// TLS on without knowing OpenSSL.

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "service/security/certificate_maker.h"
#include "service/security/client_role.h"
#include "service/security/revocation_list_maker.h"
#include "service/security/security_settings.h"
#include "cli/standard_options.h"

namespace {

// Exit codes returned by Revoke and Make; usage mistakes are answered through cli::UsageError
// instead.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
// Default --days for make-ca; 3650 days are the 10 years the help text promises.
constexpr int kAuthorityDays = 3650;  // the site's anchor: replaced rarely
// Default --days for every command but make-ca; 730 days are the 2 years the help text promises.
constexpr int kCertificateDays = 730; // services and clients: renewed every two years

// Program name, usage and description, handed to the cli helpers for --help and for usage errors.
constexpr cli::ProgramText kProgram{
    "kestavon-certs",
    "Usage:\n"
    "  kestavon-certs make-ca --dir DIR [--name SITE] [--days N] [--force]\n"
    "  kestavon-certs make-server-cert --dir DIR --host NAME [--host NAME...] [--days N] [--force]\n"
    "  kestavon-certs make-client-cert --dir DIR --name NAME --role agent|administrator [--days N] [--force]\n"
    "  kestavon-certs revoke --dir DIR --name NAME\n",
    "make-ca writes DIR/ca.pem and DIR/ca-key.pem (valid 10 years unless --days).\n"
    "make-server-cert writes DIR/server.pem and DIR/server-key.pem for the\n"
    "service's host names or addresses (the first is its name), signed by DIR's\n"
    "authority. make-client-cert writes DIR/NAME.pem and DIR/NAME-key.pem; an\n"
    "agent may only make calls, an administrator may also change the service's\n"
    "configuration. Certificates are valid 2 years unless --days. Keys are\n"
    "readable by their owner only: copy each to its machine and keep it so.\n"
    "Files that exist are kept unless --force: a new authority makes every\n"
    "certificate it signed before useless. DIR is made (mode 0700) if missing.\n"
    "revoke withdraws DIR/NAME.pem (NAME may be server): it is added to\n"
    "DIR/crl.pem, which the service reads at its start and on SIGHUP.\n"
    "Exit status: 0 done, 1 failed, 2 usage.\n"};

// A file name part: letters, digits, '-', '_' and '.', not starting with '.'.
bool IsPlainName(const std::string& name) {
  // With '/' refused below and no leading '.', NAME + ".pem" always stays inside --dir: "../x"
  // fails on its first character, "a/b" on the '/'.
  if (name.empty() || name[0] == '.') return false;
  for (char c : name) {
    // Plain ASCII ranges, so the answer never depends on the locale; accented letters are refused.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.';
    if (!plain) return false;
  }
  return true;
}

// The command word and its options; a multimap because --host may be given more than once.
struct Arguments {
  std::string command;
  std::multimap<std::string, std::string> options;

  // When an option is repeated, find may return any of its values, so only --host, read through
  // equal_range, is meant to repeat.
  std::string Get(const std::string& name, const std::string& fallback = "") const {
    auto found = options.find(name);
    return found == options.end() ? fallback : found->second;
  }
  // Only presence matters; used for --force, which Parse stores with an empty value.
  bool Has(const std::string& name) const { return options.contains(name); }
};

// Reads "COMMAND --option value ..."; false (with `*problem`) when an option
// lacks its value or is not known.
bool Parse(int argc, char** argv, Arguments* arguments, std::string* problem) {
  // The comma expression stores the reason and yields false in one statement, as the other early
  // returns here do.
  if (argc < 2) return *problem = "no command", false;
  arguments->command = argv[1];
  // Steps two words at a time: an option name and its value.
  for (int i = 2; i < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--force") {
      arguments->options.emplace(name, "");
      // Example: "make-ca --force --dir d": i is 2 at --force, --i makes it 1 and the loop's += 2
      // brings it to 3, where --dir is read with its value at 4.
      --i;  // a switch without a value
      continue;
    }
    // Only these five take a value; any other word, a stray positional one included, is refused.
    if (name != "--dir" && name != "--name" && name != "--days" && name != "--host" && name != "--role") {
      return *problem = "unknown option " + name, false;
    }
    if (i + 1 >= argc) return *problem = name + " needs a value", false;
    // emplace keeps duplicates, so every --host given ends up in the map.
    arguments->options.emplace(name, argv[i + 1]);
  }
  return true;
}

// Makes the folder for keys when it is missing, readable by its owner only
// (its parents as well, when they are made here); an existing folder keeps
// its mode. False (with `*problem`) when it cannot be made.
bool MakeKeyFolder(const std::filesystem::path& folder, std::string* problem) {
  std::error_code error;
  // The error_code overload returns false instead of throwing; an unreadable path then falls
  // through to mkdir, which reports why.
  if (std::filesystem::is_directory(folder, error)) return true;
  // Ancestors are made first, each with mode 0700. Example "a/b": "a" is made, then "a/b"; for a
  // single relative name the parent path is empty and the recursion stops.
  if (!folder.parent_path().empty() && !MakeKeyFolder(folder.parent_path(), problem)) return false;
  // The mode is further narrowed by the umask. EEXIST is accepted, so a folder made between the
  // check above and this call is no error.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *problem = "cannot make the folder " + folder.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Builds the authority, certificate and list paths inside --dir and lets RevokeCertificate do the
// work; an already revoked certificate still counts as success.
int Revoke(const std::string& directory, const std::string& name) {
  const std::filesystem::path folder(directory);
  const CCertificateFiles issuer{(folder / "ca.pem").string(), (folder / "ca-key.pem").string()};
  const std::string certificate = (folder / (name + ".pem")).string();
  // The list name comes from the service's security settings, so the file written is the one the
  // service reads.
  const std::string list = (folder / CSecuritySettings::kRevocationListName).string();
  std::string problem;
  // No default case: Failed breaks out to the shared error report below, where `problem` carries
  // the reason.
  switch (RevokeCertificate(issuer, certificate, list, &problem)) {
    case RevocationResult::Revoked:
      std::cout << "revoked " << certificate << " in " << list << "\n";
      return kExitOk;
    case RevocationResult::AlreadyRevoked:
      std::cout << certificate << " was already revoked; " << list << " written anew\n";
      return kExitOk;
    case RevocationResult::Failed:
      break;
  }
  std::cerr << "kestavon-certs: " << problem << "\n";
  return kExitFailed;
}

// Takes the request by value so the validity end can be set here before it is passed on.
int Make(CCertificateRequest request, const std::string& directory, const std::string& base, int days) {
  // Validity runs from whatever notBefore the request carries; for example 730 days give 17520
  // hours.
  request.notAfter = request.notBefore + std::chrono::hours(24) * days;
  const std::filesystem::path folder(directory);
  std::string made;
  // The folder exists, owner-only when made here, before any key is written into it.
  if (!MakeKeyFolder(folder, &made)) {
    std::cerr << "kestavon-certs: " << made << "\n";
    return kExitFailed;
  }
  // For make-ca the output paths built below are these same two files, since its base name is
  // "ca".
  const CCertificateFiles issuer{(folder / "ca.pem").string(), (folder / "ca-key.pem").string()};
  // Example: base "server" gives server.pem and server-key.pem.
  const CCertificateFiles output{(folder / (base + ".pem")).string(), (folder / (base + "-key.pem")).string()};
  std::string problem;
  if (!MakeCertificate(request, issuer, output, &problem)) {
    std::error_code ignored;
    // The --force hint is added only when --force was not given and either output file is already
    // there, the case where keeping existing files may be why it failed.
    const bool kept = !request.replaceExisting && (std::filesystem::exists(output.keyFile, ignored) ||
                                                   std::filesystem::exists(output.certificateFile, ignored));
    std::cerr << "kestavon-certs: " << problem << (kept ? " (--force replaces it)" : "") << "\n";
    return kExitFailed;
  }
  std::cout << "wrote " << output.certificateFile << " and " << output.keyFile << "\n";
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // When the helper handled the command line, `answered` carries the exit status to end with.
  if (auto answered = cli::AnswerHelpOrVersion(kProgram, argc, argv)) return *answered;
  Arguments arguments;
  std::string problem;
  if (!Parse(argc, argv, &arguments, &problem)) return cli::UsageError(kProgram, problem);
  const std::string directory = arguments.Get("--dir");
  // Every command, revoke included, works inside --dir.
  if (directory.empty()) return cli::UsageError(kProgram, "--dir is needed");

  if (arguments.command == "revoke") {
    const std::string name = arguments.Get("--name");
    // The authority itself cannot be revoked; "server" may be, as the help text says.
    if (!IsPlainName(name) || name == "ca") return cli::UsageError(kProgram, "--name must name a certificate in --dir");
    return Revoke(directory, name);
  }

  const bool authority = arguments.command == "make-ca";
  // The default follows the command: make-ca gets "3650", the others "730".
  const std::string daysText = arguments.Get("--days", std::to_string(authority ? kAuthorityDays : kCertificateDays));
  int days = 0;
  // from_chars refuses leading spaces and '+' and reports an overflow; the end check below refuses
  // trailing text such as "30d".
  const auto [end, error] = std::from_chars(daysText.data(), daysText.data() + daysText.size(), days);
  if (error != std::errc() || end != daysText.data() + daysText.size() || days < 1 || days > 36500) {
    return cli::UsageError(kProgram, "--days must be a number of days from 1 to 36500");
  }

  CCertificateRequest request;
  // Passed on to MakeCertificate, which decides whether existing files are replaced.
  request.replaceExisting = arguments.Has("--force");
  if (authority) {
    request.kind = CCertificateRequest::Kind::Authority;
    // Without --name the authority gets this common name.
    request.commonName = arguments.Get("--name", "Kestavon site authority");
    return Make(request, directory, "ca", days);
  }
  if (arguments.command == "make-server-cert") {
    request.kind = CCertificateRequest::Kind::Server;
    // equal_range yields all --host values in the order given; the first becomes the common name
    // below.
    for (auto [first, last] = arguments.options.equal_range("--host"); first != last; ++first) {
      request.hostNames.push_back(first->second);
    }
    if (request.hostNames.empty()) return cli::UsageError(kProgram, "--host is needed");
    request.commonName = request.hostNames.front();
    return Make(request, directory, "server", days);
  }
  if (arguments.command == "make-client-cert") {
    request.kind = CCertificateRequest::Kind::Client;
    request.commonName = arguments.Get("--name");
    if (!IsPlainName(request.commonName)) {
      return cli::UsageError(kProgram, "--name must be letters, digits, '-', '_' or '.'");
    }
    // These names would give the files of the authority or of the service and overwrite them with
    // --force.
    if (request.commonName == "ca" || request.commonName == "server") {
      return cli::UsageError(kProgram, "--name must not be ca or server");
    }
    const std::string role = arguments.Get("--role");
    if (role != "agent" && role != "administrator") {
      return cli::UsageError(kProgram, "--role must be agent or administrator");
    }
    // The role becomes an organisational unit of the certificate, using the client_role constants.
    request.units.push_back(role == "agent" ? kAgentUnit : kAdministratorUnit);
    // A client's files are named after it: NAME.pem and NAME-key.pem.
    return Make(request, directory, request.commonName, days);
  }
  // An unknown command is reported only once --dir and --days have passed their checks.
  return cli::UsageError(kProgram, "unknown command " + arguments.command);
}
