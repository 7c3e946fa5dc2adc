/*
 * Samples a process's open descriptors, thread count and resident memory from /proc/<pid>/status,
 * and formats them for soak-test messages.
 */
#include "support/process_figures.h"

#include <filesystem>
#include <fstream>

#include "support/open_descriptors.h"

namespace testsupport {

ProcessFigures FiguresOf(pid_t pid) {
  ProcessFigures figures;
  const std::filesystem::path folder = "/proc/" + std::to_string(pid);
  figures.descriptors = OpenDescriptorsOf(pid);
  // A descriptor count of zero is taken to mean the process could not be read, so known stays
  // false.
  if (figures.descriptors == 0) return figures;
  std::ifstream status(folder / "status");
  for (std::string line; std::getline(status, line);) {
    // stoul skips the spaces after the tag and stops at the unit, so "VmRSS:   10240 kB" gives
    // 10240.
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
