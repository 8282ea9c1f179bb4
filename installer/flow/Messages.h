#pragma once

// The plug-in's localised texts: one row per message, one column per language code.
enum LanguageColumn { LangEn = 0, LangFr = 1, LangIt = 2, LangDe = 3, LangEs = 4, LangJa = 5 };
constexpr int LanguageCount = 6;

enum InstallerMessageRow {
    MsgUnknownInfType = 0,
    MsgOsNotSupported = 1,
    MsgNotEnoughDiskSpace = 2,
    MsgMarkedForRemoval = 3,
    MsgNoSupportedDevices = 4,
    MsgInstallError = 5,
    MsgNoDevicesFound = 6,
    MsgUpdateFailedOnDevice = 7,
    MsgShellExecuteFailed = 8,
    InstallerMessageCount = 9
};

using MessageRow = const wchar_t* const[LanguageCount];
extern const wchar_t* const InstallerMessages[InstallerMessageCount][LanguageCount];

// English lines for the host's log about the CIM object manager steps.
enum ProviderMessageRow {
    ProviderCimomPresent = 0,
    ProviderCimomInstalled = 1,
    ProviderInstalled = 2,
    ProviderCimomFailed = 3,
    ProviderMessageCount = 4
};
extern const wchar_t* const ProviderMessages[ProviderMessageCount];

// Column of a language code, ignoring case; any other code, and none, gives 0 ("en").
int LanguageIndex(const wchar_t* code);
// Install errors exist in Japanese and English only: the Japanese text for "ja" where the row
// has one, else the English text.
const wchar_t* SelectMessage(const MessageRow& row, const wchar_t* code);
