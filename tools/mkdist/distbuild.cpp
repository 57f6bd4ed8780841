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
#include "platform/kernel/winpath.h"
#include "platform/lzexpand/szdd.h"
#include "platform/ver/ver.h"

namespace fs = std::filesystem;

namespace mkdist {
namespace {

constexpr std::size_t kSectionCut = 19;
constexpr int kFieldCount = 21;
// Field positions, counted from 0.
constexpr int kDisk = 0, kName = 1, kDate = 5, kDecompress = 6, kSize = 15, kVersion = 19;

struct Failure {
  std::string why;
};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

// The field's text without quotes and blanks outside them.
std::string Value(std::string_view raw) {
  std::string out;
  bool quoted = false;
  for (char c : raw) {
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted || (c != ' ' && c != '\t')) {
      out.push_back(c);
    }
  }
  return out;
}

// Fields split at commas outside quotes, kept raw.
std::vector<std::string> SplitFields(std::string_view text) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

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

void WriteAll(const fs::path& path, const std::vector<BYTE>& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  const fs::path temp = path.string() + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw Failure{"cannot write " + path.string()};
  }
  fs::rename(temp, path, ec);
  if (ec) throw Failure{"cannot write " + path.string() + ": " + ec.message()};
}

std::vector<BYTE> Oem(const std::string& utf8) {
  const std::string ansi = kernel::Utf8ToAnsi(utf8);
  std::string oem(ansi.size() + 1, '\0');
  AnsiToOemBuff(ansi.c_str(), oem.data(), static_cast<UINT>(ansi.size()));
  oem.resize(ansi.size());
  return std::vector<BYTE>(oem.begin(), oem.end());
}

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
    const std::vector<BYTE> bytes = ReadAll(o_.templateFile);
    const std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    // The disks first: a file line may come before its disk's line.
    for (const std::string& line : lines) ReadDisk(line);
    section_.clear();
    std::string out;
    for (const std::string& line : lines) out += Line(line) + "\r\n";
    for (const std::string& name : o_.extra) Ship(PlainName(name), 1, true);
    for (const auto& [disk, d] : disks_) {
      if (!d.tag.empty()) WriteAll(Folder(disk) / d.tag, Oem(d.label + "\r\n"));
    }
    WriteAll(fs::path(o_.output) / "PRODUCTS.INF", Oem(out));
  }

 private:
  struct Disk {
    std::string label, tag, folder;
  };

  static std::string SectionOf(const std::string& line) {
    const std::string t = Trim(line);
    if (t.empty() || t.front() != '[') return {};
    const std::size_t close = t.find(']');
    return Upper(t.substr(1, close == std::string::npos ? std::string::npos : close - 1)).substr(0, kSectionCut);
  }

  void ReadDisk(const std::string& line) {
    const std::string t = Trim(line);
    if (!t.empty() && t.front() == '[') section_ = SectionOf(t);
    if (section_ != "SOURCE MEDIA DESCRI" || t.empty() || t.front() != '"') return;
    const std::vector<std::string> f = SplitFields(t);
    if (f.size() < 4) throw Failure{"disk line \"" + t + "\" has fewer than four fields"};
    const int number = std::atoi(Value(f[0]).c_str());
    disks_[number] = Disk{Value(f[1]), Value(f[2]).empty() ? "" : PlainName(Value(f[2])),
                          Upper(SafeRelative(Value(f[3]), "disk folder"))};
  }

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
    const std::string packed = lz::CompressedName(name, &replaced);
    WriteAll(Folder(disk) / packed, lz::Compress(data, replaced));
  }

  std::string Line(const std::string& line) {
    const std::string t = Trim(line);
    if (t.empty() || t.front() == ';') return line;
    if (t.front() == '[') {
      section_ = SectionOf(t);
      return line;
    }
    if (section_ == "DEFAULT FILE SETTIN") {
      DefaultSetting(t);
      return line;
    }
    if (section_ == "SOURCE MEDIA DESCRI" || section_ == "PROGMAN OBJECTS") return line;
    // An optional quoted key and "=", then the fields.
    std::size_t at = 0;
    if (t.front() == '"') {
      const std::size_t close = t.find('"', 1);
      if (close == std::string::npos) return line;
      at = t.find_first_not_of(" \t=", close + 1);
      if (at == std::string::npos) return line;
    }
    if (!std::isalnum(static_cast<unsigned char>(t[at]))) return line;
    std::vector<std::string> fields = SplitFields(t.substr(at));
    if (fields.size() < static_cast<std::size_t>(kFieldCount)) fields.resize(kFieldCount);
    const int disk = std::atoi(Value(fields[kDisk]).c_str());
    const std::string name = PlainName(Upper(Value(fields[kName])));
    const std::string staged = Staged(name);
    const std::string decompress = Upper(Value(fields[kDecompress]));
    const bool compress = decompress.empty() ? stfDecompress_ : decompress == "DECOMPRESS";
    if (Value(fields[kDate]).empty()) fields[kDate] = DosDate(staged);
    if (Value(fields[kSize]).empty()) fields[kSize] = std::to_string(fs::file_size(staged));
    if (Value(fields[kVersion]).empty()) fields[kVersion] = FileVersion(staged);
    Ship(name, disk, compress);
    return t.substr(0, at) + Join(fields);
  }

  void DefaultSetting(const std::string& t) {
    const std::vector<std::string> kv = SplitFields(t);
    const std::size_t eq = t.find('=');
    if (eq == std::string::npos) return;
    const std::string key = Upper(Value(t.substr(0, eq)));
    const std::string value = Trim(t.substr(eq + 1));
    if (key == "STF_DECOMPRESS" && !value.empty() && value.front() == '"') stfDecompress_ = Upper(Value(value)) == "YES";
  }

  const Options& o_;
  std::map<int, Disk> disks_;
  std::string section_;
  bool stfDecompress_ = true;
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
