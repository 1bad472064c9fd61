// Tests of the patient complements: the 2D AMC code and the AMC source as
// tables, command 49 through a caller's interaction (the 2D code, a caller's
// AMC.par, its refusals, the file fault seam and a zone with no room left),
// the network scanner against a peer of our own on loopback, and the forms
// of 48, 948, 51, 52 and 952 answered through captured dialogs.
#include "cards/complements_patient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cards/image_vitale.h"
#include "cards/images.h"
#include "cards/patient.h"
#include "cards/scanner_amc.h"
#include "dialogs/capture.h"
#include "platform/appels_fichiers.h"
#include "platform/sockets.h"
#include "platform/texte.h"
#include "tests/attente_retour.h"
#include "tests/cards/fixtures_cartes.h"
#include "tests/dispatch/fixture_dispatch.h"
#include "tests/dossier_module.h"

namespace {

using namespace plat::litteraux;
using qvtest::Champ;

constexpr uint32_t kAMC = qv::kModeAppelant | qv::kBitAMC;
const std::string kSecuriteSociale = std::string(QV_SOURCE_DIR) + "/tests/cards/fixtures/";

// ---- Tables -----------------------------------------------------------------------------

TEST(DatamatrixAMC, Decodage) {
  struct Cas {
    const char* code;
    qv::IssueDatamatrix issue;
    const char* gestion;
    const char* organisme;
    const char* mutuelle;
    const char* adherent;
    const char* idassure;
    const char* convention;
    const char* critere;
  };
  using I = qv::IssueDatamatrix;
  const Cas cas[] = {
      {"AMC#1#12345678##ADH42#RO1", I::AMC, "U", "12345678", "12345678", "ADH42", "", "RO", ""},
      {"AMC#1#987654321#C2#123456789012#XY9/suite", I::AMC, "S", "987654321", "", "",
       "123456789012", "XY", "C2"},
      {"AMC#1#EDI42", I::AMC, "S", "EDI42", "", "", "", "", ""},
      {"AMC#1#EDI42###RO", I::AMC, "S", "EDI42", "", "", "", "",
       ""},  // fewer than 3: no convention
      {"AMC#2#EDI42", I::Erreur, "", "", "", "", "", "", ""},
      {"AMC#1#", I::Erreur, "", "", "", "", "", "", ""},
      {"AMC", I::Erreur, "", "", "", "", "", "", ""},
      {"AMC#1#EDI\x01", I::Erreur, "", "", "", "", "", "", ""},
      {"XYZ#1#EDI42", I::PasAMC, "", "", "", "", "", "", ""},
      {"", I::PasAMC, "", "", "", "", "", "", ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.code);
    qv::SourceAMC s;
    ASSERT_EQ(qv::DecoderDatamatrixAMC(c.code, "15/06/26", &s), c.issue);
    if (c.issue != I::AMC) continue;
    EXPECT_EQ(s.gestion, c.gestion);
    EXPECT_EQ(s.organisme, c.organisme);
    EXPECT_EQ(s.identifiantAMC, c.organisme);
    EXPECT_EQ(s.mutuelle, c.mutuelle);
    EXPECT_EQ(s.adherent, c.adherent);
    EXPECT_EQ(s.idassure, c.idassure);
    EXPECT_EQ(s.typeConvention, c.convention);
    EXPECT_EQ(s.critereSecondaire, c.critere);
    EXPECT_EQ(s.date1, "15/06/26");
    EXPECT_EQ(s.date2, "15/06/26");
    // What the decoder writes into AMC.par reads back the same.
    qv::SourceAMC relue = qv::AnalyserSourceAMC(qv::TexteSourceAMC(s));
    EXPECT_EQ(relue.organisme, s.organisme);
    EXPECT_EQ(relue.critereSecondaire, s.critereSecondaire);
    EXPECT_EQ(relue.adherent, s.adherent);
  }
}

TEST(SourceAMC, DeuxGraphiesEtDefaut) {
  qv::SourceAMC s = qv::AnalyserSourceAMC(
      "[AMC]\r\nGestion=S\r\nAdhérent=A1\r\nAdherent=A2\r\nIdassuré=I1\r\nHote=H\r\n"_w);
  EXPECT_EQ(s.adherent, "A2");  // the unaccented spelling wins
  EXPECT_EQ(s.idassure, "I1");
  EXPECT_EQ(s.hote, "H");
  EXPECT_EQ(s.typeConvention, "RO");
  EXPECT_EQ(qv::AnalyserSourceAMC("[AMC]\r\nType_convention=\r\n").typeConvention, "");
  EXPECT_EQ(qv::GestionAMC("Séparée"_w), 'S');
  EXPECT_EQ(qv::GestionAMC("Separee"), 'S');
  EXPECT_EQ(qv::GestionAMC("Unique"), 'U');
  EXPECT_EQ(qv::GestionAMC("X"), 0);
}

// Each row changes a valid source once and gives the first message, exactly
// as the caller reads it, and which check refuses it.
TEST(SourceAMC, MessagesDeValidation) {
  auto unique = [] {
    qv::SourceAMC s;
    s.gestion = "U";
    s.mutuelle = "12345678";
    s.date1 = "01/01/2026";
    s.date2 = "31/12/2026";
    return s;
  };
  auto separee = [] {
    qv::SourceAMC s;
    s.gestion = "S";
    s.organisme = "EDI42";
    s.routage = "R1";
    return s;
  };
  struct Cas {
    const char* id;
    qv::SourceAMC s;
    const char* saisie;    // ValiderSaisieAMC
    const char* controle;  // ControlerAMC
  };
  auto avec = [](qv::SourceAMC s, std::string qv::SourceAMC::*c, const char* v) {
    s.*c = v;
    return s;
  };
  const std::string nunero =
      plat::chaine("Champ Nunéro de mutuelle valorisé à tort en gestion séparée"_w);
  const Cas cas[] = {
      {"unique valide", unique(), "", ""},
      {"separee valide", separee(), "", ""},
      {"gestion", avec(unique(), &qv::SourceAMC::gestion, "X"), "Erreur de saisie Gestion", ""},
      {"attestation", avec(unique(), &qv::SourceAMC::attestation, "Oui"),
       "Erreur de saisie Attestation", ""},
      {"convention", avec(unique(), &qv::SourceAMC::typeConvention, "ROXX"),
       "Erreur de saisie Type convention", ""},
      {"type contrat", avec(unique(), &qv::SourceAMC::typeContrat, "A"),
       "Erreur de saisie Type contrat", ""},
      {"date1", avec(unique(), &qv::SourceAMC::date1, "32/13/2026"), "Erreur de saisie Date1", ""},
      {"date2", avec(unique(), &qv::SourceAMC::date2, "demain"), "Erreur de saisie Date2", ""},
      {"formule", avec(unique(), &qv::SourceAMC::formule, "a\x01"), "Erreur de saisie", ""},
      {"mutuelle absente", avec(unique(), &qv::SourceAMC::mutuelle, ""), "",
       "Champ Numéro de mutuelle non valorisé en gestion unique"_w.data()},
      {"mutuelle en separee", avec(separee(), &qv::SourceAMC::mutuelle, "12345678"), "",
       nunero.c_str()},
      {"mutuelle 7 chiffres", avec(unique(), &qv::SourceAMC::mutuelle, "1234567"), "",
       "Erreur de saisie Numéro de mutuelle (8 chiffres requis)"_w.data()},
      {"mutuelle 10 avec tiret", avec(unique(), &qv::SourceAMC::mutuelle, "12345678-9"), "", ""},
      {"amc absent", avec(separee(), &qv::SourceAMC::organisme, ""), "",
       "Champ Numéro AMC non valorisé en gestion séparée"_w.data()},
      {"amc illicite", avec(separee(), &qv::SourceAMC::organisme, "ED*42"), "",
       "Erreur de saisie Numéro AMC - caractères illicites "_w.data()},
      {"garanties en separee", avec(separee(), &qv::SourceAMC::garanties, "OOOOOONN"), "",
       "Champ Garanties valorisé à tort en gestion séparée"_w.data()},
      {"garanties", avec(unique(), &qv::SourceAMC::garanties, "OOXOOONN"), "",
       "Champ Garanties incorrect"},
      {"idassure", avec(unique(), &qv::SourceAMC::idassure, "A;B"), "",
       "Erreur de saisie Numéro id. de l'assuré AMC - caractères illicites "_w.data()},
      {"pec", avec(unique(), &qv::SourceAMC::pec, "P*"), "",
       "Erreur de saisie PEC - caractères illicites "_w.data()},
      {"traitement separee", avec(separee(), &qv::SourceAMC::traitement, "99"), "",
       "Champ Indicateur de traitement invalide"},
      {"traitement unique hors table", avec(unique(), &qv::SourceAMC::traitement, "99"), "", ""},
      {"routage en unique", avec(unique(), &qv::SourceAMC::routage, "R1"), "",
       "Champ Routage valorisé à tort en gestion unique"_w.data()},
      {"routage illicite", avec(separee(), &qv::SourceAMC::routage, "R;"), "",
       "Erreur de saisie Routage - caractères illicites "_w.data()},
      {"hote en unique", avec(unique(), &qv::SourceAMC::hote, "H1"), "",
       "Champ Identifiant d'hôte valorisé à tort en gestion unique"_w.data()},
      {"hote illicite", avec(separee(), &qv::SourceAMC::hote, "H;"), "",
       "Erreur de saisie Identifiant d'hôte - caractères illicites "_w.data()},
      {"domaine en unique", avec(unique(), &qv::SourceAMC::domaine, "x.fr"), "",
       "Champ Domaine valorisé à tort en gestion unique"_w.data()},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(qv::ValiderSaisieAMC(c.s), c.saisie);
    if (std::string(c.saisie).empty()) {
      EXPECT_EQ(
          qv::ControlerAMC(c.s, qv::IndicateursTraitement(qv::GestionAMC(c.s.gestion) == 'U')),
          c.controle);
    }
  }
}

TEST(PatientAnonyme, NirEtCle) {
  std::string cle;
  EXPECT_EQ(qv::NirAnonyme("751", &cle), "2555555751042");
  EXPECT_EQ(cle.size(), 2u);
  std::string cle2;
  EXPECT_EQ(qv::NirAnonyme("1", &cle2), "2555555001042");
  // 97 - (N mod 97) with N the thirteen digits.
  const long long n = 2555555751042LL;
  EXPECT_EQ(std::stol(cle), 97 - n % 97);
}

// ---- The module -------------------------------------------------------------------------

class ComplementsPatient : public qvtest::FixtureDispatch {
 protected:
  void SetUp() override {
    FixtureDispatch::SetUp();
    const std::string tables = home() + "/Tables";
    ASSERT_TRUE(plat::creerDossier(tables, true));
    config("Répertoires"_w, "Tables", tables);
    config("Paramètres"_w, "Date_du_jour", "20260615");
    config("Paramètres"_w, "Capture_Signalements", "O");
    config("Bénéficiaire"_w, "Date_référence"_w, "15/06/26");
    auto table = [&](const char* nom, std::string_view t) {
      ASSERT_TRUE(plat::remplacerFichier(tables + "/" + nom + ".tab", t));
    };
    table("Qualite", "00,Assuré\r\n02,Conjoint\r\n06,Enfant\r\n"_w);
    table("Regimes", "01,Régime général\r\n"_w);
    table("An3_421", "01,751,0001,CPAM de Paris\r\n"_w);
    table("Libsit", "00,Droit commun\r\n03,Maternité\r\n31,ALD exonérante\r\n"_w);
    table("Codserv", "1,CMU-C\r\n2,ACS\r\n3,AME\r\n10,CSS\r\n"_w);
    qv::InstallerTable(qv::CommandesComplementsPatient());
    qv::EffacerImagesVitale();
    CreerFenetres();
  }
  void TearDown() override {
    qv::EffacerImagesVitale();
    FixtureDispatch::TearDown();
  }
  // The card and rights images of a read of fixture |nom| for rank |rang|,
  // with "Patient.par" written as after the read.
  void Patient(const std::string& nom, int rang = 1) {
    std::string texte;
    ASSERT_TRUE(plat::lireFichier(kSecuriteSociale + nom, &texte));
    std::string rep = qvtest::Tampon(texte);
    qv::TamponSsv c;
    ASSERT_TRUE(qv::ConvertirReponseVitale(rep, 20260615, &c));
    qv::g_cartes.carteVitale = c;
    qv::g_cartes.droitsVitale = qv::NouveauTampon(rep.size() * 2);
    qv::g_cartes.droitsVitale.octets = rep;
    qv::g_cartes.vitaleDeCarte = true;
    config("Bénéficiaire"_w, "Rang", std::to_string(rang));
    ASSERT_TRUE(qv::EcrirePatient());
  }
  // A caller's interaction started, its command not yet run.
  void Preparer(uint32_t mode, std::string_view parametre) {
    ecrire(chemin("Param.par"), "[Return]\r\nCode=\r\n");
    ASSERT_TRUE(qvtest::Effacer(chemin("Erreurs.par")));
    qv::ReinitialiserInteraction();
    qv::g_interaction.hwndCommande = commande;
    qv::g_interaction.hwndPrincipale = commande;
    Interaction(mode, parametre, true);
  }
  void Appel(uint32_t mode, std::string_view parametre, int cmd) {
    Preparer(mode, parametre);
    Executer(cmd);
  }
  std::string patient() const { return drapeau("Patient.par"); }

