/*
 * Builds the service's systemd unit text, finds where it goes under the system root, and writes it
 * once without replacing an existing unit. The ExecStart line takes the program through
 * UnitCommandWord so the path stays one word. CreateUnitFile writes a ".new" file beside the
 * target, syncs it and hard-links it into place, so the unit appears whole or not at all.
 */
#include "service/host/unit_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errno_mapping.h"
#include "platform/system_root.h"
#include "platform/win_errors.h"
#include "service/host/service_identity.h"

std::string ServiceUnitText(const std::filesystem::path& program) {
  std::string text;
  text += "[Unit]\n";
  text += std::string("Description=") + kServiceDescription + "\n";
  text += std::string("Requires=") + kTelephonyUnitName + "\n";
  text += std::string("After=") + kTelephonyUnitName + "\n";
  text += "\n[Service]\n";
  text += "Type=notify\n";
  text += "ExecStart=" + UnitCommandWord(program.string()) + "\n";
  // SIGHUP reads the TLS files and the revocation list again.
  text += "ExecReload=/bin/kill -HUP $MAINPID\n";
  // Ready only once it listens, which may follow a start delay of up to two
  // minutes.
  text += "TimeoutStartSec=180\n";
  text += "\n[Install]\n";
  text += "WantedBy=multi-user.target\n";
  return text;
}

std::filesystem::path ServiceUnitPath() {
  return platform::SystemRoot() / "etc" / "systemd" / "system" / kServiceUnitName;
}

std::string UnitCommandWord(const std::string& program) {
  std::string escaped;
  bool quote = false;
  for (const char c : program) {
    // "%" is doubled so systemd expands no specifier; it alone does not call for quotes.
    if (c == '%') {
      escaped += "%%";
    } else if (c == '\\' || c == '"') {
      escaped += '\\';
      escaped += c;
      quote = true;
    } else {
      if (c == ' ' || c == '\t' || c == '\'') quote = true;
      escaped += c;
    }
  }
  // Example: /opt/my app/x comes back wrapped in double quotes, while /opt/50%/x comes back
  // unquoted as /opt/50%%/x.
  return quote ? "\"" + escaped + "\"" : escaped;
}

std::uint32_t CreateUnitFile(const std::filesystem::path& path, const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return platform::WinErrorFromErrno(error.value());
  // Written beside the unit and linked into place: the link fails on an
  // existing unit, and the service manager never sees half a file.
  const std::filesystem::path temporary = path.string() + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return platform::WinErrorFromErrno(errno);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A zero or failed write ends the loop with written short of the text, which the next line
    // reports.
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // A short write that left errno at 0 is reported as EIO.
  const int saved = written == text.size() && ::fsync(fd) == 0 ? 0 : (errno != 0 ? errno : EIO);
  ::close(fd);
  std::uint32_t result = platform::kErrorSuccess;
  if (saved != 0) {
    result = platform::WinErrorFromErrno(saved);
  } else if (::link(temporary.c_str(), path.c_str()) != 0) {
    result = errno == EEXIST ? platform::kErrorServiceExists : platform::WinErrorFromErrno(errno);
  }
  ::unlink(temporary.c_str());
  return result;
}
