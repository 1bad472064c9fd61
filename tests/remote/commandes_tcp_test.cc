// commandes_tcp_test.cc - the words of the line protocol against a sandbox:
// each request's exact answer, and a snapshot of every file before and after
// showing that nothing but the expected file changed.
#include "remote/commandes_tcp.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/config.h"
#include "dispatch/commandes.h"
#include "logs/panneau.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/sockets.h"
#include "platform/texte.h"
#include "sesam/apisv.h"
#include "tests/dossier_module.h"
#include "tests/remote/instantane.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::litteraux;

using qvtest::Instantane;
using qvtest::Photographier;

// Fixture for calling the line-protocol interpreter directly, with no socket. SetUp makes one
// folder per test. Preparer then rebuilds that folder's contents, so the table test can call it
// before every row and each row starts from the same files.
class CommandesTcp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dossier_.creer("qvtcpcmd"));
    racine_ = dossier_.chemin();
  }
  // The sandbox: the module's folder is the interface directory and holds
  // the configuration; FSE is the one directory key allowed; "dehors" is a
  // folder no request may reach, with a link to it from FSE.
  void Preparer() {
    // Every entry under the root is removed. The error_code overload keeps a failed removal from
    // throwing. The profile cache is then emptied so that reads of Quorvane.ini see the file
    // written next, not one cached by an earlier row.
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(racine_)) fs::remove_all(f.path(), ec);
    plat::viderCacheProfils();
    std::string err;
    // FSE and Fond are both listed in Serveur_repertoires, but only FSE gets a path under
    // Répertoires. So READFILE on Fond answers "non défini", while Lots, which is absent from the
    // list, answers "non autorisé". Serveur_secret also puts a secret key in the configuration
    // itself.
    const std::string ini = plat::chaine("[Paramètres]\r\nServeur_repertoires=FSE,Fond\r\n"_w) +
                            "Serveur_secret=abc\r\n" + plat::chaine("[Répertoires]\r\nFSE="_w) +
                            racine_ + "/FSE\r\n";
    ASSERT_TRUE(plat::remplacerFichier(racine_ + "/Quorvane.ini", ini, &err)) << err;
    ASSERT_TRUE(plat::creerDossier(racine_ + "/FSE"));
    ASSERT_TRUE(plat::creerDossier(racine_ + "/dehors"));
    // Return/Code is an ordinary key but PS/Mot_de_passe is a secret one. So READSTRING of
    // Return/Code gives X, READSTRING of the secret key is refused, and READ of the whole file is
    // refused because it holds a secret.
    ASSERT_TRUE(plat::remplacerFichier(racine_ + "/Param.par",
                                       "[Return]\r\nCode=X\r\n[PS]\r\nMot_de_passe=zz\r\n", &err));
    ASSERT_TRUE(plat::remplacerFichier(racine_ + "/FSE/Numero.rpf",
                                       "[SESAM-Vitale]\r\nNumero_FSE=000000007\r\n", &err));
    ASSERT_TRUE(plat::remplacerFichier(racine_ + "/FSE/a.txt", "abc", &err));
    // The content holds the frame terminator "\r\n.\r\n" inside it, so any answer carrying it
    // would end early; READFILE of fin.txt must be refused as intransmissible.
    ASSERT_TRUE(plat::remplacerFichier(racine_ + "/FSE/fin.txt", "x\r\n.\r\ny", &err));
    ASSERT_TRUE(plat::remplacerFichier(racine_ + "/dehors/secret.txt", "dehors", &err));
    // This link points out of the sandbox into dehors, and the rows expect it to be refused by
    // name. On success create_symlink clears ec, so a leftover error from the removals above does
    // not trip the assertion.
    fs::create_symlink(racine_ + "/dehors/secret.txt", racine_ + "/FSE/lien", ec);
    ASSERT_FALSE(ec);
    // A link that stays inside, a program, a file whose keys only look secret.
    fs::create_symlink(racine_ + "/FSE/a.txt", racine_ + "/FSE/interne", ec);
    ASSERT_FALSE(ec);
    // The file is executable (0755), so the rows can check that programs are neither read nor
    // written remotely.
    ASSERT_TRUE(plat::remplacerFichier(racine_ + "/outil", "#!/bin/sh\n", &err, 0755));
    ASSERT_TRUE(
        plat::remplacerFichier(racine_ + "/Sans.par", "[A]\r\nArticle=1\r\nCycle=2\r\n", &err));
  }

  qvtest::DossierModule dossier_;
  std::string racine_;
};

