#include "platform/kernel/module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/kernel/codepage.h"
#include "platform/kernel/drives.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/inuse.h"
#include "platform/kernel/exec_impl.h"
#include "platform/kernel/kstring.h"
#include "platform/kernel/sessionlink.h"
#include "platform/kernel/task.h"
#include "platform/kernel/winpath.h"

namespace fs = std::filesystem;

namespace {

// Below 32 are LoadLibrary's failure codes; module handles are 16-bit and
// keep to the lower half (task handles take the upper one).
constexpr DWORD kFirstModuleId = HINSTANCE_ERROR;
constexpr DWORD kLastModuleId = 0x7FFF;

struct Module {
  std::string name;  // module name (Windows-1252)
  std::string path;  // the file on this machine (UTF-8)
  void* dl = nullptr;
  const kernel::LibraryExports* exports = nullptr;
  int usage = 0;
  bool program = false;
  bool linked = false;  // part of the program: never unloaded
  std::string shownAs;  // a program's file as WinExec's caller named it
  // Keeps the file in use for other programs while it is loaded or runs.
  std::shared_ptr<const kernel::FileHold> hold;
};

std::shared_ptr<const kernel::FileHold> Hold(const std::string& path) {
  return std::make_shared<const kernel::FileHold>(path);
}

// The modules of the process. The lock is recursive because a library's
// start-up and exit routines may load and free other libraries.
struct ModuleTable {
  std::recursive_mutex lock;
  kernel::HandleMap<Module> modules{kFirstModuleId, kLastModuleId};
  DWORD firstProgram = 0;
};

ModuleTable& Table() {
  // Never destroyed: libraries may be freed from destructors at exit.
  static auto* table = new ModuleTable;
  return *table;
}

struct LoaderTaskState {
  std::string lastError;
};


bool EndsWithName(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && kernel::SameNameNoCase(s.substr(s.size() - tail.size()), tail);
}

// "C:\WIN\PORTDRV.DLL" -> folder "C:\WIN\" and file "PORTDRV.DLL".
std::pair<std::string_view, std::string_view> SplitFolder(std::string_view name) {
  const auto cut = name.find_last_of("/\\:");
  if (cut == std::string_view::npos) return {{}, name};
  return {name.substr(0, cut + 1), name.substr(cut + 1)};
}

// The module name a file name stands for: no folder, and no extension
// that maps to a shared object.
std::string BaseName(std::string_view name) {
  std::string_view file = SplitFolder(name).second;
  for (std::string_view ext : {".dll", ".exe", ".drv", ".so"}) {
    if (EndsWithName(file, ext) && file.size() > ext.size()) {
      file.remove_suffix(ext.size());
      break;
    }
  }
  return std::string(file);
}

// The local id of a handle of this process (a bare 16-bit value or one
// with this process's part).
std::optional<DWORD> ModuleId(HINSTANCE h) {
  std::uintptr_t v = HandleValue(h);
  if (v > 0xFFFF && kernel::PartOfHandle(v) == kernel::ProcessPart() && v <= 0xFFFFFFFFu) v &= 0xFFFF;
  if (v < kFirstModuleId || v > kLastModuleId) return std::nullopt;
  return static_cast<DWORD>(v);
}

DWORD FindByName(ModuleTable& t, std::string_view name, bool programs) {
  DWORD found = 0;
  t.modules.ForEach([&](DWORD id, Module& m) {
    if (!found && m.program == programs && kernel::SameNameNoCase(m.name, name)) found = id;
  });
  return found;
}

DWORD FindByPath(ModuleTable& t, const std::string& path) {
  DWORD found = 0;
  t.modules.ForEach([&](DWORD id, Module& m) {
    if (!found && !m.program && m.path == path) found = id;
  });
  return found;
}

std::string ExecutablePath() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

// Where a library without a folder in its name is looked for.
std::vector<std::string> SearchFolders() {
  std::vector<std::string> folders;
  if (const char* env = std::getenv("MD_LIBPATH")) {
    std::string_view rest(env);
    while (!rest.empty()) {
      const auto cut = rest.find(':');
      std::string_view part = rest.substr(0, cut);
      if (!part.empty()) folders.emplace_back(part);
      rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
  }
  const std::string exe = ExecutablePath();
  if (!exe.empty()) folders.push_back(fs::path(exe).parent_path().string());
  folders.push_back(kernel::WindowsFolder());
  return folders;
}

// The entry of folder whose name matches candidate without regard to case:
// the exact spelling first, else the first in byte order.
std::optional<std::string> MatchInFolder(const std::string& folder, const std::string& candidate) {
  std::error_code ec;
  std::optional<std::string> best;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (!kernel::SameNameNoCase(kernel::Utf8ToAnsi(entry), candidate)) continue;
    if (!it->is_regular_file(ec)) continue;
    if (entry == kernel::AnsiToUtf8(candidate)) return it->path().string();
    if (!best || entry < fs::path(*best).filename().string()) best = it->path().string();
  }
  return best;
}

std::optional<std::string> FindFile(std::string_view name) {
  const auto [folder, file] = SplitFolder(name);
  const std::string base = BaseName(file);
  if (base.empty()) return std::nullopt;
  std::vector<std::string> folders;
  if (folder.empty()) {
    folders = SearchFolders();
  } else if (auto resolved = kernel::ResolvePath(folder)) {
    folders.push_back(*resolved);
  }
  // A library named with its folder may also be stored under its DOS name
  // (C:\MUNDEO\PORTDRV.DLL, as setup installs it).
  std::vector<std::string> candidates{base + ".so", "lib" + base + ".so"};
  if (!folder.empty()) candidates.emplace_back(file);
  for (const std::string& f : folders) {
    for (const std::string& candidate : candidates) {
      if (auto path = MatchInFolder(f, candidate)) return path;
    }
  }
  return std::nullopt;
}

HINSTANCE Failure(UINT code, std::string why) {
  kernel::TaskState<LoaderTaskState>().lastError = std::move(why);
  return HandleFrom<HINSTANCE>(code);
}

HINSTANCE Reuse(ModuleTable& t, DWORD id) {
  ++t.modules.Find(id)->usage;
  return HandleFrom<HINSTANCE>(id);
}

const kernel::LibraryExports* ValidTable(void* dl) {
  using GetExports = const kernel::LibraryExports* (*)();
  auto get = reinterpret_cast<GetExports>(dlsym(dl, kernel::kLibraryExportsSymbol));
  const kernel::LibraryExports* table = get ? get() : nullptr;
  if (!table || !table->module || !*table->module) return nullptr;
  if (table->count > 0 && !table->entries) return nullptr;
  return table;
}

// Loads a file not loaded yet.
HINSTANCE Open(ModuleTable& t, const std::string& path) {
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    const char* why = dlerror();
    return Failure(LOADERR_BADFORMAT, why ? why : path);
  }
  const kernel::LibraryExports* exports = ValidTable(dl);
  if (!exports) {
    dlclose(dl);
    return Failure(LOADERR_BADFORMAT, path + ": no " + kernel::kLibraryExportsSymbol);
  }
  if (DWORD same = FindByName(t, exports->module, false)) {
    dlclose(dl);  // a module of that name is loaded already: that one serves
    return Reuse(t, same);
  }
  const DWORD id = t.modules.Add(Module{exports->module, path, dl, exports, 1, false, false, {}, Hold(path)});
  if (id == 0) {
    dlclose(dl);
    return Failure(LOADERR_NOMEMORY, "no module handle left");
  }
  const HINSTANCE h = HandleFrom<HINSTANCE>(id);
  char noArguments[] = "";
  if (exports->libMain && exports->libMain(h, 0, 0, noArguments) == 0) {
    t.modules.Remove(id);
    dlclose(dl);
    return Failure(LOADERR_INITFAILED, path + ": start-up failed");
  }
  return h;
}

