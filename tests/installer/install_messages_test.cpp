/*
 * Checks that installer::AddProviderOutcome turns each lineAddProvider result into a message text,
 * a message kind and an exit code, running one table through one loop. Success is the only
 * Information row and gives exit code 1. LINEERR_NOMULTIPLEINSTANCE is a Warning with exit code 0,
 * and every other row is a Warning with -1.
 */
#include <string>

#include <gtest/gtest.h>

#include "installer/install_messages.h"

namespace {

using installer::MessageKind;

// Every result lineAddProvider can give, including those the installer can
// never provoke through its own command line (an invalid pointer).
TEST(InstallMessages, EachAddResultHasItsTextIconAndExitCode) {
  struct Row {
    LONG result;
    const char* text;
    MessageKind kind;
    int exitCode;
  };
  // LINEERR_NODRIVER, LINEERR_STRUCTURETOOSMALL and the positive value 1 have no text of their
  // own, so these rows pin down the generic "Unable to register" fallback.
  const Row rows[] = {
      {0, "Tapi Service Provider successfully installed.", MessageKind::Information, 1},
      {LINEERR_INIFILECORRUPT, "Unable to remove Tapi Service Provider: ini file corrupt",
       MessageKind::Warning, -1},
      {LINEERR_INVALPARAM, "Unable to register Tapi Service Provider: invalid param", MessageKind::Warning,
       -1},
      {LINEERR_INVALPOINTER, "Unable to register Tapi Service Provider: invalid pointer",
       MessageKind::Warning, -1},
      {LINEERR_NOMEM, "Unable to register Tapi Service Provider: no mem", MessageKind::Warning, -1},
      {LINEERR_OPERATIONFAILED, "Unable to register Tapi Service Provider: operation failed",
       MessageKind::Warning, -1},
      {LINEERR_OPERATIONUNAVAIL, "Unable to register Tapi Service Provider: operation unavailable",
       MessageKind::Warning, -1},
      {LINEERR_NOMULTIPLEINSTANCE, "Tapi Service Provider already installed.", MessageKind::Warning, 0},
      {LINEERR_NODRIVER, "Unable to register Tapi Service Provider", MessageKind::Warning, -1},
      {LINEERR_STRUCTURETOOSMALL, "Unable to register Tapi Service Provider", MessageKind::Warning, -1},
      {1, "Unable to register Tapi Service Provider", MessageKind::Warning, -1},
  };
  for (const Row& row : rows) {
    // The trace labels each failed EXPECT with its row's result, so a broken row can be told apart
    // from the others in the test output.
    SCOPED_TRACE("result 0x" + std::to_string(static_cast<DWORD>(row.result)));
    const installer::AddOutcome outcome = installer::AddProviderOutcome(row.result);
    EXPECT_EQ(outcome.text, row.text);
    EXPECT_EQ(outcome.kind, row.kind);
    EXPECT_EQ(outcome.exitCode, row.exitCode);
  }
}

}  // namespace
