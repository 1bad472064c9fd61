// secret.h - keeping the cardholder's code out of other processes' reach.
//
// A launch letter may carry the cardholder's PIN on the command line. Linux
// shows a process's argument strings to every local user
// (/proc/<pid>/cmdline) for its whole life, and a core dump copies its memory
// to disk. These routines close both doors for the module's own process;
// they stand in for nothing on Windows, where neither door is open.
#ifndef QUORVANE_PLATFORM_SECRET_H_
#define QUORVANE_PLATFORM_SECRET_H_

#include <string>

namespace plat {

// Overwrites every byte of argv[1] .. argv[argc - 1] with NUL, in place: that
// memory is what the kernel shows as the command line. argv[0], the program,
// stays. Call it as soon as the arguments are copied; the pointers stay valid
// (each argument reads as "").
void effacerArguments(int argc, char** argv);

// Makes this process non-dumpable: a crash writes no core file (whatever the
// core size limit, and also when the system pipes cores to a handler), and
// processes of the same user can no longer attach to it or read its memory
// through /proc/<pid>/mem. Its /proc/<pid> entries then belong to root (the
// command line and the status stay readable). Programs it starts are dumpable
// again: the flag does not survive exec. False with |err| when the kernel
// refuses.
bool interdireVidageMemoire(std::string* err);

}  // namespace plat

#endif  // QUORVANE_PLATFORM_SECRET_H_
