// The basic types of the platform the suite was written for, with the
// widths its files and messages rely on. WPARAM and LPARAM are
// pointer-sized; MAKELONG, LOWORD and HIWORD keep their 16-bit meaning.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using SHORT = std::int16_t;
using BOOL = int;
using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ATOM = WORD;
using COLORREF = DWORD;

using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using LPWORD = WORD*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;
using LPINT = int*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Handles are opaque pointer types that carry small integer values taken
// from the platform's handle tables (never addresses). Their structs have
// byte alignment, so that no value is a misaligned pointer of its type.
#define MD_DECLARE_HANDLE(name) \
  struct name##__ {             \
    char unused;                \
  };                            \
  using name = name##__*

MD_DECLARE_HANDLE(HWND);
MD_DECLARE_HANDLE(HINSTANCE);
MD_DECLARE_HANDLE(HTASK);
MD_DECLARE_HANDLE(HDC);
MD_DECLARE_HANDLE(HMENU);
MD_DECLARE_HANDLE(HICON);
MD_DECLARE_HANDLE(HGDIOBJ);
MD_DECLARE_HANDLE(HHOOK);
MD_DECLARE_HANDLE(HACCEL);
MD_DECLARE_HANDLE(HRSRC);

using HANDLE = void*;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
using HFILE = int;

inline constexpr HFILE HFILE_ERROR = -1;

// A handle's integer value and back.
template <class H>
constexpr std::uintptr_t HandleValue(H h) {
  return reinterpret_cast<std::uintptr_t>(h);
}
template <class H>
H HandleFrom(std::uintptr_t v) {
  return reinterpret_cast<H>(v);
}

constexpr WORD LOWORD(DWORD l) { return static_cast<WORD>(l & 0xFFFF); }
constexpr WORD HIWORD(DWORD l) { return static_cast<WORD>((l >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(WORD w) { return static_cast<BYTE>(w & 0xFF); }
constexpr BYTE HIBYTE(WORD w) { return static_cast<BYTE>((w >> 8) & 0xFF); }
constexpr DWORD MAKELONG(WORD lo, WORD hi) {
  return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16);
}
constexpr WORD MAKEWORD(BYTE lo, BYTE hi) {
  return static_cast<WORD>(lo | (hi << 8));
}
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(MAKELONG(lo, hi)); }

struct POINT {
  int x = 0;
  int y = 0;
  friend bool operator==(const POINT&, const POINT&) = default;
};
struct SIZE {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const SIZE&, const SIZE&) = default;
};
struct RECT {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const RECT&, const RECT&) = default;
};
using LPPOINT = POINT*;
using LPRECT = RECT*;
using LPCRECT = const RECT*;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
         (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
