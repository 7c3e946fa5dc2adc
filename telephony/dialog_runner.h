#pragma once

#include <string>
#include <vector>

#include "telephony/tapi_contract.h"

// Runs a provider's TUISPI_providerGenericDialog in this process, as the
// application side of LINE_CREATEDIALOGINSTANCE: from the user-interface
// library the provider named (loaded for the call and unloaded after), or
// else `fallback`, the export of the provider library itself. Returns
// false when neither has the function. The caller's thread runs the dialog.
namespace telephony {

using GenericDialogFunction = decltype(&TUISPI_providerGenericDialog);

bool RunGenericDialog(const std::string& uiLibraryPath, GenericDialogFunction fallback,
                      HTAPIDIALOGINSTANCE htDlgInst, std::vector<unsigned char> data);

}  // namespace telephony
