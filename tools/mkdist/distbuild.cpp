/*
 * Turns a template and a staging folder into a distribution tree, reporting trouble by throwing
 * Failure, which Build returns as text. Run takes disks and file entries from the parsed template,
 * then goes through the same template as plain lines. A line that has an entry passes through
 * FileLine, which fills its empty fields and also ships the file it names. The disk table must be
 * complete before the first file is shipped, since Ship and Folder look disks up in it.
 */
#include "tools/mkdist/distbuild.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/kernel/codepage.h"
#include "platform/kernel/savefile.h"
#include "platform/kernel/winpath.h"
#include "platform/lzexpand/szdd.h"
#include "platform/ver/ver.h"
#include "setup/toolkit/distinf.h"
#include "setup/toolkit/zstbasic.h"

namespace fs = std::filesystem;

namespace mkdist {
namespace {

constexpr int kFieldCount = 21;
// Field positions, counted from 0.
constexpr int kDate = 5, kSize = 15, kVersion = 19;

// No std::exception, so Build needs a catch clause of its own for it.
struct Failure {
  std::string why;
};

std::string Join(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + fields[i];
  return out;
}

// A folder or file name from the template, kept inside the output folder.
std::string SafeRelative(const std::string& text, const char* what) {
  std::string p = text;
  std::replace(p.begin(), p.end(), '\\', '/');
  if (!p.empty() && (p.front() == '/' || p.find(':') != std::string::npos)) {
    throw Failure{std::string(what) + " \"" + text + "\" is not relative to the distribution"};
  }
  std::string out;
  std::stringstream parts(p);
  for (std::string part; std::getline(parts, part, '/');) {
    if (part.empty() || part == ".") continue;
    if (part == ".." || std::any_of(part.begin(), part.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      throw Failure{std::string(what) + " \"" + text + "\" leaves the distribution"};
    }
    out += (out.empty() ? "" : "/") + part;
  }
  return out;
}

// Dots and empty parts are dropped before the check, so .\X.DLL passes as X.DLL, while A\X.DLL, an
// empty name or a lone dot throws.
std::string PlainName(const std::string& text) {
  const std::string safe = SafeRelative(text, "file name");
  if (safe.empty() || safe.find('/') != std::string::npos) throw Failure{"file name \"" + text + "\" is not a plain name"};
  return safe;
}

std::vector<BYTE> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{"cannot read " + path};
  std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Failure{"cannot read " + path};
  return bytes;
}

// A failed write leaves neither half a file nor its work file behind.
void WriteAll(const fs::path& path, const std::vector<BYTE>& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) throw Failure{"cannot make " + path.parent_path().string() + ": " + ec.message()};
  if (!kernel::SaveFileReplacing(path.string(), bytes)) throw Failure{"cannot write " + path.string()};
}

std::vector<BYTE> Oem(const std::string& utf8) {
  const std::string ansi = kernel::Utf8ToAnsi(utf8);
  std::string oem(ansi.size() + 1, '\0');
  // Each ANSI byte becomes one OEM byte, so the result is as long as ansi and the spare byte of
  // the buffer is cut off again.
  AnsiToOemBuff(ansi.c_str(), oem.data(), static_cast<UINT>(ansi.size()));
  oem.resize(ansi.size());
  return std::vector<BYTE>(oem.begin(), oem.end());
}

// Goes by the local time zone. A year before 1980, where DOS dates begin, is raised to 1980 with
// month and day kept: 1975-03-04 becomes 1980-03-04.
std::string DosDate(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw Failure{"cannot read " + path};
  std::tm tm{};
  const std::time_t t = st.st_mtime;
  localtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", std::max(tm.tm_year + 1900, 1980), tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

// Empty when no version can be read, which leaves the field empty rather than failing the build.
// Each 32-bit word holds two numbers: 0x0003000A and 0x00000067 give 3.10.0.103.
std::string FileVersion(const std::string& path) {
  const std::string ansi = kernel::Utf8ToAnsi(path);
  const DWORD size = GetFileVersionInfoSize(ansi.c_str(), nullptr);
  if (size == 0) return {};
  std::vector<BYTE> block(size);
  void* p = nullptr;
  UINT len = 0;
  if (!GetFileVersionInfo(ansi.c_str(), 0, size, block.data()) || !VerQueryValue(block.data(), "\\", &p, &len) ||
      len < sizeof(VS_FIXEDFILEINFO)) {
    return {};
  }
  VS_FIXEDFILEINFO f;
  std::memcpy(&f, p, sizeof f);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", HIWORD(f.dwFileVersionMS), LOWORD(f.dwFileVersionMS),
                HIWORD(f.dwFileVersionLS), LOWORD(f.dwFileVersionLS));
  return buf;
}

class Builder {
 public:
  explicit Builder(const Options& o) : o_(o) {}

