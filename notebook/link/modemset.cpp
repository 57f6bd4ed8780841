// The modem database: loading a type with the user's overrides, saving
// the user's choice, the names enumeration and the texts the dialogs show.
#include "notebook/link/modemset.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <strings.h>

#include "notebook/base/vxutil.h"
#include "notebook/link/cnf.h"
#include "platform/kernel/debug.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/winpath.h"
#include "platform/user/msgbox.h"

namespace {

constexpr UINT kIdsModemUnknown = 780;  // "Cannot find setup for modem called\n%s..."
constexpr UINT kIdsFileMissing = 781;   // "Cannot find the file %s.  Possible reinstallation needed."
constexpr char kNamesSection[] = "Modem Names";
constexpr char kDefaultSection[] = "DEFAULT";
constexpr char kDefaultModem[] = "Hayes Compatible";
constexpr const char* kLevelNames[3] = {"LOW", "MEDIUM", "HIGH"};
constexpr DWORD kRates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr WORD kListenModemBit = 1;
// With Int 14 in use the port words 32 to 35 stand for ports 1 to 4; see PortText.
constexpr WORD kInt14First = 32;

// Enumeration states.
constexpr WORD kEnumStart = 0;
constexpr WORD kEnumDatabase = 1;
constexpr WORD kEnumUser = 2;
// No branch of EnumModemNames handles this state or kEnumDone, so further calls with either just
// return FALSE.
constexpr WORD kEnumUserMissing = 10;
constexpr WORD kEnumDone = 20;

// Cuts the text to size - 1 bytes and fills the rest with zeros, so the field is terminated and
// keeps nothing of a longer earlier value. The size must be at least 1, since size - 1 is
// unsigned.
void CopyField(char* out, std::size_t size, std::string_view text) {
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  std::memset(out + n, 0, size - n);
}
template <std::size_t N>
void CopyField(char (&out)[N], std::string_view text) {
  CopyField(out, N, text);
}
template <std::size_t N>
std::string_view Field(const char (&field)[N]) {
  return std::string_view(field, strnlen(field, N));
}

std::string Profile(LPCSTR file, LPCSTR section, LPCSTR key, std::string_view fallback) {
  // A string_view need not end in a zero byte, so the fallback is copied before it is passed on as
  // a C string.
  const std::string def(fallback);
  char buf[CM_MODEM_TEXT] = {};
  GetPrivateProfileString(section, key, def.c_str(), buf, sizeof buf, file);
  return buf;
}

// "INITIALIZE", "ANSWER" and the levels' strings are held with a carriage
// return; one that leaves no room for it is kept as read.
std::string WithReturn(std::string s) {
  // A text of 78 characters still gets its return and becomes 79, the most a field holds beside
  // its terminator; one of 79 stays as it is.
  if (!s.empty() && s.back() != '\r' && s.size() + 1 < CM_MODEM_TEXT) s += '\r';
  return s;
}
std::string WithoutReturn(std::string s) {
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

// A decimal number, or fallback when the value is missing or no number.
DWORD ProfileNumber(LPCSTR file, LPCSTR section, LPCSTR key, DWORD fallback) {
  char buf[CM_MODEM_TEXT] = {};
  GetPrivateProfileString(section, key, "", buf, sizeof buf, file);
  DWORD value = 0;
  // A leading number is enough for ParseBaud: "19200 bps" gives 19200, while "fast" or an empty
  // value gives the fallback.
  return CModemSettings::ParseBaud(buf, value) ? value : fallback;
}

// Level 0 to 2 picks the word, so LevelKey("BAUD", 2) is "BAUD HIGH".
std::string LevelKey(const char* what, int level) { return std::string(what) + " " + kLevelNames[level]; }

std::string Number(DWORD v) { return std::to_string(static_cast<unsigned long>(v)); }

bool WriteKey(LPCSTR section, LPCSTR key, const std::string& value, LPCSTR file) {
  return WritePrivateProfileString(section, key, value.c_str(), file) != FALSE;
}

std::string_view SkipBlanks(std::string_view s) {
  const std::size_t at = s.find_first_not_of(" \t");
  return at == std::string_view::npos ? std::string_view() : s.substr(at);
}
std::string_view TrimEnd(std::string_view s) {
  const std::size_t at = s.find_last_not_of(" \t");
  return at == std::string_view::npos ? std::string_view() : s.substr(0, at + 1);
}

}  // namespace

std::string ModemSettingsFilePath(const char* file) {
  const auto path = kernel::ResolvePathIn(kernel::WindowsFolder(), file);
  return path ? *path : std::string();
}

// ---- The names reader ----

bool CModemNamesReader::ReadLine(std::string& line) {
  line.clear();
  int c = 0;
  bool any = false;
  while ((c = in_.get()) != std::char_traits<char>::eof()) {
    any = true;
    if (c == '\n') break;
    // Characters past the limit are still consumed, so the tail of a long line is not taken for a
    // line of its own.
    if (line.size() < kLineLength) line.push_back(static_cast<char>(c));
  }
  // OpenNames opens the file in binary mode, which leaves the carriage return of a line end in the
  // text.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Tells a blank line, which returns true with an empty string, from the end of the file.
  return any;
}

bool CModemNamesReader::SeekSection() {
  std::string line;
  while (ReadLine(line)) {
    // On a match the stream stands just after the heading, which is where Next has to begin.
    if (strcasecmp(std::string(SkipBlanks(line)).c_str(), "[Modem Names]") == 0) return true;
  }
  return false;
}

bool CModemNamesReader::Next(std::string& name, std::string& section) {
  std::string line;
  while (!ended_ && ReadLine(line)) {
    const std::string_view text = SkipBlanks(line);
    if (!text.empty() && text.front() == '[') {
      // The flag lasts: without it, another call would read on into the entries of the following
      // section and report them as modem names.
      ended_ = true;
      break;
    }
    if (!text.empty() && text.front() == ';') continue;
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    // Blanks around both parts go: "  Fast One = FAST1 " gives the name "Fast One" and the section
    // "FAST1". Only the first "=" divides the line, so a later one belongs to the section.
    name = std::string(TrimEnd(text.substr(0, eq)).substr(0, CM_MODEM_TEXT - 1));
    section = std::string(TrimEnd(SkipBlanks(text.substr(eq + 1))).substr(0, CM_MODEM_TEXT - 1));
    return true;
  }
  ended_ = true;
  return false;
}

// ---- Settings ----

CModemSettings::CModemSettings() {
  // The order here builds up layers: the block starts as the address's defaults, SetDefaults puts
  // the built-in values over the fields it knows, and Load lays the settings files over those.
  // Only then is the result published back to the address.
  CopyField(m_szModemName, Profile(kUserFile, kUserSection, "ModemID", kDefaultModem));
  m_address.LoadDefaults();
  std::memcpy(m_block.bytes, m_address.m_block.data(), CModemBlock::kSize);
  SetDefaults(m_block, m_type);
  // Load gets a copy because, for a name it cannot find, it goes through ModemUnknown, which
  // empties m_szModemName.
  const std::string name = m_szModemName;
  Load(name.c_str(), m_block, &m_type);
  // What was loaded becomes the baseline against which Save decides whether the command strings
  // have changed.
  m_savedBlock = m_block;
  m_savedType = m_type;
  PublishBlock();
}

CModemSettings::~CModemSettings() = default;

// Brings m_address in line with m_block and makes it the saved default. Code that changes m_block
// has to call this, or GetModemAddress goes on handing out the old block.
void CModemSettings::PublishBlock() {
  std::memcpy(m_address.m_block.data(), m_block.bytes, CModemBlock::kSize);
  m_address.SaveDefaults();
}

void CModemSettings::SetDefaults(CModemBlock& block, CModemType& type) {
  block.SetWord(CModemBlock::kPort, 0);
  block.SetDword(CModemBlock::kBaud, 9600);
  block.bytes[CModemBlock::kParity] = 'N';
  block.SetWord(CModemBlock::kStopBits, 1);
  block.SetText(CModemBlock::kInit, "AT &F &C1\r");
  block.SetText(CModemBlock::kAnswer, "AT S0=1\r");
  block.SetText(CModemBlock::kDial, "ATDT");
  block.SetText(CModemBlock::kName, "");
  type = CModemType{};
  type.dwMaxBaud = 19200;
  CopyField(type.szSpeakerOff, "M0");
  CopyField(type.szSpeakerOn, "M1");
  // LOW, MEDIUM and HIGH start at 2400, 9600 and the maximum of 19200 set above. These values
  // survive wherever the settings files have no key of their own, since ReadSection uses the
  // present value as its fallback.
  const DWORD rates[3] = {2400, 9600, type.dwMaxBaud};
  for (int i = 0; i < 3; ++i) {
    type.levels[i].dwBaud = rates[i];
    CopyField(type.levels[i].szInit, "AT &F &C1\r");
  }
}

BOOL CModemSettings::FindModemSection(LPCSTR lpszName, LPSTR lpszSection) {
  lpszSection[0] = 0;
  if (lpszName == nullptr || *lpszName == 0) return FALSE;
  // A marker no section name holds tells a missing entry from an empty one.
  constexpr char kMissing[] = "\n";
  const std::string db = Profile(kDatabase, kNamesSection, lpszName, kMissing);
  const std::string user = Profile(kUserFile, kNamesSection, lpszName, kMissing);
  const bool inDb = db != kMissing, inUser = user != kMissing;
  if (!inDb && !inUser) return FALSE;
  // With "FAST1" in the database, a user entry "Custom2" wins, but an empty user entry leaves
  // "FAST1". If the only entries are empty, the result is TRUE with an empty section, which Load
  // turns into "DEFAULT" without a warning.
  CopyField(lpszSection, CM_MODEM_TEXT, inUser && !user.empty() ? user : (inDb ? db : ""));
  return TRUE;
}

// Lays one section over what block and type already hold: each key's current value is passed as
// its fallback, so a missing key changes nothing. That is how a type inherits from "DEFAULT" when
// Load calls this several times. The name is the exception; it is set on every call, so the last
// call decides it.
void CModemSettings::ReadSection(LPCSTR file, LPCSTR section, LPCSTR name, CModemBlock& block,
                                 CModemType& type) const {
  block.SetText(CModemBlock::kName, std::string(name).substr(0, CM_MODEM_TEXT - 1));
  block.SetText(CModemBlock::kInit, WithReturn(Profile(file, section, "INITIALIZE", block.Text(CModemBlock::kInit))));
  block.SetText(CModemBlock::kAnswer, WithReturn(Profile(file, section, "ANSWER", block.Text(CModemBlock::kAnswer))));
  block.SetText(CModemBlock::kDial, Profile(file, section, "DIAL", block.Text(CModemBlock::kDial)));
  type.dwMaxBaud = ProfileNumber(file, section, "MAXBAUD", type.dwMaxBaud);
  CopyField(type.szSpeakerOn, Profile(file, section, "Speaker On", Field(type.szSpeakerOn)));
  CopyField(type.szSpeakerOff, Profile(file, section, "Speaker Off", Field(type.szSpeakerOff)));
  for (int i = 0; i < 3; ++i) {
    CModemLevel& level = type.levels[i];
    level.dwBaud = ProfileNumber(file, section, LevelKey("BAUD", i).c_str(), level.dwBaud);
    CopyField(level.szInit, WithReturn(Profile(file, section, LevelKey("INITIALIZE", i).c_str(), Field(level.szInit))));
  }
}

void CModemSettings::ModemUnknown(LPCSTR lpszName) {
  AppMessageBox(kIdsModemUnknown, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION, lpszName);
  const UINT listen = GetPrivateProfileInt(kUserSection, "Listen", 0, kUserFile);
  char text[16];
  // Only the modem's bit is cleared: a Listen value of 3 is written back as 2, and the other bits
  // stay as they were.
  std::snprintf(text, sizeof text, "%d", static_cast<int>(listen & ~static_cast<UINT>(kListenModemBit)));
  if (WritePrivateProfileString(kUserSection, "Listen", text, kUserFile) == FALSE) {
    OutputDebugString("modemset: the Listen setting could not be written\n");
  }
  // Without a channel or a listening modem there is nothing to stop, and
  // the warning has said all the user needs to know either way.
  static_cast<void>(CnfStopListening(CM_MODEM));
  m_szModemName[0] = 0;
}

// Later sources override earlier ones: the database's "DEFAULT" section, the modem's section
// there, the user's line settings, then the user's section of the same name. The option members
// are reread too, even when block and type belong to the caller.
void CModemSettings::Load(LPCSTR lpszName, CModemBlock& block, CModemType* pType) {
  const std::string name = lpszName != nullptr ? lpszName : "";
  // ReadSection needs a type to fill. Without one from the caller it works on this copy, which is
  // then dropped, so m_type stays untouched.
  CModemType scratch = m_type;
  CModemType& type = pType != nullptr ? *pType : scratch;
  char section[CM_MODEM_TEXT] = {};
  // An empty name gives no warning; it simply falls back to "DEFAULT" below.
  if (!FindModemSection(name.c_str(), section) && !name.empty()) ModemUnknown(name.c_str());
  if (section[0] == 0) CopyField(section, kDefaultSection);
  CopyField(type.szSection, Field(section));
  ReadSection(kDatabase, kDefaultSection, kDefaultSection, block, type);
  ReadSection(kDatabase, section, name.c_str(), block, type);
  char settings[CM_MODEM_TEXT] = {};
  GetPrivateProfileString(kUserSection, "ModemSettings", "", settings, sizeof settings, kUserFile);
  if (settings[0] != 0) {
    unsigned port = 0, stop = 0;
    unsigned long baud = 0;
    char parity = 0;
    // The count of converted fields tells how far the text was good. "1,19200,N,1" sets all four,
    // while "1,19200" sets port and baud and leaves the parity and stop bits already in the block.
    const int got = std::sscanf(settings, "%u,%lu,%c,%u", &port, &baud, &parity, &stop);
    if (got >= 1) block.SetWord(CModemBlock::kPort, static_cast<WORD>(port));
    if (got >= 2) block.SetDword(CModemBlock::kBaud, static_cast<DWORD>(baud));
    if (got >= 3) block.bytes[CModemBlock::kParity] = static_cast<BYTE>(parity);
    if (got >= 4) block.SetWord(CModemBlock::kStopBits, static_cast<WORD>(stop));
  }
  ReadSection(kUserFile, section, name.c_str(), block, type);
  m_wAllowHighBaud = static_cast<WORD>(GetPrivateProfileInt(kUserSection, "AllowHighBaudRates", 0, kUserFile));
  m_wUseInt14 = static_cast<WORD>(GetPrivateProfileInt(kUserSection, "UseInt14", 0, kUserFile));
  m_wSpeakerOn = static_cast<WORD>(GetPrivateProfileInt(kUserSection, "TurnSpeakerOn", 1, kUserFile));
  m_wTouchTone = static_cast<WORD>(GetPrivateProfileInt(kUserSection, "TouchToneDial", 1, kUserFile));
  // The strings now come from the files, so PrepareInitString may add the speaker command again.
  m_wCustomized = 0;
}

BOOL CModemSettings::WriteStrings(LPCSTR section, const CModemBlock& block, const CModemType& type) const {
  bool ok = WriteKey(section, "ModemName", block.Text(CModemBlock::kName), kUserFile);
  // The call stands before "&& ok" so that one failed write does not keep the later keys from
  // being written. The carriage return is taken off here and put back by WithReturn on reading.
  ok = WriteKey(section, "INITIALIZE", WithoutReturn(block.Text(CModemBlock::kInit)), kUserFile) && ok;
  ok = WriteKey(section, "ANSWER", WithoutReturn(block.Text(CModemBlock::kAnswer)), kUserFile) && ok;
  ok = WriteKey(section, "DIAL", block.Text(CModemBlock::kDial), kUserFile) && ok;
  ok = WriteKey(section, "MAXBAUD", Number(type.dwMaxBaud), kUserFile) && ok;
  ok = WriteKey(section, "Speaker On", std::string(Field(type.szSpeakerOn)), kUserFile) && ok;
  ok = WriteKey(section, "Speaker Off", std::string(Field(type.szSpeakerOff)), kUserFile) && ok;
  for (int i = 0; i < 3; ++i) {
    ok = WriteKey(section, LevelKey("BAUD", i).c_str(), Number(type.levels[i].dwBaud), kUserFile) && ok;
    ok = WriteKey(section, LevelKey("INITIALIZE", i).c_str(), WithoutReturn(std::string(Field(type.levels[i].szInit))),
                  kUserFile) &&
         ok;
  }
  return ok ? TRUE : FALSE;
}

BOOL CModemSettings::Save(const CModemBlock* pBlock, const CModemType* pType) {
  const CModemBlock block = pBlock != nullptr ? *pBlock : m_block;
  const CModemType type = pType != nullptr ? *pType : m_type;
  const std::string name = block.Text(CModemBlock::kName);
  // The comparison has to come before m_savedBlock takes the new block below. The modem name is
  // compared without regard to case, the three command strings exactly.
  bool changed = strcasecmp(name.c_str(), m_savedBlock.Text(CModemBlock::kName).c_str()) != 0;
  for (std::size_t at : {CModemBlock::kInit, CModemBlock::kDial, CModemBlock::kAnswer}) {
    changed = changed || block.Text(at) != m_savedBlock.Text(at);
  }
  m_savedBlock = block;

  bool ok = WriteKey(kUserSection, "ModemID", name, kUserFile);
  char settings[64];
  // The order matches the sscanf in Load. A parity byte of 0 is written as 'N', since a zero
  // character would end the text there and lose the stop bits.
  std::snprintf(settings, sizeof settings, "%u,%lu,%c,%u", block.Word(CModemBlock::kPort),
                static_cast<unsigned long>(block.Dword(CModemBlock::kBaud)),
                block.bytes[CModemBlock::kParity] != 0 ? static_cast<char>(block.bytes[CModemBlock::kParity]) : 'N',
                block.Word(CModemBlock::kStopBits));
  ok = WriteKey(kUserSection, "ModemSettings", settings, kUserFile) && ok;
  ok = WriteKey(kUserSection, "AllowHighBaudRates", std::to_string(m_wAllowHighBaud), kUserFile) && ok;
  ok = WriteKey(kUserSection, "UseInt14", std::to_string(m_wUseInt14), kUserFile) && ok;
  ok = WriteKey(kUserSection, "TurnSpeakerOn", std::to_string(m_wSpeakerOn), kUserFile) && ok;
  ok = WriteKey(kUserSection, "TouchToneDial", std::to_string(m_wTouchTone), kUserFile) && ok;

  // Strings are kept under the modem's name; a nameless modem has nowhere
  // to keep them.
  if (name.empty()) return ok ? TRUE : FALSE;
  char section[CM_MODEM_TEXT] = {};
  if (!FindModemSection(name.c_str(), section)) {
    // CustomIndex holds the last number given out: with none stored the new section is "Custom1",
    // and with 4 stored it is "Custom5". If the name entry cannot be written, the index stays and
    // the number is free for the next try.
    const int n = static_cast<int>(GetPrivateProfileInt(kUserSection, "CustomIndex", 0, kUserFile)) + 1;
    std::snprintf(section, sizeof section, "Custom%d", n);
    // The name must be a key that reads back before the index moves on.
    if (!WriteKey(kNamesSection, name.c_str(), section, kUserFile)) return FALSE;
    ok = WriteKey(kUserSection, "CustomIndex", std::to_string(n), kUserFile) && ok;
    // A new section is still empty, so its strings are written even if they equal the saved ones.
    changed = true;
  }
  // The section is empty when the name is listed with an empty entry; there is then no section to
  // write to.
  if (changed && section[0] != 0) {
    ok = WriteStrings(section, block, type) != FALSE && ok;
    m_savedType = type;
  }
  return ok ? TRUE : FALSE;
}

void CModemSettings::GetModemBlock(CModemBlock& block, CModemType* pType) const {
  block = m_block;
  if (pType != nullptr) *pType = m_type;
}

// Changes the settings in memory and publishes them, but leaves m_savedBlock alone, so a later
// Save still finds the strings changed.
void CModemSettings::SetModemBlock(const CModemBlock& block, const CModemType* pType) {
  m_block = block;
  if (pType != nullptr) m_type = *pType;
  CopyField(m_szModemName, block.Text(CModemBlock::kName));
  PublishBlock();
}

void CModemSettings::GetModemAddress(CTransportAddress& addr) const { addr = m_address; }

bool CModemSettings::OpenNames(const char* file, bool warn) {
  // The reader holds a reference to the stream, so it goes before the file does.
  m_namesReader.reset();
  m_namesFile.reset();
  const std::string path = ModemSettingsFilePath(file);
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    if (warn) AppMessageBox(kIdsFileMissing, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION, file);
    return false;
  }
  auto in = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*in) {
    if (warn) AppMessageBox(kIdsFileMissing, kAppDefaultCaption, MB_OK | MB_ICONEXCLAMATION, file);
    return false;
  }
  auto reader = std::make_unique<CModemNamesReader>(*in);
  if (!reader->SeekSection()) return false;
  // Moving the pointer does not move the stream itself, so the reader's reference stays good.
  m_namesFile = std::move(in);
  m_namesReader = std::move(reader);
  return true;
}

