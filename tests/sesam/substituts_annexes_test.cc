// Tests of the substitute SRT, STS, GALSS, CPS, reading-interface and
// card-agent libraries (sesam/substitute/), loaded by the module as the real
// ones would be: which load and which count as absent, answers from the data
// files, the payment exchange of sesam/galss_session.h, the raw card-agent
// calls of sesam/mica.h, faults and the call log.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "logs/trace.h"
#include "platform/fichiers.h"
#include "sesam/bibliotheques.h"
#include "sesam/galss_session.h"
#include "sesam/mica.h"
#include "sesam/ssv_api.h"
#include "sesam/tampon.h"
#include "sesam/tampon_texte.h"
#include "tests/dossier_module.h"

namespace {

using qv::Bibliotheque;
using qv::IdBibliotheque;

const std::string kDemo = std::string(QV_SOURCE_DIR) + "/data/demo";

// A module folder with a copy of the demo data as the data directory; every
// library released at both ends; trace lines collected.
class SubstitutsAnnexes : public ::testing::Test {
 protected:
  // No library is loaded here; each test loads only the ones it needs from the substitute
  // directory.
  void SetUp() override {
    ASSERT_TRUE(dossier_.creer("qv_substituts"));
    simu_ = dossier_.chemin() + "/simu";
    std::filesystem::copy(kDemo, simu_, std::filesystem::copy_options::recursive);
    ::setenv("QUORVANE_SIMU_DIR", simu_.c_str(), 1);
    qv::ReinitialiserBibliotheques();
    // Collects every trace line the module emits, so tests can compare the exact sequence of
    // calls.
    qv::InstallerSortieTrace([this](std::string_view l) { traces_.emplace_back(l); });
  }
  void TearDown() override {
    // Removes the sink before the libraries are released, since the lambda captures this fixture.
    qv::InstallerSortieTrace({});
    qv::ReinitialiserBibliotheques();
    ::unsetenv("QUORVANE_SIMU_DIR");
  }

  // Loading must succeed; the message from the failed load is shown otherwise.
  void charger(IdBibliotheque id) {
    std::string err;
    ASSERT_TRUE(Bibliotheque(id).charger(QV_SUBSTITUTE_DIR, &err)) << err;
  }

  std::string lire(const std::string& nom) {
    std::string s;
    plat::lireFichier(simu_ + "/" + nom, &s);
    return s;
  }

  // Replaces the fault file. The substitutes read it at each call, so later calls see the new
  // content.
  void fautes(const std::string& texte) {
    ASSERT_TRUE(plat::remplacerFichier(simu_ + "/fautes.ini", texte));
  }

  // The same zone check as for the SSV library, but asking the given library for its own count of
  // live zones.
  void verifierZonesEquilibrees(IdBibliotheque id) {
    EXPECT_EQ(qv::g_bibliotheques.zonesAllouees, qv::g_bibliotheques.zonesLiberees);
    EXPECT_EQ(qv::g_bibliotheques.zonesPerdues, 0u);
    auto* vivantes = Bibliotheque(id).fonction<qv::FnQvZonesVivantes>("QV_ZonesVivantes");
    ASSERT_NE(vivantes, nullptr);
    EXPECT_EQ(vivantes(), 0);
  }

  qvtest::DossierModule dossier_;
  std::string simu_;
  std::vector<std::string> traces_;
};

std::string Champ(std::string_view t, uint16_t groupe, int occurrence, int numero) {
  std::string_view d;
  if (!qv::LireDonneesChamp(t, groupe, occurrence, numero, &d)) return "<absent>";
  return std::string(d);
}

// ---- Loading ------------------------------------------------------------------------

TEST_F(SubstitutsAnnexes, ChaqueSubstitutSeChargeEtSeDeclare) {
  // All seven substitutes are loaded together and each must export the version entry point.
  const IdBibliotheque ids[] = {IdBibliotheque::Ssv,   IdBibliotheque::Srt, IdBibliotheque::Sts,
                                IdBibliotheque::Galss, IdBibliotheque::Cps, IdBibliotheque::Lecture,
                                IdBibliotheque::Mica};
  for (IdBibliotheque id : ids) {
    SCOPED_TRACE(qv::DescriptionDe(id).nom);
    charger(id);
    auto* version = Bibliotheque(id).fonction<qv::FnQvSubstitut>("QV_Substitut");
    ASSERT_NE(version, nullptr);
    // The prefix is 11 characters, including the space after "SIMULATION".
    EXPECT_EQ(std::string_view(version()).substr(0, 11), "SIMULATION ");
  }
  // The start entry points of the three started libraries answer 0.
  for (IdBibliotheque id : {IdBibliotheque::Ssv, IdBibliotheque::Srt, IdBibliotheque::Sts}) {
    // pointInit gives each library's start entry point name. The same signature is used for all
    // three started libraries.
    auto* init = Bibliotheque(id).fonction<qv::FnSsvInitLib2>(Bibliotheque(id).pointInit());
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init(""), 0);
  }
}