  void Run() {
    // The template is read as setup reads a description, so that the two
    // agree on every line; its bytes are taken as they are (UTF-8 here).
    const auto description = zst::ReadDescription(kernel::Utf8ToAnsi(o_.templateFile).c_str(), false);
    if (!description) throw Failure{"cannot read " + o_.templateFile};
    // The disks first: a file line may come before its disk's line. The
    // last definition of a disk counts.
    for (auto d = description->disks.rbegin(); d != description->disks.rend(); ++d) {
      disks_[d->number] = Disk{d->label, d->tag.empty() ? "" : PlainName(d->tag), SafeRelative(d->network, "disk folder")};
    }
    const std::vector<BYTE> bytes = ReadAll(o_.templateFile);
    const std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Setup reads a line without its zero bytes: the fields filled here
      // would no longer be where it finds them.
      if (line.find('\0') != std::string::npos) {
        throw Failure{o_.templateFile + " line " + std::to_string(lines.size() + 1) + " holds a zero byte"};
      }
      lines.push_back(line);
    }
    std::map<std::size_t, const zst::FileEntry*> files;
    // The entry's line number is used as an index from 0, so it must agree with the split above.
    // The pointers hold as long as description is left unchanged.
    for (const zst::FileEntry& e : description->files) files[e.line] = &e;
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto f = files.find(i);
      out += (f == files.end() ? lines[i] : FileLine(lines[i], *f->second)) + "\r\n";
    }
    for (const std::string& name : o_.extra) Ship(PlainName(name), 1, true);
    for (const auto& [disk, d] : disks_) {
      if (!d.tag.empty()) WriteAll(Folder(disk) / d.tag, Oem(d.label + "\r\n"));
    }
    // Written last, so that when a file or a tag fails before it, an earlier PRODUCTS.INF stays as
    // it was.
    WriteAll(fs::path(o_.output) / "PRODUCTS.INF", Oem(out));
  }

 private:
  struct Disk {
    std::string label, tag, folder;
  };

  // Disk 1 goes to the top even when its description names a folder. An undescribed disk would
  // land there too, but Ship refuses it first.
  fs::path Folder(int disk) const {
    const auto it = disks_.find(disk);
    if (disk == 1 || it == disks_.end() || it->second.folder.empty()) return o_.output;
    return fs::path(o_.output) / it->second.folder;
  }

  std::string Staged(const std::string& name) const {
    const auto host = kernel::ResolvePathIn(o_.staging, kernel::Utf8ToAnsi(name));
    struct stat st {};
    if (!host || stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      throw Failure{"the staging folder has no file " + name};
    }
    return *host;
  }

  void Ship(const std::string& name, int disk, bool compress) {
    if (disk != 1 && !disks_.count(disk)) throw Failure{"file " + name + " is on disk " + std::to_string(disk) + ", which is not described"};
    const std::vector<BYTE> data = ReadAll(Staged(name));
    if (!compress) {
      WriteAll(Folder(disk) / name, data);
      return;
    }
    BYTE replaced = 0;
    // replaced takes the letter that gives way to the underscore; Compress gets it with the data,
    // so that the full name can be restored.
    const std::string packed = lz::CompressedName(name, &replaced);
    WriteAll(Folder(disk) / packed, lz::Compress(data, replaced));
  }

  // A file line with its empty date, size and version fields filled; the
  // other fields keep their text as it stands.
  std::string FileLine(const std::string& line, const zst::FileEntry& e) {
    std::vector<std::string> raw;
    std::vector<bool> empty;
    int at = e.fieldStart;
    bool more = true;
    // raw keeps each field as it is written, while value serves only to tell whether it is empty.
    // After a comma, at is one past it, hence at - 1. Once the line ends, more stays false and the
    // other fields come out empty: a line of 10 fields is padded to 21, so that positions 15 and
    // 19 are there to be filled.
    for (int i = 0; i < kFieldCount; ++i) {
      const int start = at;
      char value[256] = {};
      more = more && TOKEN(line.c_str(), value, &at) == 1;
      const int end = more ? at - 1 : at;
      raw.push_back(line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
      empty.push_back(value[0] == '\0');
      if (!more) at = static_cast<int>(line.size());
    }
    const std::string name = PlainName(e.name);
    const std::string staged = Staged(name);
    if (empty[kDate]) raw[kDate] = DosDate(staged);
    if (empty[kSize]) raw[kSize] = std::to_string(fs::file_size(staged));
    if (empty[kVersion]) raw[kVersion] = FileVersion(staged);
    Ship(name, e.disk, e.decompress);
    // more still being true means that a comma followed the last of the 21 fields; what comes
    // after it is carried over unread.
    std::string rest = more ? "," + line.substr(static_cast<std::size_t>(at)) : "";
    return line.substr(0, static_cast<std::size_t>(e.fieldStart)) + Join(raw) + rest;
  }

  // Only a reference: the options must outlive the Builder, as they do in Build.
  const Options& o_;
  std::map<int, Disk> disks_;
};

}  // namespace

std::string Build(const Options& options) {
  try {
    Builder(options).Run();
    return {};
  } catch (const Failure& f) {
    return f.why;
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace mkdist
