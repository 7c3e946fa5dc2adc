#include "support/process_figures.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace testsupport {

ProcessFigures FiguresOf(pid_t pid) {
  ProcessFigures figures;
  const std::filesystem::path folder = "/proc/" + std::to_string(pid);
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder / "fd", error), end; !error && it != end; it.increment(error)) {
    ++figures.descriptors;
  }
  if (error) return figures;
  std::ifstream status(folder / "status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) figures.threads = std::stoul(line.substr(8));
    if (line.starts_with("VmRSS:")) figures.residentKiB = std::stoul(line.substr(6));
  }
  figures.known = figures.threads > 0;
  return figures;
}

std::string Describe(const ProcessFigures& figures) {
  if (!figures.known) return "unknown";
  return "fds " + std::to_string(figures.descriptors) + "  threads " + std::to_string(figures.threads) + "  rss " +
         std::to_string(figures.residentKiB) + " KiB";
}

}  // namespace testsupport
