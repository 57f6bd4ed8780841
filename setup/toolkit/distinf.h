// The distribution description's entries as the toolkit reads them, for
// the tools that build a distribution from the same text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/windef.h"

namespace zst {

// One file line of the distribution description.
struct FileEntry {
  WORD disk = 0;
  std::string name;         // upper case, at most 12
  std::string appendTarget; // at most 12
  std::string reserved;     // at most 12
  bool copy = true;
  std::string date;         // at most 10
  bool decompress = true;
  std::string dest;         // at most 255
  WORD overwrite = 2;       // 0 ALWAYS, 1 NEVER, 2 OLDER, 3 UNPROTECTED
  bool readOnly = false;
  bool remove = false;
  std::string rename;       // at most 12
  bool root = false;
  bool setTime = false;
  bool shared = false;
  DWORD size = 0;
  bool system = false;
  WORD reservedNumber = 0;
  bool duplicates = false;
  std::string version;      // at most 19
  bool vital = false;
  std::string section;      // at most 19
  std::string key;          // at most 19
  std::string source;       // set when the entry joins the copy list
  bool inCopyList = false;
  // Where the line was: its number from 0 and where its fields begin.
  std::size_t line = 0;
  int fieldStart = 0;
};

struct DiskEntry {
  int number = 0;
  std::string label, tag, network;  // at most 99 each
};

struct Description {
  std::vector<FileEntry> files;  // in the order of their lines
  std::vector<DiskEntry> disks;  // a disk defined twice: its last line first
  std::string iconGroup;
};

// Reads a description as READINFFILE does, into a list of its own (the
// toolkit's lists stay as they are). oem: the text is in the OEM set and
// read in the Windows set; otherwise its bytes are taken as they are.
// nullopt when the file cannot be read.
std::optional<Description> ReadDescription(LPCSTR file, bool oem = true);

}  // namespace zst
