// arret_test.cc - the module stopped by the system (systemd's SIGTERM, a
// terminal's Ctrl-C) while a calling program's interaction is open: the caller
// gets its result, the flag files say the interaction ended, the socket goes;
// and the module started from a folder named relatively.
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/qvclient.h"
#include "tests/attente_retour.h"
#include "tests/dossier_module.h"

namespace {

constexpr int kAttenteMs = 30000;  // generous: only a real fault reaches it
constexpr uint32_t kMsgRetour = 2000;

std::string Lire(const std::string& chemin) {
  std::string s;
  return plat::lireFichier(chemin, &s) ? s : "<absent>";
}

TEST(ArretParLeSysteme, FinitLInteractionCommeLaLettreQ) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    qvtest::DossiersProcessus dossiers;
    ASSERT_TRUE(dossiers.creer("qvarret"));
    const std::string home = dossiers.home();
    std::string err;
    // Param.par turns the flag files and the result on, as a caller does.
    ASSERT_TRUE(plat::remplacerFichier(home + "/Param.par", "[Return]\r\nCode=\r\n", &err)) << err;

    plat::Processus module;
    ASSERT_TRUE(module.demarrer({QV_QUORVANE}, &err)) << err;
    qv_hwnd h = 0;
    ASSERT_TRUE(qvtest::Attendre([&] { return qv_find_window("QUORVANE:MAIN", 1000, &h) == QV_OK; },
                                 kAttenteMs));
    qv_endpoint* ep = nullptr;
    ASSERT_EQ(qv_open(nullptr, nullptr, &ep), QV_OK);
    ASSERT_EQ(qv_watch(ep, h), QV_OK);

    // The caller's return window, then an interaction opened (message 1024,
    // letter P's flag word) and left running.
    ASSERT_EQ(qv_send(h, 1027, kMsgRetour, qv_endpoint_hwnd(ep), kAttenteMs, nullptr), QV_OK);
    int64_t accepte = 0;
    ASSERT_EQ(qv_send(h, 1024, 0, 0x3, kAttenteMs, &accepte), QV_OK);
    ASSERT_EQ(accepte, 1);
    EXPECT_EQ(Lire(home + "/Start"), "1");
    EXPECT_EQ(Lire(home + "/Exec"), "X");

    ASSERT_EQ(::kill(module.pid(), signal), 0);
    qv_message m{};
    ASSERT_EQ(qvtest::AttendreRetour(ep, kAttenteMs, &m), QV_OK) << qv_last_error();
    EXPECT_EQ(m.msg, kMsgRetour);
    EXPECT_EQ(static_cast<char>(m.lparam), 'Q');
    int code = -1;
    ASSERT_EQ(module.attendre(kAttenteMs, &code), plat::Issue::Termine);
    EXPECT_EQ(code, 0) << "an orderly close, not death by the signal";
    qv_close(ep);

    EXPECT_EQ(plat::lireProfil(home + "/Param.par", "Return", "Code", "", 64).substr(0, 1), "Q");
    EXPECT_EQ(Lire(home + "/Stop"), "0");
    EXPECT_EQ(Lire(home + "/Exec"), "<absent>");
    // No socket is left in the runtime folder, and no copy answers.
    for (const auto& f : std::filesystem::directory_iterator(dossiers.racine() + "/run"))
      EXPECT_FALSE(f.is_socket()) << f.path();
    EXPECT_NE(qv_find_window("QUORVANE:MAIN", 200, &h), QV_OK);
  }
}

// The README's example: QUORVANE_HOME relative to the shell's folder and no
// XDG_RUNTIME_DIR. The module takes the folder whole, puts its sockets in a
// private folder under it, and a second start from the same folder finds it.
TEST(DossiersRelatifs, ModuleEtLanceurDepuisLeMemeDossier) {
  qvtest::DossiersProcessus dossiers;
  ASSERT_TRUE(dossiers.creer("qvrelatif"));
  const std::string racine = dossiers.racine();
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  const std::string xdgAvant = xdg ? xdg : "";
  ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("QUORVANE_RUN_DIR");
  ::unsetenv("QUORVANE_WINDIR");
  ::setenv("QUORVANE_HOME", "./home", 1);
  std::string err;
  plat::Processus module;
  const bool demarre = module.demarrer({QV_QUORVANE}, &err, racine);
  // The test's own client looks in the same folder, named whole.
  ::setenv("QUORVANE_HOME", dossiers.home().c_str(), 1);
  if (!xdgAvant.empty()) ::setenv("XDG_RUNTIME_DIR", xdgAvant.c_str(), 1);
  ASSERT_TRUE(demarre) << err;
  const std::string run = dossiers.home() + "/run";
  auto socket = [&] {
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(run, ec))
      if (f.is_socket()) return true;
    return false;
  };
  EXPECT_TRUE(qvtest::Attendre(socket, kAttenteMs)) << "no socket under " << run;
  EXPECT_EQ(module.attendre(0), plat::Issue::DelaiEcoule) << "the module runs";

  // Letter Q from the same folder, with the same relative home.
  ::setenv("QUORVANE_HOME", "home", 1);
  ::unsetenv("XDG_RUNTIME_DIR");
  plat::Processus q;
  const bool lance = q.demarrer({QV_QUORVANE, "Q"}, &err, racine);
  ::setenv("QUORVANE_HOME", dossiers.home().c_str(), 1);
  if (!xdgAvant.empty()) ::setenv("XDG_RUNTIME_DIR", xdgAvant.c_str(), 1);
  ASSERT_TRUE(lance) << err;
  int code = -1;
  ASSERT_EQ(q.attendre(kAttenteMs, &code), plat::Issue::Termine);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(module.attendre(kAttenteMs, &code), plat::Issue::Termine);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(socket());
}

}  // namespace
