// File transfers between the participants: the notices of the transfers
// to the main window and the record that hands an offer to the receipt
// dialog. The object manager's operations are CObjectManager's (omtransf).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notebook/model/objectid.h"
#include "platform/kernel/windef.h"

class CCFILEANNOTATION;

// Codes of the object manager's notice (OM_NOTIFY) for file transfers.
inline constexpr WPARAM kOmCodeTransferReceipt = 28;   // posted, an OmTransferReceipt
inline constexpr WPARAM kOmCodeTransferProgress = 29;  // sent, the record to show or 0
// "Cannot save file %s."
inline constexpr UINT kIdsCannotSaveFile = 899;

// Code 28: the ids of the transfers just offered. The receipt dialog looks
// each one up again (CObjectManager::FindTransfer), so a record removed
// meanwhile (a cancel from its sender, the end of the conference) is
// skipped, never used after it was freed. The receiver deletes the record
// (delete); the records stay the object manager's.
struct OmTransferReceipt {
  std::vector<CCOBJECTID> ids;
};

// The name under which an offered file is proposed when its sender's path
// reduces to no plain file name.
inline constexpr const char* kOmUnnamedTransfer = "received.dat";

// The target that a receipt dialog gives a record: the chosen folder (a
// system path) and the plain file name the offer carries; nullopt when
// the record's name reduces to nothing.
std::optional<std::string> OmTransferTargetIn(std::string_view folder, const CCFILEANNOTATION& record);
