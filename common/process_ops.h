// Acting on the machine: deleting files and folder trees, running commands.
// Each operation logs its own lines and reports through its result.
#pragma once

#include <string>

// The standard command call: hands the line to the command interpreter and
// waits, without any log line. Service commands use it; the result is the
// interpreter's exit code or -1.
int SystemCommand(const std::string& command);

// DeleteFileA; true when the file was deleted. A failure is logged with the
// path and the system's code.
bool RemoveFile(const std::string& path);

// Deletes a folder with all its contents (or a single file); true when the
// shell answered 0 or platform::kShellPathNotFound, and at once, without
// asking the shell, when the path does not exist. A failure is logged with
// the path and the shell's code.
bool RemoveFolderTree(const std::string& path);

// Runs the command line through the interpreter and logs it, with every
// occurrence of secret shown as asterisks. The exit code, or -1.
int RunCommand(const char* command, const std::string& secret = std::string());

// Runs "\"path\" arguments" with RunCommand and answers its exit code; -1,
// running nothing, when the path is empty after trimming.
int RunProgram(const std::string& path, const std::string& arguments,
               const std::string& secret = std::string());
