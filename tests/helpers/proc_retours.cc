// proc_retours - a return program that counts its runs: each run appends one
// line, its arguments after argv[0] joined by single spaces, to the file named
// by $QV_RETOURS_SORTIE, so a test can tell how many results the module handed
// back and which. Exits with 0, or 2 when the file cannot be written.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* sortie = std::getenv("QV_RETOURS_SORTIE");
  if (!sortie) return 2;
  std::string ligne;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) ligne += ' ';
    ligne += argv[i];
  }
  ligne += '\n';
  // One write on a file opened for appending: two runs never mix their lines.
  int fd = ::open(sortie, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return 2;
  bool ok = ::write(fd, ligne.data(), ligne.size()) == static_cast<ssize_t>(ligne.size());
  return ::close(fd) == 0 && ok ? 0 : 2;
}