 public:
  std::string Config(std::string_view s, std::string_view k) const {
    return cle(fichierConfig(), s, k);
  }

 protected:
  std::string valeur(std::string_view s, std::string_view k) const {
    return cle(chemin("Patient.par"), s, k);
  }
  // What a refusal must leave as it was.
  struct Etat {
    std::string droits, carte, patient, amc, cfgAMC;
    bool operator==(const Etat&) const = default;
  };
  Etat etat() const {
    return {qv::g_cartes.droitsVitale.octets, qv::g_cartes.carteVitale.octets, patient(),
            drapeau("AMC.par"), cle(fichierConfig(), "AMC", "Formule_0")};
  }
};

TEST_F(ComplementsPatient, SansCarteVitaleChaqueCommandeRefuse) {
  struct Cas {
    int commande;
    const char* titre;
  };
  const Cas cas[] = {
      {48, "Saisie des données AMO"_w.data()}, {948, "Saisie des données Service AMO"_w.data()},
      {49, "Saisie des données AMC"_w.data()}, {52, "Correction de la date de naissance"},
      {952, "Anonymisation d'un patient"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.commande);
    Appel(qv::kModeAppelant | 0x00100000, "H", c.commande);
    EXPECT_EQ(cle(chemin("Erreurs.par"), "Erreur", "Message"), "Carte Vitale non lue");
    EXPECT_EQ(cle(chemin("Erreurs.par"), "Erreur", "Titre"), c.titre);
  }
}

// Letter S with a 2D code whose convention is "RO": single management, the
// organism's first 8 characters as the mutual's number, in Patient.par.
TEST_F(ComplementsPatient, CodeDatamatrixGestionUnique) {
  Patient("vitale_assure.txt");
  EXPECT_EQ(valeur("Bénéficiaire"_w, "Droits_AMC"), "N");
  Appel(kAMC, "DAMC#1#12345678##ADH42#RO1", 49);
  EXPECT_EQ(codeRetour().substr(0, 1), "S") << codeRetour();
  EXPECT_EQ(valeur("Bénéficiaire"_w, "Droits_AMC"), "O");
  EXPECT_EQ(valeur("Bénéficiaire"_w, "Gestion"), "Unique");
  EXPECT_EQ(valeur("Bénéficiaire"_w, "Mutuelle"), "12345678");
  const std::string& d = qv::g_cartes.droitsVitale.octets;
  EXPECT_EQ(Champ(d, 107, 1, 1), "12345678");
  EXPECT_EQ(Champ(d, 107, 1, 2), "OOOOOONN");
  EXPECT_EQ(Champ(d, 108, 1, 1), "202606150000");
  EXPECT_EQ(Champ(d, 112, 1, 7), "ADH42");
  EXPECT_EQ(Champ(d, 112, 1, 2), "A");        // a body where none was
  EXPECT_EQ(drapeau("AMC.par"), "<absent>");  // deleted once applied
  EXPECT_EQ(Champ(qv::g_cartes.carteVitale.octets, 5, 1, 11), "12345678");
}

TEST_F(ComplementsPatient, CodeDatamatrixGestionSeparee) {
  Patient("vitale_assure.txt");
  Appel(kAMC, "DAMC#1#EDI42#C2#ADH7#XY1", 49);
  EXPECT_EQ(codeRetour().substr(0, 1), "S") << codeRetour();
  const std::string& d = qv::g_cartes.droitsVitale.octets;
  EXPECT_EQ(Champ(d, 109, 1, 1), "EDI42");
  EXPECT_EQ(Champ(d, 109, 1, 2), "2XYC2");
  EXPECT_EQ(Champ(d, 109, 1, 3), "ADH7");
  EXPECT_EQ(valeur("Bénéficiaire"_w, "Gestion"), "Séparée"_w);
}

// A bad code and an inconsistent AMC.par are refused and change nothing; the
// caller's file is kept and the report says why.
TEST_F(ComplementsPatient, RefusLaissentToutEnPlace) {
  Patient("vitale_assure.txt");
  const Etat avant = etat();
  Appel(kAMC, "DAMC#9#12345678", 49);
  EXPECT_EQ(codeRetour().substr(0, 1), "E");
  EXPECT_EQ(cle(chemin("Erreurs.par"), "Erreur", "Message"),
            "Erreur de décodage de la chaîne datamatrix AMC"_w);
  EXPECT_EQ(cle(chemin("Erreurs.par"), "Erreur", "Titre"), "Interprétation de datamatrix AMC"_w);
  EXPECT_TRUE(etat() == avant);

  const std::string amc = "[AMC]\r\nGestion=S\r\nMutuelle=12345678\r\nOrganisme=EDI42\r\n";
  ecrire(chemin("AMC.par"), amc);
  const Etat avecFichier = etat();
  Appel(kAMC, "H", 49);
  EXPECT_EQ(cle(chemin("Erreurs.par"), "Erreur", "Message"),
            "Champ Nunéro de mutuelle valorisé à tort en gestion séparée"_w);
  EXPECT_EQ(cle(chemin("Erreurs.par"), "Erreur", "Titre"), "Erreur de saisie AMC");
  EXPECT_NE(cle(chemin("Erreurs.par"), "Signalements", "Message_1").find("AMC.par"),
            std::string::npos);
  EXPECT_TRUE(etat() == avecFichier);
  EXPECT_EQ(drapeau("AMC.par"), amc);
}

// A rights zone with no room left: the edit does not fit, nothing changes.
TEST_F(ComplementsPatient, ZonePleineRefusee) {
  Patient("vitale_assure.txt");
  qv::g_cartes.droitsVitale.capacite = qv::g_cartes.droitsVitale.octets.size() + 8;
  ecrire(chemin("AMC.par"), "[AMC]\r\nGestion=U\r\nMutuelle=12345678\r\nFormule=F1\r\n");
  const Etat avant = etat();
  Appel(kAMC, "H", 49);
  EXPECT_EQ(cle(chemin("Erreurs.par"), "Erreur", "Message"), "Erreur de saisie");
  EXPECT_EQ(cle(chemin("Erreurs.par"), "Erreur", "Titre"),
            "Champs de données AMC non pris en compte"_w);
  EXPECT_TRUE(etat() == avant);
}

// Only "Formule" of a caller's file reaches the settings, as Formule_0.
TEST_F(ComplementsPatient, SeuleLaFormuleAtteintLesReglages) {
  Patient("vitale_assure.txt");
  ecrire(chemin("AMC.par"),
         "[AMC]\r\nGestion=U\r\nMutuelle=12345678\r\nFormule=F12\r\nServeur_TCP=O\r\n"
         "[Paramètres]\r\nServeur_TCP=O\r\n"_w);
  Appel(kAMC, "H", 49);
  EXPECT_EQ(codeRetour().substr(0, 1), "S") << codeRetour();
  EXPECT_EQ(cle(fichierConfig(), "AMC", "Formule_0"), "F12");
  EXPECT_EQ(cle(fichierConfig(), "AMC", "Serveur_TCP"), "<absent>");
  EXPECT_EQ(cle(fichierConfig(), "Paramètres"_w, "Serveur_TCP"), "<absent>");
}

// Every file operation of a 49 that succeeds is made to fail once in turn:
// the command either ends "S" with the new patient, or fails and leaves the
// images, Patient.par, AMC.par and Formule_0 as they were.
TEST_F(ComplementsPatient, PanneAChaqueOperation) {
  const std::string amc = "[AMC]\r\nGestion=U\r\nMutuelle=12345678\r\nFormule=F1\r\n";
  Patient("vitale_assure.txt");
  const qv::TamponSsv droits0 = qv::g_cartes.droitsVitale, carte0 = qv::g_cartes.carteVitale;
  const std::string cfg0 = drapeau("Quorvane.ini");
  auto remettre = [&] {
    qv::g_cartes.droitsVitale = droits0;
    qv::g_cartes.carteVitale = carte0;
    ecrire(fichierConfig(), cfg0);
    plat::viderCacheProfils();
    ASSERT_TRUE(qv::EcrirePatient());
    ecrire(chemin("AMC.par"), amc);
  };
  remettre();
  uint64_t operations = 0;
  {
    Preparer(kAMC, "H");
    plat::PorteePanneFichiers compte(
        {plat::PanneFichiers::Effet::Aucun, 0, EIO, plat::kOpChangeantes});
    Executer(49);
    operations = plat::operationsFichiersComptees();
  }
  ASSERT_EQ(codeRetour().substr(0, 1), "S");
  ASSERT_GT(operations, 3u);
  int reussis = 0, refuses = 0;
  for (uint64_t n = 1; n <= operations; ++n) {
    SCOPED_TRACE(n);
    remettre();
    const Etat avant = etat();
    Preparer(kAMC, "H");
    {
      plat::PorteePanneFichiers panne(
          {plat::PanneFichiers::Effet::Echec, n, EIO, plat::kOpChangeantes});
      Executer(49);
    }
    plat::viderCacheProfils();
    if (Champ(qv::g_cartes.droitsVitale.octets, 107, 1, 1) == "12345678") {
      ++reussis;
      EXPECT_EQ(cle(chemin("Patient.par"), "Bénéficiaire"_w, "Mutuelle"), "12345678");
      EXPECT_EQ(cle(fichierConfig(), "AMC", "Formule_0"), "F1");
    } else {
      ++refuses;
      EXPECT_TRUE(etat() == avant) << codeRetour();
    }
  }
  EXPECT_GT(refuses, 0);
  (void)reussis;
}

// ---- The network scanner ------------------------------------------------------------------

// A scanner of our own on loopback: answers "QRV" with |reponse| (nothing
// when empty) and records what it received.
class PairScanner {
 public:
  explicit PairScanner(std::string reponse) : reponse_(std::move(reponse)) {
    plat::IssueEcoute issue;
    ecoute_ = plat::prises().ecouter("127.0.0.1", 0, &issue, nullptr);
    port_ = plat::prises().portLocal(ecoute_);
    fil_ = std::thread([this] { Servir(); });
  }
  ~PairScanner() {
    fin_ = true;
    fil_.join();
    plat::prises().fermer(ecoute_);
  }
  int port() const { return port_; }
  std::string recu() {
    std::lock_guard<std::mutex> l(m_);
    return recu_;
  }