FARPROC FindEntry(const kernel::LibraryExports& exports, LPCSTR lpProcName) {
  const std::span<const kernel::LibraryExport> entries(exports.entries, exports.count);
  const auto value = reinterpret_cast<std::uintptr_t>(lpProcName);
  if (value < 0x10000) {
    const WORD ordinal = static_cast<WORD>(value);
    for (const auto& e : entries) {
      if (ordinal != 0 && e.ordinal == ordinal) return e.proc;
    }
    return nullptr;
  }
  for (const auto& e : entries) {
    if (e.name && kernel::SameNameNoCase(e.name, lpProcName)) return e.proc;
  }
  return nullptr;
}

DWORD CurrentProgram(ModuleTable& t) {
  if (auto id = ModuleId(kernel::GetTaskInstance())) {
    if (const Module* m = t.modules.Find(*id); m && m->program) return *id;
  }
  return t.firstProgram;
}

// The module of h (NULL: the current program) under the table's lock.
const Module* Lookup(ModuleTable& t, HINSTANCE h) {
  const auto id = h ? ModuleId(h) : std::optional<DWORD>(CurrentProgram(t));
  return id ? t.modules.Find(*id) : nullptr;
}

}  // namespace

namespace kernel {

HINSTANCE RegisterProgram(LPCSTR name) {
  if (!name || !*name) return nullptr;
  ModuleTable& t = Table();
  std::unique_lock guard(t.lock);
  DWORD id = FindByName(t, name, true);
  if (!id) {
    const std::string file = ExecutablePath();
    Module program{name, file, nullptr, nullptr, 1, true, false, {}, Hold(file)};
    // The program WinExec started sees itself under the name it was started by.
    if (!t.firstProgram) program.shownAs = kernel::detail::ExecOrigin().file;
    id = t.modules.Add(std::move(program));
    if (!id) return nullptr;
    if (!t.firstProgram) t.firstProgram = id;
  }
  const HINSTANCE h = HandleFrom<HINSTANCE>(id);
  guard.unlock();
  SetTaskInstance(h);  // may tell the session, which takes a moment
  return h;
}

HINSTANCE RegisterLinkedLibrary(const LibraryExports* exports) {
  if (!exports || !exports->module || !*exports->module) return nullptr;
  ModuleTable& t = Table();
  std::lock_guard guard(t.lock);
  if (DWORD id = FindByName(t, exports->module, false)) return HandleFrom<HINSTANCE>(id);
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(exports), &info) == 0 || !info.dli_fname) return nullptr;
  std::error_code ec;
  const std::string path = fs::canonical(info.dli_fname, ec).string();
  // A reference of its own keeps the file loaded whatever a later
  // LoadLibrary and FreeLibrary of it do.
  void* dl = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  const std::string file = ec ? std::string(info.dli_fname) : path;
  const DWORD id = t.modules.Add(Module{exports->module, file, dl, exports, 1, false, true, {}, Hold(file)});
  return id ? HandleFrom<HINSTANCE>(id) : nullptr;
}

