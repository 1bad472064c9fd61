// Tests of inter-process messages: frames, names and folder, then real
// processes (tests/helpers/pair_ipc) driven through the C client library and
// the qvmsg tool.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/boucle.h"
#include "platform/ipc.h"
#include "platform/ipc_trames.h"
#include "platform/qvclient.h"
#include "platform/texte.h"

namespace {

using namespace plat::litteraux;
using plat::ipc::Genre;
using plat::ipc::LecteurTrames;
using plat::ipc::Trame;

constexpr int kLongDelaiMs = 10000;  // generous: the machine may be loaded

// ---- Frames ------------------------------------------------------------------

Trame trameEnvoi(uint32_t msg, plat::Charge::Type type, std::string octets, uint64_t dw = 0) {
  Trame t;
  t.genre = Genre::Envoi;
  t.sequence = 7;
  t.cible = (1234 << 8) | 3;
  t.msg = msg;
  t.w = 0xFFFFFFFFFFFFFFFFull;
  t.l = -5;
  t.charge.type = type;
  t.charge.dwData = dw;
  t.charge.octets = std::move(octets);
  return t;
}

TEST(IpcTrames, AllerRetourOctetParOctet) {
  std::string flux;
  std::string err;
  ASSERT_TRUE(plat::ipc::encoderTrame(trameEnvoi(12, plat::Charge::Texte, "Param\xE8tre\x80"),
                                      &flux, &err));
  ASSERT_TRUE(plat::ipc::encoderTrame(
      trameEnvoi(74, plat::Charge::Donnees, std::string("a\0b\xFF", 4), 4096), &flux, &err));
  LecteurTrames l;
  std::vector<Trame> lues;
  for (char c : flux) {  // one byte at a time: frames cut anywhere
    l.ajouter(&c, 1);
    Trame t;
    LecteurTrames::Resultat r = l.suivante(&t, &err);
    ASSERT_NE(r, LecteurTrames::Invalide) << err;
    if (r == LecteurTrames::Complete) lues.push_back(t);
  }
  ASSERT_EQ(lues.size(), 2u);
  EXPECT_EQ(lues[0].msg, 12u);
  EXPECT_EQ(lues[0].cible, (1234 << 8) | 3);
  EXPECT_EQ(lues[0].w, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(lues[0].l, -5);
  EXPECT_EQ(lues[0].charge.type, plat::Charge::Texte);
  EXPECT_EQ(lues[0].charge.octets, "Param\xE8tre\x80");
  EXPECT_EQ(lues[1].charge.type, plat::Charge::Donnees);
  EXPECT_EQ(lues[1].charge.dwData, 4096u);
  EXPECT_EQ(lues[1].charge.octets, std::string("a\0b\xFF", 4));
  EXPECT_EQ(l.enAttente(), 0u);
}

TEST(IpcTrames, EncodageRefuse) {
  std::string out;
  std::string err;
  EXPECT_FALSE(plat::ipc::encoderTrame(trameEnvoi(12, plat::Charge::Texte, std::string("a\0b", 3)),
                                       &out, &err));
  EXPECT_FALSE(plat::ipc::encoderTrame(
      trameEnvoi(74, plat::Charge::Donnees, std::string(plat::ipc::kChargeMax + 1, 'x')), &out,
      &err));
  EXPECT_TRUE(plat::ipc::encoderTrame(
      trameEnvoi(74, plat::Charge::Donnees, std::string(plat::ipc::kChargeMax, 'x')), &out, &err));
  EXPECT_EQ(out.size(), plat::ipc::kEnTete + plat::ipc::kChargeMax);
}

// Frames that a reader must refuse, each a valid frame with one byte changed.
void poser32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>(v >> (8 * i));
}

std::vector<std::pair<std::string, std::string>> tramesInvalides() {
  std::vector<std::pair<std::string, std::string>> cas;
  auto base = [](const Trame& t) {
    std::string s;
    std::string err;
    plat::ipc::encoderTrame(t, &s, &err);
    return s;
  };
  Trame simple = trameEnvoi(1124, plat::Charge::Aucune, "");
  std::string s = base(simple);
  s[0] = 'X';
  cas.emplace_back("signature", s);
  s = base(simple);
  s[4] = 9;
  cas.emplace_back("genre", s);
  s = base(simple);
  s[5] = 3;
  cas.emplace_back("type de charge", s);
  s = base(simple);
  s[7] = 1;
  cas.emplace_back("reserve", s);
  s = base(trameEnvoi(74, plat::Charge::Donnees, "abc"));
  poser32(&s, 20, plat::ipc::kChargeMax + 1);
  cas.emplace_back("trop grand", s);
  s = base(simple);
  poser32(&s, 20, 4);
  s += "abcd";
  cas.emplace_back("octets sans type", s);
  s = base(trameEnvoi(12, plat::Charge::Texte, "abc"));
  s[plat::ipc::kEnTete + 1] = '\0';
  cas.emplace_back("texte avec nul", s);
  s = base(trameEnvoi(12, plat::Charge::Texte, "abc"));
  s[40] = 1;
  cas.emplace_back("dwData sur texte", s);
  Trame rep = plat::ipc::reponseA(simple, plat::ipc::Etat::Repondu, 1);
  s = base(rep);
  s[5] = 1;
  poser32(&s, 20, 1);
  s += "x";
  cas.emplace_back("reponse avec charge", s);
  return cas;
}

TEST(IpcTrames, LecteurRefuseLesTramesInvalides) {
  for (const auto& [id, octets] : tramesInvalides()) {
    SCOPED_TRACE(id);
    LecteurTrames l;
    l.ajouter(octets.data(), octets.size());
    Trame t;
    std::string err;
    EXPECT_EQ(l.suivante(&t, &err), LecteurTrames::Invalide);
    EXPECT_FALSE(err.empty());
  }
}

// ---- Names and the runtime folder -----------------------------------------------

TEST(IpcNoms, Encodage) {
  struct Cas {
    const char* id;
    std::string classe;
    std::string attendu;
  } cas[] = {
      {"principale", "QUORVANE:MAIN", "QUORVANE%3AMAIN"},
      {"instance", "QUORVANE:MAIN2", "QUORVANE%3AMAIN2"},
      {"accent 1252", "QUORVANE:MAIN\xE9", "QUORVANE%3AMAIN%E9"},
      {"separateurs", "a/b c%", "a%2Fb%20c%25"},
      {"points", "..", ".."},
      {"vide", "", ""},
      {"trop long", std::string(plat::ipc::kClasseMax + 1, 'a'), ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(plat::ipc::encoderNom(c.classe), c.attendu);
  }
  std::string err;
  EXPECT_TRUE(plat::ipc::cheminSocketClasse("/tmp/x", "QUORVANE:MAIN", &err) ==
              "/tmp/x/c_QUORVANE%3AMAIN.sock");
  // Too long for a socket address: refused, for the lock as well.
  EXPECT_EQ(plat::ipc::cheminVerrouClasse("/tmp/x", std::string(40, ':'), &err), "");
  EXPECT_NE(err.find("trop long"), std::string::npos);
}

class IpcDossier : public ::testing::Test {
 protected:
  void SetUp() override {
    char modele[] = "/tmp/qvipcXXXXXX";
    ASSERT_NE(mkdtemp(modele), nullptr);
    racine_ = modele;
    setenv("QUORVANE_RUN_DIR", (racine_ + "/run").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUORVANE_RUN_DIR");
    std::filesystem::remove_all(racine_);
  }
  std::string racine_;
};

TEST_F(IpcDossier, CreeEtRefuse) {
  std::string err;
  std::string d = plat::ipc::dossierExecution(&err);
  ASSERT_EQ(d, racine_ + "/run") << err;
  struct stat st {};
  ASSERT_EQ(lstat(d.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  chmod(d.c_str(), 0750);
  EXPECT_EQ(plat::ipc::dossierExecution(&err), "");
  EXPECT_NE(err.find("groupe"), std::string::npos);
  chmod(d.c_str(), 0700);

  std::string lien = racine_ + "/lien";
  ASSERT_EQ(symlink(d.c_str(), lien.c_str()), 0);
  setenv("QUORVANE_RUN_DIR", lien.c_str(), 1);
  EXPECT_EQ(plat::ipc::dossierExecution(&err), "");

  std::string fichier = racine_ + "/fichier";
  close(open(fichier.c_str(), O_CREAT | O_WRONLY, 0600));
  setenv("QUORVANE_RUN_DIR", fichier.c_str(), 1);
  EXPECT_EQ(plat::ipc::dossierExecution(&err), "");
}

// ---- Processes --------------------------------------------------------------------

// A child process with its standard output on a pipe (and, on request, its
// standard input), killed when the object goes.
class Processus {
 public:
  Processus(const std::vector<std::string>& args, bool entree) {
    int sortie[2];
    int in[2] = {-1, -1};
    if (pipe2(sortie, O_CLOEXEC) != 0) return;
    if (entree && pipe2(in, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a crashed test
      dup2(sortie[1], 1);
      if (entree) dup2(in[0], 0);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(sortie[1]);
    sortie_ = sortie[0];
    if (entree) {
      close(in[0]);
      entree_ = in[1];
    }
  }
  ~Processus() {
    if (pid_ > 0 && !fini_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (sortie_ >= 0) close(sortie_);
    fermerEntree();
  }
  pid_t pid() const { return pid_; }
  void fermerEntree() {
    if (entree_ >= 0) close(entree_);
    entree_ = -1;
  }
  // Next line of output without its "\n"; "" at end of output or time-out.
  std::string ligne(int delaiMs = kLongDelaiMs) {
    auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(delaiMs);
    for (;;) {
      size_t nl = tampon_.find('\n');
      if (nl != std::string::npos) {
        std::string l = tampon_.substr(0, nl);
        tampon_.erase(0, nl + 1);
        return l;
      }
      auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(
                       fin - std::chrono::steady_clock::now())
                       .count();
      pollfd p{sortie_, POLLIN, 0};
      if (reste <= 0 || poll(&p, 1, static_cast<int>(reste)) <= 0) return "";
      char b[4096];
      ssize_t n = read(sortie_, b, sizeof b);
      if (n <= 0) return "";
      tampon_.append(b, static_cast<size_t>(n));
    }
  }
  // Waits for the exit; its status, or -1 after the time-out.
  int attendre(int delaiMs = kLongDelaiMs) {
    auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(delaiMs);
    for (;;) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        fini_ = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      if (std::chrono::steady_clock::now() >= fin) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  pid_t pid_ = -1;
  int sortie_ = -1;
  int entree_ = -1;
  bool fini_ = false;
  std::string tampon_;
};

std::string peerPath() {
  return std::string(QV_TEST_HELPER_DIR) + "/pair_ipc";
}
std::string qvmsgPath() {
  return std::string(QV_TOOLS_DIR) + "/qvmsg";
}

int64_t signature(uint64_t dw, const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  auto ajouter = [&h](unsigned char c) {
    h ^= c;
    h *= 1099511628211ull;
  };
  for (int i = 0; i < 8; ++i) ajouter(static_cast<unsigned char>(dw >> (8 * i)));
  for (unsigned char c : s) ajouter(c);
  return static_cast<int64_t>(h >> 1);
}

// Reports of the client library, kept out of the test output.
std::vector<std::string>* g_rapportsClient = nullptr;

class IpcProcessus : public IpcDossier {
 protected:
  void SetUp() override {
    IpcDossier::SetUp();
    g_rapportsClient = &rapports_;
    qv_set_report([](void*, const char* l) { g_rapportsClient->push_back(l); }, nullptr);
  }
  void TearDown() override {
    qv_set_report(nullptr, nullptr);
    g_rapportsClient = nullptr;
    IpcDossier::TearDown();
  }
  // Starts a peer claiming |classe| and returns its main window (0 on failure).
  qv_hwnd demarrer(std::unique_ptr<Processus>* p, const std::string& classe) {
    *p = std::make_unique<Processus>(std::vector<std::string>{peerPath(), classe}, false);
    std::string l = (*p)->ligne();
    if (l.rfind("won ", 0) != 0) {
      ADD_FAILURE() << "pair_ipc: " << l;
      return 0;
    }
    return static_cast<qv_hwnd>(std::stol(l.substr(4)));
  }
  std::string dossier() const { return racine_ + "/run"; }
  std::vector<std::string> rapports_;
};

TEST_F(IpcProcessus, UneSeuleCopieGagneLaCourse) {
  constexpr int kCopies = 6;
  std::vector<std::unique_ptr<Processus>> copies;
  for (int i = 0; i < kCopies; ++i) {
    copies.push_back(std::make_unique<Processus>(
        std::vector<std::string>{peerPath(), "QUORVANE:MAINrace", "--wait-stdin"}, true));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (auto& c : copies) c->fermerEntree();  // all released together
  int gagnants = 0;
  int perdants = 0;
  qv_hwnd gagnant = 0;
  for (auto& c : copies) {
    std::string l = c->ligne();
    if (l.rfind("won ", 0) == 0) {
      ++gagnants;
      gagnant = static_cast<qv_hwnd>(std::stol(l.substr(4)));
    } else if (l == "running") {
      ++perdants;
      EXPECT_EQ(c->attendre(), 3);
    } else {
      ADD_FAILURE() << "ligne inattendue : " << l;
    }
  }
  EXPECT_EQ(gagnants, 1);
  EXPECT_EQ(perdants, kCopies - 1);
  qv_hwnd trouve = 0;
  ASSERT_EQ(qv_find_window("QUORVANE:MAINrace", kLongDelaiMs, &trouve), QV_OK) << qv_last_error();
  EXPECT_EQ(trouve, gagnant);
}

TEST_F(IpcProcessus, LaRevendicationMeurtAvecSonProcessus) {
  std::unique_ptr<Processus> a;
  qv_hwnd ha = demarrer(&a, "QUORVANE:MAIN");
  ASSERT_NE(ha, 0);
  a.reset();  // SIGKILL: no clean-up, the socket file stays behind
  qv_hwnd h = 0;
  EXPECT_EQ(qv_find_window("QUORVANE:MAIN", kLongDelaiMs, &h), QV_ERR_NOT_FOUND);
  std::unique_ptr<Processus> b;
  qv_hwnd hb = demarrer(&b, "QUORVANE:MAIN");
  ASSERT_NE(hb, 0);
  ASSERT_EQ(qv_find_window("QUORVANE:MAIN", kLongDelaiMs, &h), QV_OK);
  EXPECT_EQ(h, hb);
}

TEST_F(IpcProcessus, EnvoiEtReponse) {
  std::unique_ptr<Processus> p;
  qv_hwnd h = demarrer(&p, "QUORVANE:MAINenvoi");
  ASSERT_NE(h, 0);
  int64_t r = 0;
  ASSERT_EQ(qv_send(h, 1124, 40, 2, kLongDelaiMs, &r), QV_OK) << qv_last_error();
  EXPECT_EQ(r, 42);
  ASSERT_EQ(qv_send(h, 1124, 0, -7, kLongDelaiMs, &r), QV_OK);
  EXPECT_EQ(r, -7);
  // A window that does not exist in a live process, and a process that does not exist.
  EXPECT_EQ(qv_send((p->pid() << 8) | 200, 1124, 1, 1, kLongDelaiMs, &r), QV_ERR_NOT_FOUND);
  EXPECT_EQ(qv_send((0x3FFFFF << 8) | 1, 1124, 1, 1, kLongDelaiMs, &r), QV_ERR_NOT_FOUND);
  EXPECT_EQ(qv_send(0, 1124, 1, 1, kLongDelaiMs, &r), QV_ERR_ARGUMENT);
  std::string trop(QV_MAX_PAYLOAD + 1, 'x');
  EXPECT_EQ(
      qv_send_data(h, plat::WM_COPYDATA, 0, 1, trop.data(), QV_MAX_PAYLOAD + 1, kLongDelaiMs, &r),
      QV_ERR_TOO_BIG);
}

TEST_F(IpcProcessus, TexteEtDonneesArriventIntacts) {
  std::unique_ptr<Processus> p;
  qv_hwnd h = demarrer(&p, "QUORVANE:MAINcharge");
  ASSERT_NE(h, 0);

  struct CasTexte {
    const char* id;
    std::string texte;
  } textes[] = {
      {"vide", ""},
      {"1252", "C\xE9line \x80 \x9C\xFF \x81"},
      {"1023", std::string(1023, 'p')},
  };
  for (const CasTexte& c : textes) {
    SCOPED_TRACE(c.id);
    int64_t r = -1;
    ASSERT_EQ(qv_send_text(h, plat::WM_SETTEXT, 0, c.texte.c_str(), kLongDelaiMs, &r), QV_OK)
        << qv_last_error();
    EXPECT_EQ(r, static_cast<int64_t>(c.texte.size()));
    std::string relu;
    for (size_t i = 0; i <= c.texte.size(); ++i) {
      ASSERT_EQ(qv_send(h, 1029, i, 0, kLongDelaiMs, &r), QV_OK);
      if (r == 0) break;
      relu += static_cast<char>(r);
    }
    EXPECT_EQ(relu, c.texte);
  }

  std::string gros(100000, '\0');
  for (size_t i = 0; i < gros.size(); ++i) gros[i] = static_cast<char>(i * 131 + 7);
  struct CasDonnees {
    const char* id;
    uint64_t dw;
    std::string octets;
  } blocs[] = {
      {"vide", 4096, ""},
      {"octet nul", 1, std::string("A\0B", 3)},
      {"1252", 0xFFFFFFFFFFFFFFFFull, "\xE9\x80\x00\xFF"},
      {"100 Ko", 4096, gros},
  };
  for (const CasDonnees& c : blocs) {
    SCOPED_TRACE(c.id);
    int64_t r = 0;
    ASSERT_EQ(qv_send_data(h, plat::WM_COPYDATA, 0, c.dw, c.octets.data(),
                           static_cast<uint32_t>(c.octets.size()), kLongDelaiMs, &r),
              QV_OK)
        << qv_last_error();
    EXPECT_EQ(r, signature(c.dw, c.octets));
  }
}

TEST_F(IpcProcessus, PosteLivreApresLaFinDeLExpediteur) {
  std::unique_ptr<Processus> p;
  qv_hwnd h = demarrer(&p, "QUORVANE:MAINposte");
  ASSERT_NE(h, 0);
  // The peer sleeps 1.5 s without reading: the post waits in its socket while
  // the sender exits.
  ASSERT_EQ(qv_post(h, 1130, 1500, 0), QV_OK);
  Processus envoi({qvmsgPath(), "post", std::to_string(h), "1132", "0", "77"}, false);
  ASSERT_EQ(envoi.attendre(), 0);
  int64_t n = 0;
  auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongDelaiMs);
  while (n == 0 && std::chrono::steady_clock::now() < fin) {
    ASSERT_EQ(qv_send(h, 1133, 0, 0, kLongDelaiMs, &n), QV_OK) << qv_last_error();
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(n, 1);
  int64_t l = 0;
  ASSERT_EQ(qv_send(h, 1134, 0, 0, kLongDelaiMs, &l), QV_OK);
  EXPECT_EQ(l, 77);
}

TEST_F(IpcProcessus, UnPairSuspenduNeBloquePasLEnvoi) {
  std::unique_ptr<Processus> p;
  qv_hwnd h = demarrer(&p, "QUORVANE:MAINsuspendu");
  ASSERT_NE(h, 0);
  int64_t r = 0;
  // The peer sleeps 60 s inside the first send; both sends end at their time-out.
  EXPECT_EQ(qv_send(h, 1130, 60000, 0, 300, &r), QV_ERR_TIMEOUT);
  EXPECT_EQ(qv_send(h, 1124, 1, 1, 300, &r), QV_ERR_TIMEOUT);
}

// What an endpoint of a calling program gets at the end of an interaction.
TEST_F(IpcProcessus, LePointDAccesRecoitRetourEtCopydata) {
  std::unique_ptr<Processus> p;
  qv_hwnd h = demarrer(&p, "QUORVANE:MAINretour");
  ASSERT_NE(h, 0);
  qv_endpoint* ep = nullptr;
  ASSERT_EQ(
      qv_open(
          [](void*, const qv_message* m) -> int64_t { return m->msg == QV_WM_COPYDATA ? 21 : 0; },
          nullptr, &ep),
      QV_OK)
      << qv_last_error();
  qv_hwnd moi = qv_endpoint_hwnd(ep);
  EXPECT_EQ(moi >> 8, getpid());
  const std::string bloc("ps\0benef\xE9", 10);
  int64_t r = 0;
  ASSERT_EQ(qv_send(h, 1027, 1500, moi, kLongDelaiMs, &r), QV_OK);
  ASSERT_EQ(qv_send_text(h, plat::WM_SETTEXT, 0, "R\xE9sultat", kLongDelaiMs, &r), QV_OK);
  ASSERT_EQ(qv_send_data(h, plat::WM_COPYDATA, 0, 9, bloc.data(), 10, kLongDelaiMs, &r), QV_OK);
  ASSERT_EQ(qv_send(h, 1126, 0, 0, kLongDelaiMs, &r), QV_OK);
  EXPECT_EQ(r, 1 + 2 * 21);  // the post went out and our handler answered the send

  bool vuRetour = false;
  bool vuBloc = false;
  for (int i = 0; i < 2; ++i) {
    qv_message m{};
    ASSERT_EQ(qv_wait(ep, kLongDelaiMs, &m), QV_OK);
    EXPECT_EQ(m.hwnd, moi);
    if (m.msg == 1500) {
      vuRetour = true;
      EXPECT_EQ(m.sent, 0);
      EXPECT_EQ(m.lparam, 'R');
      EXPECT_EQ(m.payload_kind, QV_PAYLOAD_NONE);
    } else if (m.msg == QV_WM_COPYDATA) {
      vuBloc = true;
      EXPECT_EQ(m.sent, 1);
      EXPECT_EQ(m.payload_kind, QV_PAYLOAD_DATA);
      EXPECT_EQ(m.dw_data, 4096u);
      EXPECT_EQ(std::string(m.data, m.size), bloc);
    }
  }
  EXPECT_TRUE(vuRetour);
  EXPECT_TRUE(vuBloc);
  qv_message m{};
  EXPECT_EQ(qv_wait(ep, 0, &m), QV_ERR_TIMEOUT);
  qv_close(ep);
  // Once closed, the handle no longer answers.
  EXPECT_EQ(qv_send(moi, 1124, 0, 0, kLongDelaiMs, &r), QV_ERR_NOT_FOUND);
}

// A caller waiting on the module's answer learns at once that the module
// ended, once it has what the module sent before: killed, killed after ending
// an interaction, closing straight after it, or dying the instant its return
// message is out.
TEST_F(IpcProcessus, LaFinDuProcessusSurveilleArriveAussitot) {
  enum class Fin { Tue, RetourPuisTue, RetourPuisFermeture, RetourPuisMort };
  struct Cas {
    const char* id;
    Fin fin;
    int messages;  // received before the end is told
  };
  const Cas cas[] = {
      {"tue", Fin::Tue, 0},
      {"retour-puis-tue", Fin::RetourPuisTue, 2},
      {"retour-puis-fermeture", Fin::RetourPuisFermeture, 2},
      {"retour-puis-mort", Fin::RetourPuisMort, 1},
  };
  int n = 0;
  for (const auto& c : cas) {
    SCOPED_TRACE(c.id);
    std::unique_ptr<Processus> p;
    qv_hwnd h = demarrer(&p, "QUORVANE:MAINfin" + std::to_string(++n));
    ASSERT_NE(h, 0);
    qv_endpoint* ep = nullptr;
    ASSERT_EQ(qv_open(nullptr, nullptr, &ep), QV_OK) << qv_last_error();
    int64_t r = 0;
    ASSERT_EQ(qv_send(h, 1027, 1500, qv_endpoint_hwnd(ep), kLongDelaiMs, &r), QV_OK);
    ASSERT_EQ(qv_send_text(h, plat::WM_SETTEXT, 0, "R", kLongDelaiMs, &r), QV_OK);
    ASSERT_EQ(qv_watch(ep, h), QV_OK) << qv_last_error();
    qv_message m{};
    EXPECT_EQ(qv_wait(ep, 100, &m), QV_ERR_TIMEOUT) << "a living peer is not taken as ended";

    switch (c.fin) {
      case Fin::Tue:
        kill(p->pid(), SIGKILL);
        break;
      case Fin::RetourPuisTue:
        ASSERT_EQ(qv_send(h, 1126, 0, 0, kLongDelaiMs, &r), QV_OK);
        kill(p->pid(), SIGKILL);
        break;
      case Fin::RetourPuisFermeture:
        ASSERT_EQ(qv_post(h, 1126, 0, 0), QV_OK);
        ASSERT_EQ(qv_post(h, plat::WM_CLOSE, 0, 0), QV_OK);
        break;
      case Fin::RetourPuisMort:
        ASSERT_EQ(qv_post(h, 1136, 0, 0), QV_OK);
        break;
    }
    // The process is not reaped yet: a zombie has ended too.
    int recus = 0;
    int code = QV_OK;
    while ((code = qv_wait(ep, kLongDelaiMs, &m)) == QV_OK) ++recus;
    EXPECT_EQ(code, QV_ERR_GONE) << qv_last_error();
    EXPECT_EQ(recus, c.messages);
    EXPECT_EQ(qv_wait(ep, 0, &m), QV_ERR_GONE) << "it stays told";
    EXPECT_EQ(qv_watch(ep, h), QV_ERR_NOT_FOUND);
    EXPECT_EQ(qv_wait(ep, 0, &m), QV_ERR_GONE) << "a refused watch changes nothing";
    qv_close(ep);
  }
}

// A watch can be ended; an endpoint that watches nothing only times out.
TEST_F(IpcProcessus, UneSurveillanceSeRetire) {
  std::unique_ptr<Processus> p;
  qv_hwnd h = demarrer(&p, "QUORVANE:MAINretrait");
  ASSERT_NE(h, 0);
  qv_endpoint* ep = nullptr;
  ASSERT_EQ(qv_open(nullptr, nullptr, &ep), QV_OK) << qv_last_error();
  ASSERT_EQ(qv_watch(ep, h), QV_OK) << qv_last_error();
  ASSERT_EQ(qv_watch(ep, 0), QV_OK);
  kill(p->pid(), SIGKILL);
  qv_message m{};
  EXPECT_EQ(qv_wait(ep, 300, &m), QV_ERR_TIMEOUT);
  EXPECT_EQ(qv_watch(ep, -5), QV_ERR_ARGUMENT);
  EXPECT_EQ(qv_watch(nullptr, h), QV_ERR_ARGUMENT);
  qv_close(ep);
}

int connecterBrut(const std::string& chemin) {
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, chemin.c_str(), sizeof a.sun_path - 1);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// True when the peer closes |s| without sending a byte (a reset when it
// closed with our bytes unread).
bool fermeSansReponse(int s) {
  pollfd p{s, POLLIN, 0};
  if (poll(&p, 1, kLongDelaiMs) <= 0) return false;
  char b[64];
  ssize_t n = recv(s, b, sizeof b, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

TEST_F(IpcProcessus, TramesInvalidesRefuseesSansChute) {
  std::unique_ptr<Processus> p;
  qv_hwnd h = demarrer(&p, "QUORVANE:MAINbrut");
  ASSERT_NE(h, 0);
  std::string chemin = dossier() + "/p" + std::to_string(p->pid()) + ".sock";
  auto cas = tramesInvalides();
  Trame rep = plat::ipc::reponseA(Trame{}, plat::ipc::Etat::Repondu, 0);
  std::string octets;
  std::string err;
  plat::ipc::encoderTrame(rep, &octets, &err);
  cas.emplace_back("reponse sans demande", octets);
  for (const auto& [id, bytes] : cas) {
    SCOPED_TRACE(id);
    int s = connecterBrut(chemin);
    ASSERT_GE(s, 0);
    ASSERT_EQ(send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    EXPECT_TRUE(fermeSansReponse(s));
    close(s);
    EXPECT_EQ(p->ligne().rfind("report ", 0), 0u);
    int64_t r = 0;
    ASSERT_EQ(qv_send(h, 1124, 2, 3, kLongDelaiMs, &r), QV_OK) << qv_last_error();
    EXPECT_EQ(r, 5);
  }
}

TEST_F(IpcProcessus, PairDUnAutreUtilisateurRefuse) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  std::unique_ptr<Processus> p;
  qv_hwnd h = demarrer(&p, "QUORVANE:MAINautre");
  ASSERT_NE(h, 0);
  std::string chemin = dossier() + "/p" + std::to_string(p->pid()) + ".sock";
  // Let the kernel pass the other user up to the socket: SO_PEERCRED is what
  // must refuse it.
  ASSERT_EQ(chmod(racine_.c_str(), 0711), 0);
  ASSERT_EQ(chmod(dossier().c_str(), 0711), 0);
  ASSERT_EQ(chmod(chemin.c_str(), 0666), 0);
  std::string requete;
  std::string err;
  Trame q;
  q.genre = Genre::Envoi;
  q.cible = h;
  q.msg = 1124;
  plat::ipc::encoderTrame(q, &requete, &err);
  pid_t enfant = fork();
  if (enfant == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    int s = connecterBrut(chemin);
    if (s < 0) _exit(11);
    if (send(s, requete.data(), requete.size(), MSG_NOSIGNAL) < 0) _exit(0);  // already closed
    _exit(fermeSansReponse(s) ? 0 : 12);
  }
  int st = 0;
  ASSERT_EQ(waitpid(enfant, &st, 0), enfant);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  chmod(dossier().c_str(), 0700);
  std::string l = p->ligne();
  EXPECT_NE(l.find("connexion refusée"_w), std::string::npos) << l;
  EXPECT_NE(l.find("65534"), std::string::npos) << l;
  int64_t r = 0;
  EXPECT_EQ(qv_send(h, 1124, 2, 3, kLongDelaiMs, &r), QV_OK);
}

TEST_F(IpcProcessus, OutilQvmsg) {
  std::unique_ptr<Processus> p;
  qv_hwnd h = demarrer(&p, "QUORVANE:MAINoutil");
  ASSERT_NE(h, 0);
  struct Cas {
    const char* id;
    std::vector<std::string> args;
    int sortie;
    std::string ligne;
  } cas[] = {
      {"find", {"find", "QUORVANE:MAINoutil"}, 0, std::to_string(h)},
      {"send par classe", {"send", "QUORVANE:MAINoutil", "1124", "40", "2"}, 0, "42"},
      {"send texte utf-8", {"send", std::to_string(h), "12", "--text", "Réglé"}, 0, "5"},
      {"texte relu en 1252", {"send", std::to_string(h), "1029", "1"}, 0, "233"},
      {"classe absente", {"find", "QUORVANE:MAINabsente"}, 1, ""},
      {"usage", {"send", std::to_string(h)}, 2, ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::vector<std::string> args{qvmsgPath()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Processus outil(args, false);
    EXPECT_EQ(outil.ligne(), c.ligne);
    EXPECT_EQ(outil.attendre(), c.sortie);
  }

  // listen: the first line is the handle; messages follow, texts in UTF-8.
  Processus ecoute({qvmsgPath(), "listen", "--count", "2", "--answer", "9"}, false);
  std::string l = ecoute.ligne();
  ASSERT_FALSE(l.empty());
  qv_hwnd e = static_cast<qv_hwnd>(std::stol(l));
  int64_t r = 0;
  ASSERT_EQ(qv_send_text(e, 12, 0, "Fran\xE7ois\n\\", kLongDelaiMs, &r), QV_OK);
  EXPECT_EQ(r, 9);
  ASSERT_EQ(qv_post_data(e, 74, 3, 4096, "\x00\xE9", 2), QV_OK);
  EXPECT_EQ(ecoute.ligne(), "send 12 0 0 text François\\x0A\\\\");
  EXPECT_EQ(ecoute.ligne(), "post 74 3 0 data 4096 00e9");
  EXPECT_EQ(ecoute.attendre(), 0);

  // listen --msg: other messages are answered but neither shown nor counted.
  Processus filtre({qvmsgPath(), "listen", "--count", "1", "--msg", "2000"}, false);
  l = filtre.ligne();
  ASSERT_FALSE(l.empty());
  e = static_cast<qv_hwnd>(std::stol(l));
  ASSERT_EQ(qv_send_data(e, 74, 0, 4096, "\x01", 1, kLongDelaiMs, &r), QV_OK);
  ASSERT_EQ(qv_post(e, 2000, 0, 'P'), QV_OK);
  EXPECT_EQ(filtre.ligne(), "post 2000 0 80");
  EXPECT_EQ(filtre.attendre(), 0);
}

// ---- Module side in this process ---------------------------------------------------

class IpcBoucle : public IpcDossier {
 protected:
  void SetUp() override {
    IpcDossier::SetUp();
    boucle_ = plat::nouvelleBouclePoll();
    plat::fixerBoucle(boucle_.get());
  }
  void TearDown() override {
    plat::fixerBoucle(nullptr);
    boucle_.reset();
    IpcDossier::TearDown();
  }
  std::unique_ptr<plat::BoucleMessages> boucle_;
};

TEST_F(IpcBoucle, UneSeuleEcouteParProcessus) {
  std::string err;
  auto hote = plat::HoteIpc::rattacher(*boucle_, &err);
  ASSERT_TRUE(hote) << err;
  EXPECT_FALSE(plat::HoteIpc::rattacher(*boucle_, &err));
  qv_endpoint* ep = nullptr;
  EXPECT_EQ(qv_open(nullptr, nullptr, &ep), QV_ERR_BUSY);
  std::unique_ptr<plat::RevendicationClasse> c;
  EXPECT_EQ(hote->revendiquer("QUORVANE:MAINx", 0, &c, &err), plat::HoteIpc::Revendication::Gagnee);
  std::unique_ptr<plat::RevendicationClasse> c2;
  EXPECT_EQ(hote->revendiquer("QUORVANE:MAINx", 0, &c2, &err),
            plat::HoteIpc::Revendication::Erreur);
  EXPECT_EQ(hote->revendiquer(std::string(60, ':'), 0, &c2, &err),
            plat::HoteIpc::Revendication::Erreur);
  hote.reset();
  // Detached: the process socket is free again.
  ASSERT_EQ(qv_open(nullptr, nullptr, &ep), QV_OK) << qv_last_error();
  qv_close(ep);
}

// A finder waits for a copy that holds its claim but has not published its
// window yet, and the module's own sends reach a calling program's endpoint.
TEST_F(IpcBoucle, RechercheAttendUneCopieQuiDemarre) {
  std::string err;
  auto hote = plat::HoteIpc::rattacher(*boucle_, &err);
  ASSERT_TRUE(hote) << err;
  std::unique_ptr<plat::RevendicationClasse> c;
  ASSERT_EQ(hote->revendiquer("QUORVANE:MAINlent", 0, &c, &err),
            plat::HoteIpc::Revendication::Gagnee);
  plat::HWND principale =
      boucle_->creerFenetre([](plat::HWND, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
        return msg == 1124 ? static_cast<plat::LRESULT>(w) + l : 0;
      });
  Processus trouve({qvmsgPath(), "send", "QUORVANE:MAINlent", "1124", "1", "2", "--timeout",
                    std::to_string(kLongDelaiMs)},
                   false);
  // The finder is retrying; the window is published a little later.
  boucle_->tournerJusqua([] { return false; }, 200);
  ASSERT_TRUE(c->publier(principale, &err)) << err;
  int sortie = -1;
  boucle_->armerMinuterie(principale, 1, 20);  // wakes the loop to look at the child
  ASSERT_TRUE(boucle_->tournerJusqua(
      [&] {
        sortie = trouve.attendre(0);
        return sortie != -1;
      },
      kLongDelaiMs));
  EXPECT_EQ(sortie, 0);
  EXPECT_EQ(trouve.ligne(), "3");

  // Module -> calling program, through the loop's remote route.
  Processus ecoute({qvmsgPath(), "listen", "--count", "2", "--answer", "5"}, false);
  plat::HWND e = static_cast<plat::HWND>(std::stol(ecoute.ligne()));
  plat::COPYDATASTRUCT cds{4096, 3, "a\0b"};
  EXPECT_EQ(boucle_->envoyer(e, plat::WM_COPYDATA, 0, reinterpret_cast<plat::LPARAM>(&cds)), 5);
  EXPECT_TRUE(boucle_->poster(e, 1500, 0, 'A'));
  EXPECT_EQ(ecoute.ligne(), "send 74 0 0 data 4096 610062");
  EXPECT_EQ(ecoute.ligne(), "post 1500 0 65");
  EXPECT_EQ(ecoute.attendre(), 0);
  // A post of an address cannot leave the process.
  EXPECT_FALSE(boucle_->poster(e, plat::WM_SETTEXT, 0, reinterpret_cast<plat::LPARAM>("x")));
}

}  // namespace