// A substitute put in place of another library lacks that library's entry
// points: the module counts it as absent and calls nothing of it.
TEST_F(SubstitutsAnnexes, UnPointDEntreeManquantVautAbsente) {
  const std::string lib = dossier_.chemin() + "/lib";
  ASSERT_TRUE(plat::creerDossier(lib));
  struct Cas {
    const char* source;
    IdBibliotheque cible;
    const char* manquant;
  };
  // Each substitute is copied under the file name of a different library. Loading that copy must
  // fail, and the error must name an entry point the target library needs but the copy does not
  // export.
  const Cas cas[] = {
      {"libmica.so", IdBibliotheque::Galss, "OuvrirSession"},
      {"libssvw32.so", IdBibliotheque::Srt, "SRT_InitLIB"},
      {"libcpsw32.so", IdBibliotheque::Lecture, "LEC_LibererZone"},
      {"libapi_lec.so", IdBibliotheque::Cps, "CPS_LibererZone"},
      {"libgalclw32.so", IdBibliotheque::Mica, "MICA_Init"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.source);
    ASSERT_TRUE(plat::copierFichier(std::string(QV_SUBSTITUTE_DIR) + "/" + c.source,
                                    lib + "/" + qv::NomFichierLinux(c.cible), false));
    std::string err;
    // The error names the missing entry point, and the library is left unloaded rather than half
    // loaded.
    EXPECT_FALSE(Bibliotheque(c.cible).charger(lib, &err));
    EXPECT_NE(err.find(c.manquant), std::string::npos) << err;
    EXPECT_FALSE(Bibliotheque(c.cible).chargee());
  }
  std::string sortie;
  // A call through a library counted as absent returns kCodeBibliothequeAbsente without calling
  // anything. The call log is therefore never created.
  EXPECT_EQ(qv::LireDroitsVitalePar(qv::IdBibliotheque::Lecture, qv::kPointLecLire, "CPS", "VITALE",
                                    "", "20260615", &sortie),
            qv::kCodeBibliothequeAbsente);
  EXPECT_EQ(lire("appels.log"), "");
}

TEST_F(SubstitutsAnnexes, EchecDeDemarrageParLeFichierDeFautes) {
  // SSV is forced to 0xF620 (hexadecimal) and STS to 1. SRT has no section, so its start runs
  // normally and answers 0.
  fautes("[SSV_InitLIB2]\r\nCode=F620\r\n[STS_InitLIB2]\r\nCode=1\r\n");
  charger(IdBibliotheque::Ssv);
  charger(IdBibliotheque::Sts);
  charger(IdBibliotheque::Srt);
  auto init = [](IdBibliotheque id) {
    return Bibliotheque(id).fonction<qv::FnSsvInitLib2>(Bibliotheque(id).pointInit())("");
  };
  EXPECT_EQ(init(IdBibliotheque::Ssv), 0xF620);
  EXPECT_EQ(init(IdBibliotheque::Sts), 1);
  EXPECT_EQ(init(IdBibliotheque::Srt), 0);
  // A forced code is still written to the call log like a real result.
  EXPECT_NE(lire("appels.log").find("SSV_InitLIB2() = F620\n"), std::string::npos);
}

// ---- SRT and STS ----------------------------------------------------------------------

