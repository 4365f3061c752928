// One stand-in for every command the program runs under Wine: copied in as
// net.exe, taskkill.exe and mysqladmin.exe, it takes its name from its own
// file name. It hands its command line as a request to the Linux watcher
// (watcher.sh), which journals it and carries it out against the sandbox
// server, and ends with the exit code the watcher answers.
//
// The requests folder is FW_WINE_REQUESTS (a Windows path). A request is
// <id>.req with three lines:
//   tool=<net|taskkill|mysqladmin>
//   args=<the arguments as parsed, joined by blanks>
//   line=<the whole command line as the process got it>
// For mysqladmin, the file named by --defaults-extra-file is copied to
// <id>.cnf first: the program deletes it as soon as mysqladmin ends. The
// answer is <id>.ans holding the exit code.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr DWORD kAnswerWaitMs = 120000;
constexpr DWORD kPollMs = 20;
constexpr int kNoAnswer = 98;
constexpr int kNoRequest = 99;
constexpr char kOptionFileArgument[] = "--defaults-extra-file=";

// Lower-cased file name of this program without folder and ".exe".
std::string ToolName() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string name(path, length);
  name = name.substr(name.find_last_of("\\/") + 1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t dot = name.rfind(".exe");
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

// The watcher reads a request only once it is whole: written under another
// name, then renamed.
bool PutRequest(const std::string& path, const std::string& text) {
  const std::string partial = path + ".part";
  return WriteWholeFile(partial, text) && MoveFileA(partial.c_str(), path.c_str());
}

// The exit code in the answer file, or kNoAnswer when none came in time.
int AwaitAnswer(const std::string& path) {
  for (DWORD waited = 0; waited < kAnswerWaitMs; waited += kPollMs) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file != nullptr) {
      int code = kNoAnswer;
      const bool read = std::fscanf(file, "%d", &code) == 1;
      std::fclose(file);
      if (read) {
        DeleteFileA(path.c_str());
        return code;
      }
    }
    Sleep(kPollMs);
  }
  std::fprintf(stderr, "stand-in: no answer in %s within %lu ms\n", path.c_str(),
               static_cast<unsigned long>(kAnswerWaitMs));
  return kNoAnswer;
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = std::getenv("FW_WINE_REQUESTS");
  if (folder == nullptr || *folder == '\0') {
    std::fprintf(stderr, "stand-in: FW_WINE_REQUESTS is not set\n");
    return kNoRequest;
  }
  // Sortable and unique: the program runs its commands one at a time.
  char id[64];
  std::snprintf(id, sizeof id, "%016llu-%lu", static_cast<unsigned long long>(GetTickCount64()),
                static_cast<unsigned long>(GetCurrentProcessId()));
  const std::string base = std::string(folder) + "\\" + id;

  const std::string tool = ToolName();
  std::string args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    args += (i > 1 ? " " : "") + arg;
    if (tool == "mysqladmin" && arg.rfind(kOptionFileArgument, 0) == 0) {
      const std::string optionFile = arg.substr(sizeof kOptionFileArgument - 1);
      // A copy that fails leaves no .cnf: the watcher reports it.
      CopyFileA(optionFile.c_str(), (base + ".cnf").c_str(), FALSE);
    }
  }
  const std::string request =
      "tool=" + tool + "\nargs=" + args + "\nline=" + GetCommandLineA() + "\n";
  if (!PutRequest(base + ".req", request)) {
    std::fprintf(stderr, "stand-in: can't write %s.req\n", base.c_str());
    return kNoRequest;
  }
  return AwaitAnswer(base + ".ans");
}