std::string LastLoadError() { return TaskState<LoaderTaskState>().lastError; }

std::string ModuleName(HINSTANCE hModule) {
  ModuleTable& t = Table();
  std::lock_guard guard(t.lock);
  const Module* m = hModule ? Lookup(t, hModule) : nullptr;
  return m ? m->name : std::string();
}

HINSTANCE FullModuleHandle(HINSTANCE hModule) {
  auto id = ModuleId(hModule);
  if (!id) return hModule;
  return HandleFrom<HINSTANCE>((std::uintptr_t{ProcessPart()} << 16) | *id);
}

std::optional<std::string> FindLibraryFile(std::string_view name) { return FindFile(name); }

}  // namespace kernel

HINSTANCE LoadLibrary(LPCSTR lpLibFileName) {
  if (!lpLibFileName || !*lpLibFileName) return Failure(LOADERR_NOTFOUND, "no name");
  ModuleTable& t = Table();
  std::lock_guard guard(t.lock);
  kernel::TaskState<LoaderTaskState>().lastError.clear();
  const std::string_view name(lpLibFileName);
  if (SplitFolder(name).first.empty()) {
    if (DWORD id = FindByName(t, BaseName(name), false)) return Reuse(t, id);
  }
  const auto file = FindFile(name);
  if (!file) return Failure(LOADERR_NOTFOUND, std::string(name) + ": file not found");
  std::error_code ec;
  const std::string path = fs::canonical(*file, ec).string();
  if (ec) return Failure(LOADERR_NOTFOUND, *file + ": " + ec.message());
  if (DWORD id = FindByPath(t, path)) return Reuse(t, id);
  return Open(t, path);
}

