#include "platform/kernel/dosstream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "platform/kernel/dosfile.h"
#include "platform/kernel/drives.h"
#include "platform/kernel/winpath.h"

namespace kernel {
namespace {

// A DOS handle seen through CR LF translation.
struct TextFile {
  int handle;
  bool pendingCr = false;  // a CR read last, its LF not seen yet
  std::array<char, 4096> raw{};  // bytes read from the file, not yet handed out
  std::size_t rawAt = 0;
  std::size_t rawEnd = 0;
};

// Hands out at most size bytes: each byte read gives at most one byte out,
// and the bytes that do not fit wait for the next read.
ssize_t ReadText(void* cookie, char* buf, size_t size) {
  auto* f = static_cast<TextFile*>(cookie);
  std::size_t out = 0;
  while (out < size) {
    if (f->rawAt == f->rawEnd) {
      if (out > 0) break;  // what is here is enough for this call
      const int n = DosRead(f->handle, std::span<BYTE>(reinterpret_cast<BYTE*>(f->raw.data()), f->raw.size()));
      if (n < 0) return -1;
      if (n == 0) {
        if (f->pendingCr) {
          f->pendingCr = false;
          buf[out++] = '\r';  // a lone CR at the end stays
        }
        break;
      }
      f->rawAt = 0;
      f->rawEnd = static_cast<std::size_t>(n);
    }
    const char c = f->raw[f->rawAt];
    if (f->pendingCr) {
      f->pendingCr = false;
      if (c != '\n') {
        buf[out++] = '\r';  // a CR without its LF stays; c comes next
        continue;
      }
    }
    ++f->rawAt;
    if (c == '\r') {
      f->pendingCr = true;
    } else {
      buf[out++] = c;
    }
  }
  return static_cast<ssize_t>(out);
}

ssize_t WriteText(void* cookie, const char* buf, size_t size) {
  auto* f = static_cast<TextFile*>(cookie);
  std::string disk;
  disk.reserve(size + size / 8);
  for (std::size_t i = 0; i < size; ++i) {
    if (buf[i] == '\n') disk.push_back('\r');
    disk.push_back(buf[i]);
  }
  std::size_t done = 0;
  while (done < disk.size()) {
    const int n = DosWrite(f->handle, std::span<const BYTE>(reinterpret_cast<const BYTE*>(disk.data()) + done, disk.size() - done));
    if (n <= 0) return done == 0 ? -1 : 0;  // a short write: the stream reports the error
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

int CloseText(void* cookie) {
  std::unique_ptr<TextFile> f(static_cast<TextFile*>(cookie));
  return DosClose(f->handle) == 0 ? 0 : EOF;
}

}  // namespace

std::FILE* DosFopen(std::string_view path, const char* mode) {
  if (!mode || !*mode) return nullptr;
  const char kind = mode[0];
  const bool plus = std::strchr(mode, '+') != nullptr;
  const bool binary = std::strchr(mode, 'b') != nullptr;
  int h = -1;
  if (kind == 'r') {
    h = DosOpen(path, plus ? DOS_READWRITE : DOS_READ);
  } else if (kind == 'w') {
    h = DosCreate(path);
  } else if (kind == 'a') {
    h = DosOpen(path, plus ? DOS_READWRITE : DOS_WRITE);
    if (h < 0 && DosLastError() == DOSERR_FILE_NOT_FOUND) h = DosCreate(path);
    if (h >= 0 && DosSeek(h, 0, DOS_SEEK_END) < 0) {
      (void)DosClose(h);  // the seek's error is the one reported
      return nullptr;
    }
  } else {
    return nullptr;
  }
  if (h < 0) return nullptr;
  if (binary) {
    const char* fdMode = kind == 'r' ? (plus ? "r+" : "r") : kind == 'w' ? "w+" : (plus ? "a+" : "a");
    std::FILE* f = fdopen(h, fdMode);
    if (!f) {
      (void)DosClose(h);  // fdopen's failure is the one reported
      return nullptr;
    }
    // The stream closes the descriptor: it is no handle of ours from now on.
    static_cast<void>(DosDetachHandle(h));
    return f;
  }
  auto text = std::make_unique<TextFile>(TextFile{h});
  cookie_io_functions_t io{};
  io.read = kind == 'r' || plus ? &ReadText : nullptr;
  io.write = kind != 'r' || plus ? &WriteText : nullptr;
  io.close = &CloseText;
  std::FILE* f = fopencookie(text.get(), kind == 'r' ? (plus ? "r+" : "r") : (plus ? "w+" : "w"), io);
  if (!f) {
    (void)DosClose(h);  // fopencookie's failure is the one reported
    return nullptr;
  }
  text.release();  // owned by the stream; CloseText frees it
  return f;
}

int DosAccess(std::string_view path, int mode) {
  const auto host = ResolvePath(path);
  if (!host) return -1;
  struct stat st {};
  if (stat(host->c_str(), &st) != 0) return -1;
  const bool write = mode & 2;
  if (write && (OnProtectedDrive(*host) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)))) return -1;
  return 0;
}

}  // namespace kernel
