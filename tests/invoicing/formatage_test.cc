// Tests of the formatting (64) and the securing (65, 66) through the
// dispatcher, against the substitute SSV library and the demo readers: the
// caller reads both cards, then launches "@" with the demo act file; the
// invoice is stored secured, numbered after the counter. Every refusal
// (library, card, code, disk) leaves the folder, the counter and the snapshot
// as they were and the lock released, and the next invoice takes the number.
#include "invoicing/formatage.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cards/images.h"
#include "core/config.h"
#include "core/facade.h"
#include "core/reglages.h"
#include "exchange/erreurs.h"
#include "invoicing/compteur.h"
#include "invoicing/empreintes.h"
#include "invoicing/etats.h"
#include "invoicing/facture.h"
#include "invoicing/index_dossiers.h"
#include "invoicing/instantane.h"
#include "invoicing/verrou.h"
#include "module/composition.h"
#include "platform/appels_fichiers.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "sesam/routage.h"
#include "tests/dispatch/fixture_dispatch.h"
#include "tests/dossier_module.h"
#include "tests/nombres.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::litteraux;

const std::string kDemo = std::string(QV_SOURCE_DIR) + "/data/demo";

// One insured person alone on the card: no beneficiary choice.
const std::string kCarteSeule =
    "0101: \"C\" \"0123456789\" \"\" \"\" \"\" \"\" \"0\" \"1780375123456\" \"93\" \"01\" "
    "\"751\" \"0001\" \"10\"\n"
    "0104: \"DURAND\" \"\" \"Pierre\" \"12 RUE DES LILAS\" \"\" \"\" \"75011 PARIS\" \"\" \"\" "
    "\"\" \"\" \"197803150000\" \"1\" \"00\" \"\" \"\" \"\" \"\"\n0105: \"20250101\" \"\"\n";

class Formatage : public qvtest::FixtureDispatch {
 protected:
  void SetUp() override {
    FixtureDispatch::SetUp();
    simu_ = home() + "/simu";
    fs::copy(kDemo, simu_, fs::copy_options::recursive);
    fs::copy(kDemo + "/Tables", home() + "/Tables", fs::copy_options::recursive);
    ecrire(simu_ + "/VITALE/carte.txt", kCarteSeule);
    ::setenv("QUORVANE_SIMU_DIR", simu_.c_str(), 1);
    config("Répertoires"_w, "API", fs::path(QV_SUBSTITUTE_DIR).parent_path().string());
    config("Répertoires"_w, "Tables", home() + "/Tables");
    for (const char* c : {"STS_lib", "MICA_lib"}) config("Paramètres"_w, c, "N");
    config("Paramètres"_w, "Date_du_jour", "20261213");
    config("Paramètres"_w, "Lock_identificateur", "poste1");
    config("SESAM-Vitale", "NomRessourcePS", "CPS");
    config("SESAM-Vitale", "NomRessourceLecteur", "VITALE");
    qv::ReinitialiserRoutage();
    ASSERT_TRUE(qv::DemarrerBibliotheques());
    qv::InstallerModule();
    CreerFenetres();
    // No invoice folder yet: the first formatting makes it.
    dossier_ = qv::RepertoireTravail("FSE");
    lancer(0x3, "1234S1", 42);
    ASSERT_EQ(codeRetour().substr(0, 1), "P") << codeRetour();
    lancer(0x5, "", 45);
    ASSERT_EQ(codeRetour().substr(0, 1), "V") << codeRetour();
  }
  void TearDown() override {
    qv::ReinitialiserRoutage();
    ::unsetenv("QUORVANE_SIMU_DIR");
    FixtureDispatch::TearDown();
  }

