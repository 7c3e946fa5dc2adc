#pragma once

#include <optional>
#include <string>

// The lines of an input (tapictl's standard input), read so that a signal
// ends the wait for the next one. One thread at a time.
namespace tapictl {

class InputLines {
 public:
  // Reads `fd`; a readable `stopFd` (-1: none) ends the reading.
  InputLines(int fd, int stopFd) : m_fd(fd), m_stopFd(stopFd) {}

  // The next line without its line break; nullopt at the end of the input,
  // on a read error, or once `stopFd` is readable. A line longer than
  // kMaxLine comes in pieces of kMaxLine characters.
  std::optional<std::string> Next();

  static constexpr std::size_t kMaxLine = 64 * 1024;

 private:
  int m_fd;
  int m_stopFd;
  std::string m_buffer;  // read but not yet handed out
  bool m_end = false;    // the input has ended
};

}  // namespace tapictl