 private:
  void Servir() {
    std::string err, pair;
    int fd = -1;
    while (!fin_ && fd < 0) {
      if (plat::prises().attendre(ecoute_, false, 50, &err) == plat::IssueEchange::Ok)
        fd = plat::prises().accepter(ecoute_, &pair, &err);
    }
    if (fd < 0) return;
    bool repondu = false;
    while (!fin_) {
      if (plat::prises().attendre(fd, false, 50, &err) != plat::IssueEchange::Ok) continue;
      std::string lu;
      if (plat::prises().recevoir(fd, 256, &lu, &err) != plat::IssueEchange::Ok) break;
      {
        std::lock_guard<std::mutex> l(m_);
        recu_ += lu;
      }
      if (!repondu && !reponse_.empty()) {
        std::size_t n = 0;
        std::string_view r = reponse_;
        while (!r.empty() && plat::prises().emettre(fd, r, &n, &err) != plat::IssueEchange::Erreur)
          r.remove_prefix(n), n = 0;
        repondu = true;
      }
    }
    plat::prises().fermer(fd);
  }
  std::string reponse_;
  int ecoute_ = -1;
  int port_ = 0;
  std::atomic<bool> fin_{false};
  std::thread fil_;
  std::mutex m_;
  std::string recu_;
};

TEST(ReponseScanner, Interpretation) {
  std::string code, erreur;
  EXPECT_TRUE(qv::InterpreterReponseScanner("OK/AMC#1#X\r\n.\r\n", &code, &erreur));
  EXPECT_EQ(code, "AMC#1#X");
  EXPECT_FALSE(qv::InterpreterReponseScanner("OK/Electure impossible\r\n.\r\n", &code, &erreur));
  EXPECT_EQ(erreur, "lecture impossible");
  EXPECT_FALSE(qv::InterpreterReponseScanner("KO\r\n.\r\n", &code, &erreur));
  EXPECT_EQ(erreur, "");
}

TEST_F(ComplementsPatient, ScannerReseau) {
  Patient("vitale_assure.txt");
  PairScanner pair("OK/AMC#1#12345678##ADH42#RO1\r\n.\r\n");
  config("Paramètres"_w, "Scanner_Host", "127.0.0.1");
  config("Paramètres"_w, "Scanner_Port", std::to_string(pair.port()));
  Appel(kAMC, "D", 49);
  EXPECT_EQ(codeRetour().substr(0, 1), "S") << codeRetour();
  EXPECT_EQ(valeur("Bénéficiaire"_w, "Mutuelle"), "12345678");
  EXPECT_EQ(pair.recu(), "QRV");
}

// A silent scanner: the retry question is asked (captured: No) and the
// module says "CANCEL"; nothing changes.
TEST_F(ComplementsPatient, ScannerMuetQuestionEtAbandon) {
  Patient("vitale_assure.txt");
  PairScanner pair("");
  config("Paramètres"_w, "Scanner_Host", "127.0.0.1");
  config("Paramètres"_w, "Scanner_Port", std::to_string(pair.port()));
  config("Paramètres"_w, "Scanner_Timeout", "1");
  config("Paramètres"_w, "Capture_Signalements", "O");
  const Etat avant = etat();
  Appel(kAMC, "D", 49);
  EXPECT_EQ(cle(chemin("Erreurs.par"), "Signalements", "Message_1"),
            "Pas de réponse - voulez-vous refaire une tentative ? -> Non"_w);
  EXPECT_EQ(cle(chemin("Erreurs.par"), "Signalements", "Titre_1"),
            "Pas de réponse de la part du scanner"_w);
  EXPECT_TRUE(qvtest::Attendre([&] { return pair.recu() == "QRVCANCEL"; }, 10000)) << pair.recu();
  EXPECT_TRUE(etat() == avant);
}

// An answer that never ends is refused at the cap.
TEST_F(ComplementsPatient, ScannerReponseSansFinRefusee) {
  Patient("vitale_assure.txt");
  PairScanner pair("OK/" + std::string(qv::kReponseScannerMax + 100, 'A'));
  config("Paramètres"_w, "Scanner_Host", "127.0.0.1");
  config("Paramètres"_w, "Scanner_Port", std::to_string(pair.port()));
  const Etat avant = etat();
  Appel(kAMC, "D", 49);
  bool dit = false;
  for (const auto& t : traces) dit = dit || t.find("trop longue") != std::string::npos;
  EXPECT_TRUE(dit);
  EXPECT_TRUE(etat() == avant);
}

// ---- The forms, answered through captured dialogs ------------------------------------------

// A beneficiary born in 1911, read as 115 years old: its century is doubtful.
const char* const kCentenaire =
    "0101: \"V\" \"9\" \"\" \"\" \"\" \"\" \"A\" \"1110575444444\" \"55\" \"01\" \"751\" \"0001\" "
    "\"10\"\n"
    "0104: \"VIEUX\" \"\" \"Jean\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"191105010000\" \"1\" "
    "\"00\" \"\" "
    "\"\" \"\" \"1\"\n"
    "0105: \"\" \"\"\n";

class FormulairesPatient : public ComplementsPatient {
 protected:
  void SetUp() override {
    ComplementsPatient::SetUp();
    config("Paramètres"_w, "Capture_Dialogues", "O");
  }
  void PatientTexte(const std::string& texte) {
    std::string rep = qvtest::Tampon(texte);
    qv::TamponSsv c;
    ASSERT_TRUE(qv::ConvertirReponseVitale(rep, 20260615, &c));
    qv::g_cartes.carteVitale = c;
    qv::g_cartes.droitsVitale = qv::NouveauTampon(rep.size() * 2);
    qv::g_cartes.droitsVitale.octets = rep;
    qv::g_cartes.vitaleDeCarte = true;
    config("Bénéficiaire"_w, "Rang", "1");
    ASSERT_TRUE(qv::EcrirePatient());
  }
  // Runs |cmd| for a caller: the form is exported, its title and labels
  // checked, then answered by control id and the command launched again.
  void Repondre(int cmd, const char* titre, const std::vector<std::string>& libelles,
                const std::vector<std::pair<int, std::string>>& reponses) {
    ASSERT_TRUE(qvtest::Effacer(chemin("Dialog.par")));
    qv::ReinitialiserCapture();
    Appel(qv::kModeAppelant | 0x00100000, "", cmd);
    ASSERT_EQ(codeRetour(), "ESaisie interrompue");
    const std::string dialogue = chemin("Dialog.par");
    EXPECT_EQ(cle(dialogue, "Dialogue", "Titre"), titre);
    std::string texte = drapeau("Dialog.par");
    for (const std::string& l : libelles)
      EXPECT_NE(texte.find(l), std::string::npos) << l << "\n" << texte;
    for (const auto& [id, valeur] : reponses) {
      bool trouve = false;
      for (int n = 1; n < 100 && !trouve; ++n) {
        const std::string s = "Control_" + std::to_string(n);
        if (cle(dialogue, s, "Id") != std::to_string(id)) continue;
        std::string err;
        ASSERT_TRUE(plat::ecrireProfil(dialogue, s, "Valeur", valeur, &err)) << err;
        trouve = true;
      }
      ASSERT_TRUE(trouve) << id;
    }
    Appel(qv::kModeAppelant | 0x00100000, "", cmd);
  }
};

TEST_F(FormulairesPatient, TextesEtReponses) {
  struct Cas {
    const char* id;
    const char* fixture;  // a fixture file, or the inline centenarian
    int rang;
    int commande;
    const char* titre;
    std::vector<std::string> libelles;
    std::vector<std::pair<int, std::string>> reponses;
    void (*verifier)(const ComplementsPatient* t);
  };
  // Named outside the table: clang 14 crashes on these literals inside it.
  static constexpr std::string_view kTexte1 = "Données droits patient pour AMO"_w;
  static constexpr std::string_view kTexte2 = "Date début période"_w;
  static constexpr std::string_view kTexte3 = "Date fin période"_w;
  static constexpr std::string_view kTexte4 = "Code situation 103 < Maternité"_w;
  static constexpr std::string_view kTexte5 = "Données pour service AMO"_w;
  static constexpr std::string_view kTexte6 = "Définir une adresse patient"_w;
  static constexpr std::string_view kTexte7 = "Bénéficiaire"_w;
  static constexpr std::string_view kTexte8 = "Données patient pour Mutuelles ou AMC"_w;
  static constexpr std::string_view kTexte9 = "Numéro mutuelle"_w;
  const Cas cas[] = {
      {"48 maternite raccourcie",
       "vitale_ald.txt",
       1,
       48,
       kTexte1.data(),
       {kTexte2.data(), kTexte3.data(), "ALD", kTexte4.data(), "Code service AMO"},
       {{401, "30/06/2026"}},
       [](const ComplementsPatient*) {
         const std::string& d = qv::g_cartes.droitsVitale.octets;
         EXPECT_EQ(Champ(d, 106, 1, 2), "202606300000");
         EXPECT_EQ(Champ(d, 113, 1, 2), "M");
         EXPECT_EQ(Champ(d, 113, 1, 1), "");
       }},
      {"48 ald ajoutee",
       "vitale_ald.txt",
       1,
       48,
       kTexte1.data(),
       {},
       {{450, "1"}},
       [](const ComplementsPatient*) {
         const std::string& d = qv::g_cartes.droitsVitale.octets;
         EXPECT_EQ(Champ(d, 106, 1, 3), "1");
         EXPECT_EQ(Champ(d, 113, 1, 1), "A");
       }},
      {"948 code service",
       "vitale_assure.txt",
       1,
       948,
       kTexte5.data(),
       {"Code service AMO", "10 CSS"},
       {{400, "10 CSS"}},
       [](const ComplementsPatient*) {
         const std::string& d = qv::g_cartes.droitsVitale.octets;
         EXPECT_EQ(Champ(d, 104, 1, 15), "10");
         EXPECT_EQ(Champ(d, 104, 1, 17), "202606150000");
         EXPECT_EQ(Champ(d, 113, 1, 3), "S");
       }},
      {"51 adresse",
       "vitale_assure.txt",
       1,
       51,
       kTexte6.data(),
       {"Patient : LEFEVRE Jean", "Adresse :"},
       {{400, "3 RUE DES PINS"}},
       [](const ComplementsPatient* t) {
         EXPECT_EQ(t->Config(kTexte7, "Adresse"), "3 RUE DES PINS");
       }},
      {"49 formulaire",
       "vitale_assure.txt",
       1,
       49,
       kTexte8.data(),
       {kTexte9.data(), "Nom de domaine AMC", "Indicateur de traitement"},
       {{450, "1"}, {451, "0"}, {402, "12345678"}, {410, ""}},
       [](const ComplementsPatient*) {
         EXPECT_EQ(Champ(qv::g_cartes.droitsVitale.octets, 107, 1, 1), "12345678");
       }},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    Patient(c.fixture, c.rang);
    Repondre(c.commande, c.titre, c.libelles, c.reponses);
    EXPECT_NE(codeRetour().substr(0, 1), "E") << codeRetour();
    c.verifier(this);
  }
}

TEST_F(FormulairesPatient, DateDeNaissanceUnSiecleApres) {
  PatientTexte(kCentenaire);
  Appel(qv::kModeAppelant | 0x00100000, "", 52);
  EXPECT_EQ(cle(chemin("Erreurs.par"), "Signalements", "Message_1"),
            "Voulez-vous modifier la date : 01/05/1911 en : 01/05/2011 ? -> Oui");
  EXPECT_EQ(cle(chemin("Erreurs.par"), "Signalements", "Titre_1"),
            "Date de naissance bénéficiaire peut-être erronée"_w);
  EXPECT_EQ(Champ(qv::g_cartes.droitsVitale.octets, 104, 1, 12), "201105010000");
  EXPECT_EQ(valeur("Bénéficiaire"_w, "Date_de_naissance"), "01/05/2011");
  EXPECT_EQ(Config("Bénéficiaire"_w, "Date_de_naissance"), "01/05/2011");
  // A beneficiary of an ordinary age is refused.
  Patient("vitale_assure.txt");
  const Etat avant = etat();
  Appel(qv::kModeAppelant | 0x00100000, "", 52);
  EXPECT_EQ(cle(chemin("Erreurs.par"), "Erreur", "Message"),
            "Impossible de modifier la date dans ce cas");
  EXPECT_TRUE(etat() == avant);
}

TEST_F(FormulairesPatient, EnfantAnonymise) {
  Patient("vitale_ald.txt", 2);
  Appel(qv::kModeAppelant | 0x00100000, "", 952);
  const std::string& d = qv::g_cartes.droitsVitale.octets;
  EXPECT_EQ(Champ(d, 101, 1, 8), "2555555751042");
  std::string cle952;
  qv::NirAnonyme("751", &cle952);
  EXPECT_EQ(Champ(d, 101, 1, 9), cle952);
  EXPECT_EQ(Champ(qv::g_cartes.carteVitale.octets, 4, 1, 2), "2555555751042");
  EXPECT_EQ(valeur("Bénéficiaire"_w, "Numéro"_w), "2555555751042");
  // The mother is not a child: refused, nothing changed.
  Patient("vitale_ald.txt", 1);
  const Etat avant = etat();
  Appel(qv::kModeAppelant | 0x00100000, "", 952);
  EXPECT_EQ(cle(chemin("Erreurs.par"), "Erreur", "Message"),
            "Impossible de banaliser le NIR  dans ce cas");
  EXPECT_TRUE(etat() == avant);
}

}  // namespace