  // A caller's launch: the flags |mode| with |parametre|, the command it leads to.
  // With |panne|, the file fault seam acts on the command's own operations.
  void lancer(uint32_t mode, std::string_view parametre, int cmd,
              const plat::PanneFichiers& panne = {}) {
    ecrire(chemin("Param.par"), "[Return]\r\nCode=\r\n");
    ASSERT_TRUE(qvtest::Effacer(chemin("Erreurs.par")));
    Interaction(mode, parametre, true);
    plat::PorteePanneFichiers portee(panne);
    Executer(cmd);
    operations_ = plat::operationsFichiersComptees();
  }
  // "@": the demo act file for dossier |dossierAppelant|, then acts, format, store.
  // The acts are dated day |jour| of December 2026: an invoice with the same
  // patient and acts as the previous one is refused as entered twice.
  void arobase(std::string_view dossierAppelant = "D42", int jour = 7,
               const plat::PanneFichiers& panne = {}, std::string_view suite = "") {
    std::string actes;
    ASSERT_TRUE(plat::lireFichier(kDemo + "/Actes.par", &actes));
    const std::string date = plat::formater("%02d/12/2026", jour);
    for (std::size_t p = 0; (p = actes.find("07/12/2026", p)) != std::string::npos;
         p += date.size())
      actes.replace(p, date.size(), date);
    actes += "Dossier=" + std::string(dossierAppelant) + "\r\n" + std::string(suite);
    ecrire(chemin("Actes.par"), actes);
    lancer(0x51, "", 61, panne);
  }
  std::string erreur() { return cle(chemin("Erreurs.par"), "Erreur", "Message"); }
  int64_t compteur() {
    int64_t n = -1;
    EXPECT_TRUE(qv::LireCompteur(dossier_, &n));
    return n;
  }
  std::string fichier(std::string_view numero, std::string_view ext) {
    return dossier_ + "/File" + std::string(numero) + std::string(ext);
  }
  void fautes(std::string_view texte) { ecrire(simu_ + "/fautes.ini", texte); }
  // Nothing of invoice |numero| in the folder, the lock free.
  void rienDe(std::string_view numero) {
    for (const char* ext : {".fse", ".dre", ".hif", ".inf", ".ssv", ".ssv.bak"})
      EXPECT_FALSE(plat::existeFichier(fichier(numero, ext))) << ext;
    EXPECT_EQ(qv::PrisesVerrou(dossier_), 0);
    EXPECT_FALSE(plat::existeFichier(dossier_ + "/Lock"));
    EXPECT_FALSE(qv::FacturePresente());
  }
  // The invoice |numero| is stored and secured, its files sound.
  void stockee(std::string_view numero) {
    std::string fse, hif;
    ASSERT_TRUE(plat::lireFichier(fichier(numero, ".fse"), &fse));
    EXPECT_FALSE(fse.empty());
    EXPECT_EQ(fse.size() % 128, 0u);
    ASSERT_TRUE(plat::lireFichier(fichier(numero, ".hif"), &hif));
    plat::DocumentProfil d = plat::DocumentProfil::analyser(hif);
    const std::string* sha = d.valeur(numero, "SHA256FSE");
    ASSERT_NE(sha, nullptr);
    EXPECT_EQ(*sha, qv::EmpreinteSha256(fse));
    EXPECT_EQ(qv::EtatPartie(d, numero, qv::Partie::FSE), qv::kEtatSecurise);
    EXPECT_EQ(qv::PrisesVerrou(dossier_), 0);
    EXPECT_FALSE(plat::existeFichier(dossier_ + "/Lock"));
  }

  std::string simu_;
  std::string dossier_;
  uint64_t operations_ = 0;  // file operations of the last launch
};

TEST(FormatageLettres, FactureACreerEtModeSecur) {
  EXPECT_EQ(qv::LettreFactureACreer("F"), '1');
  EXPECT_EQ(qv::LettreFactureACreer("D"), '2');
  EXPECT_EQ(qv::LettreFactureACreer("2"), '3');
  EXPECT_EQ(qv::LettreFactureACreer("Z"), 'X');
  const std::pair<const char*, char> modes[] = {{"M", '1'}, {"I", '0'}, {"T", '2'},
                                                {"D", '4'}, {"G", '5'}, {"S", '3'}};
  for (const auto& [m, l] : modes) EXPECT_EQ(qv::LettreModeSecur(m), l) << m;
}