// Each call returns one name and leaves its place in wState and in the open reader. States 1 and 2
// therefore only work on the object that set them, with its enumeration still open. The database's
// names come first, then the user file's; a name in both is returned twice.
BOOL CModemSettings::EnumModemNames(WORD& wState, LPSTR lpszName) {
  lpszName[0] = 0;
  std::string name, section;
  if (wState == kEnumStart) {
    // The state stays 0 on failure, so another call would try to open the database, and warn,
    // again.
    if (!OpenNames(kDatabase, true)) return FALSE;
    wState = kEnumDatabase;
  }
  if (wState == kEnumDatabase) {
    if (m_namesReader->Next(name, section)) {
      CopyField(lpszName, CM_MODEM_TEXT, name);
      return TRUE;
    }
    // Having no user names is normal and brings no warning. When there are some, the same call
    // goes on into the next branch, so the caller sees no gap between the files.
    wState = OpenNames(kUserFile, false) ? kEnumUser : kEnumUserMissing;
  }
  if (wState == kEnumUser) {
    if (m_namesReader->Next(name, section)) {
      CopyField(lpszName, CM_MODEM_TEXT, name);
      return TRUE;
    }
    m_namesReader.reset();
    m_namesFile.reset();
    wState = kEnumDone;
  }
  return FALSE;
}

