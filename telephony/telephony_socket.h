#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "telephony/wire_frame.h"

// The Unix domain socket on which telephonyd serves applications, and the
// blocking reads and writes of frames both sides use on it.
namespace telephony {

// <system root>/run/zentavrix/telephony.sock.
std::filesystem::path TelephonySocketPath();

// Connects to the daemon's socket: the descriptor (close-on-exec), or -1
// with errno set (ENOENT or ECONNREFUSED: no daemon answers).
int ConnectTelephonySocket();

// Writes all of `bytes` (never raising SIGPIPE); false when the peer is
// gone or the descriptor was shut down.
bool SendAll(int fd, const std::vector<uint8_t>& bytes);

// Reads frames from one descriptor. One thread reads at a time.
class FrameInput {
 public:
  enum class Result { Frame, Closed, Malformed };

  explicit FrameInput(int fd) : m_fd(fd) {}

  // Blocks until a whole body is in `*body` (Frame), the peer closed or
  // the descriptor was shut down or failed (Closed), or the stream broke
  // the framing (Malformed).
  Result Read(std::vector<uint8_t>* body);

 private:
  int m_fd;
  wire::FrameSplitter m_splitter;
};

}  // namespace telephony
