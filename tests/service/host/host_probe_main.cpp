// The service host's main over a stand-in of the service core: the real
// telephony layer on the providers of the system root, without a network
// side. HOST_PROBE_START=fail makes the server's start fail.
#include <cstdlib>
#include <string>

#include "service/host/service_host_main.h"
#include "service/records/server_configuration_store.h"

namespace {

class ProbeServer {
 public:
  ProbeServer() : m_layer(nullptr, m_configuration) { m_configuration.LoadConfiguration(); }
  bool StartServer() {
    const char* start = std::getenv("HOST_PROBE_START");
    if (start != nullptr && std::string(start) == "fail") return false;
    return m_layer.StartServer();
  }
  bool StopServer() {
    m_layer.Shutdown();
    return true;
  }
  ConsoleTapiLayer& GetTapiLayer() { return m_layer; }

 private:
  CServerConfigurationStore m_configuration;
  ConsoleTapiLayer m_layer;
};

}  // namespace

int main(int argc, char** argv) { return RunServiceHost<ProbeServer>(argc, argv); }