// One row of the table. Only fichier may change; every other file must keep its exact content.
struct Cas {
  std::string requete;
  // Only the first '@' is replaced, by the resolved sandbox root. For example, "OK/@/FSE/b.txt"
  // becomes "OK/<root>/FSE/b.txt".
  std::string reponse;                 // without the terminator; "@" stands for the sandbox's path
  std::string fichier;                 // the one file the request changes ("" none)
  std::optional<std::string> contenu;  // its content after; nothing: deleted
  // This field is only valid together with fichier, because the loop reads fichier's old content
  // through at(). For the BACKUPFILE row, FSE/a.txt disappears (contenu is empty) and FSEbak/a.txt
  // appears holding "abc".
  std::string ajoute = {};  // a file the request creates with the changed file's old content
};

TEST_F(CommandesTcp, ChaqueMotEtSonBacASable) {
  const std::string ecriture = "KO/Ecriture de fichier impossible";
  const std::string nomRefuse = plat::chaine("KO/Nom de fichier refusé : "_w);
  const std::string config = plat::chaine("KO/Fichier de configuration inaccessible à distance"_w);
  const std::string secrete = plat::chaine("KO/Clé secrète non lisible à distance"_w);
  const std::string nonAutorise = plat::chaine("KO/Répertoire non autorisé : "_w);
  const std::string nonDefini = plat::chaine("KO/Répertoire non défini : "_w);
  const std::string intransmissible =
      plat::chaine("KO/Contenu non transmissible (fin de trame dans les données)"_w);
  const std::string typeParametre =
      plat::chaine("KO/Syntaxe de la commande incorrecte (type de paramètre)"_w);
  const std::string valeurParametre =
      plat::chaine("KO/Syntaxe de la commande incorrecte (valeur du paramètre)"_w);
  const std::string commandeRefusee = plat::chaine("KO/Commande non autorisée"_w);
  const std::string fichierSecret =
      plat::chaine("KO/Fichier contenant un secret non lisible à distance"_w);
  const std::string programme = plat::chaine("KO/Programme inaccessible à distance : "_w);
  const std::string kit = plat::chaine("KO/Programme ou paramétrage inaccessible à distance : "_w);
  const std::string nonOrdinaire = "KO/Fichier non ordinaire : ";
  const std::string hoteRefuse = plat::chaine("KO/Hôte non autorisé : 10.0.0.1"_w);
  const std::string configParametres =
      plat::chaine("WRITESTRING://Quorvane.ini/Paramètres/Serveur_COMMAND/O"_w);
  const std::vector<Cas> cas = {
      {"ECHO://abc/d", "OK/abc/d", "", {}},
      {"TEST", "KO/Syntaxe de la commande incorrecte", "", {}},
      {"test://", "KO/Commande non reconnue", "", {}},
      {"READSTRING://Param.par/Return/Code/coupe", "OK/X", "", {}},
      {"READSTRING://Param.par/Return", "KO/Syntaxe de la commande incorrecte", "", {}},
      {"READFILESTRING://FSE/Numero.rpf/SESAM-Vitale/Numero_FSE", "OK/000000007", "", {}},
      {"WRITESTRING://Param.par/Return/Code/Y/Z", "OK/Y/Z", "Param.par",
       "[Return]\r\nCode=Y/Z\r\n[PS]\r\nMot_de_passe=zz\r\n"},
      {"WRITESTRING://Param.par/Return/Co=de/Y", ecriture, "", {}},
      {"WRITESTRING://Param.par/Re]turn/Code/Y", ecriture, "", {}},
      {"WRITESTRING://Param.par/Return/Code/a\r\nb", ecriture, "", {}},
      {"WRITEFILESTRING://FSE/Numero.rpf/SESAM-Vitale/Numero_FSE/000000008", "OK/000000008",
       "FSE/Numero.rpf", "[SESAM-Vitale]\r\nNumero_FSE=000000008\r\n"},
      {"READSTRING://Param.par/PS/Mot_de_passe", secrete, "", {}},
      {"READ://Quorvane.ini", config, "", {}},
      {"READ://quorvane.INI", config, "", {}},
      {configParametres, config, "", {}},
      {"WRITE://Quorvane.ini/[x]", config, "", {}},
      {"READ://Param.par", fichierSecret, "", {}},
      {"READ://Sans.par", "OK/[A]\r\nArticle=1\r\nCycle=2\r\n", "", {}},
      {"WRITE://outil/#!/bin/sh", programme + "outil", "", {}},
      {"READ://outil", programme + "outil", "", {}},
      {"WRITE://Orvik.exe/x", kit + "Orvik.exe", "", {}},
      {"WRITE://Orvik.ini/x", kit + "Orvik.ini", "", {}},
      {"WRITESTRING://Orvik.ini/A/B/C", kit + "Orvik.ini", "", {}},
      {"WRITE://libssvw32.so/x", kit + "libssvw32.so", "", {}},
      {"RENAMEFILE://FSE/a.txt/a.so.1", kit + "a.so.1", "", {}},
      {"READFILE://FSE/interne", nonOrdinaire + "interne", "", {}},
      {"DELETEFILE://FSE/interne", nonOrdinaire + "interne", "", {}},
      {"BACKUPFILE://FSE/interne", nonOrdinaire + "interne", "", {}},
      {"READFILE://FSE/lien", nomRefuse + "lien", "", {}},
      {"READFILE://FSE/..", nomRefuse + "..", "", {}},
      {"READFILE://FSE/..\\dehors\\secret.txt", nomRefuse + "..\\dehors\\secret.txt", "", {}},
      {"WRITE://C:x/y", nomRefuse + "C:x", "", {}},
      {"READFILE://FSE/", nomRefuse, "", {}},
      {"READFILE://Lots/a.txt", nonAutorise + "Lots", "", {}},
      {"READFILE://Fond/Quorvane.ini", nonDefini + "Fond", "", {}},
      {"READFILE://FSE/fin.txt", intransmissible, "", {}},
      {"READFILE://FSE/a.txt/coupe", "OK/abc", "", {}},
      {"READFILE://FSE/absent.txt", "KO/Ouverture de fichier impossible", "", {}},
      {"WRITEFILE://FSE/b.txt/data/with/slash\r\n", "OK/@/FSE/b.txt", "FSE/b.txt",
       "data/with/slash\r\n"},
      {"WRITE://lien.txt/", "OK/@/lien.txt", "lien.txt", ""},
      {"DELETEFILE://FSE/absent.txt", "KO/Ouverture de fichier impossible", "", {}},
      {"DELETEFILE://FSE/a.txt/coupe", "OK", "FSE/a.txt", {}},
      {"RENAMEFILE://FSE/a.txt/Numero.rpf", "KO/Echec du rename", "", {}},
      {"RENAMEFILE://FSE/absent.txt/c.txt", "KO/Ouverture de fichier impossible", "", {}},
      {"LISTFILE://FSE/*.txt/coupe", "OK/a.txt\rfin.txt\r", "", {}},
      {"LISTFILE://FSE/*.rien", "OK/", "", {}},
      {"LISTFILE://Lots/*", nonAutorise + "Lots", "", {}},
      {"BACKUPFILE://FSE/a.txt", "OK/@/FSE/a.txt", "FSE/a.txt", {}, "FSEbak/a.txt"},
      {"BACKUPFILE://FSE/absent.txt", "KO/Ouverture de fichier impossible", "", {}},
      {"BACKUPFILE://FSE/lien", nomRefuse + "lien", "", {}},
      {"PARAM://AUTRE=1", typeParametre, "", {}},
      {"PARAM://HWNDEXPORT=1x", valeurParametre, "", {}},
      {"PARAM://HWNDEXPORT=1234", "OK", "", {}},
      {"COMMAND://128", commandeRefusee, "", {}},
      {"APISV://1", commandeRefusee, "", {}},
      {"READER://L1", commandeRefusee, "", {}},
      {"RETURN://10.0.0.1/80", hoteRefuse, "", {}},
      {"WRITELISTFILES://FSE/pas une archive", "KO/Ecriture des fichiers impossible", "", {}},
      {"WRITELISTFILES://FSE", "KO/Syntaxe de la commande incorrecte", "", {}},
      {"READLISTFILES://Lots/*", nonAutorise + "Lots", "", {}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.requete);
    // A fresh sandbox for each row, so one row's writes or deletions cannot change the answer to
    // the next.
    Preparer();
    const Instantane avant = Photographier(racine_);
    // The request text arrives without the terminator, as the server would pass it on after
    // cutting a frame.
    const qv::ReponseTcp r = qv::InterpreterRequeteTcp(c.requete);
    plat::viderCacheProfils();
    std::string attendu = c.reponse;
    if (auto pos = attendu.find('@'); pos != std::string::npos)
      attendu.replace(pos, 1, plat::resoudreChemin(racine_));
    // Every answer, OK or KO, ends with the five-byte terminator.
    EXPECT_EQ(r.trame, attendu + "\r\n.\r\n");
    // None of these words leaves its answer pending.
    EXPECT_FALSE(r.attente);
    Instantane apres = Photographier(racine_);
    // The expected snapshot is built from the one taken before: first the file added with the old
    // content, then the changed file replaced or erased. The whole maps are compared, so a stray
    // change to any other file fails the row.
    Instantane prevu = avant;
    if (!c.ajoute.empty()) prevu[c.ajoute] = avant.at(c.fichier);
    if (!c.fichier.empty()) {
      if (c.contenu)
        prevu[c.fichier] = *c.contenu;
      else
        prevu.erase(c.fichier);
    }
    EXPECT_EQ(apres, prevu);
  }
}