TEST_F(Formatage, ArobaseStockeLaFactureSecurisee) {
  const int64_t avant = compteur();
  const std::string numero = qv::NumeroNeufChiffres(avant + 1);
  arobase();
  EXPECT_EQ(codeRetour(), "@_") << erreur();
  stockee(numero);
  EXPECT_EQ(compteur(), avant + 1);
  // The snapshot holds the card data and then the invoice.
  std::string section;
  EXPECT_TRUE(qv::InstantaneLireSection(dossier_, numero, qv::SectionInstantane::CV, &section));
  EXPECT_TRUE(qv::InstantaneLireSection(dossier_, numero, qv::SectionInstantane::SSV, &section));
  EXPECT_FALSE(plat::existeFichier(fichier(numero, ".ssv.bak")));
  std::string dossierAppelant;
  qv::IndexDossiers index(dossier_);
  EXPECT_TRUE(index.chercherNumero(numero, &dossierAppelant));
  EXPECT_EQ(dossierAppelant, "D42");
  EXPECT_EQ(qv::FactureSelectionnee(), numero);
}

// Every refusal leaves the invoice's number free, the counter and the folder
// as they were, the lock released; the result is "E" with the message.
TEST_F(Formatage, ChaqueRefusRendLeNumero) {
  struct Cas {
    const char* id;
    std::function<void()> preparer;
    std::function<void()> defaire;
    std::string statut;
    std::string message;  // the start of Erreurs.par's message
    plat::PanneFichiers panne;
  };
  plat::PanneFichiers liaison;
  liaison.effet = plat::PanneFichiers::Effet::Echec;
  // After the folder lock taken to draw the number at creation and the one
  // formatting holds through the store, the first exclusive creation: the FSE file.
  liaison.rang = 3;
  liaison.masque = plat::kOpLier;
  const std::string carte = simu_ + "/CPS/carte.txt";
  std::string octetsCarte;
  ASSERT_TRUE(plat::lireFichier(carte, &octetsCarte));
  const std::vector<Cas> cas = {
      {"formatage-refuse",
       [&] { fautes("[SSV_FormaterFactures]\r\nCode=F0F0\r\n"); },
       [&] { fautes(""); },
       plat::chaine(qv::kStatutErreurFormatage),
       "",
       {}},
      {"carte-retiree",
       [&] { ASSERT_TRUE(qvtest::Effacer(carte)); },
       [&] { ecrire(carte, octetsCarte); },
       plat::chaine(qv::kStatutErreurFormatage),
       "",
       {}},
      {"stockage-impossible", [] {}, [] {}, plat::chaine(qv::kStatutEcritureImpossible),
       plat::chaine(qv::kMessageEcritureImpossible), liaison},
  };
  const int64_t avant = compteur();
  const std::string numero = qv::NumeroNeufChiffres(avant + 1);
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    c.preparer();
    arobase("D42", 7, c.panne);
    c.defaire();
    EXPECT_EQ(codeRetour().substr(0, 1), "E") << codeRetour();
    EXPECT_NE(qv::LigneStatut().find(c.statut), std::string::npos) << qv::LigneStatut();
    if (!c.message.empty()) {
      EXPECT_EQ(erreur().substr(0, c.message.size()), c.message);
    }
    rienDe(numero);
    EXPECT_EQ(compteur(), avant);
    std::string dossierAppelant;
    qv::IndexDossiers index(dossier_);
    EXPECT_FALSE(index.chercherNumero(numero, &dossierAppelant));
  }
  // The number was never used: the next invoice takes it.
  arobase();
  EXPECT_EQ(codeRetour(), "@_") << erreur();
  stockee(numero);
  EXPECT_EQ(compteur(), avant + 1);
}

