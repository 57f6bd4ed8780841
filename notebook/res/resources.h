// MDDATA's resources other than strings: the menus, the accelerator table
// "MainAccelTable", the cursors, the bitmaps and the icon, registered for
// the program's instance.
#pragma once

#include <span>

#include "platform/kernel/windef.h"

// Menu resources: the main menu and the Snapshot menu.
inline constexpr UINT kMdMainMenu = 1;
inline constexpr UINT kMdSnapshotMenu = 2;
inline constexpr char kMdMainAccelTable[] = "MainAccelTable";

// Bitmaps: the remote pointer's image, the status bar's listening
// pictures (dial-up, network), the snapshot's highlight pattern and the
// program's picture.
inline constexpr UINT kMdPointerBitmap = 1;
inline constexpr UINT kMdDialUpBitmap = 2;
inline constexpr UINT kMdNetworkBitmap = 3;
inline constexpr UINT kMdHighlightBitmap = 10;
inline constexpr UINT kMdPictureBitmap = 11;
inline constexpr UINT kMdIcon = 2;

// Cursors: the tools' (pen, highlighter, remote pointer, rectangle,
// ellipse, straight line), the help cursor, the hand and the remote
// pointer in use.
inline constexpr UINT kMdPenCursor = 1;
inline constexpr UINT kMdHighlighterCursor = 3;
inline constexpr UINT kMdPointerCursor = 4;
inline constexpr UINT kMdRectangleCursor = 5;
inline constexpr UINT kMdEllipseCursor = 6;
inline constexpr UINT kMdLineCursor = 7;
inline constexpr UINT kMdHelpCursor = 12;
inline constexpr UINT kMdHandCursor = 14;
inline constexpr UINT kMdPointerInUseCursor = 32641;

// Dialog templates: the Open dialog of the File menu (the standard layout
// with the Merge button).
inline constexpr UINT kMdOpenDialog = 1019;
inline constexpr int kMdMergeButton = 174;

// Registers menus, accelerators, dialog templates, cursors, bitmaps and the icon (and the
// string table) as resources of hInstance.
void MdRegisterResources(HINSTANCE hInstance);

// The embedded BMP file of a bitmap or icon id; empty for an unknown one.
std::span<const BYTE> MdBitmapBytes(UINT id);
std::span<const BYTE> MdIconBytes(UINT id);