// The answer starts with the fixed prefix and holds an ISO 8601 stamp. Its first terminator sits
// exactly five bytes from the end, so none appears inside the text.
TEST_F(CommandesTcp, TestDitQuiRepond) {
  Preparer();
  const qv::ReponseTcp r = qv::InterpreterRequeteTcp("TEST://");
  EXPECT_EQ(r.trame.rfind(plat::chaine("OK/Réponse serveur Quorvane "_w), 0), 0u) << r.trame;
  EXPECT_NE(r.trame.find(" ( ISO8601 "), std::string::npos);
  EXPECT_EQ(r.trame.find("\r\n.\r\n"), r.trame.size() - 5);
}

// RETURN tests a connection only to a configured host, and says so in the
// trace either way.
TEST_F(CommandesTcp, RetourVersUnHoteConfigure) {
  Preparer();
  ASSERT_TRUE(plat::ecrireProfil(racine_ + "/Quorvane.ini", plat::chaine("Paramètres"_w),
                                 "Serveur_RETURN_hotes", "10.0.0.2, 127.0.0.1", nullptr));
  plat::viderCacheProfils();
  plat::IssueEcoute issue;
  // Port 0 lets the system pick a free port, and portLocal reads back which one it was.
  const int ecoute = plat::prises().ecouter("127.0.0.1", 0, &issue, nullptr);
  ASSERT_GE(ecoute, 0);
  const std::string port = std::to_string(plat::prises().portLocal(ecoute));
  // While the listener is open the connection succeeds. The extra "/x" argument does not change
  // the answer.
  EXPECT_EQ(qv::InterpreterRequeteTcp("RETURN://127.0.0.1/" + port + "/x").trame, "OK\r\n.\r\n");
  plat::prises().fermer(ecoute);
  // After the listener is closed the same port refuses the connection, yet the answer is still
  // "OK". The outcome only shows in the trace panel, which the next checks read.
  EXPECT_EQ(qv::InterpreterRequeteTcp("RETURN://127.0.0.1/" + port).trame, "OK\r\n.\r\n");
  std::string texte;
  // If no trace panel exists, texte stays empty and both checks below fail.
  if (qv::PanneauTexte* p = qv::TrouverPanneau(qv::PanneauTrace())) texte = p->texte;
  EXPECT_NE(texte.find("\nConnexion serveur OK sur 127.0.0.1:" + port), std::string::npos) << texte;
  EXPECT_NE(texte.find("\nConnexion serveur KO sur 127.0.0.1:" + port), std::string::npos) << texte;
}

