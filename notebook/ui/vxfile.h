// The frame's meeting files: the File menu's commands and their common
// dialogs, opening, saving and the save question, the import of pictures,
// and the start-up's recovery of an emergency file. The object manager's
// meeting files are reached through one table of entries, filled when they
// exist; with an empty entry, opening and saving fail with their file
// errors and no emergency file is looked for.
#pragma once

#include <functional>
#include <string>

#include "platform/kernel/windef.h"

class CMainFrame;
class CObjectManager;

struct NbMeetingFileEntries {
  // CObjectManager::OpenMeeting: 0 or a file error (2 to 15).
  std::function<int(const char* oemPath, BOOL bMerge, BOOL bPrivate)> open;
  // CObjectManager::SaveMeeting: 0 or a file error.
  std::function<int(const char* oemPath, BOOL bPrivate)> save;
  // Gives a meeting its file name.
  std::function<void(BOOL bPrivate, const char* oemPath)> setName;
  // The emergency file's path and its recovery name (".$$$").
  std::function<std::string()> panicFileName;
  std::function<std::string(const std::string& panic)> recoveryFileName;
};
NbMeetingFileEntries& NbMeetingFiles();
// Fills the entries that are still empty with the object manager's own
// operations (tests fill some of them first with doubles).
void NbUseObjectManagerFiles(CObjectManager* om);

// Opens the meeting (path in the ANSI set) through the frame's open.
void NbOpenMeetingFile(CMainFrame* frame, const char* path, BOOL bMerge);
// The recovery of an emergency file that a crash left.
void NbRecoverEmergencyFile(CMainFrame* frame);
// Shows the file error of a result code for the path (0x469 code 3).
int NbShowFileError(CMainFrame* frame, int nResult, const char* oemPath, BOOL bAsk);

// The hooks of the common file dialogs: centred over the frame; the Open
// dialog's Merge button (174) ends it as OK does, with 174 as its custom
// data; the Help button shows the dialog's topic.
UINT OPENDLGHOOK(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
UINT SAVEASDLGHOOK(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
// Moves a common dialog to the middle of the main frame, as the notebook's
// own dialogs are placed.
void CenterOverMainFrame(HWND hwnd);

// The dialogs' custom data (the Open dialog's Merge button sets its id).
inline constexpr LPARAM kFileDialogOpen = 0;
inline constexpr LPARAM kFileDialogImport = 334;

// Whether the file's owner may write it (its owner-write permission bit;
// the mode bits are read, so the rule holds for a program run as root).
// FALSE also when the file cannot be looked at.
BOOL NbOwnerMayWrite(const char* oemPath);

// The name and extension of a path, without its folder.
std::string NbFileTitle(const std::string& path);