TEST_F(SubstitutsAnnexes, SrtEtStsRepondentDepuisLesFichiersDeDonnees) {
  charger(IdBibliotheque::Srt);
  charger(IdBibliotheque::Sts);
  std::string s;
  // The SRT version buffer carries its table version in field 2 of group 1. The STS buffer carries
  // its version string in field 1.
  ASSERT_EQ(qv::LireVersion(IdBibliotheque::Srt, &s), 0);
  EXPECT_EQ(Champ(s, 1, 1, 2), "2026.01");
  ASSERT_EQ(qv::LireVersion(IdBibliotheque::Sts, &s), 0);
  EXPECT_EQ(Champ(s, 1, 1, 1), "SIMULATION STS substitut 1.0");

  // Looking up key "G" in the NGAP table gives a single group 1, whose field 3 holds "3000". An
  // empty key returns the whole table, at least five groups.
  ASSERT_EQ(qv::SrtConsulterDonnee("NGAP", "G", &s), 0);
  EXPECT_EQ(Champ(s, 1, 1, 3), "3000");
  EXPECT_EQ(qv::GroupeExiste(s, 1, 2), 0);
  ASSERT_EQ(qv::SrtConsulterDonnee("NGAP", "", &s), 0);
  EXPECT_EQ(qv::GroupeExiste(s, 1, 5), 1);

  // A keyword search returns one group 1 per matching entry, in table order: "V" then "VG", and
  // nothing more.
  ASSERT_EQ(qv::SrtRechercherParMotCle("visite", &s), 0);
  EXPECT_EQ(Champ(s, 1, 1, 1), "V");
  EXPECT_EQ(Champ(s, 1, 2, 1), "VG");
  EXPECT_EQ(qv::GroupeExiste(s, 1, 3), 0);
  // A keyword that begins with a non-ASCII byte is searched as well and finds a match.
  ASSERT_EQ(qv::SrtRechercherParMotCle("\xC9lectro", &s), 0);

  // The rule's input is itself a buffer: identifier 0x07D0 (2000), group length 2, then one field
  // of length 1 holding "1". The explicit length of 5 fixes the size of the string.
  ASSERT_EQ(qv::SrtAppliquerRegle("C-ExoActe",
                                  std::string("\x07\xD0\x02\x01"
                                              "1",
                                              5),
                                  &s),
            0);
  // The rule result holds its outcome code "0" in field 1 and the rule's name in field 2.
  EXPECT_EQ(Champ(s, 1, 1, 1), "0");
  EXPECT_EQ(Champ(s, 1, 1, 2), "C-ExoActe");

  // Pricing in mode 80 gives "800" in group 3 field 1. Assistance with motif 1 fills a second
  // occurrence of group 10.
  ASSERT_EQ(qv::StsTarification(80, "", &s), 0);
  EXPECT_EQ(Champ(s, 3, 1, 1), "800");
  ASSERT_EQ(qv::StsAssistance(1, "", "", &s), 0);
  EXPECT_EQ(Champ(s, 10, 2, 2), "PREVOYANCE SIMULEE");

  struct Cas {
    const char* id;
    uint16_t obtenu, attendu;
  };
  // The calls run in array order while the array is built, so s ends up holding the output of the
  // last, failing call. The check after the loop relies on that.
  const Cas cas[] = {
      {"cle absente", qv::SrtConsulterDonnee("NGAP", "ZZZ", &s), qv::kSrtDonneeAbsente},
      {"table absente", qv::SrtConsulterDonnee("TABLE", "G", &s), qv::kSrtTableInconnue},
      {"table hors dossier", qv::SrtConsulterDonnee("../../CPS/carte", "", &s),
       qv::kSrtTableInconnue},
      {"regle inconnue", qv::SrtAppliquerRegle("C-Rien", "", &s), qv::kSrtRegleInconnue},
      {"entree illisible", qv::SrtAppliquerRegle("C-Base", "\x07", &s), qv::kSrtParametreInvalide},
      {"mot absent", qv::SrtRechercherParMotCle("zzzz", &s), qv::kSrtDonneeAbsente},
      {"mode inconnu", qv::StsTarification(81, "", &s), qv::kStsModeInconnu},
      {"motif inconnu", qv::StsAssistance(2, "", "", &s), qv::kStsMotifInconnu},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.obtenu, c.attendu);
  }
  // Every failing call leaves its output empty.
  EXPECT_TRUE(s.empty());

  // An unclosed quote in the table file makes the data unreadable. That gives
  // kSrtDonneesIllisibles rather than an absent key.
  ASSERT_TRUE(plat::remplacerFichier(simu_ + "/SRT/tables/NGAP.txt", "0001: \"non ferme\n"));
  EXPECT_EQ(qv::SrtConsulterDonnee("NGAP", "G", &s), qv::kSrtDonneesIllisibles);
  verifierZonesEquilibrees(IdBibliotheque::Srt);
  verifierZonesEquilibrees(IdBibliotheque::Sts);
}