// The words that act with the card or drive the program, once the settings
// enable them: COMMAND posts a menu entry that is not disabled, MOUSE and
// LDOWN need a front panel, APISV answers an unknown code as the peer
// expects, READER registers the connection without an answer.
TEST_F(CommandesTcp, MotsActivesParLesReglages) {
  Preparer();
  for (const char* cle : {"Serveur_COMMAND", "Serveur_APISV", "Serveur_READER"})
    ASSERT_TRUE(plat::ecrireProfil(racine_ + "/Quorvane.ini", plat::chaine("Paramètres"_w), cle,
                                   "O", nullptr));
  plat::viderCacheProfils();
  // The entries the command window disables when it starts.
  qv::g_dispatch.menusGrises = qv::MenusGrisesAuDemarrage(false, false);
  std::vector<int> postees;
  std::vector<std::string> pointeur;
  int affichage = 1;
  qv::ContexteTcp c;
  // The callbacks only record their calls: postees collects the posted commands and affichage the
  // last display value.
  c.memoriserAffichage = [&](int e) { affichage = e; };
  c.posterCommande = [&](int n) { postees.push_back(n); };
  qv::InstallerContexteTcp(c);
  struct Mot {
    const char* requete;
    std::string reponse;  // without the terminator
  };
  const std::string syntaxe = "KO/Syntaxe de la commande incorrecte";
  // No pointeur handler is installed yet. MOUSE with a malformed argument therefore answers with a
  // syntax error, while a well-formed LDOWN answers "non disponible".
  const Mot mots[] = {
      {"COMMAND://128", "KO/Code incorrect"},
      {"COMMAND://99999", "KO/Code incorrect"},
      {"COMMAND://4x", syntaxe},
      {"COMMAND://", syntaxe},
      {"COMMAND://42/coupe", "OK"},
      {"MOUSE://10", syntaxe},
      {"MOUSE://10/y", syntaxe},
      {"LDOWN://10/20", "KO/Commande non disponible"},
      {"APISV://", "KO/Code fonction incorrect"},
      {"READER://", syntaxe},
      {"READER://a]b", syntaxe},
  };
  for (const Mot& m : mots) {
    SCOPED_TRACE(m.requete);
    EXPECT_EQ(qv::InterpreterRequeteTcp(m.requete).trame, m.reponse + "\r\n.\r\n");
  }
  // Of all the COMMAND rows, only the well-formed and permitted code 42 reached posterCommande.
  EXPECT_EQ(postees, (std::vector<int>{42}));
  EXPECT_EQ(affichage, 9);
  // With a pointer handler set and the context installed again, MOUSE moves the pointer and LDOWN
  // clicks, and the trailing "/coupe" is ignored.
  c.pointeur = [&](bool clic, int x, int y) {
    pointeur.push_back((clic ? "clic " : "vers ") + std::to_string(x) + "," + std::to_string(y));
  };
  qv::InstallerContexteTcp(c);
  EXPECT_EQ(qv::InterpreterRequeteTcp("MOUSE://10/20").trame, "OK\r\n.\r\n");
  EXPECT_EQ(qv::InterpreterRequeteTcp("LDOWN://30/40/coupe").trame, "OK\r\n.\r\n");
  EXPECT_EQ(pointeur, (std::vector<std::string>{"vers 10,20", "clic 30,40"}));
  // READER sends no frame back: the trame is empty, and the station name is returned in lecteur.
  const qv::ReponseTcp r = qv::InterpreterRequeteTcp("READER://poste1");
  EXPECT_EQ(r.trame, "");
  EXPECT_EQ(r.lecteur, "poste1");
  // The global context and the disabled menus are reset, so later tests do not inherit them.
  qv::InstallerContexteTcp({});
  qv::g_dispatch.menusGrises.clear();
}

