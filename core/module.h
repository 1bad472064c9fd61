// module.h - the headless module's process: its loop, its main window and
// the claim of being the running copy.
//
// This is the frame the start-up and the dispatcher plug into: one message loop
// on the GUI thread, a main window reachable by calling programs under its
// class name "QUORVANE:MAIN", and an orderly close on WM_CLOSE.
#ifndef QUORVANE_CORE_MODULE_H_
#define QUORVANE_CORE_MODULE_H_

#include <string>
#include <vector>

namespace qv {

// Prefix of the main window's class name; the instance identifier follows it.
inline constexpr const char* kClassePrincipale = "QUORVANE:MAIN";

// Runs the module with the command-line arguments after the program name
// (UTF-8, as the shell gives them). Returns the process exit code: 0 after an
// orderly close, 1 when a copy already runs, 2 when the module cannot start.
int ExecuterModule(const std::vector<std::string>& arguments);

}  // namespace qv

#endif  // QUORVANE_CORE_MODULE_H_
