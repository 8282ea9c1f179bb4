/*
 * Holds the installer's user-visible texts and picks one of them for a language code. The larger
 * table is indexed by message row, then by language column; the smaller one has a single English
 * text for each row. LanguageIndex turns a code into a column number, and SelectMessage uses that
 * number only to tell Japanese from the rest, so a caller gets the French, Italian, German or
 * Spanish texts only by indexing the table itself. All of it is constant data, so pointers taken
 * from the tables stay valid while the module is loaded and must not be freed.
 */
#include "flow/Messages.h"

#include "system/WideString.h"

// A macro rather than a constant, because the compiler joins adjacent string literals: each use
// becomes part of the text before it.
#define CRLF L"\r\n"

// Rows follow InstallerMessageRow and columns follow LanguageColumn, so an entry moved here must
// move in the enum too. Both sizes are fixed: a row with too few texts still compiles and leaves
// null pointers in its last columns. The Italian column repeats the English text except in the
// MsgUpdateFailedOnDevice row, and the last row is English throughout. Rows 1 to 3 end in a line
// break and the others do not, which matters when texts are joined.
const wchar_t* const InstallerMessages[InstallerMessageCount][LanguageCount] = {
    {L"Unknown INF file type -- installation will not continue.",
     L"Type de fichier INF inconnu -- installation interrompue",
     L"Unknown INF file type -- installation will not continue.",
     L"Unbekannter INF-Dateityp -- die Installation wird nicht fortgesetzt",
     L"Tipo de archivo INF desconocido. La instalación no continuará.",
     L"不明なINFファイル タイプです -- インストールを続行できません"},
    {L"The OS is not supported." CRLF,
     L"Le système d'exploitation n'est pas pris en charge" CRLF,
     L"The OS is not supported." CRLF,
     L"Das Betriebssystem wird nicht unterstützt" CRLF,
     L"El sistema operativo no es compatible." CRLF,
     L"このOSはサポートされていません。" CRLF},
    {L"There is not enough disk space to install this component." CRLF,
     L"Espace disque insuffisant pour l'installation du composant." CRLF,
     L"There is not enough disk space to install this component." CRLF,
     L"Für die Installation dieser Komponente steht nicht genügend freier "
     L"Festplattenspeicherplatz zur Verfügung." CRLF,
     L"No dispone de suficiente espacio en el disco para instalar este componente." CRLF,
     L"このコンポーネントをインストールするために必要なディスク容量がありません。" CRLF},
    {L"The component is marked for removal upon the next reboot.  Install can not continue." CRLF,
     L"Le composant sera supprimé au prochain démarrage.  L'installation ne peut pas "
     L"continuer." CRLF,
     L"The component is marked for removal upon the next reboot.  Install can not continue." CRLF,
     L"Die markierte Komponente wird beim nächsten Neustart des Systems entfernt.  Die "
     L"Installation kann nicht fortgesetzt werden." CRLF,
     L"El componente está marcado para eliminarlo la próxima vez que reinicie.  La "
     L"instalación no puede continuar." CRLF,
     L"このコンポーネントは次回のリブート時に削除されるようにマークされています。"
     L"インストールを続行できません。" CRLF},
    {L"No supported devices were specified.",
     L"Aucun périphérique pris en charge n'a été spécifié",
     L"No supported devices were specified.",
     L"Es wurden keine unterstützten Treiber angegeben",
     L"No se especificó ningún dispositivo compatible.",
     L"サポートされているデバイスが指定されていません。"},
    {L"An error occurred during installation.",
     L"Erreur lors de l'installation",
     L"An error occurred during installation.",
     L"Während der Installation ist ein Fehler aufgetreten",
     L"Se produjo un error durante la instalación.",
     L"インストール中にエラーが発生しました。"},
    {L"No devices were found to install.",
     L"Pas de périphérique à installer",
     L"No devices were found to install.",
     L"Es wurden keine zu installierenden Geräte gefunden",
     L"No se encontró ningún dispositivo para instalar.",
     L"インストールするデバイスが見つかりませんでした。"},
    {L"Installation failed on at least one device.  One of the devices may have been deleted "
     L"through Device Manager and a reboot may be necessary to complete the driver installation "
     L"for this device.",
     L"L'installation a échoué sur un périphérique au moins. Il se peut que l'un des "
     L"périphériques ait été supprimé via le Gestionnaire de périphériques et qu'un réamorçage "
     L"soit nécessaire pour achever l'installation du pilote de ce périphérique.",
     L"Installazione non riuscita su almeno un dispositivo. Uno dei dispositivi potrebbe essere "
     L"stato eliminato da Gestione periferiche e potrebbe essere necessario riavviare il computer "
     L"per completare l'installazione del driver per questo dispositivo.",
     L"Die Installation auf mindestens einem Gerät ist fehlgeschlagen. Vielleicht wurde ein "
     L"Gerät im Geräte-Manager gelöscht, und der Computer muß zur vollständigen Installation des "
     L"Treibers für dieses Gerät neu gestartet werden.",
     L"La instalación ha fallado en un dispositivo como mínimo.  Quizá uno de los dispositivos "
     L"se ha eliminado mediante el Administrador de dispositivos y es necesario volver a arrancar "
     L"para finalizar la instalación del controlador de este dispositivo.",
     L"1つ以上のデバイスでインストールが失敗しました。デバイスのうちの1つがデバイス "
     L"マネージャによって削除された可能性があり、このデバイスのドライバのインストールを完了するには、"
     L"再起動が必要な場合があります。"},
    {L"An error occurred during the ShellExecute command.",
     L"An error occurred during the ShellExecute command.",
     L"An error occurred during the ShellExecute command.",
     L"An error occurred during the ShellExecute command.",
     L"An error occurred during the ShellExecute command.",
     L"An error occurred during the ShellExecute command."},
};

// Indexed by ProviderMessageRow, so the order must match that enum. There is no language column,
// and the lines carry no line break of their own.
const wchar_t* const ProviderMessages[ProviderMessageCount] = {
    L"Cimom is already installed on this system.",
    L"Cimom installed successfully.",
    L"Provider installed successfully.",
    L"Cimom installation failed.",
};

int LanguageIndex(const wchar_t* code) {
    // Tested before the WideString below is built from the pointer.
    if (!code) return LangEn;
    // The order is that of LanguageColumn without English, because the position plus one is the
    // column: "de" is at position 2 and gives 3, LangDe. A new language needs an entry here, a
    // higher loop bound and a new table column.
    static const wchar_t* const codes[] = {L"fr", L"it", L"de", L"es", L"ja"};
    WideString given(code);
    for (int i = 0; i < 5; ++i) {
        if (given.CompareNoCase(codes[i]) == 0) return i + 1;
    }
    // An empty or longer code such as "ja-JP" equals none of the entries and ends here as English.
    return LangEn;
}

const wchar_t* SelectMessage(const MessageRow& row, const wchar_t* code) {
    // The null test must precede the look at the first character. For "JA" the column is 5 and a
    // filled Japanese text is returned; for "de" the column is 3, which is not LangJa, so the
    // English text is returned although the row has a German one.
    if (LanguageIndex(code) == LangJa && row[LangJa] && row[LangJa][0] != L'\0') return row[LangJa];
    return row[LangEn];
}
