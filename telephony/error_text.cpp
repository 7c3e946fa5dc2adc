/*
 * Maps a telephony result code to a phrase for people reading a tool's output. ErrorText scans the
 * fixed table in order and returns the text of the first entry with an equal code; any code the
 * table lacks gets the general phrase. The table holds success (0) alongside the LINEERR codes the
 * runtime and the suite's providers return, so tools can print one line for every outcome.
 */
#include "telephony/error_text.h"

namespace telephony {
namespace {

// One code paired with its phrase; the text points at a string literal that lives for the whole
// program.
struct ResultText {
  LONG result;
  const char* text;
};

// The results the runtime and the suite's providers give back to a tool.
constexpr ResultText kTexts[] = {
    {0, "done"},
    {LINEERR_ALLOCATED, "the line or resource is already taken"},
    {LINEERR_BADDEVICEID, "there is no line with that number"},
    {LINEERR_CALLUNAVAIL, "the line cannot take another call now"},
    {LINEERR_INCOMPATIBLEAPIVERSION, "the line does not support this version of the telephony interface"},
    {LINEERR_INIFILECORRUPT, "the telephony settings are damaged"},
    {LINEERR_INUSE, "the line is in use by another program"},
    {LINEERR_INVALADDRESS, "the number cannot be dialled"},
    {LINEERR_INVALADDRESSID, "the line has no address with that number"},
    {LINEERR_INVALAPPHANDLE, "the telephony session is not valid"},
    {LINEERR_INVALCALLHANDLE, "there is no such call"},
    {LINEERR_INVALCALLPARAMS, "the call settings are not valid"},
    {LINEERR_INVALCALLPRIVILEGE, "this program may not do that with the call"},
    {LINEERR_INVALCALLSTATE, "the call is not in a state that allows this"},
    {LINEERR_INVALCOUNTRYCODE, "the country code is not valid"},
    {LINEERR_INVALLINEHANDLE, "the line is not open"},
    {LINEERR_INVALLOCATION, "there is no location with that number"},
    {LINEERR_INVALMEDIAMODE, "the line does not support that kind of call"},
    {LINEERR_INVALPARAM, "a value given is not valid"},
    {LINEERR_INVALPOINTER, "a required value is missing"},
    {LINEERR_INVALPRIVSELECT, "the call privileges asked for are not valid"},
    {LINEERR_NODEVICE, "the line is no longer there"},
    {LINEERR_NODRIVER, "the provider library is not in the provider folder or cannot be loaded"},
    {LINEERR_NOMEM, "not enough memory"},
    {LINEERR_NOMULTIPLEINSTANCE, "the provider is already installed"},
    {LINEERR_NOTOWNER, "this program does not own the call"},
    {LINEERR_OPERATIONFAILED, "the line could not carry out the request"},
    {LINEERR_OPERATIONUNAVAIL, "the line does not support this"},
    {LINEERR_REINIT, "the telephony system is restarting; try again"},
    {LINEERR_RESOURCEUNAVAIL, "the line has no resources free for this now"},
    {LINEERR_STRUCTURETOOSMALL, "the answer was larger than expected"},
    {LINEERR_UNINITIALIZED, "the telephony session has not started"},
};

}  // namespace

// A linear search. For example, ErrorText(0) gives "done", ErrorText(LINEERR_NODRIVER) gives the
// provider-folder phrase, and a code not in the table, such as a provider's own private value,
// gives "the telephony request failed". The returned string is a copy, so callers may keep or
// change it.
std::string ErrorText(LONG result) {
  for (const ResultText& entry : kTexts) {
    if (entry.result == result) return entry.text;
  }
  return "the telephony request failed";
}

}  // namespace telephony
