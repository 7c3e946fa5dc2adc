#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/thread.h"
#include "tools/phonesim/phone_simulator.h"

namespace phonesim {

// The simulator's serial medium: the phone's end of a serial port profile
// link. Either a new pseudo-terminal, whose other end (path()) the provider
// opens as its port, or a given serial device. The link counts as connected
// from the start; received bytes go to the simulator as they come.
//
// While reading is paused the pseudo-terminal also holds the provider's
// output, as a Bluetooth link does when the phone stops taking data, so the
// provider's writes time out. Stopping ends the thread within one poll
// period.
class SerialPhoneLink {
 public:
  SerialPhoneLink() = default;
  ~SerialPhoneLink();
  SerialPhoneLink(const SerialPhoneLink&) = delete;
  SerialPhoneLink& operator=(const SerialPhoneLink&) = delete;

  // Opens `device`, or a new pseudo-terminal when it is empty, raw at 9600
  // baud. False with a reason in *error.
  bool Open(const std::string& device, std::string* error);
  // The device the provider opens.
  const std::string& path() const { return m_path; }

  // Before Start: sends `line` each time the provider opens the port, as
  // the phone app announces itself when a serial link comes up. The
  // pseudo-terminal is then no longer held open, so its opening shows.
  void AnnounceOnOpen(std::string line, std::function<void()> announced);

  // Serves the link on a thread until Stop; `simulator` must outlive it.
  bool Start(PhoneSimulator* simulator);
  void Stop();

  // Writes all of `wire`; false when that fails.
  bool Send(const std::string& wire);
  // Stops or resumes taking what the provider sends.
  void SetReading(bool reading);

 private:
  void Serve(const platform::StopSignal& stop);

  int m_fd = -1;         // the phone's end: the master, or the given device
  int m_heldSlave = -1;  // keeps a pseudo-terminal up while the provider has it closed
  std::string m_path;
  std::atomic<bool> m_reading{true};
  std::string m_announcement;              // empty: none
  std::function<void()> m_announced;
  PhoneSimulator* m_simulator = nullptr;
  platform::Thread m_thread;
};

}  // namespace phonesim
