#pragma once

#include <cstddef>
#include <string>

// The two sets of texts the console builds at run time. The registry value
// "Language" under Software\Zentavrix\Kestavon chooses: non-zero German,
// 0 or missing English.
enum class TextSet { German, English };

// Reads the choice anew on every call, so a changed value applies to the
// next text built.
TextSet CurrentTextSet();

// The texts of the console outside the rule editor's grid (which has its
// own table): run-time texts, then the windows' fixed labels, captions and
// questions, one entry per text with its two forms.
enum class TextId {
  NumberFormatOriginal,
  NumberFormatShort,
  NumberFormatNational,
  NumberFormatSupercanonical,
  NumberFormatInternational00,
  ButtonDeactivate,
  ButtonActivate,
  RuleDefaultName,
  RuleCopySuffix,
  TestDialNumber,
  TestIncoming,
  TestOutgoing,
  TestFieldPhoneNumber,
  TestFieldConnectedId,
  TestStateDialing,
  TestStateConnected,
  ExportFailed,
  ValueApply,
  ValueIgnore,
  ValueYes,
  ValueNo,
  ValueNormal,
  ValueInverse,
  GroupCondition,
  ConnectionProtected,
  ConnectionNotProtected,
  ExportReason,
  LabelCancel,
  LabelApply,
  TabLineProperties,
  TabInfo,
  UnsentChangesQuestion,
  NoLineSelected,
  LabelTapiLines,
  ColumnTapiLine,
  ColumnStatus,
  ColumnId,
  ButtonPrimaryLine,
  ButtonProperties,
  LocationTitle,
  PageGeneral,
  PageIncomingDisplay,
  PageOutgoingDisplay,
  PageAdvanced,
  PageTest,
  PageConfiguration,
  DisplayIntro,
  DisplayIncoming,
  DisplayOutgoing,
  DisplayRemoveAccessCode,
  DisplayNumberRinging,
  DisplayNumberConnected,
  DisplayConnectedId,
  LabelFormat,
  RuleEditorTitle,
  FileGroup,
  FileExportButton,
  FileImportButton,
  FileExportCaption,
  FileImportCaption,
  ImportInvalidFormat,
  ImportFailed,
  GeneralDiallingRules,
  GeneralInternalLength,
  GeneralAccessCode,
  GeneralSmartRouting,
  GeneralSmartRoutingPrompt,
  GeneralHintComma,
  GeneralHintDigits,
  GeneralHintExample,
  NoRuleSelected,
  ColumnRuleName,
  ButtonAddRule,
  ButtonEditRule,
  ButtonDeleteRule,
  ButtonDuplicateRule,
  TipRuleUp,
  TipRuleDown,
  DeleteOneRuleQuestion,
  DeleteRulesQuestion,
  ColumnDescription,
  ColumnSetting,
  TestCallState,
  TestScenario,
  TestReference,
  TestInput,
  TestOutput,
  LineActive,
  LineInactive,
  StatusConnected,
  StatusUnreachable,
  StatusApplying,
  NotConnectedRow,
  ConfigurationTooLarge,
};
constexpr TextId kLastTextId = TextId::ConfigurationTooLarge;

// The text `id` in `set` (UTF-8).
const std::string& Text(TextId id, TextSet set);

// Why an export failed, for the user: the file and the system's reason.
std::string ExportFailedText(const std::string& file, const std::string& reason, TextSet set);

// Why a configuration of `textSize` bytes was not sent: more than one
// message may carry.
std::string ConfigurationTooLargeText(std::size_t textSize, TextSet set);
