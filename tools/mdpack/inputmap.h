// mdpack's input, mapped from its file rather than read into fresh memory:
// the pages are the system's file cache, so taking the input costs neither
// a copy nor pages to clear (on a machine whose memory is cold, clearing is
// a tenth of an unpacking's time).
//
// A file that another program shortens while it is mapped would end the
// program with SIGBUS at the first page past its new end. While a mapping
// lives, such a fault is turned into an error instead: "mdpack: IN shrank
// while it was read" on standard error, the file registered with
// MdpackUnfinishedOutput (the unfinished output) removed, exit status 1.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "platform/kernel/windef.h"

class MdpackInput {
 public:
  // A regular file of under 4 GB, whole; nullopt when it cannot be read.
  // Its pages are mapped when first read, or all at once by Populate.
  static std::optional<MdpackInput> Map(const std::string& path);
  // Maps all pages at once, where the system can: a fault per page would
  // cost more than a read did.
  void Populate() const;
  ~MdpackInput();
  MdpackInput(MdpackInput&& other) noexcept;
  MdpackInput& operator=(MdpackInput&&) = delete;
  MdpackInput(const MdpackInput&) = delete;
  MdpackInput& operator=(const MdpackInput&) = delete;

  std::span<const BYTE> bytes() const { return {data_, size_}; }
  const BYTE* data() const { return data_; }
  DWORD size() const { return static_cast<DWORD>(size_); }

 private:
  MdpackInput(const BYTE* data, std::size_t size, bool mapped) : data_(data), size_(size), mapped_(mapped) {}

  const BYTE* data_;
  std::size_t size_;
  bool mapped_;
};

// The unfinished output, "" for none: removed when the input is lost, and
// when an interrupt, a hang-up or a termination ends the program (which
// then ends by that signal, as it would have). From the first file
// registered on, those signals are caught, except one the program was
// started ignoring.
void MdpackUnfinishedOutput(const std::string& path);
