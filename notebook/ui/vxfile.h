// The meeting-file steps the frame takes at start-up and close: opening
// the meeting named on the command line, recovering the emergency file
// and saving changed meetings. The object manager's meeting files are
// reached through one table of entries, filled when they exist; with an
// empty entry, opening and saving fail with their file errors and no
// emergency file is looked for.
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

// Opens the meeting (path in the ANSI set); the file error shown and
// answered, 0 when the open is done or under way.
int NbOpenMeetingFile(CMainFrame* frame, const char* path, BOOL bMerge);
// The recovery of an emergency file that a crash left.
void NbRecoverEmergencyFile(CMainFrame* frame);
// Shows the file error of a result code for the path (0x469 code 3).
int NbShowFileError(CMainFrame* frame, int nResult, const char* oemPath, BOOL bAsk);