// The process dies at each file operation of "@" in turn: the folder then
// holds whole invoices only (each descriptor's digest is its FSE's), and the
// next "@" stores a new invoice without touching any stored one.
TEST_F(Formatage, ArretAChaqueOperation) {
  plat::PanneFichiers compte;
  // Reading a table or a setting changes nothing on the disk: the stops
  // that matter are at the operations that can.
  compte.masque = plat::kOpChangeantes;
  arobase("D0", 1, compte);
  ASSERT_EQ(codeRetour(), "@_") << erreur();
  const uint64_t operations = operations_;
  ASSERT_GT(operations, 10u);
  auto descripteurs = [&] {
    std::map<std::string, std::string> d;
    for (const std::string& nom : plat::listerFichiers(dossier_, "File*.hif")) {
      std::string octets;
      EXPECT_TRUE(plat::lireFichier(dossier_ + "/" + nom, &octets));
      d[nom] = octets;
    }
    return d;
  };
  for (uint64_t rang = 1; rang <= operations; ++rang) {
    SCOPED_TRACE(rang);
    plat::PanneFichiers arret;
    arret.effet = plat::PanneFichiers::Effet::Arret;
    arret.rang = rang;
    arret.masque = plat::kOpChangeantes;
    // A dying process may still say that its journal fails: nobody answers.
    plat::UiSansTete sansTete;
    plat::fixerUi(&sansTete);
    arobase("D" + std::to_string(rang), 1 + static_cast<int>(rang % 2), arret);
    plat::fixerUi(&ui);
    // What the dead process knew is gone; its files stay.
    qv::ReinitialiserFacture();
    qv::ReinitialiserVerrous();
    qv::ReinitialiserInteraction();
    e().hwndCommande = commande;
    e().hwndPrincipale = commande;
    std::map<std::string, std::string> avant = descripteurs();
    for (const auto& [nom, octets] : avant) {
      const std::string numero = nom.substr(4, 9);
      std::string fse;
      ASSERT_TRUE(plat::lireFichier(fichier(numero, ".fse"), &fse)) << nom;
      const plat::DocumentProfil d = plat::DocumentProfil::analyser(octets);
      const std::string* sha = d.valeur(numero, "SHA256FSE");
      ASSERT_NE(sha, nullptr) << nom;
      EXPECT_EQ(*sha, qv::EmpreinteSha256(fse)) << nom;
    }
    int64_t n = 0;
    EXPECT_TRUE(qv::LireCompteur(dossier_, &n));
    arobase("R" + std::to_string(rang), 3 + static_cast<int>(rang % 2));
    ASSERT_EQ(codeRetour(), "@_") << erreur();
    std::map<std::string, std::string> apres = descripteurs();
    EXPECT_EQ(apres.size(), avant.size() + 1);
    for (const auto& [nom, octets] : avant) EXPECT_EQ(apres[nom], octets) << nom;
  }
}

// A closing refused by the caller's amounts leaves the invoice open and
// nothing written; mended, "=" formats it under the same number.
TEST_F(Formatage, ClotureRefuseeGardeLaFactureOuverte) {
  const int64_t avant = compteur();
  const std::string numero = qv::NumeroNeufChiffres(avant + 1);
  ui.attendreBoite("Total AMO incoh", plat::IDOK);  // the closing's warning, shown
  arobase("D42", 7, {},
          "[AMO]\r\nMontant_remboursable=20+10\r\nTotal_montant_remboursable=31,00\r\n");
  EXPECT_EQ(codeRetour().substr(0, 1), "E");
  EXPECT_NE(qv::LigneStatut().find(plat::chaine(qv::kStatutFormatageImpossible)),
            std::string::npos);
  EXPECT_TRUE(qv::FacturePresente());
  EXPECT_FALSE(qv::FactureFermee());
  EXPECT_FALSE(plat::existeFichier(fichier(numero, ".ssv")));
  EXPECT_FALSE(plat::existeFichier(fichier(numero, ".fse")));
  EXPECT_EQ(qv::PrisesVerrou(dossier_), 0);
  EXPECT_EQ(compteur(), avant);
  // The caller takes its amounts back and formats.
  std::string actes;
  ASSERT_TRUE(plat::lireFichier(chemin("Actes.par"), &actes));
  ecrire(chemin("Actes.par"), actes.substr(0, actes.find("[AMO]")));
  lancer(0x41, "", 64);
  EXPECT_EQ(codeRetour(), "@_") << erreur();
  stockee(numero);
  EXPECT_EQ(compteur(), avant + 1);
}

