// Bitmap and icon resources, registered per module like the cursor and
// menu tables, and the raw resource calls (FindResource, LoadResource,
// LockResource) over the modules' bitmaps, icons and cursors.
//
// A locked cursor (LockResource on the handle LoadCursor answered, or on
// a loaded RT_CURSOR resource) begins with the cursor's header: the hot
// spot (two 16-bit words), width, height, bytes per row, planes and bits
// per pixel (16-bit words, the last two one byte each), followed by the
// AND mask and the XOR mask, one bit per pixel, rows top to bottom.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/user/userdef.h"

inline const LPCSTR RT_CURSOR = MAKEINTRESOURCE(1);
inline const LPCSTR RT_BITMAP = MAKEINTRESOURCE(2);
inline const LPCSTR RT_ICON = MAKEINTRESOURCE(3);
inline const LPCSTR RT_MENU = MAKEINTRESOURCE(4);
inline const LPCSTR RT_DIALOG = MAKEINTRESOURCE(5);

inline const LPCSTR IDI_APPLICATION = MAKEINTRESOURCE(32512);
inline const LPCSTR IDI_HAND = MAKEINTRESOURCE(32513);
inline const LPCSTR IDI_QUESTION = MAKEINTRESOURCE(32514);
inline const LPCSTR IDI_EXCLAMATION = MAKEINTRESOURCE(32515);
inline const LPCSTR IDI_ASTERISK = MAKEINTRESOURCE(32516);

namespace user {

// A picture given as the bytes of a BMP file (a packed DIB, with or
// without the 14-byte file header).
struct BitmapResource {
  UINT id;           // used when name is nullptr
  const char* name;  // the resource name, or nullptr
  std::span<const BYTE> bmp;
};
// An icon: a BMP picture of 32 by 32; pixels of the transparent colour
// show what lies under the icon.
struct IconResource {
  UINT id;
  const char* name;
  std::span<const BYTE> bmp;
  COLORREF transparent = RGB(0, 128, 128);
};
// The tables must outlive their registration (static data of the module).
void RegisterBitmapTable(HINSTANCE hInstance, std::span<const BitmapResource> table);
void RegisterIconTable(HINSTANCE hInstance, std::span<const IconResource> table);

// The size of a locked cursor's header.
inline constexpr std::size_t kCursorHeaderBytes = 12;

}  // namespace user

// A new bitmap of the module's picture on each call; NULL when the module
// has no such bitmap or its bytes are not a picture.
HBITMAP LoadBitmap(HINSTANCE hInstance, LPCSTR lpszBitmap);
// hInstance NULL: the system's icons (IDI_). The same handle for the same
// icon; NULL when unknown or not a picture.
HICON LoadIcon(HINSTANCE hInstance, LPCSTR lpszIcon);
BOOL DestroyIcon(HICON hIcon);  // loaded icons are shared and stay
// Draws the icon with its top-left corner at (x, y); FALSE for a bad icon or DC.
BOOL DrawIcon(HDC hdc, int x, int y, HICON hIcon);

// The resource of that name and type (RT_CURSOR, RT_BITMAP, RT_ICON) of
// the module; NULL when none.
HRSRC FindResource(HINSTANCE hInstance, LPCSTR lpszName, LPCSTR lpszType);
DWORD SizeofResource(HINSTANCE hInstance, HRSRC hrsrc);
// A global block holding the resource's bytes (a cursor's as described
// above); free it with FreeResource.
HGLOBAL LoadResource(HINSTANCE hInstance, HRSRC hrsrc);
// The bytes of a loaded resource or of a cursor handle; NULL for anything else.
void* LockResource(HGLOBAL hResData);
BOOL UnlockResource(HGLOBAL hResData);
BOOL FreeResource(HGLOBAL hResData);

namespace user::detail {
// A loaded icon's picture (a bitmap and its transparent colour); false
// when the handle is not an icon.
bool IconPicture(HICON hIcon, HBITMAP* bitmap, COLORREF* transparent);
// The bytes a cursor handle locks to, which stay while the process runs;
// nullptr when the handle is not a cursor.
const BYTE* CursorBytes(HCURSOR hcur, std::size_t* size);
// The cursor resource of a module, as loaded (NULL when none).
HCURSOR FindCursorResource(HINSTANCE hInstance, LPCSTR name);
}  // namespace user::detail
