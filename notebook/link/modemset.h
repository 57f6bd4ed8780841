// The modem database and the local modem's settings.
//
// MDMODEMS.INI, installed by setup in the Windows folder, lists modem types
// in its section "Modem Names" (name = section) and holds one section of
// command strings per type, each inheriting from "DEFAULT". The user's
// choice (section "MDDATA User Info" of MDDATA.INI) names the type, the
// port and line settings and four options; strings the user changed live
// in MDDATA.INI in a section named like the database's, and names the
// database lacks get sections "Custom1", "Custom2" ... there. The database
// itself is never written.
#pragma once

#include <cstddef>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "notebook/link/transaddr.h"
#include "platform/chanmux/modemblock.h"
#include "platform/kernel/windef.h"

inline constexpr int CM_MODEM_TEXT = 80;  // bytes of each name and command field

struct CModemLevel {
  DWORD dwBaud = 0;
  char szInit[CM_MODEM_TEXT] = {};
};

// A modem type's description.
struct CModemType {
  char szSection[CM_MODEM_TEXT] = {};  // where it came from, or "DEFAULT"
  DWORD dwMaxBaud = 0;
  char szSpeakerOff[CM_MODEM_TEXT] = {};
  char szSpeakerOn[CM_MODEM_TEXT] = {};
  CModemLevel levels[3];  // LOW, MEDIUM, HIGH
};

// The "[Modem Names]" lines of one file, read as the enumeration reads
// them: lines are cut at 200 characters; leading blanks and tabs are
// skipped; ";" lines and lines without "=" are skipped; a line that starts
// with "[" ends the list. Names and sections are cut to 79 characters.
class CModemNamesReader {
 public:
  static constexpr std::size_t kLineLength = 200;

  explicit CModemNamesReader(std::istream& in) : in_(in) {}
  // Reads up to the "[Modem Names]" line; false when the file has none.
  bool SeekSection();
  // The next name and its section; false at the end of the list.
  bool Next(std::string& name, std::string& section);

 private:
  bool ReadLine(std::string& line);
  std::istream& in_;
  bool ended_ = false;
};

class CModemSettings {
 public:
  // Settings file names and the section of the user's settings.
  static constexpr char kDatabase[] = "MDMODEMS.INI";
  static constexpr char kUserFile[] = "MDDATA.INI";
  static constexpr char kUserSection[] = "MDDATA User Info";

  CModemSettings();
  ~CModemSettings();
  CModemSettings(const CModemSettings&) = delete;
  CModemSettings& operator=(const CModemSettings&) = delete;

  static void SetDefaults(CModemBlock& block, CModemType& type);
  // Reads everything for a modem name into block and type (type may be
  // NULL). A name neither file lists warns, turns modem listening off and
  // reads "DEFAULT".
  void Load(LPCSTR lpszName, CModemBlock& block, CModemType* pType);
  // Writes the choice, the options and, when they changed, the strings
  // (NULL = the current ones). FALSE when a setting could not be written.
  BOOL Save(const CModemBlock* pBlock = nullptr, const CModemType* pType = nullptr);
  void GetModemBlock(CModemBlock& block, CModemType* pType) const;
  void SetModemBlock(const CModemBlock& block, const CModemType* pType);
  void GetModemAddress(CTransportAddress& addr) const;
  // The section of a modem name: MDDATA.INI's entry when not empty, else
  // the database's. FALSE when neither file lists the name.
  static BOOL FindModemSection(LPCSTR lpszName, LPSTR lpszSection /* 80 bytes */);
  // A generator over the names of both files: state 0 to start; FALSE at
  // the end. lpszName takes 80 bytes.
  BOOL EnumModemNames(WORD& wState, LPSTR lpszName);
  // "Baud Rate 19200, COM2"
  void FormatSettingsText(const CModemBlock& block, LPSTR lpszText, int cbText) const;
  // Adds the speaker command before a listen or a call.
  void PrepareInitString(CModemBlock& block) const;
  static BOOL IsDirectConnection(const CModemBlock& block);
  // The next standard rate after wRate below wLimit, with its text (cbText
  // bytes); FALSE when the list has ended.
  static BOOL NextBaudRate(DWORD& dwRate, DWORD dwLimit, LPSTR lpszText, int cbText);
  static BOOL ParseBaud(LPCSTR lpszText, DWORD& dwRate);
  static BOOL FormatBaud(DWORD dwRate, LPSTR lpszText, int cbText);
  // The port as the settings line shows it.
  std::string PortText(WORD wPort) const;

  char m_szModemName[CM_MODEM_TEXT] = {};
  CModemBlock m_block;
  CModemType m_type;
  CModemBlock m_savedBlock;
  CModemType m_savedType;
  CTransportAddress m_address{CM_MODEM};
  WORD m_wUseInt14 = 0;
  WORD m_wAllowHighBaud = 0;
  WORD m_wSpeakerOn = 1;
  WORD m_wTouchTone = 1;
  WORD m_wCustomized = 0;  // the user typed the strings for this run

 private:
  void ReadSection(LPCSTR lpszFile, LPCSTR lpszSection, LPCSTR lpszName, CModemBlock& block,
                   CModemType& type) const;
  void ModemUnknown(LPCSTR lpszName);
  BOOL WriteStrings(LPCSTR lpszSection, const CModemBlock& block, const CModemType& type) const;
  bool OpenNames(const char* file, bool warn);
  void PublishBlock();

  // The open file of the enumeration.
  std::unique_ptr<std::ifstream> m_namesFile;
  std::unique_ptr<CModemNamesReader> m_namesReader;
};

// The file a Windows-folder settings name stands for on this machine; ""
// when it cannot be named.
std::string ModemSettingsFilePath(const char* file);