// ---- CPS and reading interfaces ---------------------------------------------------------

TEST_F(SubstitutsAnnexes, InterfacesCpsEtLectureLisentLesMemesLecteurs) {
  charger(IdBibliotheque::Cps);
  charger(IdBibliotheque::Lecture);
  std::string texte, carte;
  ASSERT_TRUE(plat::lireFichier(kDemo + "/CPS/carte.txt", &texte));
  ASSERT_TRUE(qv::TexteVersTampon(texte, &carte));
  std::string cps;
  // The CPS interface reads the same CPS reader and returns the same bytes as the demo card file.
  ASSERT_EQ(
      qv::LireCartePSPar(qv::IdBibliotheque::Cps, qv::kPointCpsLire, "CPS", "VITALE", "1234", &cps),
      0);
  EXPECT_EQ(cps, carte);
  // A wrong code through this interface lowers the tries in the same data directory, which the SSV
  // substitute also uses. It answers kSsvCodePorteurFaux, the code logged as FF21.
  EXPECT_EQ(
      qv::LireCartePSPar(qv::IdBibliotheque::Cps, qv::kPointCpsLire, "CPS", "VITALE", "4711", &cps),
      qv::kSsvCodePorteurFaux);
  EXPECT_TRUE(cps.empty());
  EXPECT_EQ(lire("CPS/essais"), "2\n");

  std::string vitale;
  // The reading interface reads the Vitale card through its own entry point, given as
  // kPointLecLire.
  ASSERT_EQ(qv::LireDroitsVitalePar(qv::IdBibliotheque::Lecture, qv::kPointLecLire, "CPS", "VITALE",
                                    "", "20260615", &vitale),
            0);
  EXPECT_EQ(Champ(vitale, 101, 1, 2), "0123456789");
  // A date of four digits is refused with kSsvParametreInvalide.
  EXPECT_EQ(qv::LireDroitsVitalePar(qv::IdBibliotheque::Lecture, qv::kPointLecLire, "CPS", "VITALE",
                                    "", "2026", &vitale),
            qv::kSsvParametreInvalide);
  ASSERT_TRUE(plat::supprimerFichier(simu_ + "/VITALE/carte.txt"));
  EXPECT_EQ(qv::LireDroitsVitalePar(qv::IdBibliotheque::Lecture, qv::kPointLecLire, "CPS", "VITALE",
                                    "", "20260615", &vitale),
            qv::kSsvPasDeCarteVitale);
  // The fault section is named after this interface's own entry point, so the SSV sections do not
  // apply here.
  fautes("[CPS_LireCartePS]\r\nCode=F005\r\n");
  EXPECT_EQ(
      qv::LireCartePSPar(qv::IdBibliotheque::Cps, qv::kPointCpsLire, "CPS", "VITALE", "1234", &cps),
      0xF005);

  const std::string journal = lire("appels.log");
  EXPECT_EQ(journal.find("4711"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("1234"), std::string::npos) << journal;
  // This interface masks the code in its log line in the same way as SSV.
  EXPECT_NE(journal.find("CPS_LireCartePS(R1=CPS, R2=VITALE, PIN=****) = FF21\n"),
            std::string::npos)
      << journal;
  EXPECT_NE(journal.find("LEC_LibererZone(zone) = 0000\n"), std::string::npos) << journal;
  verifierZonesEquilibrees(IdBibliotheque::Cps);
  verifierZonesEquilibrees(IdBibliotheque::Lecture);
}

// ---- GALSS payment exchange ----------------------------------------------------------------

TEST_F(SubstitutsAnnexes, EchangeDePaiementGalss) {
  struct Cas {
    int64_t centimes;
    const char* chiffres;
  };
  // The amount is sent as exactly 8 decimal digits, padded with zeros. 0, 1250 and the largest
  // amount that fits are the cases.
  const Cas cas[] = {{0, "00000000"}, {1250, "00001250"}, {99999999, "99999999"}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.centimes);
    // Clears both the traces and the log, so each amount is checked on its own exact sequence.
    traces_.clear();
    ASSERT_TRUE(plat::remplacerFichier(simu_ + "/appels.log", ""));
    qv::ResultatPaiementGalss r;
    std::string err;
    // PaiementGalss loads the library itself, runs the whole exchange and releases it again before
    // returning.
    ASSERT_EQ(qv::PaiementGalss(QV_SUBSTITUTE_DIR, "VITALE", c.centimes, &r, &err), 0) << err;
    EXPECT_TRUE(r.accepte);
    // The terminal's answer is the byte '2' followed by a null byte, which counts as accepted.
    EXPECT_EQ(r.reponse, std::string("2\0", 2));
    EXPECT_FALSE(Bibliotheque(IdBibliotheque::Galss).chargee());
    // Session and exclusivity numbers run on within the client's life.
    ASSERT_FALSE(traces_.empty());
    int n = 0;
    // The session number changes from one client to the next, so it is taken from the first trace.
    // The exclusivity number that follows is expected to be one more.
    ASSERT_EQ(std::sscanf(traces_[0].c_str(), "OuvrirSession = 0, numSession=%d", &n), 1);
    const std::string sn = std::to_string(n), sx = std::to_string(n + 1);
    // The five steps always run in this order. The answer bytes are traced in hexadecimal, so '2'
    // shows as 32.
    const std::vector<std::string> attendu = {
        "OuvrirSession = 0, numSession=" + sn + ", Lad=1",
        "DebutExclusivite = 0, NumExclusivite=" + sx, "Echange = 0, lReponse=2, Reponse=32 0",
        "FinExclusivite = 0", "FermerSession = 0, NumExclusivite=0"};
    EXPECT_EQ(traces_, attendu);
    // The exclusivity is requested under the name "<session>:1". The request is 37 bytes on
    // channel 0 and carries the amount as its 8 digits.
    const std::string journal = "OuvrirSession(QUORCB, VITALE) = 0000\nDebutExclusivite(" + sn +
                                ":1, QUORCB, VITALE) = 0000\nEchange(session=" + sn +
                                ", canal=0, longueur=37, montant=" + c.chiffres +
                                ") = 0000\nFinExclusivite(" + sx + ") = 0000\nFermerSession(" + sn +
                                ") = 0000\n";
    EXPECT_EQ(lire("appels.log"), journal);
  }
}

