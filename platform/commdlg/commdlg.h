// The common dialogs: open and save a file, print and print setup. Each is a modal dialog of the
// dialog manager, made from the standard template ("FileOpen",
// "FileOpenMulti" with a list of many selections, "FileSave") or from the
// program's own (OFN_ENABLETEMPLATE), which must hold the controls of the
// ids below that it uses; scripts drive it as any dialog (by template
// name, or the next dialog). The hook (OFN_ENABLEHOOK) sees each message
// first, WM_INITDIALOG after the dialog filled itself, with the
// OPENFILENAME in lParam; a non-zero answer keeps the standard handling
// out. Names listed come from the disk and are only shown as text.
#pragma once

#include "platform/gdi/font.h"
#include "platform/gdi/wingdi.h"
#include "platform/kernel/gmem.h"
#include "platform/user/user.h"

// Control ids of the dialogs' templates (file dialogs; print; print setup).
inline constexpr int psh1 = 1024;   // -; Setup...; Options...
inline constexpr int psh15 = 1038;  // Help
inline constexpr int chx1 = 1040;   // Read Only; Print to File
inline constexpr int chx2 = 1041;   // -; Collate Copies
inline constexpr int rad1 = 1056;   // -; All; Portrait
inline constexpr int rad2 = 1057;   // -; Selection; Landscape
inline constexpr int rad3 = 1058;   // -; Pages; Default Printer
inline constexpr int rad4 = 1059;   // -; -; Specific Printer
inline constexpr int stc1 = 1088;   // the folder listed; the printer; the default printer
inline constexpr int stc2 = 1089;   // "List Files of Type:"; "From:"
inline constexpr int stc3 = 1090;   // "File Name:"; "To:"
inline constexpr int stc4 = 1091;   // "Drives:"
inline constexpr int lst1 = 1120;   // the files
inline constexpr int lst2 = 1121;   // the folders
inline constexpr int cmb1 = 1136;   // the file types; print quality; the printers
inline constexpr int cmb2 = 1137;   // the drives; -; paper size
inline constexpr int cmb3 = 1138;   // -; -; paper source
inline constexpr int edt1 = 1152;   // the file name; from page
inline constexpr int edt2 = 1153;   // -; to page
inline constexpr int edt3 = 1154;   // -; copies

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_SHOWHELP = 0x00000010;
inline constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
inline constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
inline constexpr DWORD OFN_ENABLETEMPLATEHANDLE = 0x00000080;
inline constexpr DWORD OFN_NOVALIDATE = 0x00000100;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_EXTENSIONDIFFERENT = 0x00000400;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
inline constexpr DWORD OFN_SHAREAWARE = 0x00004000;
inline constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
inline constexpr DWORD OFN_NOTESTFILECREATE = 0x00010000;

