// The clipboard between this system and other X programs (xclip): text
// both ways, with the line ends and character sets of each side; bad text
// from another program gives no clipboard data.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/kernel/gmem.h"
#include "platform/kernel/task.h"
#include "x11test.h"

namespace {

using x11test::X11Test;

class ClipboardX11Test : public X11Test {
 protected:
  // The CLIPBOARD selection's owner now, as another client sees it.
  std::uint32_t Owner() {
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    std::uint32_t window = 0;
    if (!xcb_connection_has_error(c)) {
      const char* name = "CLIPBOARD";
      xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
          c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
      if (atom != nullptr) {
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
        if (owner != nullptr) window = owner->owner;
        std::free(owner);
      }
      std::free(atom);
    }
    xcb_disconnect(c);
    return window;
  }
  // xclip holds the clipboard with the file's bytes, for one request.
  void OfferFromXclip(const std::string& bytes) {
    const std::string path = (*dir_ / "offer.txt").string();
    std::ofstream(path, std::ios::binary) << bytes;
    const std::uint32_t before = Owner();
    Run("xclip -i -selection clipboard -l 1 " + path + " >/dev/null");
    // It takes the clipboard in the background: wait until it holds it.
    bool held = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!held && std::chrono::steady_clock::now() < deadline) {
      const std::uint32_t now = Owner();
      held = now != 0 && now != before;
    }
    ASSERT_TRUE(held);
  }
  // Text on our clipboard, put as a program puts it.
  void Put(HWND hwnd, const std::string& text) {
    ASSERT_TRUE(OpenClipboard(hwnd));
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(text.size() + 1));
    std::memcpy(GlobalLock(mem), text.c_str(), text.size() + 1);
    GlobalUnlock(mem);
    ASSERT_NE(SetClipboardData(CF_TEXT, mem), nullptr);
    ASSERT_TRUE(CloseClipboard());
  }
  // What our clipboard holds in a format, NULL text when nothing.
  std::optional<std::string> Get(HWND hwnd, UINT format) {
    EXPECT_TRUE(OpenClipboard(hwnd));
    std::optional<std::string> out;
    if (HANDLE h = GetClipboardData(format)) {
      const auto mem = static_cast<HGLOBAL>(h);
      out = std::string(static_cast<const char*>(GlobalLock(mem)));
      GlobalUnlock(mem);
    }
    CloseClipboard();
    return out;
  }
};

TEST_F(ClipboardX11Test, TextTravelsBothWays) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  kernel::RunAsTask([&] {
    HWND hwnd = MakeWindow(50, 50, 200, 100);
    Settle();
    Put(hwnd, "Caf\xE9 notes\r\nline \x80 2");
    Settle();
    EXPECT_EQ(Run("xclip -o -selection clipboard"), "Caf\xC3\xA9 notes\nline \xE2\x82\xAC 2");
    const std::string targets = Run("xclip -o -selection clipboard -t TARGETS");
    EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;

    ASSERT_NO_FATAL_FAILURE(OfferFromXclip("na\xC3\xAFve\nsecond line\n"));
    EXPECT_EQ(Get(hwnd, CF_TEXT), std::optional<std::string>("na\xEFve\r\nsecond line\r\n"));
    // The clipboard keeps what it took once the program has gone.
    const auto oem = Get(hwnd, CF_OEMTEXT);
    ASSERT_TRUE(oem.has_value());
    EXPECT_EQ(oem->size(), std::string("na\xEFve\r\nsecond line\r\n").size());
  });
}

TEST_F(ClipboardX11Test, MalformedTextFromAnotherProgramGivesNoData) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  kernel::RunAsTask([&] {
    HWND hwnd = MakeWindow(50, 50, 200, 100);
    Settle();
    for (const std::string& bad : {std::string("caf\xC3"), std::string("\xC0\xAF overlong"),
                                  std::string("a\xED\xA0\x80 surrogate"), std::string("nul\0in", 6)}) {
      SCOPED_TRACE(bad);
      Put(hwnd, "ours");
      ASSERT_NO_FATAL_FAILURE(OfferFromXclip(bad));
      EXPECT_EQ(Get(hwnd, CF_TEXT), std::nullopt);
      EXPECT_EQ(Get(hwnd, CF_OEMTEXT), std::nullopt);
    }
  });
}

}  // namespace
