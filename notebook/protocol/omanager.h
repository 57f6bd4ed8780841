// The object manager. Only what the document model needs of it so far: the
// version of the meeting file being read.
#pragma once

#include <cstdint>

// Meeting-file versions: every file is written in the current layout; the
// older one is still read.
inline constexpr std::uint32_t kOmFileVersion = 0xEDCBA0AE;
inline constexpr std::uint32_t kOmFileVersionOld = 0xEDCBA0AA;

class CObjectManager {
 public:
  // The version of the meeting file that the current task is reading, set
  // from the file's header before its objects are restored (kOmFileVersion
  // until a file sets it). The file restore operations of the document
  // classes read their older layout while it is kOmFileVersionOld.
  static std::uint32_t& FileVersion();
};
