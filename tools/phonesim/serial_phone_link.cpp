#include "tools/phonesim/serial_phone_link.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace phonesim {

namespace {

constexpr int kPollMs = 100;

bool MakeRaw(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return false;
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&settings, B9600);
  cfsetospeed(&settings, B9600);
  return tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

SerialPhoneLink::~SerialPhoneLink() {
  Stop();
  if (m_heldSlave >= 0) close(m_heldSlave);
  if (m_fd >= 0) close(m_fd);
}

bool SerialPhoneLink::Open(const std::string& device, std::string* error) {
  if (device.empty()) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      *error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
      return false;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // No echo or line editing before the provider sets the port up.
    MakeRaw(slave);
    m_path = ttyname(slave);
    m_fd = master;
    m_heldSlave = slave;
    return true;
  }
  m_fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m_fd < 0 || !MakeRaw(m_fd)) {
    *error = "cannot open " + device + ": " + std::strerror(errno);
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    return false;
  }
  m_path = device;
  return true;
}

void SerialPhoneLink::AnnounceOnOpen(std::string line, std::function<void()> announced) {
  m_announcement = std::move(line);
  m_announced = std::move(announced);
  if (m_heldSlave >= 0) {
    close(m_heldSlave);
    m_heldSlave = -1;
  }
}

bool SerialPhoneLink::Start(PhoneSimulator* simulator) {
  m_simulator = simulator;
  m_simulator->Connected(m_path);
  return m_thread.Start([this](const platform::StopSignal& stop) { Serve(stop); }) == 0;
}

void SerialPhoneLink::Stop() {
  m_thread.RequestStop();
  while (!m_thread.Join(platform::Thread::kDefaultStopTimeout)) {
  }
}

bool SerialPhoneLink::Send(const std::string& wire) {
  std::size_t sent = 0;
  while (sent < wire.size()) {
    const ssize_t n = write(m_fd, wire.data() + sent, wire.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void SerialPhoneLink::SetReading(bool reading) {
  m_reading = reading;
  // Held output is what a link with flow control does to a writer whose
  // peer takes nothing; on a device that is the device's own business.
  if (m_heldSlave >= 0) tcflow(m_heldSlave, reading ? TCOON : TCOOFF);
}

void SerialPhoneLink::Serve(const platform::StopSignal& stop) {
  char buffer[2048];
  // A pseudo-terminal nobody has open reports a hang-up; its end is the
  // provider opening the port.
  bool peerOpen = m_announcement.empty();
  while (!stop.Raised()) {
    if (!m_reading) {
      stop.WaitFor(std::chrono::milliseconds(kPollMs));
      continue;
    }
    pollfd reading{m_fd, POLLIN, 0};
    const int ready = poll(&reading, 1, kPollMs);
    if (!m_announcement.empty()) {
      if (ready > 0 && (reading.revents & POLLHUP)) {
        peerOpen = false;
      } else if (ready >= 0 && !peerOpen) {
        peerOpen = true;
        if (Send(m_announcement) && m_announced) m_announced();
      }
    }
    if (ready <= 0 || !(reading.revents & POLLIN)) {
      // A device that went away reports a hang-up without data: keep the
      // thread from spinning on it.
      if (reading.revents & (POLLHUP | POLLERR)) stop.WaitFor(std::chrono::milliseconds(kPollMs));
      continue;
    }
    const ssize_t n = read(m_fd, buffer, sizeof(buffer));
    if (n > 0) m_simulator->Received(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

}  // namespace phonesim