// Warnings of the library: the invoice is stored all the same; the
// expired-certificate one is shown once a day only.
TEST_F(Formatage, AvertissementsPuisStockage) {
  const int64_t avant = compteur();
  fautes("[SSV_FormaterFactures]\r\nAvertissement=E310\r\n");
  ui.attendreBoite("Logiciel lecteur non", plat::IDOK);
  arobase("A1", 1);
  EXPECT_EQ(codeRetour(), "@_") << erreur();
  stockee(qv::NumeroNeufChiffres(avant + 1));
  fautes("[SSV_FormaterFactures]\r\nAvertissement=FE07\r\n");
  ui.attendreBoite("certificats de chiffrement", plat::IDOK);
  arobase("A2", 2);
  EXPECT_EQ(codeRetour(), "@_") << erreur();
  arobase("A3", 3);  // the same day: no second box
  EXPECT_EQ(codeRetour(), "@_") << erreur();
  stockee(qv::NumeroNeufChiffres(avant + 3));
  EXPECT_EQ(qv::Lire(qv::kAlerteCertificatsFacture), "20261213");
}

// A card that wants its code: the PIN dialog asks while the card refuses
// the one given; a wrong code costs a try, the right one formats. The code
// appears nowhere.
TEST_F(Formatage, CodeFauxPuisBon) {
  fautes("[SSV_FormaterFactures]\r\nCode_exige=O\r\n");
  ecrire(simu_ + "/CPS/pin", "8642\n");
  const int64_t avant = compteur();
  ui.attendreDialogue("code de la carte PS", {{110, "3141"}}, plat::IDOK);
  ui.attendreDialogue("code de la carte PS", {{110, "8642"}}, plat::IDOK);
  arobase();
  EXPECT_EQ(codeRetour(), "@_") << erreur();
  stockee(qv::NumeroNeufChiffres(avant + 1));
  std::string tout;
  for (const auto& l : traces) tout += l;
  for (const auto& l : journal) tout += l;
  std::string appels;
  plat::lireFichier(simu_ + "/appels.log", &appels);
  for (const std::string* texte : {&tout, &appels}) {
    EXPECT_FALSE(qvtest::NombreSeul(*texte, "3141"));
    EXPECT_FALSE(qvtest::NombreSeul(*texte, "8642"));
  }
}

// A code refused and then not given ("Sans code"): nothing is stored.
TEST_F(Formatage, CodeNonDonne) {
  fautes("[SSV_FormaterFactures]\r\nCode_exige=O\r\n");
  const int64_t avant = compteur();
  ui.attendreDialogue("code de la carte PS", {}, plat::IDCANCEL);
  arobase();
  EXPECT_EQ(codeRetour().substr(0, 1), "E");
  rienDe(qv::NumeroNeufChiffres(avant + 1));
  EXPECT_EQ(compteur(), avant);
}

// Formatted without the card ("D"), then secured: one by command 65, the
// others by command 66 in one pass; an invoice of another professional and a
// damaged one are not secured, and the damaged one is named.
TEST_F(Formatage, SecuriserPlusTardEtParLots) {
  config("FSE", "Type", "D");
  std::vector<std::string> numeros;
  for (int i = 0; i < 4; ++i) {
    arobase("DS" + std::to_string(i), 1 + i);
    ASSERT_EQ(codeRetour(), "@_") << erreur();
    numeros.push_back(qv::FactureSelectionnee());
  }
  auto etat = [&](const std::string& n) {
    std::string hif;
    EXPECT_TRUE(plat::lireFichier(fichier(n, ".hif"), &hif));
    return qv::EtatPartie(plat::DocumentProfil::analyser(hif), n, qv::Partie::FSE);
  };
  for (const auto& n : numeros) EXPECT_EQ(etat(n), qv::kEtatDesynchronise) << n;
  EXPECT_TRUE(qv::FacturesASecuriser(dossier_, "99999999").empty());  // another professional
  std::string ps = cle(chemin("Praticien.par"), "PS", "Num\xE9ro");
  std::vector<std::string> enAttente = qv::FacturesASecuriser(dossier_, ps.substr(0, 8));
  EXPECT_EQ(enAttente, numeros);

  // 65 on the last one stored.
  lancer(0x21, "", 65);
  EXPECT_EQ(codeRetour(), "=") << erreur();
  stockee(numeros[3]);
  EXPECT_EQ(qv::Lire(qv::kNumeroFSEEnCours), "");

  // The third one damaged: 66 secures the others and names it.
  std::string fse;
  ASSERT_TRUE(plat::lireFichier(fichier(numeros[2], ".fse"), &fse));
  ecrire(fichier(numeros[2], ".fse"), fse.substr(0, 128));
  lancer(0x21, "", 66);
  EXPECT_EQ(codeRetour().substr(0, 1), "E");
  EXPECT_NE(erreur().find(numeros[2]), std::string::npos) << erreur();
  stockee(numeros[0]);
  stockee(numeros[1]);
  EXPECT_EQ(etat(numeros[2]), qv::kEtatDesynchronise);
  EXPECT_EQ(qv::FacturesASecuriser(dossier_, ps.substr(0, 8)),
            std::vector<std::string>{numeros[2]});
}

