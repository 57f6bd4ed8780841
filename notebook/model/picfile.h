// Picture and text files chosen by the import command: their kind by
// extension, the picture formats read into packed bitmaps, every picture
// fitted to the colour depth at which the notebook holds pictures, and large
// pictures cut into horizontal bands.
#pragma once

#include "platform/gdi/wingdi.h"
#include "platform/imaging/imagekit.h"
#include "platform/kernel/windef.h"

class CCGRAPHICANNOTATION;

// File kinds.
inline constexpr WORD kImageNone = 0;  // not importable here (printed instead)
inline constexpr WORD kImagePcx = 1;
inline constexpr WORD kImageTiff = 2;
inline constexpr WORD kImageBmp = 3;
inline constexpr WORD kImageDib = 4;
inline constexpr WORD kImageTga = 5;
inline constexpr WORD kImageGif = 6;
inline constexpr WORD kImageText = 7;

// LoadImageFile's failures.
inline constexpr int kImageErrHeader = 1;  // the file's header cannot be read
inline constexpr int kImageErrFormat = 2;  // the picture cannot be loaded, or the kind is no picture kind
inline constexpr int kImageErrMemory = 3;

// The import's messages (%s the file's path).
inline constexpr UINT kIdsImportUnsupported = 719;
inline constexpr UINT kIdsImportNoMemory = 720;
inline constexpr UINT kIdsImportUnreadable = 721;

// The band size of the import ("BandSize" in section "MDDATA User Info" of
// MDDATA.INI, KB, 32 to 256, default 124).
inline constexpr DWORD kBandSizeDefaultKb = 124;

// Whether the text after the path's last point is ext, without regard to
// case (a point in a folder's name counts when the file name has none).
BOOL HasExtension(LPCSTR lpszPath, LPCSTR lpszExt);
WORD ImageTypeFromExtension(LPCSTR lpszPath);

// Reads the picture file of a picture kind (1 to 6) into a packed bitmap at
// the colour depth: 0 with *phDib an unlocked global block that the caller
// frees, or kImageErr... with *phDib NULL.
int LoadImageFile(LPCSTR lpszPath, WORD wKind, HGLOBAL* phDib);

// Fits the packed bitmap *phDib to the colour depth when it is deeper than
// nBits (0: the display's bits per pixel times planes); *phDib is replaced
// when the picture was converted or reduced, and stays valid in every case.
void DibReduceColors(HGLOBAL* phDib, WORD nBits);

// The colour depth at which pictures are held (the model's seam: the
// object manager's services, or the main frame's rule when none).
WORD PictureColorDepth();
// The main frame's rule: "ColorDepth" of section "MDDATA User Info" of
// MDDATA.INI (default 8), lowered to the display's bits per pixel times
// planes (8 without a screen DC); read once for the task and kept.
WORD PictureDefaultColorDepth();
// The depth the main frame stored after the user chose another one; kept
// for the task in place of the setting.
void PictureSetDefaultColorDepth(WORD nBits);

// Rows per band and bands for bands of at most cbMaxBand bytes (header,
// colour table and one spare row included): 0, or -1 when the picture
// cannot be banded (no rows or columns, or two rows do not fit).
int ImageComputeBands(const IMAGEDESC* pImage, DWORD cbMaxBand, DWORD* pRowsPerBand, DWORD* pBands);
// The rows *pwRows from *pwFirstRow as a new packed bitmap (unlocked;
// the caller frees it); *pwFirstRow moves past them and *pwRows is cut at
// the bottom. 0, -1 for a row range outside the picture, a kit code, or -14.
int ImageExtractBand(const IMAGEDESC* pImage, WORD* pwFirstRow, WORD* pwRows, HGLOBAL* phBand);

// Inside the import; tests reach them.
int LoadPcxImage(LPCSTR lpszPath, IMAGEDESC* pImage);
int LoadTiffImage(LPCSTR lpszPath, IMAGEDESC* pImage);
int LoadBmpImage(LPCSTR lpszPath, IMAGEDESC* pImage);
int LoadTgaImage(LPCSTR lpszPath, IMAGEDESC* pImage);
int LoadGifImage(LPCSTR lpszPath, IMAGEDESC* pImage);
void ReduceImageColors(IMAGEDESC* pImage, WORD nBits);

// A picture annotation at (0, 0) of the packed bitmap (not taken), cut into
// bands of at most cbBand bytes: 0 with *ppAnnot the caller's, or the
// failure's code (-14 when the bitmap cannot be locked or a band's blob
// cannot be made, else the kit's or the band computation's) with *ppAnnot
// NULL. The import and the paste of pictures make their annotations here.
int CreatePictureAnnotation(HGLOBAL hDib, DWORD cbBand, CCGRAPHICANNOTATION** ppAnnot);

// The import's message for a CreatePictureAnnotation failure: 720 when
// memory ran out (or the band size holds fewer than two rows), 719 for a
// bitmap that does not describe a picture the import can hold.
UINT PictureFailureMessage(int rc);

// The import command's picture path: kind, load, reduce, bands of at most
// cbBand bytes into a new picture annotation at (0, 0). 0 with *ppAnnot
// the caller's, or the id of the message to show (719, 720, 721) with
// *ppAnnot NULL.
UINT ImportPictureFile(LPCSTR lpszPath, DWORD cbBand, CCGRAPHICANNOTATION** ppAnnot);
// The band size setting in bytes.
DWORD ImportBandSize();
