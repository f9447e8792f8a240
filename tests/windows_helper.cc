// A Windows program for the end-to-end tests of dabforge.exe under wine,
// doing what only a Windows process can:
//   hold PATH RELEASE [shared]
//                       locks all of the existing file PATH as a run would
//                       (or with a shared lock, as a reader may), prints
//                       "locked", and lets go once RELEASE exists;
//   bare PROGRAM ARG... runs PROGRAM with no standard handles at all, as a
//                       process started without a console gets, and exits
//                       with its exit status (arguments without quotes).
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

int hold(const wchar_t* path, const wchar_t* release, bool shared) {
  const HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  OVERLAPPED from_start = {};
  if (file == INVALID_HANDLE_VALUE || !LockFileEx(file, shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &from_start)) {
    std::fprintf(stderr, "cannot lock: error %lu\n", GetLastError());
    return 2;
  }
  _setmode(_fileno(stdout), _O_BINARY);  // "\n" as it is, not "\r\n"
  std::printf("locked\n");
  std::fflush(stdout);
  while (GetFileAttributesW(release) == INVALID_FILE_ATTRIBUTES) Sleep(10);
  UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &from_start);
  CloseHandle(file);
  return 0;
}

int bare(int count, wchar_t** words) {
  std::wstring command;
  for (int i = 0; i < count; ++i) command += std::wstring(i > 0 ? L" \"" : L"\"") + words[i] + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // and every one of them null
  PROCESS_INFORMATION process;
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "cannot start: error %lu\n", GetLastError());
    return 125;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wcscmp(argv[1], L"hold") == 0) return hold(argv[2], argv[3], false);
  if (argc == 5 && std::wcscmp(argv[1], L"hold") == 0 && std::wcscmp(argv[4], L"shared") == 0)
    return hold(argv[2], argv[3], true);
  if (argc >= 3 && std::wcscmp(argv[1], L"bare") == 0) return bare(argc - 2, argv + 2);
  std::fprintf(stderr, "usage: windows_helper hold PATH RELEASE [shared] | bare PROGRAM ARG...\n");
  return 2;
}
