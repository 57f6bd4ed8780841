// Posted messages that carry a block of bytes, within the process and to
// other programs of the session.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/kernel/clock.h"
#include "platform/user/message.h"
#include "platform/user/session_impl.h"
#include "platform/user/wnd_impl.h"

namespace user::detail {

bool IsBlockMessageLocked(UINT msg) {
  const auto& declared = Sys().blockMessages;
  return std::find(declared.begin(), declared.end(), msg) != declared.end();
}

bool PostBlockLocked(Window& w, UINT msg, WPARAM wParam, std::string bytes, WORD senderPart) {
  if (!w.task || !IsBlockMessageLocked(msg) || bytes.size() > kMaxMessageBlock) return false;
  System& s = Sys();
  const LPARAM id = s.nextBlock++;
  s.blocks[id] = System::Block{w.hwnd, std::move(bytes), senderPart};
  TaskUser& t = *w.task;
  const MSG m{w.hwnd, msg, wParam, id, static_cast<DWORD>(kernel::CurrentMilliseconds()), t.cursorPos};
  if (PostLocked(t, m)) return true;
  s.blocks.erase(id);
  return false;
}

void DropBlocksLocked(HWND hwnd) {
  std::erase_if(Sys().blocks, [&](const auto& e) { return e.second.hwnd == hwnd; });
  std::erase_if(Sys().carried, [&](const auto& e) { return e.second.hwnd == hwnd; });
}

bool PostCarriedLocked(Window& w, UINT msg, WPARAM wParam, std::string bytes) {
  if (!w.task) return false;
  const Carriage carry = CarriageOfLocked(msg, wParam);
  if (carry.how == Carry::kText) {
    bytes.resize(std::min(bytes.size(), carry.size));
    bytes.resize(::strnlen(bytes.c_str(), bytes.size()));
  } else if (carry.how != Carry::kStruct || bytes.size() != carry.size) {
    return false;
  }
  auto copy = std::make_unique<std::string>(std::move(bytes));
  const LPARAM lParam = reinterpret_cast<LPARAM>(copy->c_str());
  Sys().carried[lParam] = System::Carried{w.hwnd, std::move(copy)};
  TaskUser& t = *w.task;
  const MSG m{w.hwnd, msg, wParam, lParam, static_cast<DWORD>(kernel::CurrentMilliseconds()), t.cursorPos};
  if (PostLocked(t, m)) return true;
  Sys().carried.erase(lParam);
  return false;
}

bool IsCarriedLocked(HWND hwnd, LPARAM lParam) {
  auto it = Sys().carried.find(lParam);
  return it != Sys().carried.end() && it->second.hwnd == hwnd;
}

void DropCarriedLocked(HWND hwnd, LPARAM lParam) {
  if (IsCarriedLocked(hwnd, lParam)) Sys().carried.erase(lParam);
}

void DropBlockLocked(HWND hwnd, LPARAM id) {
  auto it = Sys().blocks.find(id);
  if (it != Sys().blocks.end() && it->second.hwnd == hwnd) Sys().blocks.erase(it);
}

}  // namespace user::detail

using namespace user::detail;

void user::DeclareBlockMessage(UINT msg) {
  std::lock_guard lock(Sys().mutex);
  if (!IsBlockMessageLocked(msg)) Sys().blockMessages.push_back(msg);
}

BOOL user::PostBlockMessage(HWND hwnd, UINT msg, WPARAM wParam, std::string_view block) {
  if (block.size() > kMaxMessageBlock || hwnd == nullptr || hwnd == HWND_BROADCAST) return FALSE;
  if (IsRemoteWindow(hwnd)) return SessionPostBlockCall(hwnd, msg, wParam, block);
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return FALSE;
  return PostBlockLocked(*w, msg, wParam, std::string(block), ProcessPart()) ? TRUE : FALSE;
}

std::optional<user::MessageBlock> user::TakeMessageBlock(HWND hwnd, LPARAM lParam) {
  std::lock_guard lock(Sys().mutex);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return std::nullopt;
  auto it = Sys().blocks.find(lParam);
  if (it == Sys().blocks.end() || it->second.hwnd != w->hwnd) return std::nullopt;
  MessageBlock block{std::move(it->second.bytes), it->second.senderPart};
  Sys().blocks.erase(it);
  return block;
}