// The traces and captures never show what a word carries of a secret: the
// code of a launch or a library call, the server's secret given again, a
// value written under a secret key, data that hold one.
TEST_F(CommandesTcp, RequeteMasquee) {
  struct Vue {
    std::string requete;
    std::string vue;
  };
  // The masked rows cover the EXEC family, SECRET, APISV, a value under a secret key (masked from
  // the value on, slash included) and WRITE data that hold a secret key (masked whole). Ordinary
  // keys, an unknown word and a word without "://" pass through unchanged.
  const Vue vues[] = {
      {"EXEC://p1234S1", "EXEC://p****"},
      {"EXECHIDE://@8642", "EXECHIDE://@****"},
      {"EXECSHOW://L", "EXECSHOW://L"},
      {"ECHO://1234", "ECHO://1234"},
      {"SECRET://s3cret", "SECRET://****"},
      {"APISV://pas une trame", "APISV://****"},
      {"WRITESTRING://Compte.par/Boite/Password/abc/d",
       "WRITESTRING://Compte.par/Boite/Password/****"},
      {"WRITEFILESTRING://FSE/x.par/PS/Code_porteur/8642",
       "WRITEFILESTRING://FSE/x.par/PS/Code_porteur/****"},
      {"WRITESTRING://Param.par/Return/Code/Y", "WRITESTRING://Param.par/Return/Code/Y"},
      {"READSTRING://Param.par/PS/Mot_de_passe", "READSTRING://Param.par/PS/Mot_de_passe"},
      {"WRITE://Compte.par/[Boite]\r\nPassword=abc\r\n", "WRITE://Compte.par/****"},
      {"WRITEFILE://FSE/c.par/[B]\r\npin=8642\r\n", "WRITEFILE://FSE/c.par/****"},
      {"WRITE://a.txt/Cycle=2", "WRITE://a.txt/Cycle=2"},
      {"INCONNU://8642", "INCONNU://8642"},
      {"EXEC", "EXEC"},
  };
  for (const Vue& v : vues) {
    SCOPED_TRACE(v.requete);
    EXPECT_EQ(qv::RequeteMasquee(v.requete), v.vue);
  }
  // A real APISV frame is built, then its five-byte terminator is cut off, as for a request
  // received. The cardholder's code must not appear in the masked view.
  std::string apisv = qv::TrameRequeteApisv({qv::kApisvLireCartePS, {"8642"}});
  apisv.resize(apisv.size() - 5);
  EXPECT_EQ(qv::RequeteMasquee(apisv).find("8642"), std::string::npos);
}

