// The distribution description PRODUCTS.INF: its parser, the file list
// and the disk list, and their queries.
//
// The file is OEM text, converted line by line to the Windows set before
// it is parsed. Every field is cut to the width it is stored in; a line
// of any length is read whole.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <new>

#include "platform/kernel/codepage.h"
#include "platform/kernel/kstring.h"
#include "platform/user/msgbox.h"
#include "setup/toolkit/res/zstbasic_res.h"
#include "setup/toolkit/toolkit_impl.h"

namespace zst {
namespace {

// Turns the lines of the description into file, disk and icon entries, and answers queries about
// them by section and key or by disk number. READINFFILE parses into the shared toolkit state,
// which the queries read; ReadDescription parses into a state of its own and hands back copies.
// Lines must reach the parser in file order, because a header decides how the lines below it are
// read and a default applies only to the file lines that follow it. TOKEN does the splitting of
// fields for all of them.
constexpr std::size_t kNameCut = 20;      // section names and keys: 19 characters
constexpr std::size_t kFileNameSize = 13;
constexpr std::size_t kDateSize = 11;
constexpr std::size_t kVersionSize = 20;
constexpr std::size_t kDiskText = 100;
// TOKEN is not told the buffer size and writes up to 255 characters and a NUL, so this must not be
// less than 256.
constexpr int kTokenSize = 256;

enum class Section { kFiles, kMedia, kDefaults, kProgMan };

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Decimal digits from the start of a field, saturated at limit.
std::uint64_t Decimal(std::string_view text, std::uint64_t limit) {
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Limiting at every digit keeps the product within 64 bits however long the number is: "70000"
    // with limit 0xFFFF goes 7, 70, 700, 7000, 65535.
    v = std::min<std::uint64_t>(v * 10 + static_cast<std::uint64_t>(c - '0'), limit);
  }
  return v;
}

// Reads the fields of one line with TOKEN.
class Fields {
 public:
  // Only a reference to the line is kept, so the line must outlive this object. Past the end of
  // the line Next gives empty fields, which is how short lines get their defaults.
  Fields(const std::string& line, int at) : line_(line), at_(at) {}
  std::string Next() {
    char buffer[kTokenSize] = {};
    (void)TOKEN(line_.c_str(), buffer, &at_);
    return buffer;
  }

 private:
  const std::string& line_;
  int at_;
};

// keyword -> 1, empty -> the default, anything else -> 0.
bool Flag(const std::string& field, const char* keyword, bool fallback) {
  if (field.empty()) return fallback;
  return SameNoCase(field, keyword);
}

// The index of the word is the stored code; an empty field and an unknown word both give the
// fallback.
WORD Overwrite(const std::string& field, WORD fallback) {
  static constexpr const char* kModes[] = {"ALWAYS", "NEVER", "OLDER", "UNPROTECTED"};
  for (WORD i = 0; i < 4; ++i) {
    if (SameNoCase(field, kModes[i])) return i;
  }
  return fallback;
}

// Carries the current section, its name and the defaults from line to line, so one parser serves
// one file. It adds to the lists of the state it is given and does not empty them first.
class Parser {
 public:
  explicit Parser(ToolkitState& s) : s_(s) {}

  void Line(std::string line, std::size_t number) {
    number_ = number;
    std::size_t lead = 0;
    while (lead < line.size() && IsBlank(line[lead])) ++lead;
    line.erase(0, lead);
    // The blanks cut off are counted so that FileLine can give the field position within the uncut
    // line.
    lead_ = lead;
    if (line.empty() || line[0] == ';') return;
    if (line[0] == '[') return Header(line);
    int at = 0;
    std::string key;
    if (line[0] == '"') {
      // Outside the file sections a line that starts with a quote is a disk or a setting, not a
      // file with a key.
      if (section_ != Section::kFiles) return Special(line);
      const std::size_t close = line.find('"', 1);
      const std::size_t end = close == std::string::npos ? line.size() : close;
      key = Cut(std::string_view(line).substr(1, end - 1), kNameCut);
      std::size_t next = close == std::string::npos ? line.size() : close + 1;
      while (next < line.size() && (IsBlank(line[next]) || line[next] == '=')) ++next;
      at = static_cast<int>(next);
    }
    // The first field is the disk number; a line whose fields start with anything but a letter or
    // digit is dropped without a message.
    if (static_cast<std::size_t>(at) < line.size() && IsAlnum(line[static_cast<std::size_t>(at)])) {
      FileLine(line, at, key);
    }
  }

