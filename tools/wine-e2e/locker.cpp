// Holds a file open without delete sharing, as a running MySQL holds its
// InnoDB files on Windows: no other Windows process can delete or rename it
// meanwhile. Under Wine only a Windows process's sharing mode counts.
//
//   locker.exe <file> <signal folder>
//
// Writes <signal folder>\locked once the file is held, lets go when
// <signal folder>\let-go appears (or after a bound), then writes
// <signal folder>\released.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr DWORD kHoldAtMostMs = 240000;
constexpr DWORD kPollMs = 20;

bool Touch(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  return file != nullptr && std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: locker.exe <file> <signal folder>\n");
    return 2;
  }
  const std::string signals = argv[2];
  // Reading and writing may be shared; deleting and renaming may not.
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            /*hTemplateFile=*/nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "locker: can't open %s (error %lu)\n", argv[1],
                 static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  if (!Touch(signals + "\\locked")) {
    CloseHandle(file);
    return 1;
  }
  const std::string letGo = signals + "\\let-go";
  DWORD waited = 0;
  while (GetFileAttributesA(letGo.c_str()) == INVALID_FILE_ATTRIBUTES && waited < kHoldAtMostMs) {
    Sleep(kPollMs);
    waited += kPollMs;
  }
  CloseHandle(file);
  Touch(signals + "\\released");
  if (waited >= kHoldAtMostMs) {
    std::fprintf(stderr, "locker: nobody let go of %s within %lu ms\n", argv[1],
                 static_cast<unsigned long>(kHoldAtMostMs));
    return 3;
  }
  return 0;
}
