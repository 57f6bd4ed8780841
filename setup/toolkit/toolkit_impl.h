// The toolkit's per-task state and the helpers its modules share.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/windef.h"
#include "setup/toolkit/distinf.h"
#include "setup/toolkit/zstbasic.h"

namespace zst {

// Widths of the stored settings, terminating NUL included.
inline constexpr std::size_t kAppNameSize = 50;
inline constexpr std::size_t kReadmeFileSize = 14;
inline constexpr std::size_t kReadmeExeSize = 20;
inline constexpr std::size_t kWelcomeResourceSize = 26;
inline constexpr std::size_t kExitResourceSize = 34;

// An item of the Program Manager icon list.
struct IconEntry {
  std::string first, second;
  bool fromDescription = false;
};

struct TimerSlot {
  HWND window = nullptr;
  UINT interval = 0;
  DWORD due = 0;
};

// The defaults of [Default File Settings] for the lines that follow.
struct FileDefaults {
  bool backup = false;
  bool copy = true;
  bool decompress = true;
  WORD overwrite = 2;
  bool readOnly = false;
  bool duplicates = false;
  bool root = false;
  bool setTime = false;
  bool time = false;
};

struct ToolkitState {
  std::string appName;
  HINSTANCE appInstance = nullptr;
  HWND appWindow = nullptr;
  HWND inputWindow = nullptr;
  std::string sourcePath, destPath;
  std::string readmeFile, readmeExe;
  WORD ctl3dMode = 0;
  DWORD helpContext = 0;
  WORD noCopyMode = 0;
  HACCEL accelerator = nullptr;
  WORD shadowTitle = 0;
  DLGPROC welcomeProc = nullptr;
  std::string welcomeResource = "WelcomeBox";
  DLGPROC exitSuccProc = nullptr;
  std::string exitSuccResource = "ExitSuccessBox";
  // Returned by the setters, which answer the stored text.
  std::array<char, kPathSize> setterResult{};

  std::array<TimerSlot, kTimerSlots> timers{};
  bool timerRunning = false;
  bool inTimer = false;
  HWND askExitSavedInput = nullptr;

  // The file list sorted by disk; the copy list points into it (list
  // nodes keep their place).
  std::list<FileEntry> files;
  // Newest first: a disk defined twice answers from its last line.
  std::list<DiskEntry> disks;
  std::vector<FileEntry*> copyList;
  std::string iconGroup;
  std::list<IconEntry> icons;
};

ToolkitState& State();

// The toolkit's own module (registered as a linked library when a program
// links it rather than loading it), with its string table.
HINSTANCE ToolkitInstance();
// One of the toolkit's strings ("" when missing).
std::string ToolkitString(UINT id, int max = 256);

// text cut to size - 1 characters into buffer (nothing when size <= 0).
LPSTR CopyOut(LPSTR buffer, int size, std::string_view text);
// A caller's text ("" for null).
inline std::string_view Text(LPCSTR s) { return s ? std::string_view(s) : std::string_view(); }
// At most n - 1 characters of text: a stored field of n bytes.
std::string Cut(std::string_view text, std::size_t n);
// Case-blind equality in the Windows character set.
bool SameNoCase(std::string_view a, std::string_view b);
std::string Upper(std::string_view text);
bool IsBlank(char c);
std::string_view TrimBlanks(std::string_view text);

// The lines of a text file (CR LF or LF, the CR dropped), without a UTF-8
// byte-order mark in front of the first (marked tells whether there was
// one); nullopt when it cannot be opened or read, or is larger than
// kMaxTextFile.
inline constexpr std::size_t kMaxTextFile = std::size_t{4} << 20;
std::optional<std::vector<std::string>> ReadTextLines(const std::string& path, bool* marked = nullptr);

// The first file entry of the section and key, or null.
FileEntry* FindEntry(std::string_view section, std::string_view key);
// The product name as a caption.
std::string Caption();

}  // namespace zst