// One row per word: a word that names files has a folder and rights there,
// the words that carry the cardholder's code or the secret are masked, and
// the words that drive the program are off until a setting enables them.
TEST(MotsTcp, UneLigneParMotEtSaRegle) {
  std::set<std::string_view> noms;
  for (const qv::MotTcp& m : qv::MotsTcp()) {
    SCOPED_TRACE(std::string(m.nom));
    // insert returns false on a duplicate, so each name may appear only once.
    EXPECT_TRUE(noms.insert(m.nom).second);
    // A lookup by name must return this very entry, not a copy or another row.
    EXPECT_EQ(qv::TrouverMotTcp(m.nom), &m);
    EXPECT_NE(m.traiter, nullptr);
    for (char c : m.nom) EXPECT_TRUE(c >= 'A' && c <= 'Z') << c;
    // A word names a folder exactly when its rule grants some rights; one without the other fails.
    const bool dossier = m.acces.dossier != qv::DossierMot::Aucun;
    EXPECT_EQ(dossier, m.acces.droits != 0);
    // The key, then at least a name or a pattern.
    if (m.acces.dossier == qv::DossierMot::Cle) {
      EXPECT_GE(m.arguments, 2u);
    }
    if (m.acces.dossier == qv::DossierMot::Interface) {
      EXPECT_GE(m.arguments, 1u);
    }
    if (m.coupe) {
      EXPECT_GT(m.arguments, 0u);
    }
    // Every word gated by a setting is off until that setting is written.
    if (m.reglage != nullptr) {
      EXPECT_FALSE(m.reglage->defaut);
    }
  }
  for (std::string_view nom : {"EXEC", "EXECSHOW", "EXECHIDE", "APISV", "SECRET"}) {
    SCOPED_TRACE(std::string(nom));
    const qv::MotTcp* m = qv::TrouverMotTcp(nom);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->masque, qv::MasqueTcp::Aucun);
  }
  for (std::string_view nom : {"COMMAND", "APISV", "READER"}) {
    SCOPED_TRACE(std::string(nom));
    const qv::MotTcp* m = qv::TrouverMotTcp(nom);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->reglage, nullptr);
  }
  // Names are uppercase only, so a lowercase lookup finds nothing.
  EXPECT_EQ(qv::TrouverMotTcp("exec"), nullptr);
}

