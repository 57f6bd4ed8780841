// Installation cost and disk space: sums of the sizes the description
// gives, rounded to the clusters of the destination drive, and the net
// space the copy list needs on every drive.
//
// Sums are taken in 64 bits and clamped where 32 bits are answered.
#include <algorithm>
#include <array>
#include <limits>

#include "platform/kernel/codepage.h"
#include "platform/kernel/dosfile.h"
#include "platform/kernel/drives.h"
#include "setup/toolkit/toolkit_impl.h"

namespace zst {
namespace {

// Adds up file sizes from the shared file list or copy list, by section, by drive or as a whole,
// and changes neither list. Section sums and GETCOST add raw sizes, while GETCOPYLISTCOST,
// GETCOPYLISTDRIVECOST and DISKSPACECHECK round each entry up to whole clusters first. An entry's
// drive is the first character of its destination, so the drive answers hold only for the
// destinations set when the entries joined the copy list.
constexpr int kDrives = 26;

DWORD Clamp32(std::uint64_t v) { return static_cast<DWORD>(std::min<std::uint64_t>(v, 0xFFFFFFFFu)); }

LONG ClampLong(std::int64_t v) {
  return static_cast<LONG>(std::clamp<std::int64_t>(v, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// A destination without a drive letter yields '\0' or some other character, which DriveIndex turns
// into -1.
char DriveOf(const FileEntry& e) { return e.dest.empty() ? '\0' : static_cast<char>(kernel::AnsiUpperChar(static_cast<BYTE>(e.dest[0]))); }

int DriveIndex(char letter) { return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1; }

// Bytes per cluster of a drive; 0 when the drive cannot be asked.
std::uint64_t ClusterSize(char letter) {
  if (DriveIndex(letter) < 0) return 0;
  const kernel::DriveSettings d = kernel::Drive(letter);
  return d.folder.empty() ? 0 : d.clusterBytes;
}

// 5000 bytes in clusters of 4096 make 1 + 1 clusters, 8192 bytes; a size of 0 stays 0, and an
// unknown cluster size leaves the size unrounded.
std::uint64_t RoundUp(std::uint64_t size, std::uint64_t cluster) {
  if (cluster == 0) return size;
  return (size / cluster + (size % cluster ? 1 : 0)) * cluster;
}

// The cluster size of each entry's drive, asked again only when the drive
// differs from the previous entry's or the previous query failed.
class Clusters {
 public:
  std::uint64_t For(char letter) {
    if (letter != drive_ || size_ == 0) {
      drive_ = letter;
      size_ = ClusterSize(letter);
    }
    return size_;
  }

 private:
  char drive_ = '\0';
  std::uint64_t size_ = 0;
};

std::string InstalledPath(const FileEntry& e) {
  char path[kPathSize] = {};
  return BUILDPATH(path, e.dest.c_str(), e.name.c_str());
}

template <class Pick>
DWORD Sum(const Pick& pick) {
  std::uint64_t total = 0;
  for (const FileEntry& e : State().files) {
    if (pick(e)) total += e.size;
  }
  return Clamp32(total);
}

}  // namespace
}  // namespace zst

using namespace zst;

DWORD GETCOST() {
  return Sum([](const FileEntry&) { return true; });
}

DWORD GETSECTIONCOST(LPCSTR section) {
  return Sum([&](const FileEntry& e) { return SameNoCase(e.section, Text(section)); });
}

DWORD GETCOPYLISTSECTIONCOST(LPCSTR section) {
  std::uint64_t total = 0;
  for (const FileEntry* e : State().copyList) {
    if (SameNoCase(e->section, Text(section))) total += e->size;
  }
  return Clamp32(total);
}

DWORD GETCOPYLISTCOST() {
  std::uint64_t total = 0;
  Clusters clusters;
  for (const FileEntry* e : State().copyList) total += RoundUp(e->size, clusters.For(DriveOf(*e)));
  return Clamp32(total);
}

// The drive is given as a letter code in either case, not as an index. A drive that cannot be
// asked costs 0 here, while GETCOPYLISTCOST counts its files unrounded.
DWORD GETCOPYLISTDRIVECOST(int drive) {
  const char letter = static_cast<char>(kernel::AnsiUpperChar(static_cast<BYTE>(drive)));
  const std::uint64_t cluster = ClusterSize(letter);
  if (cluster == 0) return 0;
  std::uint64_t total = 0;
  for (const FileEntry* e : State().copyList) {
    if (DriveOf(*e) == letter) total += RoundUp(e->size, cluster);
  }
  return Clamp32(total);
}

// The caller's array must hold 26 values, A: first. A value can be negative, when the new files
// are smaller than those they replace.
void DISKSPACECHECK(LONG* need) {
  if (!need) return;
  std::array<std::int64_t, kDrives> sum{};
  std::array<std::uint64_t, kDrives> largest{};
  Clusters clusters;
  for (const FileEntry* e : State().copyList) {
    const char letter = DriveOf(*e);
    const int i = DriveIndex(letter);
    if (i < 0) continue;
    const std::uint64_t cluster = clusters.For(letter);
    const std::uint64_t existing = RoundUp(GETFILESIZE(InstalledPath(*e).c_str()), cluster);
    const std::uint64_t fresh = RoundUp(e->size, cluster);
    // Each drive needs its net growth plus its largest replaced file. With old files of 8192 and
    // 4096 bytes and new ones of 12288 and 4096, the growth is 4096 and the need 4096 + 8192 =
    // 12288.
    largest[i] = std::max(largest[i], existing);
    sum[i] += static_cast<std::int64_t>(fresh) - static_cast<std::int64_t>(existing);
  }
  for (int i = 0; i < kDrives; ++i) sum[i] += static_cast<std::int64_t>(largest[i]);
  const int temp = DriveIndex(static_cast<char>(GETSETUPTEMPDRIVE()));
  if (temp >= 0) sum[temp] += GETSETUPCOST();
  for (int i = 0; i < kDrives; ++i) need[i] = ClampLong(sum[i]);
}

DWORD DISKSPACEINUSEBYCOPYLIST(int drive) {
  const char letter = static_cast<char>(kernel::AnsiUpperChar(static_cast<BYTE>(drive)));
  std::uint64_t total = 0;
  for (const FileEntry* e : State().copyList) {
    if (DriveOf(*e) == letter) total += GETFILESIZE(InstalledPath(*e).c_str());
  }
  return Clamp32(total);
}

// A file that cannot be opened counts as 0, so DISKSPACECHECK charges the full size of a file not
// yet installed.
DWORD GETFILESIZE(LPCSTR path) {
  if (!path) return 0;
  const int h = kernel::DosOpen(path, kernel::DOS_READ);
  if (h < 0) return 0;
  const std::int64_t end = kernel::DosSeek(h, 0, kernel::DOS_SEEK_END);
  (void)kernel::DosClose(h);
  return end < 0 ? 0 : Clamp32(static_cast<std::uint64_t>(end));
}
