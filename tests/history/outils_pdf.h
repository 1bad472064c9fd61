// outils_pdf.h - what the PDF tests share: a structural check of a file's
// cross-reference, and the outside tools (qpdf, pdftotext, pdftoppm) run with
// an argument list and their output collected.
#ifndef QUORVANE_TESTS_HISTORY_OUTILS_PDF_H_
#define QUORVANE_TESTS_HISTORY_OUTILS_PDF_H_

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace qvtest {

// True when every cross-reference entry of |pdf| is 20 bytes and points at
// the first digit of its object's header, and "startxref" names the "x" of
// "xref". Otherwise false with the first fault in *err.
inline bool StructurePdfValide(const std::string& pdf, std::string* err) {
  const std::size_t sx = pdf.rfind("\nstartxref\n");
  if (sx == std::string::npos) return *err = "pas de startxref", false;
  const std::size_t x = std::strtoul(pdf.c_str() + sx + 11, nullptr, 10);
  if (pdf.compare(x, 5, "xref\n") != 0) return *err = "startxref ne nomme pas le x", false;
  std::size_t p = x + 5;
  const std::size_t fin = pdf.find('\n', p);
  const int nombre = std::atoi(pdf.c_str() + p + 2);  // "0 N"
  p = fin + 1;
  if (pdf.compare(p, 20, "0000000000 65535 f \n") != 0) return *err = "entree 0", false;
  for (int n = 1; n < nombre; ++n) {
    const std::string e = pdf.substr(p + 20u * static_cast<unsigned>(n), 20);
    if (e.size() != 20 || e.compare(10, 10, " 00000 n \n") != 0)
      return *err = "entree " + std::to_string(n) + " de " + std::to_string(e.size()) + " octets",
             false;
    const std::size_t o = std::strtoul(e.c_str(), nullptr, 10);
    const std::string tete = std::to_string(n) + " 0 obj\n";
    if (pdf.compare(o, tete.size(), tete) != 0 || (o > 0 && pdf[o - 1] != '\n'))
      return *err = "l'entree " + std::to_string(n) + " ne pointe pas sur son objet", false;
  }
  return true;
}

// Runs |args| (no shell), its standard output and error into *sortie; the
// exit code, or -1 when it could not start.
inline int Executer(const std::vector<std::string>& args, std::string* sortie = nullptr) {
  int tube[2];
  if (pipe(tube) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(tube[1], 1);
    dup2(tube[1], 2);
    close(tube[0]);
    close(tube[1]);
    std::vector<char*> v;
    for (const std::string& a : args) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    execvp(v[0], v.data());
    _exit(127);
  }
  close(tube[1]);
  std::string s;
  char b[4096];
  for (ssize_t n; (n = read(tube[0], b, sizeof b)) > 0;) s.append(b, static_cast<std::size_t>(n));
  close(tube[0]);
  int etat = 0;
  waitpid(pid, &etat, 0);
  if (sortie != nullptr) *sortie = s;
  return WIFEXITED(etat) ? WEXITSTATUS(etat) : -1;
}

// True when |outil| is found on $PATH.
inline bool OutilPresent(const std::string& outil) {
  return Executer({"sh", "-c", "command -v \"$0\"", outil}) == 0;
}

// The text of |pdf| as pdftotext gives it (UTF-8, the page layout kept).
inline std::string TexteDePdf(const std::string& pdf) {
  std::string s;
  Executer({"pdftotext", "-layout", "-enc", "UTF-8", pdf, "-"}, &s);
  return s;
}

}  // namespace qvtest

#endif  // QUORVANE_TESTS_HISTORY_OUTILS_PDF_H_
