/*
 * Declares everything the runtime, its service providers and applications must agree on byte for
 * byte; its only executable code is the inline TapiSetEvent. Requests flow down through the TSPI
 * exports, which receive caller-sized structures such as LINEDEVCAPS and fill a fixed part plus a
 * tail reached through Size/Offset pairs. Results flow back through the event procedures a
 * provider receives in TSPI_lineOpen and TSPI_providerEnumDevices, and through the completion
 * procedure it receives in TSPI_providerInit. Application messages (0 to 26) and provider messages
 * (500 to 504) occupy separate numeric ranges, so a dwMsg value never means both. The static
 * assertions fix the layouts of the structures providers fill, so a field added or reordered fails
 * the build instead of silently shifting every later offset.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// The contract between the telephony runtime and its service providers, and
// the types the application functions share with it: field types, the
// structures that providers fill and applications read, the constants with
// their TAPI 2.x values, the two callbacks and the signatures of the TSPI and
// TUISPI exports.
//
// Sizes. Fixed structure fields are 32-bit, as in TAPI 2.x, so the variable
// parts of the structures start where applications and providers expect them
// (LINEDEVCAPS at 268, LINEADDRESSCAPS at 228, LINECALLINFO at 324) and the
// status structures keep their sizes (64, 88, 56); the static assertions below
// hold this. Handles that hold addresses of objects (the drivers' line and
// call handles, the runtime's line and call handles, the provider handle,
// dialog instances, event parameters and callback instances) are pointer-sized
// and so never sit inside these structures. The only handle inside one is
// LINECALLINFO::hLine, an application line handle (HLINE), which is a 32-bit
// table key like HLINEAPP and HCALL, so the 324-byte layout stays intact on a
// 64-bit build. LINEMESSAGE carries pointer-sized parameters; its hDevice is
// an HLINE or HCALL and stays 32-bit.
//
// Texts inside the structures that providers fill are UTF-16 (WCHAR), with a
// terminating NUL counted in their size. The "A" application functions hand
// applications the same texts as single-byte text (UTF-8).

// ---- Field and handle types ------------------------------------------------

using DWORD = std::uint32_t;
using LONG = std::int32_t;
using WORD = std::uint16_t;
using DWORD_PTR = std::uintptr_t;
using LPDWORD = DWORD*;
using LPVOID = void*;
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using HANDLE = void*;
using HWND = struct HWND__*;
using HICON = struct HICON__*;
using HINSTANCE = struct HINSTANCE__*;
using LPHICON = HICON*;

// Application handles: 32-bit keys of the runtime's tables.
using HLINEAPP = DWORD;
using HLINE = DWORD;
using HCALL = DWORD;
using LPHLINEAPP = HLINEAPP*;
using LPHLINE = HLINE*;
using LPHCALL = HCALL*;

// Provider-side handles: pointer-sized. A driver handle is typically the
// address of the provider's object; the runtime's handles are its own.
using HPROVIDER = struct HPROVIDER__*;
using HDRVLINE = struct HDRVLINE__*;
using HDRVCALL = struct HDRVCALL__*;
using HDRVPHONE = struct HDRVPHONE__*;
using HTAPILINE = struct HTAPILINE__*;
using HTAPICALL = struct HTAPICALL__*;
using HTAPIPHONE = struct HTAPIPHONE__*;
using HDRVDIALOGINSTANCE = struct HDRVDIALOGINSTANCE__*;
using HTAPIDIALOGINSTANCE = struct HTAPIDIALOGINSTANCE__*;
using LPHDRVLINE = HDRVLINE*;
using LPHDRVCALL = HDRVCALL*;
using LPHTAPICALL = HTAPICALL*;
using DRV_REQUESTID = DWORD;

// ---- Structures --------------------------------------------------------------

struct GUID {
  // Sixteen bytes in all (4 + 2 + 2 + 8), as asserted below; among these structures it appears
  // only as LINEDEVCAPS::PermanentLineGuid, the last fixed field of that structure.
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  std::uint8_t Data4[8];
};

// Eight WORDs, 16 bytes with no padding; used as LINECALLSTATUS::tStateEntryTime, which ends that
// structure's fixed part at byte 56.
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// Four DWORDs, 16 bytes, embedded by value three times in LINEDEVCAPS and once each in
// LINECALLINFO and LINECALLPARAMS, so any change to its size moves every later field of those
// structures.
struct LINEDIALPARAMS {
  DWORD dwDialPause;
  DWORD dwDialSpeed;
  DWORD dwDigitDuration;
  DWORD dwWaitForDialtone;
};

struct LINEEXTENSIONID {
  DWORD dwExtensionID0;
  DWORD dwExtensionID1;
  DWORD dwExtensionID2;
  DWORD dwExtensionID3;
};

// The smallest form of the caller-sized pattern: the caller sets dwTotalSize to the buffer it
// owns, dwNeededSize reports what the full answer takes and dwUsedSize what was written. For
// example, a 10-byte device configuration after the 24-byte header needs 34 bytes; with
// dwTotalSize 34 or more, needed and used are both 34, while with dwTotalSize 24 only dwNeededSize
// can say 34 and the caller must retry with a larger buffer.
struct VARSTRING {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  // dwStringFormat holds one STRINGFORMAT_ value; dwStringOffset counts bytes from the start of
  // this VARSTRING, so a payload in the same buffer starts at byte 24 or later.
  DWORD dwStringFormat;
  DWORD dwStringSize;
  DWORD dwStringOffset;
};

// Filled by TSPI_lineGetDevCaps using the same three size fields as VARSTRING, with every Offset
// counted from the start of the structure. For example, a line name "Line1" stored as six WCHARs
// including the NUL gives dwLineNameSize 12 and, with nothing else in the tail, dwNeededSize 268 +
// 12 = 280.
struct LINEDEVCAPS {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwProviderInfoSize;
  DWORD dwProviderInfoOffset;
  DWORD dwSwitchInfoSize;
  DWORD dwSwitchInfoOffset;
  DWORD dwPermanentLineID;
  DWORD dwLineNameSize;
  DWORD dwLineNameOffset;
  // One STRINGFORMAT_ value describing the texts in the tail; with UTF-16 texts this is
  // STRINGFORMAT_UNICODE.
  DWORD dwStringFormat;
  // dwAddressModes takes LINEADDRESSMODE_ bits, dwBearerModes LINEBEARERMODE_ bits and
  // dwMediaModes LINEMEDIAMODE_ bits.
  DWORD dwAddressModes;
  // Address IDs on this line run from 0 to dwNumAddresses - 1; those are the dwAddressID values
  // the address functions accept.
  DWORD dwNumAddresses;
  DWORD dwBearerModes;
  DWORD dwMaxRate;
  DWORD dwMediaModes;
  DWORD dwGenerateToneModes;
  DWORD dwGenerateToneMaxNumFreq;
  DWORD dwGenerateDigitModes;
  DWORD dwMonitorToneMaxNumFreq;
  DWORD dwMonitorToneMaxNumEntries;
  DWORD dwMonitorDigitModes;
  DWORD dwGatherDigitsMinTimeout;
  DWORD dwGatherDigitsMaxTimeout;
  DWORD dwMedCtlDigitMaxListSize;
  DWORD dwMedCtlMediaMaxListSize;
  DWORD dwMedCtlToneMaxListSize;
  DWORD dwMedCtlCallStateMaxListSize;
  DWORD dwDevCapFlags;
  DWORD dwMaxNumActiveCalls;
  DWORD dwAnswerMode;
  DWORD dwRingModes;
  // LINEDEVSTATE_ bits the line can report; the dwLineStates passed to TSPI_lineSetStatusMessages
  // selects from the same bits.
  DWORD dwLineStates;
  DWORD dwUUIAcceptSize;
  DWORD dwUUIAnswerSize;
  DWORD dwUUIMakeCallSize;
  DWORD dwUUIDropSize;
  DWORD dwUUISendUserUserInfoSize;
  DWORD dwUUICallInfoSize;
  // The three LINEDIALPARAMS copies occupy bytes 156 to 203, after the first 39 DWORDs.
  LINEDIALPARAMS MinDialParams;
  LINEDIALPARAMS MaxDialParams;
  LINEDIALPARAMS DefaultDialParams;
  DWORD dwNumTerminals;
  DWORD dwTerminalCapsSize;
  DWORD dwTerminalCapsOffset;
  DWORD dwTerminalTextEntrySize;
  DWORD dwTerminalTextSize;
  DWORD dwTerminalTextOffset;
  DWORD dwDevSpecificSize;
  DWORD dwDevSpecificOffset;
  // At byte 236 (asserted below); holds LINEFEATURE_ bits.
  DWORD dwLineFeatures;
  DWORD dwSettableDevStatus;
  DWORD dwDeviceClassesSize;
  DWORD dwDeviceClassesOffset;
  // Occupies bytes 252 to 267, so the variable part begins at byte 268.
  GUID PermanentLineGuid;
};

// Describes one address of one line, filled by TSPI_lineGetAddressCaps; the fixed part is 57
// DWORDs with no nested structures, hence 228 bytes.
struct LINEADDRESSCAPS {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  // The runtime-wide device identifier, i.e. the provider's line base plus its own index.
  DWORD dwLineDeviceID;
  DWORD dwAddressSize;
  DWORD dwAddressOffset;
  DWORD dwDevSpecificSize;
  DWORD dwDevSpecificOffset;
  // dwAddressSharing takes a LINEADDRESSSHARING_ value; dwCallInfoStates takes LINECALLINFOSTATE_
  // bits this address can report.
  DWORD dwAddressSharing;
  DWORD dwAddressStates;
  DWORD dwCallInfoStates;
  // These five flag fields take LINECALLPARTYID_ bits, matching the Flags fields of the five ID
  // groups in LINECALLINFO.
  DWORD dwCallerIDFlags;
  DWORD dwCalledIDFlags;
  DWORD dwConnectedIDFlags;
  DWORD dwRedirectionIDFlags;
  DWORD dwRedirectingIDFlags;
  // The set of LINECALLSTATE_ bits calls on this address can enter; the four mode fields below
  // have *_UNAVAIL constants for providers that cannot tell the modes apart.
  DWORD dwCallStates;
  DWORD dwDialToneModes;
  DWORD dwBusyModes;
  DWORD dwSpecialInfo;
  DWORD dwDisconnectModes;
  DWORD dwMaxNumActiveCalls;
  DWORD dwMaxNumOnHoldCalls;
  DWORD dwMaxNumOnHoldPendingCalls;
  DWORD dwMaxNumConference;
  DWORD dwMaxNumTransConf;
  // LINEADDRCAPFLAGS_ bits; dwCallFeatures takes LINECALLFEATURE_ bits.
  DWORD dwAddrCapFlags;
  DWORD dwCallFeatures;
  DWORD dwRemoveFromConfCaps;
  DWORD dwRemoveFromConfState;
  DWORD dwTransferModes;
  DWORD dwParkModes;
  DWORD dwForwardModes;
  DWORD dwMaxForwardEntries;
  DWORD dwMaxSpecificEntries;
  DWORD dwMinFwdNumRings;
  DWORD dwMaxFwdNumRings;
  DWORD dwMaxCallCompletions;
  DWORD dwCallCompletionConds;
  DWORD dwCallCompletionModes;
  DWORD dwNumCompletionMessages;
  DWORD dwCompletionMsgTextEntrySize;
  DWORD dwCompletionMsgTextSize;
  DWORD dwCompletionMsgTextOffset;
  // At byte 176 (asserted below); takes LINEADDRFEATURE_ bits, the same set used by
  // LINEADDRESSSTATUS::dwAddressFeatures.
  DWORD dwAddressFeatures;
  DWORD dwPredictiveAutoTransferStates;
  DWORD dwNumCallTreatments;
  DWORD dwCallTreatmentListSize;
  DWORD dwCallTreatmentListOffset;
  DWORD dwDeviceClassesSize;
  DWORD dwDeviceClassesOffset;
  DWORD dwMaxCallDataSize;
  DWORD dwCallFeatures2;
  DWORD dwMaxNoAnswerTimeout;
  DWORD dwConnectedModes;
  DWORD dwOfferingModes;
  DWORD dwAvailableMediaModes;
};

// Current counts and features of one address, filled by TSPI_lineGetAddressStatus; 16 DWORDs, 64
// bytes.
struct LINEADDRESSSTATUS {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwNumInUse;
  DWORD dwNumActiveCalls;
  DWORD dwNumOnHoldCalls;
  DWORD dwNumOnHoldPendCalls;
  DWORD dwAddressFeatures;
  DWORD dwNumRingsNoAnswer;
  DWORD dwForwardNumEntries;
  DWORD dwForwardSize;
  DWORD dwForwardOffset;
  DWORD dwTerminalModesSize;
  DWORD dwTerminalModesOffset;
  DWORD dwDevSpecificSize;
  DWORD dwDevSpecificOffset;
};

// Current state of an open line, filled by TSPI_lineGetLineDevStatus; 22 DWORDs, 88 bytes.
struct LINEDEVSTATUS {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwNumOpens;
  // LINEMEDIAMODE_ bits; dwLineFeatures below takes LINEFEATURE_ bits.
  DWORD dwOpenMediaModes;
  DWORD dwNumActiveCalls;
  DWORD dwNumOnHoldCalls;
  DWORD dwNumOnHoldPendCalls;
  DWORD dwLineFeatures;
  DWORD dwNumCallCompletions;
  DWORD dwRingMode;
  DWORD dwSignalLevel;
  DWORD dwBatteryLevel;
  DWORD dwRoamMode;
  // LINEDEVSTATUSFLAGS_ bits; a line that is connected and in service reports 0x1 | 0x4 = 0x5.
  DWORD dwDevStatusFlags;
  DWORD dwTerminalModesSize;
  DWORD dwTerminalModesOffset;
  // When this device-specific block changes, the line signals LINEDEVSTATE_DEVSPECIFIC.
  DWORD dwDevSpecificSize;
  DWORD dwDevSpecificOffset;
  DWORD dwAvailableMediaModes;
  DWORD dwAppInfoSize;
  DWORD dwAppInfoOffset;
};

// Filled by TSPI_lineGetCallInfo; its variable part starts at 324 and its Offsets count from the
// start of the structure.
struct LINECALLINFO {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  HLINE hLine;
  DWORD dwLineDeviceID;
  // An address ID of dwLineDeviceID, in the range 0 to that line's dwNumAddresses - 1.
  DWORD dwAddressID;
  DWORD dwBearerMode;
  DWORD dwRate;
  // One or more LINEMEDIAMODE_ bits; dwCallStates below is a set of LINECALLSTATE_ bits.
  DWORD dwMediaMode;
  DWORD dwAppSpecific;
  DWORD dwCallID;
  DWORD dwRelatedCallID;
  DWORD dwCallParamFlags;
  DWORD dwCallStates;
  DWORD dwMonitorDigitModes;
  DWORD dwMonitorMediaModes;
  // Occupies bytes 64 to 79 after the first 16 DWORDs, which places dwOrigin at byte 80.
  LINEDIALPARAMS DialParams;
  // dwOrigin takes LINECALLORIGIN_ bits and dwReason LINECALLREASON_ bits.
  DWORD dwOrigin;
  DWORD dwReason;
  DWORD dwCompletionID;
  // Changes to these counts are reported with LINECALLINFOSTATE_NUMOWNERINCR, NUMOWNERDECR and
  // NUMMONITORS.
  DWORD dwNumOwners;
  DWORD dwNumMonitors;
  DWORD dwCountryCode;
  DWORD dwTrunk;
  // First of five ID groups of five DWORDs each (Flags, address Size/Offset, name Size/Offset),
  // covering bytes 108 to 207; Flags take LINECALLPARTYID_ bits, and dwAppNameSize follows at byte
  // 208.
  DWORD dwCallerIDFlags;
  DWORD dwCallerIDSize;
  DWORD dwCallerIDOffset;
  DWORD dwCallerIDNameSize;
  DWORD dwCallerIDNameOffset;
  DWORD dwCalledIDFlags;
  DWORD dwCalledIDSize;
  DWORD dwCalledIDOffset;
  DWORD dwCalledIDNameSize;
  DWORD dwCalledIDNameOffset;
  DWORD dwConnectedIDFlags;
  DWORD dwConnectedIDSize;
  DWORD dwConnectedIDOffset;
  DWORD dwConnectedIDNameSize;
  DWORD dwConnectedIDNameOffset;
  DWORD dwRedirectionIDFlags;
  DWORD dwRedirectionIDSize;
  DWORD dwRedirectionIDOffset;
  DWORD dwRedirectionIDNameSize;
  DWORD dwRedirectionIDNameOffset;
  DWORD dwRedirectingIDFlags;
  DWORD dwRedirectingIDSize;
  DWORD dwRedirectingIDOffset;
  DWORD dwRedirectingIDNameSize;
  DWORD dwRedirectingIDNameOffset;
  DWORD dwAppNameSize;
  DWORD dwAppNameOffset;
  DWORD dwDisplayableAddressSize;
  DWORD dwDisplayableAddressOffset;
  DWORD dwCalledPartySize;
  DWORD dwCalledPartyOffset;
  DWORD dwCommentSize;
  DWORD dwCommentOffset;
  DWORD dwDisplaySize;
  DWORD dwDisplayOffset;
  DWORD dwUserUserInfoSize;
  DWORD dwUserUserInfoOffset;
  DWORD dwHighLevelCompSize;
  DWORD dwHighLevelCompOffset;
  DWORD dwLowLevelCompSize;
  DWORD dwLowLevelCompOffset;
  DWORD dwChargingInfoSize;
  DWORD dwChargingInfoOffset;
  DWORD dwTerminalModesSize;
  DWORD dwTerminalModesOffset;
  DWORD dwDevSpecificSize;
  // At byte 292 (asserted below); a change to this block is reported with
  // LINECALLINFOSTATE_DEVSPECIFIC.
  DWORD dwDevSpecificOffset;
  DWORD dwCallTreatment;
  DWORD dwCallDataSize;
  DWORD dwCallDataOffset;
  DWORD dwSendingFlowspecSize;
  DWORD dwSendingFlowspecOffset;
  DWORD dwReceivingFlowspecSize;
  // The last fixed DWORD, at bytes 320 to 323.
  DWORD dwReceivingFlowspecOffset;
};

// Filled by TSPI_lineGetCallStatus: dwCallState holds one LINECALLSTATE_ value, dwCallPrivilege
// LINECALLPRIVILEGE_ bits and dwCallFeatures LINECALLFEATURE_ bits.
struct LINECALLSTATUS {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwCallState;
  DWORD dwCallStateMode;
  DWORD dwCallPrivilege;
  DWORD dwCallFeatures;
  DWORD dwDevSpecificSize;
  DWORD dwDevSpecificOffset;
  DWORD dwCallFeatures2;
  SYSTEMTIME tStateEntryTime;
};

// Passed read-only to the provider (TSPI_lineMakeCall, TSPI_lineConditionalMediaDetection), so it
// has only dwTotalSize and no needed or used size; its Size/Offset pairs count from its own start.
struct LINECALLPARAMS {
  DWORD dwTotalSize;
  DWORD dwBearerMode;
  DWORD dwMinRate;
  DWORD dwMaxRate;
  DWORD dwMediaMode;
  DWORD dwCallParamFlags;
  // A LINEADDRESSMODE_ value: with ADDRESSID the call goes out on dwAddressID, with DIALABLEADDR
  // the origin is given by the OrigAddress text.
  DWORD dwAddressMode;
  DWORD dwAddressID;
  LINEDIALPARAMS DialParams;
  DWORD dwOrigAddressSize;
  DWORD dwOrigAddressOffset;
  DWORD dwDisplayableAddressSize;
  DWORD dwDisplayableAddressOffset;
  DWORD dwCalledPartySize;
  DWORD dwCalledPartyOffset;
  DWORD dwCommentSize;
  DWORD dwCommentOffset;
  DWORD dwUserUserInfoSize;
  DWORD dwUserUserInfoOffset;
  DWORD dwHighLevelCompSize;
  DWORD dwHighLevelCompOffset;
  DWORD dwLowLevelCompSize;
  DWORD dwLowLevelCompOffset;
  DWORD dwDevSpecificSize;
  DWORD dwDevSpecificOffset;
  DWORD dwPredictiveAutoTransferStates;
  DWORD dwTargetAddressSize;
  DWORD dwTargetAddressOffset;
  DWORD dwSendingFlowspecSize;
  DWORD dwSendingFlowspecOffset;
  DWORD dwReceivingFlowspecSize;
  DWORD dwReceivingFlowspecOffset;
  DWORD dwDeviceClassSize;
  DWORD dwDeviceClassOffset;
  DWORD dwDeviceConfigSize;
  DWORD dwDeviceConfigOffset;
  DWORD dwCallDataSize;
  DWORD dwCallDataOffset;
  DWORD dwNoAnswerTimeout;
  DWORD dwCallingPartyIDSize;
  DWORD dwCallingPartyIDOffset;
};

// Offsets in a LINELOCATIONENTRY count from the start of the enclosing
// LINETRANSLATECAPS.
struct LINELOCATIONENTRY {
  // Seventeen DWORDs, 68 bytes; entries are laid out back to back inside LINETRANSLATECAPS's
  // location list.
  DWORD dwPermanentLocationID;
  DWORD dwLocationNameSize;
  DWORD dwLocationNameOffset;
  DWORD dwCountryCode;
  DWORD dwCityCodeSize;
  DWORD dwCityCodeOffset;
  DWORD dwPreferredCardID;
  DWORD dwLocalAccessCodeSize;
  DWORD dwLocalAccessCodeOffset;
  DWORD dwLongDistanceAccessCodeSize;
  DWORD dwLongDistanceAccessCodeOffset;
  DWORD dwTollPrefixListSize;
  DWORD dwTollPrefixListOffset;
  DWORD dwCountryID;
  DWORD dwOptions;
  DWORD dwCancelCallWaitingSize;
  DWORD dwCancelCallWaitingOffset;
};

// dwLocationListOffset points at dwNumLocations LINELOCATIONENTRY records in a row, so two
// locations take dwLocationListSize 2 × 68 = 136 bytes; dwCurrentLocationID names one entry's
// dwPermanentLocationID.
struct LINETRANSLATECAPS {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwNumLocations;
  DWORD dwLocationListSize;
  DWORD dwLocationListOffset;
  DWORD dwCurrentLocationID;
  DWORD dwNumCards;
  DWORD dwCardListSize;
  DWORD dwCardListOffset;
  DWORD dwCurrentPreferredCardID;
};

// Offsets in a LINEPROVIDERENTRY count from the start of the enclosing
// LINEPROVIDERLIST.
struct LINEPROVIDERENTRY {
  // Twelve bytes; the filename Size/Offset points at a text elsewhere in the enclosing list.
  DWORD dwPermanentProviderID;
  DWORD dwProviderFilenameSize;
  DWORD dwProviderFilenameOffset;
};

// The 24-byte header is followed by dwNumProviders entries of 12 bytes, so three providers give
// dwProviderListSize 36.
struct LINEPROVIDERLIST {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwNumProviders;
  DWORD dwProviderListSize;
  DWORD dwProviderListOffset;
};

// One message for an application (lineGetMessage). hDevice is the HLINE or
// HCALL the message is about; dwCallbackInstance is the value the
// application gave to lineOpenA.
struct LINEMESSAGE {
  // Two DWORDs make the first 8 bytes, so the pointer-sized fields start aligned on both widths
  // (asserted below); the whole record is 24 bytes on a 32-bit build and 40 on a 64-bit one.
  DWORD hDevice;
  // One of the LINE_ or PHONE_ message values 0 to 26, never a provider message from 500 up.
  DWORD dwMessageID;
  DWORD_PTR dwCallbackInstance;
  DWORD_PTR dwParam1;
  DWORD_PTR dwParam2;
  DWORD_PTR dwParam3;
};

// dwOptions holds one LINEINITIALIZEEXOPTION_ value, which decides which union member is
// meaningful.
struct LINEINITIALIZEEXPARAMS {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwOptions;
  // hEvent goes with USEEVENT; hCompletionPort with USECOMPLETIONPORT, together with
  // dwCompletionKey. The union starts at byte 16 on either width.
  union {
    HANDLE hEvent;
    HANDLE hCompletionPort;
  } Handles;
  DWORD_PTR dwCompletionKey;
};

// Sent by a provider with LINE_CREATEDIALOGINSTANCE (the record's address in
// parameter 1). The runtime writes htDlgInst before the event procedure
// returns; lpParams/dwSize are copied, so the provider may free them then.
struct TUISPICREATEDIALOGINSTANCEPARAMS {
  // Mixes DWORD and pointer-sized fields, so its size varies with the build and it is not one of
  // the fixed layouts asserted below.
  DRV_REQUESTID dwRequestID;
  // The provider's own dialog handle; the same value is later handed to
  // TSPI_providerFreeDialogInstance.
  HDRVDIALOGINSTANCE hdDlgInst;
  // Written by the runtime; it is the HTAPIDIALOGINSTANCE the TUISPI dialog functions receive.
  HTAPIDIALOGINSTANCE htDlgInst;
  // UTF-16 name of the provider's user-interface library.
  LPCWSTR lpszUIDLLName;
  LPVOID lpParams;
  DWORD dwSize;
};

// Each size below follows from counting fields: every DWORD is 4 bytes, and the nested structures
// are 16 bytes each, as these first three assertions check.
static_assert(sizeof(LINEDIALPARAMS) == 16);
static_assert(sizeof(GUID) == 16);
static_assert(sizeof(SYSTEMTIME) == 16);
// 39 DWORDs (156) + three LINEDIALPARAMS (48) + 12 DWORDs (48) + GUID (16) = 268.
static_assert(sizeof(LINEDEVCAPS) == 268, "variable part of LINEDEVCAPS starts at byte 268");
static_assert(offsetof(LINEDEVCAPS, dwLineFeatures) == 236);
// 57 DWORDs give 228; dwAddressFeatures is the 45th DWORD, at 44 × 4 = 176.
static_assert(sizeof(LINEADDRESSCAPS) == 228, "variable part of LINEADDRESSCAPS starts at byte 228");
static_assert(offsetof(LINEADDRESSCAPS, dwAddressFeatures) == 176);
static_assert(sizeof(LINEADDRESSSTATUS) == 64);
static_assert(sizeof(LINEDEVSTATUS) == 88);
// 16 DWORDs (64) + DialParams (16) + 61 DWORDs (244) = 324; dwCallerIDFlags is 7 DWORDs after
// dwOrigin (80 + 28 = 108) and dwDevSpecificOffset 53 after it (80 + 212 = 292).
static_assert(sizeof(LINECALLINFO) == 324, "variable part of LINECALLINFO starts at byte 324");
static_assert(offsetof(LINECALLINFO, dwOrigin) == 80);
static_assert(offsetof(LINECALLINFO, dwCallerIDFlags) == 108);
static_assert(offsetof(LINECALLINFO, dwDevSpecificOffset) == 292);
static_assert(sizeof(LINECALLSTATUS) == 56);
static_assert(sizeof(LINETRANSLATECAPS) == 44);
static_assert(sizeof(LINELOCATIONENTRY) == 68);
static_assert(sizeof(LINEPROVIDERLIST) == 24);
static_assert(sizeof(LINEPROVIDERENTRY) == 12);
static_assert(sizeof(VARSTRING) == 24);
// Checks only alignment, not size, since the pointer-sized fields give LINEMESSAGE different sizes
// on 32-bit and 64-bit builds.
static_assert(offsetof(LINEMESSAGE, dwCallbackInstance) % alignof(DWORD_PTR) == 0);

// ---- Constants ----------------------------------------------------------------

inline constexpr DWORD TAPI_VERSION1_4 = 0x00010004;
// The high word is the major and the low word the minor version, so 0x00010004 is 1.4; numeric
// order matches version order, so negotiated ranges compare with plain < and >.
inline constexpr DWORD TAPI_VERSION2_0 = 0x00020000;
inline constexpr DWORD TAPI_VERSION2_2 = 0x00020002;
// The highest version here; it equals TAPI_VERSION2_2.
inline constexpr DWORD TAPI_CURRENT_VERSION = 0x00020002;
// INITIALIZE_NEGOTIATION and INFINITE share the value 0xFFFFFFFF; which one is meant depends only
// on the parameter it is passed in.
inline constexpr DWORD INITIALIZE_NEGOTIATION = 0xFFFFFFFF;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;

// Results of the LINE functions (LONG values; as DWORD for comparisons with
// results carried in DWORD_PTR parameters, cast to LONG).
inline constexpr LONG LINEERR_ALLOCATED = static_cast<LONG>(0x80000001);
// Every code has the top bit set, so each is negative as LONG: 0x80000001 becomes -2147483647 and
// 0x8000005C becomes -2147483556. A LONG result below zero is therefore one of these codes or a
// TAPIERR_ code.
inline constexpr LONG LINEERR_BADDEVICEID = static_cast<LONG>(0x80000002);
inline constexpr LONG LINEERR_BEARERMODEUNAVAIL = static_cast<LONG>(0x80000003);
inline constexpr LONG LINEERR_CALLUNAVAIL = static_cast<LONG>(0x80000005);
inline constexpr LONG LINEERR_COMPLETIONOVERRUN = static_cast<LONG>(0x80000006);
inline constexpr LONG LINEERR_CONFERENCEFULL = static_cast<LONG>(0x80000007);
inline constexpr LONG LINEERR_DIALBILLING = static_cast<LONG>(0x80000008);
inline constexpr LONG LINEERR_DIALDIALTONE = static_cast<LONG>(0x80000009);
inline constexpr LONG LINEERR_DIALPROMPT = static_cast<LONG>(0x8000000A);
inline constexpr LONG LINEERR_DIALQUIET = static_cast<LONG>(0x8000000B);
inline constexpr LONG LINEERR_INCOMPATIBLEAPIVERSION = static_cast<LONG>(0x8000000C);
inline constexpr LONG LINEERR_INCOMPATIBLEEXTVERSION = static_cast<LONG>(0x8000000D);
inline constexpr LONG LINEERR_INIFILECORRUPT = static_cast<LONG>(0x8000000E);
inline constexpr LONG LINEERR_INUSE = static_cast<LONG>(0x8000000F);
inline constexpr LONG LINEERR_INVALADDRESS = static_cast<LONG>(0x80000010);
inline constexpr LONG LINEERR_INVALADDRESSID = static_cast<LONG>(0x80000011);
inline constexpr LONG LINEERR_INVALADDRESSMODE = static_cast<LONG>(0x80000012);
inline constexpr LONG LINEERR_INVALADDRESSSTATE = static_cast<LONG>(0x80000013);
inline constexpr LONG LINEERR_INVALAPPHANDLE = static_cast<LONG>(0x80000014);
inline constexpr LONG LINEERR_INVALAPPNAME = static_cast<LONG>(0x80000015);
inline constexpr LONG LINEERR_INVALBEARERMODE = static_cast<LONG>(0x80000016);
inline constexpr LONG LINEERR_INVALCALLCOMPLMODE = static_cast<LONG>(0x80000017);
inline constexpr LONG LINEERR_INVALCALLHANDLE = static_cast<LONG>(0x80000018);
inline constexpr LONG LINEERR_INVALCALLPARAMS = static_cast<LONG>(0x80000019);
inline constexpr LONG LINEERR_INVALCALLPRIVILEGE = static_cast<LONG>(0x8000001A);
inline constexpr LONG LINEERR_INVALCALLSELECT = static_cast<LONG>(0x8000001B);
inline constexpr LONG LINEERR_INVALCALLSTATE = static_cast<LONG>(0x8000001C);
inline constexpr LONG LINEERR_INVALCALLSTATELIST = static_cast<LONG>(0x8000001D);
inline constexpr LONG LINEERR_INVALCARD = static_cast<LONG>(0x8000001E);
inline constexpr LONG LINEERR_INVALCOMPLETIONID = static_cast<LONG>(0x8000001F);
inline constexpr LONG LINEERR_INVALCONFCALLHANDLE = static_cast<LONG>(0x80000020);
inline constexpr LONG LINEERR_INVALCONSULTCALLHANDLE = static_cast<LONG>(0x80000021);
inline constexpr LONG LINEERR_INVALCOUNTRYCODE = static_cast<LONG>(0x80000022);
inline constexpr LONG LINEERR_INVALDEVICECLASS = static_cast<LONG>(0x80000023);
inline constexpr LONG LINEERR_INVALDEVICEHANDLE = static_cast<LONG>(0x80000024);
inline constexpr LONG LINEERR_INVALDIALPARAMS = static_cast<LONG>(0x80000025);
inline constexpr LONG LINEERR_INVALDIGITLIST = static_cast<LONG>(0x80000026);
inline constexpr LONG LINEERR_INVALDIGITMODE = static_cast<LONG>(0x80000027);
inline constexpr LONG LINEERR_INVALDIGITS = static_cast<LONG>(0x80000028);
inline constexpr LONG LINEERR_INVALEXTVERSION = static_cast<LONG>(0x80000029);
inline constexpr LONG LINEERR_INVALGROUPID = static_cast<LONG>(0x8000002A);
inline constexpr LONG LINEERR_INVALLINEHANDLE = static_cast<LONG>(0x8000002B);
inline constexpr LONG LINEERR_INVALLINESTATE = static_cast<LONG>(0x8000002C);
inline constexpr LONG LINEERR_INVALLOCATION = static_cast<LONG>(0x8000002D);
inline constexpr LONG LINEERR_INVALMEDIALIST = static_cast<LONG>(0x8000002E);
inline constexpr LONG LINEERR_INVALMEDIAMODE = static_cast<LONG>(0x8000002F);
inline constexpr LONG LINEERR_INVALMESSAGEID = static_cast<LONG>(0x80000030);
inline constexpr LONG LINEERR_INVALPARAM = static_cast<LONG>(0x80000032);
inline constexpr LONG LINEERR_INVALPARKID = static_cast<LONG>(0x80000033);
inline constexpr LONG LINEERR_INVALPARKMODE = static_cast<LONG>(0x80000034);
inline constexpr LONG LINEERR_INVALPOINTER = static_cast<LONG>(0x80000035);
inline constexpr LONG LINEERR_INVALPRIVSELECT = static_cast<LONG>(0x80000036);
inline constexpr LONG LINEERR_INVALRATE = static_cast<LONG>(0x80000037);
inline constexpr LONG LINEERR_INVALREQUESTMODE = static_cast<LONG>(0x80000038);
inline constexpr LONG LINEERR_INVALTERMINALID = static_cast<LONG>(0x80000039);
inline constexpr LONG LINEERR_INVALTERMINALMODE = static_cast<LONG>(0x8000003A);
inline constexpr LONG LINEERR_INVALTIMEOUT = static_cast<LONG>(0x8000003B);
inline constexpr LONG LINEERR_INVALTONE = static_cast<LONG>(0x8000003C);
inline constexpr LONG LINEERR_INVALTONELIST = static_cast<LONG>(0x8000003D);
inline constexpr LONG LINEERR_INVALTONEMODE = static_cast<LONG>(0x8000003E);
inline constexpr LONG LINEERR_INVALTRANSFERMODE = static_cast<LONG>(0x8000003F);
inline constexpr LONG LINEERR_LINEMAPPERFAILED = static_cast<LONG>(0x80000040);
inline constexpr LONG LINEERR_NOCONFERENCE = static_cast<LONG>(0x80000041);
inline constexpr LONG LINEERR_NODEVICE = static_cast<LONG>(0x80000042);
inline constexpr LONG LINEERR_NODRIVER = static_cast<LONG>(0x80000043);
inline constexpr LONG LINEERR_NOMEM = static_cast<LONG>(0x80000044);
inline constexpr LONG LINEERR_NOREQUEST = static_cast<LONG>(0x80000045);
inline constexpr LONG LINEERR_NOTOWNER = static_cast<LONG>(0x80000046);
inline constexpr LONG LINEERR_NOTREGISTERED = static_cast<LONG>(0x80000047);
inline constexpr LONG LINEERR_OPERATIONFAILED = static_cast<LONG>(0x80000048);
inline constexpr LONG LINEERR_OPERATIONUNAVAIL = static_cast<LONG>(0x80000049);
inline constexpr LONG LINEERR_RATEUNAVAIL = static_cast<LONG>(0x8000004A);
inline constexpr LONG LINEERR_RESOURCEUNAVAIL = static_cast<LONG>(0x8000004B);
inline constexpr LONG LINEERR_REQUESTOVERRUN = static_cast<LONG>(0x8000004C);
inline constexpr LONG LINEERR_STRUCTURETOOSMALL = static_cast<LONG>(0x8000004D);
inline constexpr LONG LINEERR_TARGETNOTFOUND = static_cast<LONG>(0x8000004E);
inline constexpr LONG LINEERR_TARGETSELF = static_cast<LONG>(0x8000004F);
inline constexpr LONG LINEERR_UNINITIALIZED = static_cast<LONG>(0x80000050);
inline constexpr LONG LINEERR_USERUSERINFOTOOBIG = static_cast<LONG>(0x80000051);
inline constexpr LONG LINEERR_REINIT = static_cast<LONG>(0x80000052);
inline constexpr LONG LINEERR_ADDRESSBLOCKED = static_cast<LONG>(0x80000053);
inline constexpr LONG LINEERR_BILLINGREJECTED = static_cast<LONG>(0x80000054);
inline constexpr LONG LINEERR_INVALFEATURE = static_cast<LONG>(0x80000055);
inline constexpr LONG LINEERR_NOMULTIPLEINSTANCE = static_cast<LONG>(0x80000056);
inline constexpr LONG LINEERR_INVALAGENTID = static_cast<LONG>(0x80000057);
inline constexpr LONG LINEERR_INVALAGENTGROUP = static_cast<LONG>(0x80000058);
inline constexpr LONG LINEERR_INVALPASSWORD = static_cast<LONG>(0x80000059);
inline constexpr LONG LINEERR_INVALAGENTSTATE = static_cast<LONG>(0x8000005A);
inline constexpr LONG LINEERR_INVALAGENTACTIVITY = static_cast<LONG>(0x8000005B);
inline constexpr LONG LINEERR_DIALVOICEDETECT = static_cast<LONG>(0x8000005C);

// Results of the tapi* functions.
inline constexpr LONG TAPIERR_REQUESTFAILED = -16;
// Small negative numbers, far outside the LINEERR_ range of -2147483647 to -2147483556, so the two
// families never collide.
inline constexpr LONG TAPIERR_INVALPOINTER = -18;

// Messages to applications.
inline constexpr DWORD LINE_ADDRESSSTATE = 0;
// LINE_ and PHONE_ messages share one dense numbering from 0 to 26, so the prefix, not the number,
// tells which kind of device a message concerns.
inline constexpr DWORD LINE_CALLINFO = 1;
inline constexpr DWORD LINE_CALLSTATE = 2;
inline constexpr DWORD LINE_CLOSE = 3;
inline constexpr DWORD LINE_DEVSPECIFIC = 4;
inline constexpr DWORD LINE_DEVSPECIFICFEATURE = 5;
inline constexpr DWORD LINE_GATHERDIGITS = 6;
inline constexpr DWORD LINE_GENERATE = 7;
inline constexpr DWORD LINE_LINEDEVSTATE = 8;
inline constexpr DWORD LINE_MONITORDIGITS = 9;
inline constexpr DWORD LINE_MONITORMEDIA = 10;
inline constexpr DWORD LINE_MONITORTONE = 11;
inline constexpr DWORD LINE_REPLY = 12;
inline constexpr DWORD LINE_REQUEST = 13;
inline constexpr DWORD PHONE_BUTTON = 14;
inline constexpr DWORD PHONE_CLOSE = 15;
inline constexpr DWORD PHONE_DEVSPECIFIC = 16;
inline constexpr DWORD PHONE_REPLY = 17;
inline constexpr DWORD PHONE_STATE = 18;
inline constexpr DWORD LINE_CREATE = 19;
inline constexpr DWORD PHONE_CREATE = 20;
inline constexpr DWORD LINE_AGENTSPECIFIC = 21;
inline constexpr DWORD LINE_AGENTSTATUS = 22;
inline constexpr DWORD LINE_APPNEWCALL = 23;
inline constexpr DWORD LINE_PROXYREQUEST = 24;
inline constexpr DWORD LINE_REMOVE = 25;
inline constexpr DWORD PHONE_REMOVE = 26;

// LINE_LINEDEVSTATE's dwParam1 bits: what changed on the line.
inline constexpr DWORD LINEDEVSTATE_CONNECTED = 0x00000004;
// Single bits, so several changes combine in one message: connected and in service together give
// 0x4 | 0x40 = 0x44.
inline constexpr DWORD LINEDEVSTATE_DISCONNECTED = 0x00000008;
inline constexpr DWORD LINEDEVSTATE_INSERVICE = 0x00000040;
inline constexpr DWORD LINEDEVSTATE_OUTOFSERVICE = 0x00000080;
// With hDevice 0: the application must shut down and initialise again to go on.
inline constexpr DWORD LINEDEVSTATE_REINIT = 0x00040000;
// LINE_LINEDEVSTATE's dwParam1 bit (on a line): the device-specific part of
// the line's status changed; read it again.
inline constexpr DWORD LINEDEVSTATE_DEVSPECIFIC = 0x00010000;

// Messages of providers to the runtime (line event procedure).
inline constexpr DWORD TSPI_MESSAGE_BASE = 500;
// LINE_NEWCALL equals TSPI_MESSAGE_BASE; the provider messages occupy 500 to 504.
inline constexpr DWORD LINE_NEWCALL = 500;
inline constexpr DWORD LINE_CALLDEVSPECIFIC = 501;
inline constexpr DWORD LINE_CALLDEVSPECIFICFEATURE = 502;
inline constexpr DWORD LINE_CREATEDIALOGINSTANCE = 503;
inline constexpr DWORD LINE_SENDDIALOGINSTANCEDATA = 504;

// Each state is one bit: LINECALLSTATUS::dwCallState holds one of them, while the dwCallStates
// fields hold sets, e.g. IDLE | CONNECTED = 0x101.
inline constexpr DWORD LINECALLSTATE_IDLE = 0x00000001;
inline constexpr DWORD LINECALLSTATE_OFFERING = 0x00000002;
inline constexpr DWORD LINECALLSTATE_ACCEPTED = 0x00000004;
inline constexpr DWORD LINECALLSTATE_DIALTONE = 0x00000008;
inline constexpr DWORD LINECALLSTATE_DIALING = 0x00000010;
inline constexpr DWORD LINECALLSTATE_RINGBACK = 0x00000020;
inline constexpr DWORD LINECALLSTATE_BUSY = 0x00000040;
inline constexpr DWORD LINECALLSTATE_SPECIALINFO = 0x00000080;
inline constexpr DWORD LINECALLSTATE_CONNECTED = 0x00000100;
inline constexpr DWORD LINECALLSTATE_PROCEEDING = 0x00000200;
inline constexpr DWORD LINECALLSTATE_ONHOLD = 0x00000400;
inline constexpr DWORD LINECALLSTATE_CONFERENCED = 0x00000800;
inline constexpr DWORD LINECALLSTATE_ONHOLDPENDCONF = 0x00001000;
inline constexpr DWORD LINECALLSTATE_ONHOLDPENDTRANSFER = 0x00002000;
inline constexpr DWORD LINECALLSTATE_DISCONNECTED = 0x00004000;
inline constexpr DWORD LINECALLSTATE_UNKNOWN = 0x00008000;

// Bits naming which LINECALLINFO fields changed; a change of caller ID and display together gives
// 0x00008000 | 0x00100000 = 0x00108000.
inline constexpr DWORD LINECALLINFOSTATE_OTHER = 0x00000001;
inline constexpr DWORD LINECALLINFOSTATE_DEVSPECIFIC = 0x00000002;
inline constexpr DWORD LINECALLINFOSTATE_BEARERMODE = 0x00000004;
inline constexpr DWORD LINECALLINFOSTATE_RATE = 0x00000008;
inline constexpr DWORD LINECALLINFOSTATE_MEDIAMODE = 0x00000010;
inline constexpr DWORD LINECALLINFOSTATE_APPSPECIFIC = 0x00000020;
inline constexpr DWORD LINECALLINFOSTATE_CALLID = 0x00000040;
inline constexpr DWORD LINECALLINFOSTATE_RELATEDCALLID = 0x00000080;
inline constexpr DWORD LINECALLINFOSTATE_ORIGIN = 0x00000100;
inline constexpr DWORD LINECALLINFOSTATE_REASON = 0x00000200;
inline constexpr DWORD LINECALLINFOSTATE_COMPLETIONID = 0x00000400;
inline constexpr DWORD LINECALLINFOSTATE_NUMOWNERINCR = 0x00000800;
inline constexpr DWORD LINECALLINFOSTATE_NUMOWNERDECR = 0x00001000;
inline constexpr DWORD LINECALLINFOSTATE_NUMMONITORS = 0x00002000;
inline constexpr DWORD LINECALLINFOSTATE_TRUNK = 0x00004000;
inline constexpr DWORD LINECALLINFOSTATE_CALLERID = 0x00008000;
inline constexpr DWORD LINECALLINFOSTATE_CALLEDID = 0x00010000;
inline constexpr DWORD LINECALLINFOSTATE_CONNECTEDID = 0x00020000;
inline constexpr DWORD LINECALLINFOSTATE_REDIRECTIONID = 0x00040000;
inline constexpr DWORD LINECALLINFOSTATE_REDIRECTINGID = 0x00080000;
inline constexpr DWORD LINECALLINFOSTATE_DISPLAY = 0x00100000;
inline constexpr DWORD LINECALLINFOSTATE_USERUSERINFO = 0x00200000;
inline constexpr DWORD LINECALLINFOSTATE_HIGHLEVELCOMP = 0x00400000;
inline constexpr DWORD LINECALLINFOSTATE_LOWLEVELCOMP = 0x00800000;
inline constexpr DWORD LINECALLINFOSTATE_CHARGINGINFO = 0x01000000;
inline constexpr DWORD LINECALLINFOSTATE_TERMINAL = 0x02000000;
inline constexpr DWORD LINECALLINFOSTATE_DIALPARAMS = 0x04000000;
inline constexpr DWORD LINECALLINFOSTATE_MONITORMODES = 0x08000000;

// Twenty-eight single bits, from 0x1 up to 0x08000000, used in the dwCallFeatures fields of
// LINEADDRESSCAPS and LINECALLSTATUS.
inline constexpr DWORD LINECALLFEATURE_ACCEPT = 0x00000001;
inline constexpr DWORD LINECALLFEATURE_ADDTOCONF = 0x00000002;
inline constexpr DWORD LINECALLFEATURE_ANSWER = 0x00000004;
inline constexpr DWORD LINECALLFEATURE_BLINDTRANSFER = 0x00000008;
inline constexpr DWORD LINECALLFEATURE_COMPLETECALL = 0x00000010;
inline constexpr DWORD LINECALLFEATURE_COMPLETETRANSF = 0x00000020;
inline constexpr DWORD LINECALLFEATURE_DIAL = 0x00000040;
inline constexpr DWORD LINECALLFEATURE_DROP = 0x00000080;
inline constexpr DWORD LINECALLFEATURE_GATHERDIGITS = 0x00000100;
inline constexpr DWORD LINECALLFEATURE_GENERATEDIGITS = 0x00000200;
inline constexpr DWORD LINECALLFEATURE_GENERATETONE = 0x00000400;
inline constexpr DWORD LINECALLFEATURE_HOLD = 0x00000800;
inline constexpr DWORD LINECALLFEATURE_MONITORDIGITS = 0x00001000;
inline constexpr DWORD LINECALLFEATURE_MONITORMEDIA = 0x00002000;
inline constexpr DWORD LINECALLFEATURE_MONITORTONES = 0x00004000;
inline constexpr DWORD LINECALLFEATURE_PARK = 0x00008000;
inline constexpr DWORD LINECALLFEATURE_PREPAREADDCONF = 0x00010000;
inline constexpr DWORD LINECALLFEATURE_REDIRECT = 0x00020000;
inline constexpr DWORD LINECALLFEATURE_REMOVEFROMCONF = 0x00040000;
inline constexpr DWORD LINECALLFEATURE_SECURECALL = 0x00080000;
inline constexpr DWORD LINECALLFEATURE_SENDUSERUSER = 0x00100000;
inline constexpr DWORD LINECALLFEATURE_SETCALLPARAMS = 0x00200000;
inline constexpr DWORD LINECALLFEATURE_SETMEDIACONTROL = 0x00400000;
inline constexpr DWORD LINECALLFEATURE_SETTERMINAL = 0x00800000;
inline constexpr DWORD LINECALLFEATURE_SETUPCONF = 0x01000000;
inline constexpr DWORD LINECALLFEATURE_SETUPTRANSFER = 0x02000000;
inline constexpr DWORD LINECALLFEATURE_SWAPHOLD = 0x04000000;
inline constexpr DWORD LINECALLFEATURE_UNHOLD = 0x08000000;

// Bits for the dwAddressFeatures fields of LINEADDRESSCAPS and LINEADDRESSSTATUS.
inline constexpr DWORD LINEADDRFEATURE_FORWARD = 0x00000001;
inline constexpr DWORD LINEADDRFEATURE_MAKECALL = 0x00000002;
inline constexpr DWORD LINEADDRFEATURE_PICKUP = 0x00000004;
inline constexpr DWORD LINEADDRFEATURE_SETMEDIACONTROL = 0x00000008;
inline constexpr DWORD LINEADDRFEATURE_SETTERMINAL = 0x00000010;
inline constexpr DWORD LINEADDRFEATURE_SETUPCONF = 0x00000020;
inline constexpr DWORD LINEADDRFEATURE_UNCOMPLETECALL = 0x00000040;
inline constexpr DWORD LINEADDRFEATURE_UNPARK = 0x00000080;

// Bits for the dwLineFeatures fields of LINEDEVCAPS and LINEDEVSTATUS.
inline constexpr DWORD LINEFEATURE_DEVSPECIFIC = 0x00000001;
inline constexpr DWORD LINEFEATURE_DEVSPECIFICFEAT = 0x00000002;
inline constexpr DWORD LINEFEATURE_FORWARD = 0x00000004;
inline constexpr DWORD LINEFEATURE_MAKECALL = 0x00000008;
inline constexpr DWORD LINEFEATURE_SETMEDIACONTROL = 0x00000010;
inline constexpr DWORD LINEFEATURE_SETTERMINAL = 0x00000020;

// Bits for LINECALLSTATUS::dwCallPrivilege.
inline constexpr DWORD LINECALLPRIVILEGE_NONE = 0x00000001;
inline constexpr DWORD LINECALLPRIVILEGE_MONITOR = 0x00000002;
inline constexpr DWORD LINECALLPRIVILEGE_OWNER = 0x00000004;

// Bits for LINECALLINFO::dwOrigin.
inline constexpr DWORD LINECALLORIGIN_OUTBOUND = 0x00000001;
inline constexpr DWORD LINECALLORIGIN_INTERNAL = 0x00000002;
inline constexpr DWORD LINECALLORIGIN_EXTERNAL = 0x00000004;
inline constexpr DWORD LINECALLORIGIN_UNKNOWN = 0x00000010;
inline constexpr DWORD LINECALLORIGIN_UNAVAIL = 0x00000020;
inline constexpr DWORD LINECALLORIGIN_CONFERENCE = 0x00000040;
inline constexpr DWORD LINECALLORIGIN_INBOUND = 0x00000080;

// Bits for LINECALLINFO::dwReason.
inline constexpr DWORD LINECALLREASON_DIRECT = 0x00000001;
inline constexpr DWORD LINECALLREASON_FWDBUSY = 0x00000002;
inline constexpr DWORD LINECALLREASON_FWDNOANSWER = 0x00000004;
inline constexpr DWORD LINECALLREASON_FWDUNCOND = 0x00000008;
inline constexpr DWORD LINECALLREASON_PICKUP = 0x00000010;
inline constexpr DWORD LINECALLREASON_UNPARK = 0x00000020;
inline constexpr DWORD LINECALLREASON_REDIRECT = 0x00000040;
inline constexpr DWORD LINECALLREASON_CALLCOMPLETION = 0x00000080;
inline constexpr DWORD LINECALLREASON_TRANSFER = 0x00000100;
inline constexpr DWORD LINECALLREASON_REMINDER = 0x00000200;
inline constexpr DWORD LINECALLREASON_UNKNOWN = 0x00000400;
inline constexpr DWORD LINECALLREASON_UNAVAIL = 0x00000800;
inline constexpr DWORD LINECALLREASON_INTRUDE = 0x00001000;
inline constexpr DWORD LINECALLREASON_PARKED = 0x00002000;
inline constexpr DWORD LINECALLREASON_CAMPEDON = 0x00004000;
inline constexpr DWORD LINECALLREASON_ROUTEREQUEST = 0x00008000;

// Bits for the five *IDFlags fields of LINECALLINFO and the matching flag fields of
// LINEADDRESSCAPS.
inline constexpr DWORD LINECALLPARTYID_BLOCKED = 0x00000001;
inline constexpr DWORD LINECALLPARTYID_OUTOFAREA = 0x00000002;
inline constexpr DWORD LINECALLPARTYID_NAME = 0x00000004;
inline constexpr DWORD LINECALLPARTYID_ADDRESS = 0x00000008;
inline constexpr DWORD LINECALLPARTYID_PARTIAL = 0x00000010;
inline constexpr DWORD LINECALLPARTYID_UNKNOWN = 0x00000020;
inline constexpr DWORD LINECALLPARTYID_UNAVAIL = 0x00000040;

// Bits for the media-mode fields of the caps, status, call information and call parameter
// structures.
inline constexpr DWORD LINEMEDIAMODE_UNKNOWN = 0x00000002;
inline constexpr DWORD LINEMEDIAMODE_INTERACTIVEVOICE = 0x00000004;
inline constexpr DWORD LINEMEDIAMODE_AUTOMATEDVOICE = 0x00000008;
inline constexpr DWORD LINEMEDIAMODE_DATAMODEM = 0x00000010;

inline constexpr DWORD LINEBEARERMODE_VOICE = 0x00000001;
inline constexpr DWORD LINEADDRESSMODE_ADDRESSID = 0x00000001;
inline constexpr DWORD LINEADDRESSMODE_DIALABLEADDR = 0x00000002;
inline constexpr DWORD LINEADDRESSSHARING_PRIVATE = 0x00000001;
inline constexpr DWORD LINEADDRCAPFLAGS_DIALED = 0x00000020;
inline constexpr DWORD LINEDIALTONEMODE_UNAVAIL = 0x00000020;
inline constexpr DWORD LINEBUSYMODE_UNAVAIL = 0x00000008;
inline constexpr DWORD LINESPECIALINFO_UNAVAIL = 0x00000010;
inline constexpr DWORD LINEDISCONNECTMODE_NORMAL = 0x00000001;
inline constexpr DWORD LINEDISCONNECTMODE_UNAVAIL = 0x00000800;
inline constexpr DWORD LINEDEVSTATUSFLAGS_CONNECTED = 0x00000001;
inline constexpr DWORD LINEDEVSTATUSFLAGS_MSGWAIT = 0x00000002;
inline constexpr DWORD LINEDEVSTATUSFLAGS_INSERVICE = 0x00000004;
inline constexpr DWORD LINEDEVSTATUSFLAGS_LOCKED = 0x00000008;

// Ordinal values 1 to 4, not bits: compare dwStringFormat for equality, since STRINGFORMAT_UNICODE
// (3) equals ASCII | DBCS.
inline constexpr DWORD STRINGFORMAT_ASCII = 0x00000001;
inline constexpr DWORD STRINGFORMAT_DBCS = 0x00000002;
inline constexpr DWORD STRINGFORMAT_UNICODE = 0x00000003;
inline constexpr DWORD STRINGFORMAT_BINARY = 0x00000004;

// Ordinal values as well: USECOMPLETIONPORT (3) equals USEHIDDENWINDOW | USEEVENT, so test
// dwOptions with == rather than &.
inline constexpr DWORD LINEINITIALIZEEXOPTION_USEHIDDENWINDOW = 0x00000001;
inline constexpr DWORD LINEINITIALIZEEXOPTION_USEEVENT = 0x00000002;
inline constexpr DWORD LINEINITIALIZEEXOPTION_USECOMPLETIONPORT = 0x00000003;

// The top two bits, leaving the low bits free for the LINECALLPRIVILEGE_ values (1, 2, 4) in the
// same word.
inline constexpr DWORD LINEOPENOPTION_SINGLEADDRESS = 0x80000000;
inline constexpr DWORD LINEOPENOPTION_PROXY = 0x40000000;

// The bit a provider may set in *lpdwTSPIOptions during TSPI_providerInit.
inline constexpr DWORD LINETSPIOPTION_NONREENTRANT = 0x00000001;

// Results of lineWaitForMessageEvent (the values of the wait functions).
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
// WAIT_FAILED has the same value as INFINITE and INITIALIZE_NEGOTIATION; as a result of
// lineWaitForMessageEvent it can only mean failure.
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// ---- Callbacks -----------------------------------------------------------------

// The line event procedure given to TSPI_lineOpen (events of that line and
// its calls) and to TSPI_providerEnumDevices (LINE_CREATE). May be called from
// any provider thread at any time, also from within a TSPI function; it never
// blocks for long and never calls back into the provider. For
// LINE_CREATEDIALOGINSTANCE htLine carries the provider's HPROVIDER.
using LINEEVENT = void (*)(HTAPILINE htLine, HTAPICALL htCall, DWORD dwMsg, DWORD_PTR dwParam1,
                           DWORD_PTR dwParam2, DWORD_PTR dwParam3);
using PHONEEVENT = void (*)(HTAPIPHONE htPhone, DWORD dwMsg, DWORD_PTR dwParam1, DWORD_PTR dwParam2,
                            DWORD_PTR dwParam3);

// Completes an asynchronous request with 0 or a LINEERR_ code; any thread,
// also before the TSPI function that started the request returns.
using ASYNC_COMPLETION = void (*)(DRV_REQUESTID dwRequestID, LONG lResult);

// Lets a provider's user-interface code talk to its own provider.
using TUISPIDLLCALLBACK = LONG (*)(DWORD_PTR dwObjectID, DWORD dwObjectType, LPVOID lpParams, DWORD dwSize);

// The event handed to TUISPI_providerGenericDialog: the provider signals it
// with TapiSetEvent once the dialog has started. The record carries its own
// signal function, so a provider library needs no symbol of the runtime.
struct TapiEventRecord {
  // Called with the record itself as self, so the record must stay alive until the call returns.
  void (*signal)(TapiEventRecord* self);
};
// A null hEvent does nothing; any other value is cast to TapiEventRecord without a check, so it
// must be the address of a live record and not an arbitrary HANDLE.
inline void TapiSetEvent(HANDLE hEvent) {
  if (hEvent != nullptr) {
    auto* record = static_cast<TapiEventRecord*>(hEvent);
    record->signal(record);
  }
}

// ---- TSPI and TUISPI exports ---------------------------------------------------
//
// Declared here with C linkage so that a provider's definitions are checked
// against these signatures and the runtime resolves them by these names. A
// provider exports the ones it supports; the runtime treats a missing one as
// LINEERR_OPERATIONUNAVAIL (negotiation, enumeration, init and shutdown are
// required). A device identifier passed to a provider is the runtime-wide one
// (the provider's line device identifier base plus its own index).

extern "C" {

// Called with dwDeviceID INITIALIZE_NEGOTIATION for the provider as a whole, or with a device ID
// for one line; the provider writes one version between dwLowVersion and dwHighVersion to
// *lpdwTSPIVersion.
LONG TSPI_lineNegotiateTSPIVersion(DWORD dwDeviceID, DWORD dwLowVersion, DWORD dwHighVersion,
                                   LPDWORD lpdwTSPIVersion);
// The provider writes its line and phone counts through the two pointers; hProvider and
// lpfnLineCreateProc are what it uses later to raise LINE_CREATE and LINE_CREATEDIALOGINSTANCE.
LONG TSPI_providerEnumDevices(DWORD dwPermanentProviderID, LPDWORD lpdwNumLines, LPDWORD lpdwNumPhones,
                              HPROVIDER hProvider, LINEEVENT lpfnLineCreateProc,
                              PHONEEVENT lpfnPhoneCreateProc);
// dwLineDeviceIDBase maps the provider's indexes to runtime-wide IDs: with base 3 and two lines,
// its lines are devices 3 and 4. lpfnCompletionProc is the ASYNC_COMPLETION used for every
// asynchronous request.
LONG TSPI_providerInit(DWORD dwTSPIVersion, DWORD dwPermanentProviderID, DWORD dwLineDeviceIDBase,
                       DWORD dwPhoneDeviceIDBase, DWORD_PTR dwNumLines, DWORD_PTR dwNumPhones,
                       ASYNC_COMPLETION lpfnCompletionProc, LPDWORD lpdwTSPIOptions);
// Counterpart of TSPI_providerInit, taking the same version and permanent provider ID.
LONG TSPI_providerShutdown(DWORD dwTSPIVersion, DWORD dwPermanentProviderID);
// The three provider-wide setup calls take only an owner window and the permanent provider ID.
LONG TSPI_providerInstall(HWND hwndOwner, DWORD dwPermanentProviderID);
LONG TSPI_providerRemove(HWND hwndOwner, DWORD dwPermanentProviderID);
LONG TSPI_providerConfig(HWND hwndOwner, DWORD dwPermanentProviderID);
// dwTempID is pointer-sized like the DWORD_PTR event parameters, so the value a provider sent with
// LINE_CREATE can come back unchanged, paired with the runtime-wide dwDeviceID assigned to it.
LONG TSPI_providerCreateLineDevice(DWORD_PTR dwTempID, DWORD dwDeviceID);
// The provider writes a UTF-16 library name into lpszUIDLLName; no buffer size is passed, so the
// caller's buffer must already be large enough.
LONG TSPI_providerUIIdentify(LPWSTR lpszUIDLLName);
// Takes the same parameters as TUISPIDLLCALLBACK, so a call made from user-interface code can be
// passed through unchanged.
LONG TSPI_providerGenericDialogData(DWORD_PTR dwObjectID, DWORD dwObjectType, LPVOID lpParams, DWORD dwSize);
// hdDlgInst is the value the provider placed in TUISPICREATEDIALOGINSTANCEPARAMS::hdDlgInst.
LONG TSPI_providerFreeDialogInstance(HDRVDIALOGINSTANCE hdDlgInst);

// The provider writes its own line handle to *lphdLine; htLine and lpfnEventProc are what it hands
// back on every event for this line and its calls.
LONG TSPI_lineOpen(DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine, DWORD dwTSPIVersion,
                   LINEEVENT lpfnEventProc);
LONG TSPI_lineClose(HDRVLINE hdLine);
// Releases the provider's call handle; hdCall identifies the call in every call function below.
LONG TSPI_lineCloseCall(HDRVCALL hdCall);
// Asynchronous: dwRequestID is later finished through the ASYNC_COMPLETION procedure. The provider
// writes its call handle to *lphdCall and tags the call's events with htCall; lpszDestAddress is
// UTF-16 and lpCallParams is read-only.
LONG TSPI_lineMakeCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall, LPHDRVCALL lphdCall,
                       LPCWSTR lpszDestAddress, DWORD dwCountryCode, const LINECALLPARAMS* lpCallParams);
// The user-user information is a byte block with an explicit dwSize, not a NUL-terminated text.
LONG TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo, DWORD dwSize);
LONG TSPI_lineAccept(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo, DWORD dwSize);
LONG TSPI_lineAnswer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo, DWORD dwSize);
// Asynchronous like TSPI_lineMakeCall, identified by dwRequestID.
LONG TSPI_lineHold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall);
LONG TSPI_lineUnhold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall);
// Like TSPI_lineMakeCall, the provider writes a new call handle and tags the call's events with
// htCall; both texts are UTF-16.
LONG TSPI_linePickup(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID, HTAPICALL htCall,
                     LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress, LPCWSTR lpszGroupID);
// Takes a device ID and a negotiated version rather than an open line handle, so capabilities can
// be read before TSPI_lineOpen; the caller-sized pattern applies.
LONG TSPI_lineGetDevCaps(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwExtVersion,
                         LINEDEVCAPS* lpLineDevCaps);
LONG TSPI_lineGetAddressCaps(DWORD dwDeviceID, DWORD dwAddressID, DWORD dwTSPIVersion, DWORD dwExtVersion,
                             LINEADDRESSCAPS* lpAddressCaps);
// Status queries take open line or call handles and fill caller-sized structures.
LONG TSPI_lineGetAddressStatus(HDRVLINE hdLine, DWORD dwAddressID, LINEADDRESSSTATUS* lpAddressStatus);
LONG TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LINEDEVSTATUS* lpLineDevStatus);
LONG TSPI_lineGetCallInfo(HDRVCALL hdCall, LINECALLINFO* lpCallInfo);
LONG TSPI_lineGetCallStatus(HDRVCALL hdCall, LINECALLSTATUS* lpCallStatus);
// Writes the count through the pointer; valid address IDs are then 0 up to that count minus 1.
LONG TSPI_lineGetNumAddressIDs(HDRVLINE hdLine, LPDWORD lpdwNumAddressIDs);
// Writes the address ID of the call through the pointer.
LONG TSPI_lineGetCallAddressID(HDRVCALL hdCall, LPDWORD lpdwAddressID);
// lpszDeviceClass is UTF-16; the icon handle is written through lphIcon.
LONG TSPI_lineGetIcon(DWORD dwDeviceID, LPCWSTR lpszDeviceClass, LPHICON lphIcon);
// dwMediaModes takes LINEMEDIAMODE_ bits.
LONG TSPI_lineConditionalMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes,
                                        const LINECALLPARAMS* lpCallParams);
LONG TSPI_lineSetDefaultMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes);
// dwLineStates takes LINEDEVSTATE_ bits that the line's LINEDEVSTATUS reports.
LONG TSPI_lineSetStatusMessages(HDRVLINE hdLine, DWORD dwLineStates, DWORD dwAddressStates);
// The configuration comes back in a caller-sized VARSTRING.
LONG TSPI_lineGetDevConfig(DWORD dwDeviceID, VARSTRING* lpDeviceConfig, LPCWSTR lpszDeviceClass);
// hdLine, dwAddressID and hdCall give three possible targets, dwSelect chooses which one applies;
// the answer is a caller-sized VARSTRING.
LONG TSPI_lineGetID(HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall, DWORD dwSelect,
                    VARSTRING* lpDeviceID, LPCWSTR lpszDeviceClass, HANDLE hTargetProcess);

// Each TUISPI function receives lpfnUIDLLCallback as its only way to reach its own provider.
LONG TUISPI_providerInstall(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner, DWORD dwPermanentProviderID);
LONG TUISPI_providerRemove(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner, DWORD dwPermanentProviderID);
LONG TUISPI_providerConfig(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner, DWORD dwPermanentProviderID);
// The dialog signals hEvent with TapiSetEvent once it has started; htDlgInst is the runtime's
// handle from TUISPICREATEDIALOGINSTANCEPARAMS::htDlgInst.
LONG TUISPI_providerGenericDialog(TUISPIDLLCALLBACK lpfnUIDLLCallback, HTAPIDIALOGINSTANCE htDlgInst,
                                  LPVOID lpParams, DWORD dwSize, HANDLE hEvent);
// Delivers data to an open dialog identified by htDlgInst.
LONG TUISPI_providerGenericDialogData(HTAPIDIALOGINSTANCE htDlgInst, LPVOID lpParams, DWORD dwSize);
LONG TUISPI_lineConfigDialog(TUISPIDLLCALLBACK lpfnUIDLLCallback, DWORD dwDeviceID, HWND hwndOwner,
                             LPCWSTR lpszDeviceClass);
// Reads dwSize bytes from lpDeviceConfigIn and returns the edited configuration in the
// caller-sized lpDeviceConfigOut.
LONG TUISPI_lineConfigDialogEdit(TUISPIDLLCALLBACK lpfnUIDLLCallback, DWORD dwDeviceID, HWND hwndOwner,
                                 LPCWSTR lpszDeviceClass, const void* lpDeviceConfigIn, DWORD dwSize,
                                 VARSTRING* lpDeviceConfigOut);
// Same shape as TUISPI_lineConfigDialog, with a phone device ID.
LONG TUISPI_phoneConfigDialog(TUISPIDLLCALLBACK lpfnUIDLLCallback, DWORD dwDeviceID, HWND hwndOwner,
                              LPCWSTR lpszDeviceClass);

}  // extern "C"
