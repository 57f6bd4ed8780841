// A Windows folder and an address-book folder of the test's own, with the
// PEOPLEDB and NUMMAP stand-ins copied in, books written by the test, a
// double of the connection manager and windows that take the library's
// notifications.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "notebook/link/addrbook.h"
#include "notebook/res/strings.h"
#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/task.h"
#include "platform/peopledb/abfile.h"
#include "platform/peopledb/peopledb.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "platform/user/window.h"
#include "tests/common/tempdir.h"

namespace abtest {

namespace fs = std::filesystem;

// Keeps copies of the name and the address, so a test can look at them after the call has
// returned.
struct Call {
  std::string name;
  CTransportAddress addr;
};

// Stands in for the connection manager: calls are only listed, in the order they were placed. Run
// sets owner to the window that receives the notifications.
class CallLog : public CCallManager {
 public:
  HWND OwnerWindow() const override { return owner; }
  void PlaceCall(LPCSTR lpszName, const CTransportAddress& addr) override { calls.push_back({lpszName, addr}); }
  HWND owner = nullptr;
  std::vector<Call> calls;
};

struct Forwarded {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::string phone;  // of the address record a dialling request forwards
};

// The window the notifications are posted to hands them to the client;
// the target records what the client forwards.
inline CAddressBook*& RoutedBook() {
  // A static inside an inline function is one object for the whole program, whichever source file
  // uses it. While it is null, the owner window swallows notifications; a test sets it to its
  // client to have them delivered.
  static CAddressBook* book = nullptr;
  return book;
}
inline std::vector<Forwarded>& TargetLog() {
  // Outlives the single test, so Run empties it before each body.
  static std::vector<Forwarded> log;
  return log;
}

inline LRESULT OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Takes a whole range, so it relies on the notification messages having consecutive numbers from
  // WM_AB_CHOSEN to WM_AB_DIAL.
  if (msg >= WM_AB_CHOSEN && msg <= WM_AB_DIAL) {
    if (RoutedBook() != nullptr) RoutedBook()->OnNotify(msg, wParam, lParam);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

inline LRESULT TargetProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= WM_AB_CHOSEN && msg <= WM_AB_DIAL) {
    Forwarded f{msg, wParam, lParam, {}};
    // For a dialling request lParam is a pointer to the address. The text is copied out now, so
    // tests need not follow the logged pointer later, when the record may be gone.
    if (msg == WM_AB_DIAL) f.phone = reinterpret_cast<const CTransportAddress*>(lParam)->Text(253, 80);
    TargetLog().push_back(f);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Presets everything but the number, so that a test changes just the fields it cares about.
inline peopledb::Connection Phone(const std::string& number, const std::string& ext = "") {
  peopledb::Connection c;
  c.transport = "Phone";
  c.ccode = "1";
  c.number = number;
  c.ext = ext;
  c.uses = {"Modem"};
  return c;
}

// def is stored as given and not checked against conns; the default of -1 goes with an empty list.
inline peopledb::Record Person(std::uint32_t id, const std::string& first, const std::string& last,
                               std::vector<peopledb::Connection> conns = {}, int def = -1) {
  peopledb::Record r;
  r.id = id;
  r.first = first;
  r.last = last;
  r.connections = std::move(conns);
  r.defaultConnection = def;
  return r;
}

// Classes outlive the task: the program registers them once.
inline bool RegisterClasses(HINSTANCE h) {
  // Runs on the first call only; later calls return that result and ignore their h.
  static const bool registered = [h] {
    WNDCLASS owner{};
    owner.lpfnWndProc = &OwnerProc;
    owner.hInstance = h;
    owner.lpszClassName = "ABTestOwner";
    // Copied after the instance is set, so just the procedure and the name differ.
    WNDCLASS target = owner;
    target.lpfnWndProc = &TargetProc;
    target.lpszClassName = "ABTestTarget";
    return RegisterClass(&owner) != 0 && RegisterClass(&target) != 0;
  }();
  return registered;
}

// Gives each test its own folder with a "home" folder inside for the libraries and the book. A
// test normally calls Install and PutBook first, then does its work inside Run, and uses Pump
// there to let posted notifications arrive.
class Fixture : public mdtest::FolderTest {
 protected:
  Fixture() : FolderTest("addrbook") { fs::create_directory(dir_ / "home"); }

  std::string Home() const { return (dir_ / "home").string(); }
  std::string BookFile() const { return (dir_ / "home" / "MUNDEO.ABF").string(); }
  // The book path as the client names it.
  std::string BookPath() const { return Home() + "\\MUNDEO.ABF"; }

  void Install(bool people = true, bool nummap = true) const {
    // copy_file throws if the target exists, so a library can be installed only once in a test.
    if (people) fs::copy_file(fs::path(MD_WINSOCK_DIR) / "PEOPLEDB.so", dir_ / "home" / "PEOPLEDB.so");
    if (nummap) fs::copy_file(fs::path(MD_WINSOCK_DIR) / "NUMMAP.so", dir_ / "home" / "NUMMAP.so");
    // Written even when no library is copied, which lets a test have a configured folder that
    // lacks one. A failed assertion leaves only this function; the test goes on.
    ASSERT_TRUE(WritePrivateProfileString("AddressBook", "HOMEDIR", Home().c_str(), "ZCOMM.INI"));
  }
  static void PutBook(const std::string& file, const peopledb::Book& book) {
    const auto bytes = peopledb::WriteBook(book);
    // A book beyond the format's limits yields no bytes; then nothing is written and the test is
    // marked as failed.
    ASSERT_TRUE(bytes.has_value());
    // The temporary stream closes at the end of this statement, so the file is complete when
    // PutBook returns.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                static_cast<std::streamsize>(bytes->size()));
  }
  static std::string Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  peopledb::Book ReadBack() const {
    // Named because the span below only refers to these bytes and does not keep them.
    const std::string b = Bytes(BookFile());
    auto book = peopledb::ReadBook(std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
    EXPECT_TRUE(book.has_value());
    // An unreadable file is reported above and gives an empty book here, so the caller does not
    // fail on an empty optional.
    return book.value_or(peopledb::Book{});
  }

  template <class F>
  void Run(F body) {
    // The windows are made inside the task, before the body needs them. An assertion that fails in
    // the body returns from the body alone, so the cleanup after it still runs; one that fails
    // before it skips the body and the cleanup.
    kernel::RunAsTask([&] {
      HINSTANCE h = kernel::RegisterProgram("ABTEST");
      MdRegisterStringTable(h);
      ASSERT_TRUE(RegisterClasses(h));
      log_.owner = CreateWindow("ABTestOwner", "", 0, 0, 0, 10, 10, nullptr, nullptr, h, nullptr);
      target_ = CreateWindow("ABTestTarget", "", 0, 0, 0, 10, 10, nullptr, nullptr, h, nullptr);
      TargetLog().clear();
      body();
      // The client is often a local of the body and gone by now, so the pointer is cleared before
      // the windows are destroyed.
      RoutedBook() = nullptr;
      DestroyWindow(target_);
      DestroyWindow(log_.owner);
    });
  }
  static void Pump() {
    // Runs until the queue is empty, so messages posted during a dispatch are handled as well.
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  template <class F>
  static F Control(const char* module, const char* name) {
    // Finds only a module that is already loaded. The cast checks nothing: F must match the
    // exported function exactly.
    return reinterpret_cast<F>(GetProcAddress(GetModuleHandle(module), name));
  }
  static std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const auto& box : user::MessageBoxLog()) texts.push_back(box.text);
    return texts;
  }

  CallLog log_;
  HWND target_ = nullptr;
  // dir_ belongs to the base class and so exists before this member is initialised. Profile files
  // named without a path, such as the one Install writes, belong in the Windows folder.
  mdtest::EnvVar winDir_{"MDWINDIR", dir_.path().c_str()};
  mdtest::EnvVar libPath_{"MD_LIBPATH", "/nonexistent"};
};

}  // namespace abtest