std::string CModemSettings::PortText(WORD wPort) const {
  // Port 33 gives "Int 14 - Port 2" when Int 14 is in use; port 1 gives "COM2" when it is not. A
  // port from the other scheme's range shows as "<Unknown>".
  if (m_wUseInt14 != 0 && wPort >= kInt14First && wPort < kInt14First + 4) {
    return "Int 14 - Port " + std::to_string(wPort - kInt14First + 1);
  }
  if (m_wUseInt14 == 0 && wPort < 4) return "COM" + std::to_string(wPort + 1);
  return "<Unknown>";
}

void CModemSettings::FormatSettingsText(const CModemBlock& block, LPSTR lpszText, int cbText) const {
  if (lpszText == nullptr || cbText <= 0) return;
  const std::string text = "Baud Rate " + Number(block.Dword(CModemBlock::kBaud)) + ", " +
                           PortText(block.Word(CModemBlock::kPort));
  CopyField(lpszText, static_cast<std::size_t>(cbText), text);
}

BOOL CModemSettings::IsDirectConnection(const CModemBlock& block) {
  // The return is part of the comparison because WithReturn adds it on reading: INITIALIZE=NULL in
  // a file is held as "NULL\r".
  return block.Text(CModemBlock::kInit) == "NULL\r" ? TRUE : FALSE;
}

