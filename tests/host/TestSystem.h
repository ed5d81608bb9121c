// The host tests' side of the system seam: the process environment, the
// folders the plugin's performance log looks in, the process id and standard
// error. One file per system implements it (TestSystemPosix.cpp,
// TestSystemWindows.cpp).
#pragma once

#include <filesystem>
#include <string>

namespace hosttest {

// Sets (or with null, removes) a variable of this process's environment, the
// one the plugin reads. Windows cannot hold an empty value: "1" stands in.
void SetEnvironment(const char* name, const char* value);

// Where the plugin finds the user's Documents folder. On Windows the shell
// answers from the test's own wine prefix (whose Documents folder has a name
// that is not ASCII); elsewhere the variable a desktop sets points into a
// scratch folder of this process with such a name (see PrepareEnvironment);
// with VEY_TEST_MAC_HOME set (a plugin built for macOS) it is
// $HOME/Documents, the home a scratch folder with such a name.
std::filesystem::path DocumentsFolder();

// The "OneDrive" candidate of the performance log, not ASCII either. The C
// runtime of Windows hands environment values out in the ANSI code page, so
// the name keeps to letters that code page has.
std::filesystem::path OneDriveFolder();

// Before the plugin's first frame, which looks these up once per process.
void PrepareEnvironment();

// Removes what PrepareEnvironment's folders left behind that belongs to the
// tests (on Windows the Documents folder is the prefix's own and stays).
void RemovePreparedFolders();

// This process's id, for scratch files of runs in parallel processes.
std::string ProcessTag();

// Points standard error (descriptor 2) at `file`, truncated; returns a
// descriptor of the previous standard error for RestoreStandardError.
int RedirectStandardError(const std::filesystem::path& file);
void RestoreStandardError(int saved);

}  // namespace hosttest