 private:
  void Header(const std::string& line) {
    const std::size_t close = line.find(']');
    name_ = Cut(std::string_view(line).substr(1, close == std::string::npos ? std::string::npos : close - 1), kNameCut);
    // The name was cut to 19 characters before this, so the two long names are spelled cut as
    // well. They must change together with kNameCut, or these sections would be taken for file
    // sections.
    section_ = SameNoCase(name_, "Source Media Descri")   ? Section::kMedia
               : SameNoCase(name_, "Default File Settin") ? Section::kDefaults
               : SameNoCase(name_, "ProgMan Objects")     ? Section::kProgMan
                                                          : Section::kFiles;
  }

  void Special(const std::string& line) {
    if (section_ == Section::kMedia) return Disk(line);
    // "KEY" = "value"[, "value"]
    const std::size_t close = line.find('"', 1);
    if (close == std::string::npos) return;
    std::string key = line.substr(1, close - 1);
    while (!key.empty() && key.back() == '=') key.pop_back();
    std::size_t at = close + 1;
    while (at < line.size() && (IsBlank(line[at]) || line[at] == '=')) ++at;
    // A value without an opening quote makes the whole line be ignored.
    if (at >= line.size() || line[at] != '"') return;
    Fields f(line, static_cast<int>(at));
    if (section_ == Section::kDefaults) return Default(Upper(TrimBlanks(key)), f.Next());
    ProgMan(TrimBlanks(key), f);
  }

  // The key arrives in upper case and trimmed, so plain comparison is enough. STF_COPY is on for
  // any value but NO, whereas the YES settings are off for any value but YES.
  void Default(const std::string& key, const std::string& value) {
    FileDefaults& d = defaults_;
    const bool yes = SameNoCase(value, "YES");
    if (key == "STF_BACKUP") d.backup = !value.empty() && value[0] == '*';
    if (key == "STF_COPY") d.copy = !SameNoCase(value, "NO");
    if (key == "STF_DECOMPRESS") d.decompress = yes;
    if (key == "STF_OVERWRITE") d.overwrite = Overwrite(value, 2);
    if (key == "STF_READONLY") d.readOnly = yes;
    if (key == "STF_DUPLICATES") d.duplicates = yes;
    if (key == "STF_ROOT") d.root = yes;
    if (key == "STF_SETTIME") d.setTime = yes;
    if (key == "STF_TIME") d.time = yes;
  }

  void ProgMan(std::string_view key, Fields& f) {
    if (SameNoCase(key, "PM_GROUP")) {
      s_.iconGroup = f.Next();
    } else if (SameNoCase(key, "PM_ICON")) {
      IconEntry icon;
      icon.first = f.Next();
      icon.second = f.Next();
      icon.fromDescription = true;
      s_.icons.push_front(std::move(icon));
    }
  }

  void Disk(const std::string& line) {
    Fields f(line, 0);
    DiskEntry d;
    d.number = static_cast<int>(Decimal(f.Next(), 0x7FFF));
    d.label = Cut(f.Next(), kDiskText);
    d.tag = Cut(f.Next(), kDiskText);
    d.network = Upper(Cut(f.Next(), kDiskText));
    // Putting the newest in front makes FindDisk meet the last definition of a repeated number
    // first.
    s_.disks.push_front(std::move(d));
  }