void CModemSettings::PrepareInitString(CModemBlock& block) const {
  if (m_wCustomized != 0 || IsDirectConnection(block)) return;
  // "AT &F &C1\r" with the speaker command "M1" becomes "AT &F &C1 M1\r". The command is added on
  // each call, so the block passed in should not have been prepared before. A result over 79
  // characters is dropped and the string stays as it was.
  std::string init = WithoutReturn(block.Text(CModemBlock::kInit));
  if (init.empty() || init.back() != ' ') init += ' ';
  init += m_wSpeakerOn != 0 ? Field(m_type.szSpeakerOn) : Field(m_type.szSpeakerOff);
  init += '\r';
  if (init.size() <= CM_MODEM_TEXT - 1) block.SetText(CModemBlock::kInit, init);
}

BOOL CModemSettings::NextBaudRate(DWORD& dwRate, DWORD dwLimit, LPSTR lpszText, int cbText) {
  if (lpszText != nullptr && cbText > 0) lpszText[0] = 0;
  // The limit itself can be reached: with a limit of 19200, the rate 9600 moves on to 19200, and
  // the next call returns FALSE. A rate of 0 starts the list at 2400, and a nonzero rate not in
  // the list ends it.
  if (dwRate >= dwLimit) return FALSE;
  DWORD next = 0;
  if (dwRate == 0) {
    next = kRates[0];
  } else {
    const auto* at = std::find(std::begin(kRates), std::end(kRates), dwRate);
    if (at == std::end(kRates) || at + 1 == std::end(kRates)) return FALSE;
    next = *(at + 1);
  }
  dwRate = next;
  // Every rate of the list has a text of three digits or more.
  return FormatBaud(next, lpszText, cbText) != FALSE || lpszText == nullptr ? TRUE : FALSE;
}

BOOL CModemSettings::ParseBaud(LPCSTR lpszText, DWORD& dwRate) {
  long v = 0;
  // On failure dwRate keeps its value, so callers can set a default first.
  if (lpszText == nullptr || std::sscanf(lpszText, "%ld", &v) != 1) return FALSE;
  dwRate = static_cast<DWORD>(v);
  return TRUE;
}

BOOL CModemSettings::FormatBaud(DWORD dwRate, LPSTR lpszText, int cbText) {
  if (lpszText == nullptr || cbText <= 0) return FALSE;
  const int n = std::snprintf(lpszText, static_cast<std::size_t>(cbText), "%ld", static_cast<long>(static_cast<LONG>(dwRate)));
  // Succeeds only for a text of three characters or more that fits whole: 115200 needs a buffer of
  // 7 bytes. A shorter or cut text is still left in the buffer.
  return n >= 3 && n < cbText ? TRUE : FALSE;
}
