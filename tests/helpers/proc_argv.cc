// proc_argv - writes what it was started with to the file named by
// $QV_ARGV_SORTIE, so a test can check the exact argument list: its process id,
// its working folder, then each argument (argv[0] included) as
// "<length>\n<bytes>\n". Exits with 0, or 2 when the file cannot be written.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  const char* sortie = std::getenv("QV_ARGV_SORTIE");
  if (!sortie) return 2;
  // Written aside, then renamed, so the test never reads half a file.
  char temporaire[4096];
  std::snprintf(temporaire, sizeof temporaire, "%s.part", sortie);
  std::FILE* f = std::fopen(temporaire, "wb");
  if (!f) return 2;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
  std::fprintf(f, "%ld\n%s\n%d\n", static_cast<long>(getpid()), cwd, argc);
  for (int i = 0; i < argc; ++i) {
    std::fprintf(f, "%zu\n", std::strlen(argv[i]));
    std::fwrite(argv[i], 1, std::strlen(argv[i]), f);
    std::fputc('\n', f);
  }
  if (std::fclose(f) != 0) return 2;
  return std::rename(temporaire, sortie) == 0 ? 0 : 2;
}