  // Fields are known by position alone, so each Next must stay in this order, even for fields that
  // nothing else here uses.
  void FileLine(const std::string& line, int at, const std::string& key) {
    Fields f(line, at);
    const FileDefaults& d = defaults_;
    FileEntry e;
    e.disk = static_cast<WORD>(Decimal(f.Next(), 0xFFFF));
    e.name = Upper(Cut(f.Next(), kFileNameSize));
    e.appendTarget = Cut(f.Next(), kFileNameSize);
    e.reserved = Cut(f.Next(), kFileNameSize);
    e.copy = Flag(f.Next(), "COPY", d.copy);
    e.date = Cut(f.Next(), kDateSize);
    e.decompress = Flag(f.Next(), "DECOMPRESS", d.decompress);
    e.dest = Cut(f.Next(), kPathSize);
    e.overwrite = Overwrite(f.Next(), d.overwrite);
    const std::string readOnly = f.Next();
    // Works the other way round from Flag: any text except "!READONLY" sets the attribute.
    e.readOnly = readOnly.empty() ? d.readOnly : !SameNoCase(readOnly, "!READONLY");
    e.remove = Flag(f.Next(), "REMOVE", false);
    e.rename = Cut(f.Next(), kFileNameSize);
    e.root = Flag(f.Next(), "ROOT", d.root);
    e.setTime = Flag(f.Next(), "SETTIME", d.setTime);
    e.shared = Flag(f.Next(), "SHARED", false);
    e.size = static_cast<DWORD>(Decimal(f.Next(), 0xFFFFFFFFu));
    e.system = Flag(f.Next(), "SYSTEM", false);
    e.reservedNumber = static_cast<WORD>(Decimal(f.Next(), 0xFFFF));
    e.duplicates = Flag(f.Next(), "DUPLICATES", d.duplicates);
    e.version = Cut(f.Next(), kVersionSize);
    e.vital = Flag(f.Next(), "VITAL", false);
    e.section = name_;
    e.key = key;
    e.line = number_;
    // With two leading blanks before "A" = 1,X.EXE the fields start at 6 in the cut line and at 8
    // in the original.
    e.fieldStart = at + static_cast<int>(lead_);
    // Keeps the list sorted by disk, equal disks in line order: lines for disks 1, 2, 1 end up as
    // first, third, second.
    auto it = s_.files.begin();
    while (it != s_.files.end() && it->disk <= e.disk) ++it;
    s_.files.insert(it, std::move(e));
  }

  ToolkitState& s_;
  std::size_t number_ = 0;
  std::size_t lead_ = 0;
  Section section_ = Section::kFiles;
  std::string name_;
  FileDefaults defaults_;
};

// The whole file as lines, each converted to the Windows set; nullopt
// when it cannot be opened or read, or is too large.
std::optional<std::vector<std::string>> ReadLines(LPCSTR fileName, bool oem) {
  if (!fileName) return std::nullopt;
  auto lines = ReadTextLines(fileName);
  if (!lines) return std::nullopt;
  for (std::string& l : *lines) {
    // NUL bytes would end the text early for TOKEN; they are no part of a field.
    std::erase(l, '\0');
    if (oem) OemToAnsiBuff(l.data(), l.data(), static_cast<UINT>(l.size()));
  }
  return lines;
}

DiskEntry* FindDisk(int disk) {
  for (DiskEntry& d : State().disks) {
    if (d.number == disk) return &d;
  }
  (void)INTERNALERRORMSG(IDS_INVALID_DISK, FALSE);
  return nullptr;
}

// The buffer must hold kDiskTextSize characters, as no size is passed in. It is left untouched
// when the disk is unknown, whereas EntryText copies out an empty text for an unknown entry.
LPSTR DiskText(int disk, LPSTR buffer, std::string DiskEntry::*field) {
  const DiskEntry* d = FindDisk(disk);
  if (!d) return nullptr;
  return CopyOut(buffer, kDiskTextSize, d->*field);
}

// The pick functions must state their reference return type, or the lambdas would return a string
// by value and not convert to this pointer type.
LPSTR EntryText(LPCSTR section, LPCSTR key, LPSTR buffer, int size, const std::string& (*pick)(const FileEntry&)) {
  const FileEntry* e = FindEntry(Text(section), Text(key));
  CopyOut(buffer, size, e ? pick(*e) : std::string());
  return e ? buffer : nullptr;
}

}  // namespace