using LPOFNHOOKPROC = UINT (*)(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

struct OPENFILENAME {
  DWORD lStructSize = 0;
  HWND hwndOwner = nullptr;
  HINSTANCE hInstance = nullptr;    // the module of lpTemplateName
  LPCSTR lpstrFilter = nullptr;     // pairs of description and pattern, each NUL-ended, then a NUL
  LPSTR lpstrCustomFilter = nullptr;
  DWORD nMaxCustFilter = 0;
  DWORD nFilterIndex = 0;           // 1 for the first pair
  LPSTR lpstrFile = nullptr;        // in: the first name; out: the answer
  DWORD nMaxFile = 0;
  LPSTR lpstrFileTitle = nullptr;   // out: the name without its folder
  DWORD nMaxFileTitle = 0;
  LPCSTR lpstrInitialDir = nullptr;
  LPCSTR lpstrTitle = nullptr;
  DWORD Flags = 0;
  WORD nFileOffset = 0;             // where the name starts in lpstrFile
  WORD nFileExtension = 0;          // where its extension starts (past the '.')
  LPCSTR lpstrDefExt = nullptr;     // added to a name typed without one
  LPARAM lCustData = 0;
  LPOFNHOOKPROC lpfnHook = nullptr;
  LPCSTR lpTemplateName = nullptr;
};

// TRUE when the user chose a name (in lpstrFile); FALSE for Cancel or an
// error (CommDlgExtendedError tells which, 0 for Cancel).
BOOL GetOpenFileName(OPENFILENAME* lpofn);
BOOL GetSaveFileName(OPENFILENAME* lpofn);

// ---- Print and print setup.
//
// The printers are the platform's own (gdi::kPagePrinter) and those of
// WIN.INI's [devices] ("name=driver,port"); the default one is WIN.INI's
// [windows] device ("name,driver,port") when that names a printer, else
// the platform's. The chosen printer comes back in hDevNames and its
// settings in hDevMode, global memory blocks the caller frees (blocks the
// caller passes in give the printer shown first and are replaced).

inline constexpr DWORD PD_ALLPAGES = 0x00000000;
inline constexpr DWORD PD_SELECTION = 0x00000001;
inline constexpr DWORD PD_PAGENUMS = 0x00000002;
inline constexpr DWORD PD_NOSELECTION = 0x00000004;
inline constexpr DWORD PD_NOPAGENUMS = 0x00000008;
inline constexpr DWORD PD_COLLATE = 0x00000010;
inline constexpr DWORD PD_PRINTTOFILE = 0x00000020;
inline constexpr DWORD PD_PRINTSETUP = 0x00000040;
inline constexpr DWORD PD_NOWARNING = 0x00000080;
inline constexpr DWORD PD_RETURNDC = 0x00000100;
inline constexpr DWORD PD_RETURNIC = 0x00000200;
inline constexpr DWORD PD_RETURNDEFAULT = 0x00000400;
inline constexpr DWORD PD_SHOWHELP = 0x00000800;
inline constexpr DWORD PD_ENABLEPRINTHOOK = 0x00001000;
inline constexpr DWORD PD_ENABLESETUPHOOK = 0x00002000;
inline constexpr DWORD PD_ENABLEPRINTTEMPLATE = 0x00004000;
inline constexpr DWORD PD_ENABLESETUPTEMPLATE = 0x00008000;
inline constexpr DWORD PD_ENABLEPRINTTEMPLATEHANDLE = 0x00010000;
inline constexpr DWORD PD_ENABLESETUPTEMPLATEHANDLE = 0x00020000;
inline constexpr DWORD PD_USEDEVMODECOPIES = 0x00040000;
inline constexpr DWORD PD_DISABLEPRINTTOFILE = 0x00080000;
inline constexpr DWORD PD_HIDEPRINTTOFILE = 0x00100000;

// The names of a printer: offsets from the block's start of its driver,
// device and port names, each NUL-ended, after this header.
struct DEVNAMES {
  WORD wDriverOffset = 0;
  WORD wDeviceOffset = 0;
  WORD wOutputOffset = 0;
  WORD wDefault = 0;  // DN_DEFAULTPRN: the default printer was chosen
};
inline constexpr WORD DN_DEFAULTPRN = 0x0001;

inline constexpr DWORD DM_ORIENTATION = 0x00000001;
inline constexpr DWORD DM_PAPERSIZE = 0x00000002;
inline constexpr DWORD DM_COPIES = 0x00000100;
inline constexpr DWORD DM_DEFAULTSOURCE = 0x00000200;
inline constexpr short DMORIENT_PORTRAIT = 1;
inline constexpr short DMORIENT_LANDSCAPE = 2;
inline constexpr short DMPAPER_LETTER = 1;
inline constexpr short DMBIN_AUTO = 7;

// A printer's settings.
struct DEVMODE {
  char dmDeviceName[32] = {};
  WORD dmSpecVersion = 0x030A;
  WORD dmDriverVersion = 0;
  WORD dmSize = sizeof(DEVMODE);
  WORD dmDriverExtra = 0;
  DWORD dmFields = 0;
  short dmOrientation = DMORIENT_PORTRAIT;
  short dmPaperSize = DMPAPER_LETTER;
  short dmPaperLength = 0;
  short dmPaperWidth = 0;
  short dmScale = 100;
  short dmCopies = 1;
  short dmDefaultSource = DMBIN_AUTO;
  short dmPrintQuality = 300;
  short dmColor = 1;
  short dmDuplex = 1;
  short dmYResolution = 300;
  short dmTTOption = 0;
};

using LPPRINTHOOKPROC = UINT (*)(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
using LPSETUPHOOKPROC = UINT (*)(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

// lStructSize is sizeof(PRINTDLG) or 52, the size of the record in the
// original layout that programs store.
struct PRINTDLG {
  DWORD lStructSize = 0;
  HWND hwndOwner = nullptr;
  HGLOBAL hDevMode = nullptr;
  HGLOBAL hDevNames = nullptr;
  HDC hDC = nullptr;  // out, with PD_RETURNDC or PD_RETURNIC
  DWORD Flags = 0;
  WORD nFromPage = 0;
  WORD nToPage = 0;
  WORD nMinPage = 0;
  WORD nMaxPage = 0;
  WORD nCopies = 0;
  HINSTANCE hInstance = nullptr;  // the module of the templates
  LPARAM lCustData = 0;
  LPPRINTHOOKPROC lpfnPrintHook = nullptr;
  LPSETUPHOOKPROC lpfnSetupHook = nullptr;
  LPCSTR lpPrintTemplateName = nullptr;
  LPCSTR lpSetupTemplateName = nullptr;
  HGLOBAL hPrintTemplate = nullptr;
  HGLOBAL hSetupTemplate = nullptr;
};
inline constexpr DWORD kPrintDlgRecordSize = 52;

// The print dialog ("PrintDlg"), or with PD_PRINTSETUP the setup dialog
// ("PrintSetupDlg"); the print dialog's Setup button runs the setup
// dialog over the same record. With PD_RETURNDEFAULT no dialog runs: the
// default printer comes back (hDevMode and hDevNames must be NULL). TRUE
// for OK; FALSE for Cancel or an error (CommDlgExtendedError).
BOOL PrintDlg(PRINTDLG* lppd);

// ---- Colour and font.

// The colour dialog ("ChooseColor"): 48 basic colours and the caller's 16
// custom ones as swatches (owner-drawn buttons), the chosen colour's red,
// green and blue, and "Add to Custom Colors", which puts the chosen colour
// into the next custom slot (written back to lpCustColors on OK).
inline constexpr int kColorBasicFirst = 800;   // 800..847: the basic swatches
inline constexpr int kColorCustomFirst = 850;  // 850..865: the custom swatches
inline constexpr int COLOR_RED = 706;
inline constexpr int COLOR_GREEN = 707;
inline constexpr int COLOR_BLUE = 708;
inline constexpr int COLOR_CURRENT = 709;  // the chosen colour's swatch
inline constexpr int COLOR_ADD = 712;

inline constexpr DWORD CC_RGBINIT = 0x00000001;
inline constexpr DWORD CC_FULLOPEN = 0x00000002;
inline constexpr DWORD CC_PREVENTFULLOPEN = 0x00000004;
inline constexpr DWORD CC_SHOWHELP = 0x00000008;
inline constexpr DWORD CC_ENABLEHOOK = 0x00000010;
inline constexpr DWORD CC_ENABLETEMPLATE = 0x00000020;

using LPCCHOOKPROC = UINT (*)(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

struct CHOOSECOLOR {
  DWORD lStructSize = 0;
  HWND hwndOwner = nullptr;
  HINSTANCE hInstance = nullptr;
  COLORREF rgbResult = 0;         // in with CC_RGBINIT; out: the choice
  COLORREF* lpCustColors = nullptr;  // 16 colours, required
  DWORD Flags = 0;
  LPARAM lCustData = 0;
  LPCCHOOKPROC lpfnHook = nullptr;
  LPCSTR lpTemplateName = nullptr;
};
BOOL ChooseColor(CHOOSECOLOR* lpcc);

// The font dialog ("ChooseFont"): the faces this machine draws, the style,
// the size in points, and with CF_EFFECTS strike-out, underline and the
// colour; the choice comes back in lpLogFont (its height for hDC, or the
// screen without one), iPointSize (tenths of a point) and rgbColors.
// Its controls: cmb1 the face, cmb2 the style, cmb3 the size, chx1
// strike-out, chx2 underline, cmb4 the colour, stc5 the sample.
inline constexpr int cmb4 = 1139;
inline constexpr int stc5 = 1092;

inline constexpr DWORD CF_SCREENFONTS = 0x00000001;
inline constexpr DWORD CF_PRINTERFONTS = 0x00000002;
inline constexpr DWORD CF_SHOWHELP = 0x00000004;
inline constexpr DWORD CF_ENABLEHOOK = 0x00000008;
inline constexpr DWORD CF_ENABLETEMPLATE = 0x00000010;
inline constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x00000040;
inline constexpr DWORD CF_USESTYLE = 0x00000080;
inline constexpr DWORD CF_EFFECTS = 0x00000100;
inline constexpr DWORD CF_LIMITSIZE = 0x00002000;

using LPCFHOOKPROC = UINT (*)(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

struct CHOOSEFONT {
  DWORD lStructSize = 0;
  HWND hwndOwner = nullptr;
  HDC hDC = nullptr;
  LOGFONT* lpLogFont = nullptr;  // required
  int iPointSize = 0;            // out: tenths of a point
  DWORD Flags = 0;
  COLORREF rgbColors = 0;        // with CF_EFFECTS, in and out
  LPARAM lCustData = 0;
  LPCFHOOKPROC lpfnHook = nullptr;
  LPCSTR lpTemplateName = nullptr;
  HINSTANCE hInstance = nullptr;
  LPSTR lpszStyle = nullptr;     // with CF_USESTYLE: the style's name, in and out (32 bytes)
  WORD nFontType = 0;
  int nSizeMin = 0;              // with CF_LIMITSIZE, in points
  int nSizeMax = 0;
};
BOOL ChooseFont(CHOOSEFONT* lpcf);

inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_INITIALIZATION = 0x0002;
inline constexpr DWORD CDERR_FINDRESFAILURE = 0x0006;
inline constexpr DWORD CDERR_MEMALLOCFAILURE = 0x0009;
inline constexpr DWORD PDERR_RETDEFFAILURE = 0x1003;
inline constexpr DWORD PDERR_CREATEICFAILURE = 0x100A;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
// The current task's error of its last common dialog; 0 when it ended
// well or by Cancel.
DWORD CommDlgExtendedError();

// The name (with extension) of a path, into lpszTitle; 0 when it fits,
// the size needed when it does not, -1 for a bad path.
short GetFileTitle(LPCSTR lpszFile, LPSTR lpszTitle, WORD cbBuf);