TEST_F(SubstitutsAnnexes, PaiementRefuseOuEnEchec) {
  qv::ResultatPaiementGalss r;
  // Refused by the terminal: the exchange itself succeeds.
  fautes("[Echange]\r\nReponse=0\r\n");
  ASSERT_EQ(qv::PaiementGalss(QV_SUBSTITUTE_DIR, "VITALE", 1250, &r), 0);
  EXPECT_FALSE(r.accepte);
  EXPECT_EQ(r.reponse, std::string("0\0", 2));

  // A failing exchange still gives the exclusivity and the session back.
  fautes("[Echange]\r\nCode=15\r\n");
  ASSERT_TRUE(plat::remplacerFichier(simu_ + "/appels.log", ""));
  traces_.clear();
  EXPECT_EQ(qv::PaiementGalss(QV_SUBSTITUTE_DIR, "VITALE", 1250, &r), 0x15);
  EXPECT_FALSE(r.accepte);
  // After the failed exchange, the exclusivity end and the session close still run, giving the
  // full five traces. The exchange traces an empty answer.
  ASSERT_EQ(traces_.size(), 5u);
  EXPECT_EQ(traces_[2], "Echange = 15, lReponse=0, Reponse=0 0");
  EXPECT_NE(lire("appels.log").find("FermerSession("), std::string::npos);
  EXPECT_NE(lire("appels.log").find("FinExclusivite("), std::string::npos);

  // Unknown resource: stops at the session.
  traces_.clear();
  // An unknown resource fails when the session is opened. Only that step is traced, and the
  // library is still released.
  EXPECT_EQ(qv::PaiementGalss(QV_SUBSTITUTE_DIR, "AUTRE", 1250, &r), qv::kGalssRessourceInconnue);
  EXPECT_EQ(traces_.size(), 1u);
  EXPECT_FALSE(Bibliotheque(IdBibliotheque::Galss).chargee());

  // Amounts that do not fit: nothing loaded, nothing called.
  ASSERT_TRUE(plat::remplacerFichier(simu_ + "/appels.log", ""));
  // A negative amount or one of 9 digits cannot be written as 8 digits. It is refused before
  // loading, so nothing is logged.
  for (int64_t centimes : {int64_t{-1}, int64_t{100000000}})
    EXPECT_EQ(qv::PaiementGalss(QV_SUBSTITUTE_DIR, "VITALE", centimes, &r),
              qv::kCodeMontantGalssInvalide);
  EXPECT_EQ(lire("appels.log"), "");
  std::string err;
  // A directory without the library gives kCodeBibliothequeAbsente and an error message.
  EXPECT_EQ(qv::PaiementGalss(dossier_.chemin(), "VITALE", 1250, &r, &err),
            qv::kCodeBibliothequeAbsente);
  EXPECT_FALSE(err.empty());
}

