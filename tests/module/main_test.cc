// main_test.cc - the built program itself, as a calling program sees it: what
// it loads at start-up.
#include <elf.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"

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

}  // namespace
