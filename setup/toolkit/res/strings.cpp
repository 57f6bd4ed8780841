// ZSTBASIC's string table.
#include "setup/toolkit/res/zstbasic_res.h"

namespace zst {
namespace {

// Supplies the wording for the toolkit's message boxes, pairing each text with the number that
// code asks for. Full sentences for file errors stand at 1 to 9 and 15, version conflicts at 10 to
// 14, and the short captions at 16 to 25; 81 and 82 are a caption and its sentence for appending.
// The numbers 26 to 34 must agree with the IDS_ constants in the header, since callers load by
// number and nothing here ties the two together. Text 33 is a format: its %s needs one string
// argument, so load it through a formatting call such as _PRINTMESSAGEBOX.
const StringResource kStrings[] = {
    {1, "The following file could not be installed due to insufficient space on the destination drive."},
    {2, "The following file could not be installed due to an access violation.  Setup must have writable access to the destination directory."},
    {3, "The following file could not be overwritten because it is in use by another application.  Close all applications that might use this file."},
    {4, "The following file failed to be created.  Check that you have write access to the destination directory."},
    {5, "The following temporary file was unable to be deleted from your system."},
    {6, "The following file could not be installed properly because its temporary file could not be renamed."},
    {7, "The following file could not be installed due to insufficient memory."},
    {8, "The following file exists, but Setup was unable to read it.  Setup reads the file when comparing internal file versions."},
    {9, "The following file could not be installed because an existing file with the same name is write protected in the destination directory."},
    {10, "The existing file's version information is different than that of the file to be installed.  The file information is shown below."},
    {11, "The existing file has a version number more recent than the file to be installed.  Information for both files is shown in the boxes below."},
    {12, "The existing file's language is different than that of the file to be installed.  Information for both files is shown in the boxes below."},
    {13, "The existing file's code page is different than that of the file to be installed.  Information for both files is shown in the boxes below."},
    {14, "The existing file's type is different than that of the file to be installed.  Information for both files is shown in the boxes below."},
    {15, "The following file was not found on the installation disk or is unreadable."},
    {16, "Error Reading File"},
    {17, "Destination Drive Full"},
    {18, "Error Access Violation"},
    {19, "Sharing Violation Error"},
    {20, "Error Creating File"},
    {21, "Error Deleting File"},
    {22, "Error Renaming File"},
    {23, "Out Of Memory"},
    {24, "Error Reading Existing File"},
    {25, "Write Protect Error"},
    {26, "There is not enough memory to build Setup's file list.  Please shut down other applications and run Setup again."},
    {27, "There is not enough memory to copy files.  Please shut down other applications and run Setup again."},
    {28, "WARNING: VER.DLL has not been loaded into memory."},
    {29, "INTERNAL ERROR"},
    {30, "Not enough memory to build copy list. Please shut down other applications and run Setup again."},
    {31, "File does not contain Version Information"},
    {32, "Too many clocks or programs using Windows internal timers are running.  Please shut down other applications and try running Setup again."},
    {33, "Data File: %s was not found."},
    {34, "ERROR: Invalid Disk Number passed to PARSEINF module."},
    {81, "Error Appending File"},
    {82, "The following file could not be appended to properly, the installation of this file is incomplete."},
};

}  // namespace

// Hands out a view of the static array, not a copy, so it stays valid as long as the library is in
// memory and its length follows the table by itself. LIBMAIN and ToolkitInstance both pass it on
// for registration under a module handle. A new text should stay under 200 characters, because
// INTERNALERRORMSG loads into 200 bytes with the NUL.
std::span<const StringResource> StringTable() { return kStrings; }

}  // namespace zst