// The substitute checks the request the module builds, byte for byte.
TEST_F(SubstitutsAnnexes, EchangeRefuseUneRequeteMalFormee) {
  charger(IdBibliotheque::Galss);
  const qv::BibliothequeSesam& g = Bibliotheque(IdBibliotheque::Galss);
  int32_t session = 0, exclusivite = 0;
  uint32_t lad = 0;
  // The session is opened by hand so that each step can be misused on purpose.
  ASSERT_EQ(
      g.fonction<qv::FnGalssOuvrirSession>("OuvrirSession")("QUORCB", "VITALE", &session, &lad), 0);
  uint8_t reponse[8];
  std::size_t longueur = sizeof reponse;
  auto* echange = g.fonction<qv::FnGalssEchange>("Echange");
  // A 37-byte request whose first three bytes are set and whose rest is zero is enough to reach
  // the checks. Before any exclusivity, it is refused with kGalssSansExclusivite.
  const uint8_t requete[37] = {0xFF, 0x01, 0x0A};
  EXPECT_EQ(echange(session, 0, requete, sizeof requete, reponse, &longueur),
            qv::kGalssSansExclusivite);
  // The exclusivity name follows the form the module uses, "<session>:1".
  const std::string nom = std::to_string(session) + ":1";
  ASSERT_EQ(g.fonction<qv::FnGalssDebutExclusivite>("DebutExclusivite")(nom.c_str(), "QUORCB",
                                                                        "VITALE", &exclusivite),
            0);
  longueur = sizeof reponse;
  // With the exclusivity held, the substitute checks the request content, refuses it as malformed
  // and reports an answer length of 0.
  EXPECT_EQ(echange(session, 0, requete, sizeof requete, reponse, &longueur),
            qv::kGalssRequeteInvalide);
  EXPECT_EQ(longueur, 0u);
  // An exclusivity can be ended only once: the second end finds none.
  EXPECT_EQ(g.fonction<qv::FnGalssFinExclusivite>("FinExclusivite")(exclusivite), 0);
  EXPECT_EQ(g.fonction<qv::FnGalssFinExclusivite>("FinExclusivite")(exclusivite),
            qv::kGalssSansExclusivite);
  int32_t rendue = -1;
  // Closing the session gives back exclusivity number 0. A second close no longer knows the
  // session.
  EXPECT_EQ(g.fonction<qv::FnGalssFermerSession>("FermerSession")(session, &rendue), 0);
  EXPECT_EQ(rendue, 0);
  EXPECT_EQ(g.fonction<qv::FnGalssFermerSession>("FermerSession")(session, &rendue),
            qv::kGalssSessionInconnue);
}

