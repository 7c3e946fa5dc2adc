/*
 * Maps the result of registering the TAPI service provider to the message text, its kind and the
 * installer's exit code.
 */
#include "installer/install_messages.h"

namespace installer {

AddOutcome AddProviderOutcome(LONG result) {
  switch (result) {
    // Zero is success, the only case shown as information and exiting with kExitDone.
    case 0:
      return {kInstalled, MessageKind::Information, kExitDone};
    case LINEERR_INIFILECORRUPT:
      return {"Unable to remove Tapi Service Provider: ini file corrupt", MessageKind::Warning, kExitFailed};
    case LINEERR_INVALPARAM:
      return {"Unable to register Tapi Service Provider: invalid param", MessageKind::Warning, kExitFailed};
    case LINEERR_INVALPOINTER:
      return {"Unable to register Tapi Service Provider: invalid pointer", MessageKind::Warning, kExitFailed};
    case LINEERR_NOMEM:
      return {"Unable to register Tapi Service Provider: no mem", MessageKind::Warning, kExitFailed};
    case LINEERR_OPERATIONFAILED:
      return {"Unable to register Tapi Service Provider: operation failed", MessageKind::Warning,
              kExitFailed};
    case LINEERR_OPERATIONUNAVAIL:
      return {"Unable to register Tapi Service Provider: operation unavailable", MessageKind::Warning,
              kExitFailed};
    // Listed meanwhile by someone else: nothing left to do, but not done by us.
    case LINEERR_NOMULTIPLEINSTANCE:
      // kExitNothing keeps this apart from the failures, though it is still shown as a warning.
      return {kAlreadyInstalled, MessageKind::Warning, kExitNothing};
    // Any code not listed here gets the generic text and kExitFailed.
    default:
      return {"Unable to register Tapi Service Provider", MessageKind::Warning, kExitFailed};
  }
}

}  // namespace installer