// Running out of memory is not caught here as it is in READINFFILE; the exception goes to the
// caller.
std::optional<Description> ReadDescription(LPCSTR file, bool oem) {
  const auto lines = ReadLines(file, oem);
  if (!lines) return std::nullopt;
  ToolkitState own;
  Parser parser(own);
  for (std::size_t i = 0; i < lines->size(); ++i) parser.Line((*lines)[i], i);
  Description d;
  d.files.assign(own.files.begin(), own.files.end());
  // The parser sorted the files by disk; sorting by line number brings back the order of the text.
  std::stable_sort(d.files.begin(), d.files.end(), [](const FileEntry& a, const FileEntry& b) { return a.line < b.line; });
  d.disks.assign(own.disks.begin(), own.disks.end());
  d.iconGroup = own.iconGroup;
  return d;
}

// The first match in list order wins, so of entries with the same section and key it is the one on
// the lowest disk, then the earliest line.
FileEntry* FindEntry(std::string_view section, std::string_view key) {
  for (FileEntry& e : State().files) {
    if (SameNoCase(e.section, section) && SameNoCase(e.key, key)) return &e;
  }
  return nullptr;
}

}  // namespace zst

using namespace zst;

// Entries are added to those already listed, so call CLEARFILELIST first for a fresh list. The
// icon group is emptied even if the file then cannot be read, and entries parsed before memory ran
// out stay listed.
int READINFFILE(LPCSTR fileName, HWND owner) {
  ToolkitState& s = State();
  s.iconGroup.clear();
  const auto lines = ReadLines(fileName, true);
  if (!lines) {
    const std::string format = ToolkitString(IDS_DATA_FILE_MISSING);
    char text[256] = {};
    (void)wnsprintf(text, sizeof text, format.c_str(), fileName ? fileName : "");
    (void)MessageBox(owner, text, Caption().c_str(), MB_OK | MB_ICONSTOP);
    return 0;
  }
  try {
    Parser parser(s);
    for (std::size_t i = 0; i < lines->size(); ++i) parser.Line((*lines)[i], i);
  } catch (const std::bad_alloc&) {
    (void)INTERNALERRORMSG(IDS_NOT_ENOUGH_MEMORY_FILE_LIST, TRUE);
    return 0;
  }
  return 1;
}

// Copies the field at *position into a buffer of at least 256 bytes and moves *position past its
// comma. The answer is 1 when a comma ended the field and 0 for the last field, which is still
// valid. From COPY , "A, B" = x the first call gives COPY and 1, the second gives A, B and 0.
int TOKEN(LPCSTR text, LPSTR buffer, int* position) {
  if (!buffer) return 0;
  buffer[0] = '\0';
  if (!text || !position) return 0;
  const std::size_t length = std::strlen(text);
  // A negative position or one past the end counts as the end of the text and gives an empty
  // field.
  std::size_t at = *position < 0 ? length : std::min(static_cast<std::size_t>(*position), length);
  std::size_t out = 0;
  bool quoted = false;
  bool ended = false;  // an "=" ended the field's text
  for (; at < length; ++at) {
    const char c = text[at];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      break;
    } else if (c == '=') {
      // This holds inside quotes too. The scan goes on to the comma, so the next call starts at
      // the right field; characters beyond the 255th are passed over in the same way.
      ended = true;
    } else if (!ended && (quoted || !IsBlank(c)) && out + 1 < static_cast<std::size_t>(256)) {
      buffer[out++] = c;
    }
  }
  buffer[out] = '\0';
  const bool comma = at < length;
  *position = static_cast<int>(comma ? at + 1 : at);
  return comma ? 1 : 0;
}

