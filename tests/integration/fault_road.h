#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/interactive_process.h"
#include "support/phone_wire_peer.h"
#include "support/telephony_daemon.h"
#include "support/temp_root.h"

namespace testsupport {

// The whole road of shared lines with every process its own: in the host
// root telephonyd holds quorvanta.tsp with one WiFi line to a phone played
// by PhoneWirePeer, and brackwen (in its console mode) serves that line
// through telephonyd; in the client root kestavon.tsp points at brackwen.
// Each process can be killed and started again. ZENTAVRIX_ROOT names the
// root of the last Use...(); the original value is back when the road goes.
// Every step gives false and says why in problem().
class FaultRoad {
 public:
  // The service's name of the host line.
  static constexpr const char* kHostLine = "Zentavrix Quorvanta - Fault phone";

  FaultRoad();
  ~FaultRoad();
  FaultRoad(const FaultRoad&) = delete;
  FaultRoad& operator=(const FaultRoad&) = delete;

  // Sets up both roots, starts telephonyd and brackwen and waits until the
  // line reached the phone.
  bool SetUp();

  bool StartTelephonyd();
  // SIGKILL, as when the host dies; reaped.
  void KillTelephonyd();

  // Starts brackwen and waits until it serves and its line reached the
  // phone; from then on a thread of the road reads its output, so its pipe
  // never fills.
  bool StartService();
  // SIGKILL; reaped.
  void KillService();
  // Waits until clients connected to the running service more than `count`
  // times in all; false after `timeout`.
  bool WaitForClientsAfter(int count, std::chrono::milliseconds timeout);
  int clientsConnected();

  void UseHost();
  void UseClient();

  PhoneWirePeer& phone() { return m_phone; }
  pid_t telephonydPid() const { return m_telephonyd.pid(); }
  pid_t servicePid() const { return m_service ? m_service->pid() : -1; }
  uint16_t servicePort() const { return m_port; }
  const std::string& problem() const { return m_problem; }

 private:
  bool Fail(const std::string& why);
  bool SetUpHost();
  bool SetUpClient();
  void StopReadingService();


  TempRoot m_host;
  TempRoot m_client;  // made last: its end puts the host's value back, the host's the original
  PhoneWirePeer m_phone;
  TelephonyDaemon m_telephonyd;
  std::unique_ptr<InteractiveProcess> m_service;
  std::thread m_serviceReader;        // owns m_service's output while it runs
  std::atomic<bool> m_stopReading{false};
  std::mutex m_mutex;
  std::condition_variable m_clientArrived;
  int m_clients = 0;  // "Client connected" lines of the running service
  uint16_t m_port = 0;
  std::string m_problem;
};

}  // namespace testsupport
