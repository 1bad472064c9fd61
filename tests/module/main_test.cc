// main_test.cc - the built program itself, as a calling program and the other
// users of the machine see it: what it loads at start-up, what its command
// line shows.
#include <elf.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/boucle.h"
#include "platform/fichiers.h"
#include "platform/ipc.h"
#include "platform/processus.h"
#include "platform/qvclient.h"
#include "tests/dossier_module.h"

namespace {

// The shared libraries a 64-bit ELF program names (DT_NEEDED), read from its
// dynamic section. False when the file is not such a program.
bool BibliothequesRequises(const std::string& chemin, std::vector<std::string>* noms) {
  std::string o;
  if (!plat::lireFichier(chemin, &o) || o.size() < sizeof(Elf64_Ehdr)) return false;
  Elf64_Ehdr e;
  std::memcpy(&e, o.data(), sizeof e);
  if (std::memcmp(e.e_ident, ELFMAG, SELFMAG) != 0 || e.e_ident[EI_CLASS] != ELFCLASS64)
    return false;
  auto section = [&](std::size_t i, Elf64_Shdr* s) {
    std::size_t debut = e.e_shoff + i * sizeof(Elf64_Shdr);
    if (i >= e.e_shnum || debut + sizeof(Elf64_Shdr) > o.size()) return false;
    std::memcpy(s, o.data() + debut, sizeof *s);
    return s->sh_offset + s->sh_size <= o.size();
  };
  for (std::size_t i = 0; i < e.e_shnum; ++i) {
    Elf64_Shdr dyn, chaines;
    if (!section(i, &dyn) || dyn.sh_type != SHT_DYNAMIC) continue;
    if (!section(dyn.sh_link, &chaines)) return false;
    for (std::size_t k = 0; (k + 1) * sizeof(Elf64_Dyn) <= dyn.sh_size; ++k) {
      Elf64_Dyn d;
      std::memcpy(&d, o.data() + dyn.sh_offset + k * sizeof d, sizeof d);
      if (d.d_tag == DT_NULL) break;
      if (d.d_tag != DT_NEEDED || d.d_un.d_val >= chaines.sh_size) continue;
      noms->emplace_back(o.c_str() + chaines.sh_offset + d.d_un.d_val);
    }
    return true;
  }
  return false;
}

// A launcher lives a few milliseconds: every shared library it loads and
// relocates costs more than its own work. Only the C library is left shared.
TEST(Programme, NeChargeQueLaBibliothequeC) {
#if QV_SANITIZE
  GTEST_SKIP() << "the sanitizer build links its runtimes shared";
#endif
  std::vector<std::string> noms;
  ASSERT_TRUE(BibliothequesRequises(QV_QUORVANE, &noms));
  const std::set<std::string> permises = {"libc.so.6", "libm.so.6"};
  for (const auto& n : noms) EXPECT_TRUE(permises.count(n) != 0 || n.starts_with("ld-linux")) << n;
  EXPECT_FALSE(noms.empty());
}

// The command line of process |pid| as every local user reads it, NULs kept;
// empty once the process is gone.
std::string LigneDeCommande(int pid) {
  std::string l;
  return plat::lireFichier("/proc/" + std::to_string(pid) + "/cmdline", &l) ? l : "";
}

// A launch letter may carry the cardholder's code. Whether the program runs
// as the copy or waits as a launcher on a copy that does not answer, the code
// leaves its command line while it still runs.
TEST(Programme, LeCodeQuitteLaLigneDeCommande) {
  constexpr auto kLimite = std::chrono::seconds(10);  // generous; the wipe comes first
  struct Cas {
    const char* id;
    std::vector<std::string> arguments;
    bool copieMuette;  // a copy holds the class name and never answers
  };
  const Cas cas[] = {
      {"copie-P", {"P1234S1"}, false},
      {"copie-V", {"V1234"}, false},
      {"copie-plusieurs-arguments", {"P1234", "S1"}, false},
      {"lanceur-en-attente", {"P1234S1"}, true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    qvtest::DossiersProcessus dossiers;
    ASSERT_TRUE(dossiers.creer("qvprogramme"));
    std::unique_ptr<plat::BoucleMessages> boucle;
    std::unique_ptr<plat::HoteIpc> hote;
    std::unique_ptr<plat::RevendicationClasse> muette;
    std::string err;
    if (c.copieMuette) {
      boucle = plat::nouvelleBouclePoll();
      hote = plat::HoteIpc::rattacher(*boucle, &err);
      ASSERT_TRUE(hote) << err;
      ASSERT_EQ(hote->revendiquer("QUORVANE:MAIN", 0, &muette, &err),
                plat::HoteIpc::Revendication::Gagnee)
          << err;
    }
    std::vector<std::string> a = {QV_QUORVANE};
    a.insert(a.end(), c.arguments.begin(), c.arguments.end());
    plat::Processus p;
    ASSERT_TRUE(p.demarrer(a, &err)) << err;

    // Until exec, the child shows the test's own command line: only one that
    // starts with the program counts.
    const std::string programme = std::string(QV_QUORVANE) + '\0';
    std::string ligne;
    bool efface = false;
    auto fin = std::chrono::steady_clock::now() + kLimite;
    while (!efface && std::chrono::steady_clock::now() < fin) {
      ligne = LigneDeCommande(p.pid());
      efface = ligne.starts_with(programme) && ligne.find("1234") == std::string::npos;
      if (!efface) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(efface) << ligne;
    EXPECT_EQ(ligne.find_first_not_of('\0', programme.size()), std::string::npos) << ligne;
    if (!c.copieMuette) {
      // Still so once the copy runs and can be found.
      qv_hwnd h = 0;
      while (qv_find_window("QUORVANE:MAIN", 1000, &h) != QV_OK &&
             std::chrono::steady_clock::now() < fin)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_NE(h, 0);
      EXPECT_EQ(LigneDeCommande(p.pid()).find("1234"), std::string::npos);
    }
    EXPECT_EQ(p.attendre(0), plat::Issue::DelaiEcoule) << "it still runs";
    p.tuer();
  }
}

}  // namespace