// A section counts only through its file lines; a header with none below it is not found.
int DOESINFSECTIONEXIST(LPCSTR section) {
  for (const FileEntry& e : State().files) {
    if (SameNoCase(e.section, Text(section))) return 1;
  }
  return 0;
}

LPSTR GETSECTIONKEYDATE(LPCSTR section, LPCSTR key, LPSTR buffer, int size) {
  const FileEntry* e = FindEntry(Text(section), Text(key));
  // A date of at most 10 characters and this suffix of 9 make 19, so 20 bytes hold the whole
  // answer.
  CopyOut(buffer, size, e ? e->date + "-00-00-00" : std::string());
  return e ? buffer : nullptr;
}

LPSTR GETSECTIONKEYDEST(LPCSTR section, LPCSTR key, LPSTR buffer, int size) {
  return EntryText(section, key, buffer, std::min(size, kPathSize), [](const FileEntry& e) -> const std::string& { return e.dest; });
}

LPSTR GETSECTIONKEYFILENAME(LPCSTR section, LPCSTR key, LPSTR buffer, int size) {
  return EntryText(section, key, buffer, size, [](const FileEntry& e) -> const std::string& { return e.name; });
}

LPSTR GETSECTIONKEYVERSION(LPCSTR section, LPCSTR key, LPSTR buffer, int size) {
  return EntryText(section, key, buffer, size, [](const FileEntry& e) -> const std::string& { return e.version; });
}

// 0 means either no such entry or an entry with size 0.
DWORD GETSECTIONKEYSIZE(LPCSTR section, LPCSTR key) {
  const FileEntry* e = FindEntry(Text(section), Text(key));
  return e ? e->size : 0;
}

// Answers 1 even if no entry belongs to the section.
int SETSECTIONDECOMPRESS(LPCSTR section, WORD flag) {
  for (FileEntry& e : State().files) {
    if (SameNoCase(e.section, Text(section))) e.decompress = flag != 0;
  }
  return 1;
}

LPSTR GETDISKLABEL(int disk, LPSTR buffer) { return DiskText(disk, buffer, &DiskEntry::label); }
LPSTR GETDISKID(int disk, LPSTR buffer) { return DiskText(disk, buffer, &DiskEntry::tag); }
LPSTR GETDISKNETWORK(int disk, LPSTR buffer) { return DiskText(disk, buffer, &DiskEntry::network); }

int SETDISKID(int disk, LPCSTR text) {
  DiskEntry* d = FindDisk(disk);
  if (!d) return 0;
  d->tag = Cut(Text(text), kDiskText);
  return 1;
}

// The text is stored in the case given, unlike one read from the file, which is put in upper case.
// The result lies in a buffer of the shared state that the next call overwrites, so copy it if it
// must last.
LPSTR SETDISKNETWORK(int disk, LPCSTR text) {
  DiskEntry* d = FindDisk(disk);
  if (!d) return nullptr;
  d->network = Cut(Text(text), kDiskText);
  ToolkitState& s = State();
  return CopyOut(s.setterResult.data(), static_cast<int>(s.setterResult.size()), d->network);
}

// A disk number defined twice counts twice.
int GETNUMBEROFDISKS() { return static_cast<int>(State().disks.size()); }

// Icons and the icon group are not touched; the answer is the 0 of CLEARDISKLIST.
int CLEARFILELIST() {
  // The copy list points into the file list: it goes first.
  (void)CLEARCOPYLIST();
  State().files.clear();
  return CLEARDISKLIST();
}

int CLEARDISKLIST() {
  State().disks.clear();
  return 0;
}

int MAKELISTFROMSECTIONKEYS(LPCSTR, LPCSTR) { return 0; }