BOOL FreeLibrary(HINSTANCE hLibModule) {
  const auto id = ModuleId(hLibModule);
  if (!id) return FALSE;
  ModuleTable& t = Table();
  std::lock_guard guard(t.lock);
  Module* m = t.modules.Find(*id);
  if (!m || m->program) return FALSE;
  if (m->linked) {
    if (m->usage > 1) --m->usage;
    return TRUE;
  }
  if (--m->usage > 0) return TRUE;
  const kernel::LibraryExports* exports = m->exports;
  if (auto wep = reinterpret_cast<kernel::WepProc>(FindEntry(*exports, "WEP"))) {
    wep(kernel::WEP_FREE_DLL);
  }
  auto gone = t.modules.Take(*id);  // the exit routine may have changed the table
  if (gone) dlclose(gone->dl);
  return TRUE;
}

FARPROC GetProcAddress(HINSTANCE hModule, LPCSTR lpProcName) {
  if (!hModule || !lpProcName) return nullptr;
  ModuleTable& t = Table();
  std::lock_guard guard(t.lock);
  const Module* m = Lookup(t, hModule);
  return m && m->exports ? FindEntry(*m->exports, lpProcName) : nullptr;
}

HMODULE GetModuleHandle(LPCSTR lpModuleName) {
  ModuleTable& t = Table();
  const std::string base = lpModuleName ? BaseName(lpModuleName) : std::string();
  {
    std::lock_guard guard(t.lock);
    DWORD id = 0;
    if (!lpModuleName) {
      id = CurrentProgram(t);
      return id ? HandleFrom<HMODULE>(id) : nullptr;
    }
    id = FindByName(t, base, false);
    if (!id) id = FindByName(t, base, true);
    if (id) return HandleFrom<HMODULE>(id);
  }
  // Asked without the table's lock: the session may take a moment.
  kernel::SessionLink* link = kernel::CurrentSessionLink();
  if (link == nullptr || base.empty() || !SplitFolder(lpModuleName).first.empty()) return nullptr;
  auto other = link->FindProgram(base, nullptr);
  return other ? other->instance : nullptr;
}

int GetModuleFileName(HINSTANCE hModule, LPSTR lpFilename, int nSize) {
  if (!lpFilename || nSize <= 0) return 0;
  std::string path;
  if (kernel::IsOtherProgramsHandle(HandleValue(hModule))) {
    kernel::SessionLink* link = kernel::CurrentSessionLink();
    auto other = link ? link->FindProgram({}, hModule) : std::nullopt;
    if (!other) {
      lpFilename[0] = '\0';
      return 0;
    }
    return static_cast<int>(kernel::CopyCut(lpFilename, static_cast<std::size_t>(nSize), other->file));
  }
  {
    ModuleTable& t = Table();
    std::lock_guard guard(t.lock);
    const Module* m = Lookup(t, hModule);
    if (!m) {
      lpFilename[0] = '\0';
      return 0;
    }
    // Inside a mapped drive a program sees its drive path ("C:\MUNDEO\...").
    const auto drivePath = kernel::DrivePathOf(m->path);
    path = !m->shownAs.empty() ? m->shownAs : drivePath ? *drivePath : kernel::Utf8ToAnsi(m->path);
  }
  return static_cast<int>(kernel::CopyCut(lpFilename, static_cast<std::size_t>(nSize), path));
}

int GetModuleUsage(HINSTANCE hModule) {
  ModuleTable& t = Table();
  std::lock_guard guard(t.lock);
  const Module* m = hModule ? Lookup(t, hModule) : nullptr;
  return m ? m->usage : 0;
}