// The folder a word gets does only what the word's rule grants, whatever the
// handler asks: a reading word cannot write, delete, move or list, a writing
// word cannot read; what is created carries no execute bit.
TEST_F(CommandesTcp, LeDossierNeFaitQueCeQueLaRegleDonne) {
  Preparer();
  const Instantane avant = Photographier(racine_);
  std::string raison, chemin, contenu, bak, err;
  bool absent = false;

  qv::DossierDistant lecture;
  // The folder is opened by key FSE with read rights only.
  ASSERT_TRUE(lecture.ouvrir({qv::DossierMot::Cle, qv::kLire}, "FSE", &raison)) << raison;
  ASSERT_TRUE(lecture.fichier("a.txt", &chemin, &raison)) << raison;
  EXPECT_EQ(lecture.lire(chemin, &contenu), qv::IssueLecture::Faite);
  EXPECT_EQ(contenu, "abc");
  // Every writing, deleting, moving, backing-up or listing call is refused on a read-only folder.
  EXPECT_FALSE(lecture.remplacer(chemin, "x", &err));
  EXPECT_FALSE(lecture.ecrireCle(chemin, "A", "B", "C", &err));
  EXPECT_FALSE(lecture.supprimer(chemin, &absent));
  EXPECT_FALSE(lecture.renommer(chemin, chemin + "2"));
  EXPECT_FALSE(lecture.dossierDeCote(&bak));
  EXPECT_FALSE(lecture.mettreDeCote(chemin, "a.txt"));
  EXPECT_TRUE(lecture.lister("*").empty());
  // The snapshot is unchanged, and not even the backup folder FSEbak was created by the refused
  // calls.
  EXPECT_EQ(Photographier(racine_), avant);
  EXPECT_FALSE(fs::exists(racine_ + "/FSEbak"));

  qv::DossierDistant ecriture;
  ASSERT_TRUE(ecriture.ouvrir({qv::DossierMot::Interface, qv::kEcrire}, "", &raison)) << raison;
  ASSERT_TRUE(ecriture.fichier("Param.par", &chemin, &raison)) << raison;
  // On a write-only folder the read is refused and leaves contenu empty.
  EXPECT_EQ(ecriture.lire(chemin, &contenu), qv::IssueLecture::Impossible);
  EXPECT_TRUE(contenu.empty());
  EXPECT_FALSE(ecriture.lireCle(chemin, "Return", "Code", 100, &contenu, &raison));
  ASSERT_TRUE(ecriture.fichier("Nouveau.txt", &chemin, &raison)) << raison;
  ASSERT_TRUE(ecriture.remplacer(chemin, "abc", &err)) << err;
  // A newly created file gets owner read and write only; it has no execute bit and no group or
  // other access.
  EXPECT_EQ(fs::status(chemin).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // A rule without rights opens nothing.
  qv::DossierDistant rien;
  // With no rights the folder does not open, and fichier on the unopened folder then fails too.
  EXPECT_FALSE(rien.ouvrir({qv::DossierMot::Interface, 0}, "", &raison));
  EXPECT_FALSE(rien.fichier("a.txt", &chemin, &raison));
}

}  // namespace