// ---- Card agent ---------------------------------------------------------------------------

TEST_F(SubstitutsAnnexes, AgentDeCartes) {
  charger(IdBibliotheque::Mica);
  qv::PresenceCarte p;
  // Before MicaInit, every call answers kMicaNonInitialise.
  EXPECT_EQ(qv::MicaControlePresenceCarteCPS(&p), qv::kMicaNonInitialise);
  ASSERT_EQ(qv::MicaInit(), 0);
  std::string version;
  ASSERT_EQ(qv::MicaLireVersion(&version), 0);
  EXPECT_EQ(version, "SIMULATION MICA substitut 1.0");

  // The presence checks give each card's serial number and state from the demo data.
  ASSERT_EQ(qv::MicaControlePresenceCarteCPS(&p), 0);
  EXPECT_EQ(p.numeroSerie, "10001234567");
  EXPECT_EQ(p.etat, qv::kEtatCartePresente);
  ASSERT_EQ(qv::MicaControlePresenceCarteVitale(&p), 0);
  EXPECT_EQ(p.numeroSerie, "0123456789");
  // The Vitale presence check is traced as one multi-line block, compared here in full.
  EXPECT_NE(std::find(traces_.begin(), traces_.end(),
                      "\nMICA_ControlePresenceCarteVitale = 0\nNum. de s\xE9rie : 0123456789\n"
                      "Etat carte : 01\n"),
            traces_.end());

  std::string assertion;
  // The assertion names the card and its serial number. It is returned to the caller but never
  // written into any trace line.
  ASSERT_EQ(qv::MicaAssertionSigneeCPS("demande", &assertion), 0);
  EXPECT_EQ(assertion, "<assertion carte=\"CPS\" serie=\"10001234567\"/>");
  for (const std::string& t : traces_) EXPECT_EQ(t.find("<assertion"), std::string::npos) << t;

  // With 0 tries left, the CPS is reported as present but blocked.
  ASSERT_TRUE(plat::remplacerFichier(simu_ + "/CPS/essais", "0\n"));
  ASSERT_EQ(qv::MicaControlePresenceCarteCPS(&p), 0);
  EXPECT_EQ(p.etat, qv::kEtatCarteBloquee);
  // Removing the card file still lets the presence check succeed: the state becomes absent and the
  // serial number is cleared. The Vitale assertion, however, fails with the "no card" code and
  // leaves the output empty.
  ASSERT_TRUE(plat::supprimerFichier(simu_ + "/VITALE/carte.txt"));
  ASSERT_EQ(qv::MicaControlePresenceCarteVitale(&p), 0);
  EXPECT_EQ(p.etat, qv::kEtatCarteAbsente);
  EXPECT_EQ(p.numeroSerie, "");
  EXPECT_EQ(qv::MicaAssertionVitale("demande", &assertion), qv::kSsvPasDeCarteVitale);
  EXPECT_TRUE(assertion.empty());

  // mica.ini can map the Vitale reader to another name. A name the substitute does not know gives
  // kSsvLecteurInconnu.
  ASSERT_TRUE(plat::remplacerFichier(simu_ + "/mica.ini", "[Lecteurs]\r\nVitale=AUTRE\r\n"));
  EXPECT_EQ(qv::MicaControlePresenceCarteVitale(&p), qv::kSsvLecteurInconnu);
  // MicaTerminer brings the agent back to the uninitialised state.
  ASSERT_EQ(qv::MicaTerminer(), 0);
  EXPECT_EQ(qv::MicaControlePresenceCarteCPS(&p), qv::kMicaNonInitialise);
  // Once the library is released, the module's wrappers answer kCodeBibliothequeAbsente.
  Bibliotheque(IdBibliotheque::Mica).liberer();
  EXPECT_EQ(qv::MicaLireVersion(&version), qv::kCodeBibliothequeAbsente);
}

}  // namespace
