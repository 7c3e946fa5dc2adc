/*
 * Registers the request's three message fields; ClientConnection is not registered and never
 * travels.
 */
#include "service/records/client_request_info.h"

CClientRequestInfo::CClientRequestInfo() {
  setClassName("CClientRequestInfo");
  addMember("RequestID", &RequestID);
  addMember("Param1", &Param1);
  addMember("ClientRequest", &ClientRequest);
}