// A disk that fails while the sealed files replace the stored ones: the
// files are put back, the descriptor still describes them, the marker goes.
TEST_F(Formatage, SecurisationInterrompueRendLesFichiers) {
  config("FSE", "Type", "D");
  arobase();
  ASSERT_EQ(codeRetour(), "@_") << erreur();
  const std::string n = qv::FactureSelectionnee();
  std::string fseAvant, hifAvant;
  ASSERT_TRUE(plat::lireFichier(fichier(n, ".fse"), &fseAvant));
  ASSERT_TRUE(plat::lireFichier(fichier(n, ".hif"), &hifAvant));
  // Fails at each rename in turn until the securing gets through: after
  // each failure the descriptor describes the file on disk.
  for (uint64_t rang = 1;; ++rang) {
    SCOPED_TRACE(rang);
    config("SESAM-Vitale", "Num\xE9ro_FSE_encours", "");
    plat::PanneFichiers p;
    p.effet = plat::PanneFichiers::Effet::Echec;
    p.rang = rang;
    p.masque = plat::kOpRenommer;
    lancer(0x21, "", 65, p);
    std::string fse, hif;
    ASSERT_TRUE(plat::lireFichier(fichier(n, ".fse"), &fse));
    ASSERT_TRUE(plat::lireFichier(fichier(n, ".hif"), &hif));
    const plat::DocumentProfil d = plat::DocumentProfil::analyser(hif);
    const std::string* sha = d.valeur(n, "SHA256FSE");
    ASSERT_NE(sha, nullptr);
    EXPECT_EQ(*sha, qv::EmpreinteSha256(fse));
    EXPECT_EQ(qv::PrisesVerrou(dossier_), 0);
    if (codeRetour() == "=") break;
    EXPECT_EQ(fse, fseAvant);
    EXPECT_EQ(hif, hifAvant);
    ASSERT_LT(rang, 20u) << "the securing never got through";
  }
  stockee(n);
}

// An interruption told by the marker: the caller's securing stops there.
TEST_F(Formatage, MarqueurDInterruptionArrete) {
  config("FSE", "Type", "D");
  arobase();
  ASSERT_EQ(codeRetour(), "@_") << erreur();
  const std::string n = qv::FactureSelectionnee();
  config("SESAM-Vitale", "Num\xE9ro_FSE_encours", n);
  lancer(0x21, "", 65);
  EXPECT_EQ(codeRetour().substr(0, 1), "E");
  std::string hif;
  ASSERT_TRUE(plat::lireFichier(fichier(n, ".hif"), &hif));
  EXPECT_EQ(qv::EtatPartie(plat::DocumentProfil::analyser(hif), n, qv::Partie::FSE),
            qv::kEtatDesynchronise);
  EXPECT_EQ(qv::PrisesVerrou(dossier_), 0);
}

// "/Z" gives the open invoice up: nothing is formatted, and the next acts
// start a new invoice.
TEST_F(Formatage, AbandonParZ) {
  std::string actes;
  ASSERT_TRUE(plat::lireFichier(kDemo + "/Actes.par", &actes));
  ecrire(chemin("Actes.par"), actes);
  lancer(0x11, "", 61);
  ASSERT_EQ(codeRetour(), "~") << erreur();
  ASSERT_TRUE(qv::FacturePresente());
  lancer(0x51, "/Z", 61);
  EXPECT_EQ(codeRetour(), "~");
  EXPECT_FALSE(qv::FacturePresente());
  EXPECT_FALSE(plat::existeFichier(fichier("000000001", ".fse")));
}

}  // namespace
