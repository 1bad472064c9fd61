// Tests of sesam/bibliotheques.h and sesam/galss.h: the library set, loading
// with its entry-point check, the absent-library code, the zone convention
// and its counters, the reader resources and the payment request.
#include "sesam/bibliotheques.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "core/config.h"
#include "platform/bibliotheque_dynamique.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "sesam/galss.h"
#include "sesam/routage.h"
#include "tests/dossier_module.h"

namespace {

using qv::Bibliotheque;
using qv::IdBibliotheque;

const std::string kHelpers = QV_TEST_HELPER_DIR;

using Compteur = int();
using Texte = const char*();

// A module folder with a "lib" sub-folder where a test library is copied
// under the SSV library's Linux name; every library released at both ends.
class Bibliotheques : public ::testing::Test {
 protected:
  // Each test gets a fresh module folder with an empty lib sub-folder. The routing state is reset
  // before ssvPrete is set, so every test starts from that reset state plus this one flag.
  void SetUp() override {
    ASSERT_TRUE(dossier_.creer("qv_biblio"));
    lib_ = dossier_.chemin() + "/lib";
    ASSERT_TRUE(plat::creerDossier(lib_));
    qv::ReinitialiserRoutage();
    // The SSV calls go through their wrappers, which reach a loaded SSV
    // once its start is done, as the start of the libraries would leave it.
    qv::g_routage.ssvPrete = true;
  }
  // The routing state is reset again so a flag or counter left by one test does not carry over
  // into the next.
  void TearDown() override { qv::ReinitialiserRoutage(); }

  // Copies test library lib<source>.so as the SSV library of lib_.
  void installerSsv(const char* source) {
    // The copy is named with NomFichierLinux(Ssv), so charger(lib_) finds the test library exactly
    // under the SSV file name.
    ASSERT_TRUE(plat::copierFichier(kHelpers + "/lib" + source + ".so",
                                    lib_ + "/" + qv::NomFichierLinux(IdBibliotheque::Ssv), false));
  }

  // Reads a counter exported by the loaded SSV library. When the lookup gives no function it
  // returns -1, so a missing counter fails any comparison with 0 or 1 instead of passing silently.
  int compteurSsv(const char* nom) {
    Compteur* f = Bibliotheque(IdBibliotheque::Ssv).fonction<Compteur>(nom);
    return f ? f() : -1;
  }

  // Zone balance: every zone the module allocated was freed and none was lost, and the library
  // itself reports no zone still alive. It needs SSV loaded; otherwise compteurSsv gives -1 and
  // the last check fails.
  void verifierZonesEquilibrees() {
    EXPECT_EQ(qv::g_bibliotheques.zonesAllouees, qv::g_bibliotheques.zonesLiberees);
    EXPECT_EQ(qv::g_bibliotheques.zonesPerdues, 0u);
    EXPECT_EQ(compteurSsv("FAUX_ZonesVivantes"), 0);
  }

  qvtest::DossierModule dossier_;
  std::string lib_;
};

// For each of the seven libraries, the description table, the Linux file name, the setting's
// default and the settings catalogue must agree. The table also fixes which init and release entry
// points each library requires; nullptr means none.
TEST(TableBibliotheques, NomsEtPointsDEntree) {
  struct Cas {
    IdBibliotheque id;
    const char* fichier;
    const char* init;
    const char* liberer;
  };
  const Cas cas[] = {
      {IdBibliotheque::Ssv, "libssvw32.so", "SSV_InitLIB2", "SSV_LibererZoneMem"},
      {IdBibliotheque::Srt, "libsrtw32.so", "SRT_InitLIB2", "SRT_LibererZoneMem"},
      {IdBibliotheque::Sts, "libstsw32.so", "STS_InitLIB2", "STS_LibererZoneMem"},
      {IdBibliotheque::Galss, "libgalclw32.so", nullptr, nullptr},
      {IdBibliotheque::Cps, "libcpsw32.so", nullptr, "CPS_LibererZone"},
      {IdBibliotheque::Lecture, "libapi_lec.so", nullptr, "LEC_LibererZone"},
      {IdBibliotheque::Mica, "libmica.so", "MICA_Init", nullptr},
  };
  for (const Cas& c : cas) {
    const qv::DescriptionBibliotheque& d = qv::DescriptionDe(c.id);
    SCOPED_TRACE(d.nom);
    EXPECT_EQ(d.id, c.id);
    EXPECT_EQ(qv::NomFichierLinux(c.id), c.fichier);
    // The setting that names the file has today's name as its default.
    ASSERT_NE(d.fichier, nullptr);
    EXPECT_EQ(d.fichier->defaut, c.fichier);
    const qv::CleCatalogue* cle = qv::TrouverCle(d.fichier->section, d.fichier->cle);
    ASSERT_NE(cle, nullptr) << "in the settings catalogue";
    EXPECT_EQ(cle->defaut, std::optional<std::string>(c.fichier));
    // A null entry point is compared as an empty string, so a null in the description matches a
    // null in the table and EXPECT_STREQ never receives a null.
    EXPECT_STREQ(d.init ? d.init : "", c.init ? c.init : "");
    EXPECT_STREQ(d.liberer ? d.liberer : "", c.liberer ? c.liberer : "");
  }
}

// With nothing loaded, both wrappers return kCodeBibliothequeAbsente and clear the output, which
// held "ancien" before the call.
TEST_F(Bibliotheques, AbsenteRend0x400SansRienAppeler) {
  std::string sortie = "ancien";
  EXPECT_EQ(qv::AppelLireConfig(&sortie), qv::kCodeBibliothequeAbsente);
  EXPECT_EQ(sortie, "");
  sortie = "ancien";
  EXPECT_EQ(qv::AppelLireCartePS("PS", "LEC", "1234", &sortie), qv::kCodeBibliothequeAbsente);
  EXPECT_EQ(sortie, "");
  // No zone was allocated, so the absent path returns before any input zone is built.
  EXPECT_EQ(qv::g_bibliotheques.zonesAllouees, 0u);
}

TEST_F(Bibliotheques, DossierRelatifOuFichierAbsentRefuses) {
  // The file is installed, yet the relative folder "lib" is refused with an error text. SRT has no
  // file in lib_, so its load fails and leaves it unloaded.
  installerSsv("ssvfaux");
  std::string err;
  EXPECT_FALSE(Bibliotheque(IdBibliotheque::Ssv).charger("lib", &err));
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(Bibliotheque(IdBibliotheque::Srt).charger(lib_, &err));
  EXPECT_FALSE(Bibliotheque(IdBibliotheque::Srt).chargee());
}

TEST_F(Bibliotheques, PointDEntreeManquantVautAbsente) {
  // The "ssvincomplet" library lacks SSV_LibererZoneMem, and the load error must name that missing
  // point.
  installerSsv("ssvincomplet");
  // The test's own handle keeps the library mapped, so its counter survives
  // the module's release.
  plat::Bibliotheque temoin;
  ASSERT_TRUE(temoin.charger(lib_ + "/libssvw32.so"));

  std::string err;
  // One missing required entry point makes the whole load fail; the library is not kept
  // half-loaded.
  EXPECT_FALSE(Bibliotheque(IdBibliotheque::Ssv).charger(lib_, &err));
  EXPECT_NE(err.find("SSV_LibererZoneMem"), std::string::npos) << err;
  EXPECT_FALSE(Bibliotheque(IdBibliotheque::Ssv).chargee());

  std::string sortie;
  EXPECT_EQ(qv::AppelLireConfig(&sortie), qv::kCodeBibliothequeAbsente);
  // With SSV not loaded, an SSV input zone falls back to the heap instead of a library zone.
  qv::ZoneEntree entree(IdBibliotheque::Ssv);
  ASSERT_TRUE(entree.remplir("abc"));
  EXPECT_TRUE(entree.surLeTas());
  entree.liberer();
  // FAUX_Appels stays at 0: neither the refused load, nor the absent-library call, nor the heap
  // zone reached any function of the library.
  EXPECT_EQ(temoin.fonction<Compteur>("FAUX_Appels")(), 0);
}

TEST_F(Bibliotheques, LireConfigCopieEtLibereLaZone) {
  installerSsv("ssvfaux");
  std::string err;
  ASSERT_TRUE(Bibliotheque(IdBibliotheque::Ssv).charger(lib_, &err)) << err;
  // pointInit reports the init entry point named in the SSV description.
  EXPECT_STREQ(Bibliotheque(IdBibliotheque::Ssv).pointInit(), "SSV_InitLIB2");

  std::string sortie;
  // The expected output is the 8-byte zone of the fake library copied whole, leading zero byte
  // included, so the copy does not stop at the first zero.
  EXPECT_EQ(qv::AppelLireConfig(&sortie), 0);
  EXPECT_EQ(sortie, std::string("\x00\x01\x05\x04"
                                "FAUX",
                                8));
  // One allocation for one call; verifierZonesEquilibrees then checks that the same zone was
  // released.
  EXPECT_EQ(qv::g_bibliotheques.zonesAllouees, 1u);
  verifierZonesEquilibrees();
}

TEST_F(Bibliotheques, LireCartePSOrdreDesArgumentsEtCode) {
  installerSsv("ssvfaux");
  ASSERT_TRUE(Bibliotheque(IdBibliotheque::Ssv).charger(lib_));

  std::string sortie;
  // The arguments are passed in the order PS, reader, code. The fake library echoes them joined by
  // '|' through FAUX_DerniersArguments, which catches any swap between them.
  EXPECT_EQ(qv::AppelLireCartePS("PS1", "LECT", "1234", &sortie), 0);
  // The 17 bytes are the returned zone copied whole, with its embedded zeros.
  EXPECT_EQ(sortie, std::string("\x00\x01\x0E\x03PS1\x04LECT\x04"
                                "1234",
                                17));
  EXPECT_STREQ(Bibliotheque(IdBibliotheque::Ssv).fonction<Texte>("FAUX_DerniersArguments")(),
               "PS1|LECT|1234");

  // The library's error code comes back as is, with no zone to free.
  EXPECT_EQ(qv::AppelLireCartePS("", "LECT", "", &sortie), 0xF001);
  EXPECT_EQ(sortie, "");
  verifierZonesEquilibrees();
}

// Load, read, release, reload, read, then fill an input zone: three allocations in all, each
// released.
TEST_F(Bibliotheques, ZonesEquilibreesApresLiberationEtRechargement) {
  installerSsv("ssvfaux");
  qv::BibliothequeSesam& ssv = Bibliotheque(IdBibliotheque::Ssv);
  ASSERT_TRUE(ssv.charger(lib_));
  std::string avant;
  ASSERT_EQ(qv::AppelLireConfig(&avant), 0);

  ssv.liberer();
  ASSERT_TRUE(ssv.charger(lib_));
  std::string apres;
  ASSERT_EQ(qv::AppelLireConfig(&apres), 0);
  {
    // With SSV loaded, remplir takes the zone from the library rather than the heap. The library
    // counts it as live until the destructor at the end of the block frees it.
    qv::ZoneEntree entree(IdBibliotheque::Ssv);
    ASSERT_TRUE(entree.remplir("donnees"));
    EXPECT_FALSE(entree.surLeTas());
    EXPECT_EQ(compteurSsv("FAUX_ZonesVivantes"), 1);
  }

  // What the module kept before the reload is its own copy.
  EXPECT_EQ(avant, apres);
  // Three zones: one for each of the two LireConfig calls and one for the input zone.
  EXPECT_EQ(qv::g_bibliotheques.zonesAllouees, 3u);
  verifierZonesEquilibrees();
}

TEST_F(Bibliotheques, ZoneEntreeSurLeTasSansSsv) {
  {
    // Without SSV the zone is on the heap and keeps embedded zeros. Two fills count two
    // allocations: the first zone is freed by the refill, the second (empty) one by the
    // destructor.
    qv::ZoneEntree entree(IdBibliotheque::Ssv);
    ASSERT_TRUE(entree.remplir(std::string("a\0b", 3)));
    EXPECT_TRUE(entree.surLeTas());
    ASSERT_EQ(entree.taille(), 3u);
    EXPECT_EQ(std::string(static_cast<const char*>(entree.zone()), 3), std::string("a\0b", 3));
    ASSERT_TRUE(entree.remplir(""));  // refilling frees the first zone
    EXPECT_EQ(entree.taille(), 0u);
  }
  EXPECT_EQ(qv::g_bibliotheques.zonesAllouees, 2u);
  EXPECT_EQ(qv::g_bibliotheques.zonesLiberees, 2u);
}

// ---- Reader resources ----------------------------------------------------------

class Ressources : public ::testing::Test {
 protected:
  // Each test gets its own module folder; LireRessourcesLecteurs reads galss.ini and Quorvane.ini
  // written there.
  void SetUp() override { ASSERT_TRUE(dossier_.creer("qv_galss")); }

  void ecrire(const std::string& nom, const std::string& texte) {
    // Binary mode writes "\n" as is. The profile cache is emptied so the next read sees the new
    // contents, not cached ones.
    std::ofstream(dossier_.chemin() + "/" + nom, std::ios::binary) << texte;
    plat::viderCacheProfils();
  }

  qvtest::DossierModule dossier_;
};

TEST_F(Ressources, QuatreVariantesDeGalssIni) {
  struct Cas {
    const char* id;
    const char* galss;   // contents of galss.ini; nullptr: no file
    const char* config;  // contents of Quorvane.ini
    const char* ps;
    const char* lecteur;
  };
  // LAD=1 marks the PS resource and LAD=0 the reader; each takes its NomLAD. In the second case,
  // sections are taken by number and the first match per role wins, whatever the section's letter
  // case. Lowercase lad_2 gives PS2 before LAD_4, LAD_3 gives LECT3 before LAD_5, and LAD_1 with
  // LAD=2 counts as neither. In the last case NomRessourcePS overrides the PS, while an empty
  // NomRessourceLecteur leaves VITALE from galss.ini.
  const Cas cas[] = {
      {"sections 1 et 2",
       "[CANAL1.PAD1.LAD_1]\nLAD=1\nNomLAD=PSS\n[CANAL1.PAD1.LAD_2]\nLAD=0\nNomLAD=VITALE\n", "",
       "PSS", "VITALE"},
      {"sections 4 et 3, premiere gagne",
       "[CANAL1.PAD1.LAD_1]\nLAD=2\nNomLAD=AUTRE\n[CANAL1.PAD1.LAD_3]\nLAD=0\nNomLAD=LECT3\n"
       "[CANAL1.PAD1.LAD_4]\nLAD=1\nNomLAD=PS4\n[CANAL1.PAD1.LAD_5]\nLAD=0\nNomLAD=HORS\n"
       "[canal1.pad1.lad_2]\nLAD=1\nNomLAD=PS2\n",
       "", "PS2", "LECT3"},
      {"pas de fichier", nullptr, "", "", ""},
      {"surcharges du module",
       "[CANAL1.PAD1.LAD_1]\nLAD=1\nNomLAD=PSS\n[CANAL1.PAD1.LAD_2]\nLAD=0\nNomLAD=VITALE\n",
       "[SESAM-Vitale]\nNomRessourcePS=MONPS\nNomRessourceLecteur=\n", "MONPS", "VITALE"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // Both spellings are removed, one before and one after each case, so every case starts with no
    // galss.ini at all.
    std::remove((dossier_.chemin() + "/galss.ini").c_str());
    if (c.galss) ecrire("GALSS.INI", c.galss);  // found whatever its case
    ecrire("Quorvane.ini", c.config);
    qv::RessourcesLecteurs r = qv::LireRessourcesLecteurs();
    EXPECT_EQ(r.ps, c.ps);
    EXPECT_EQ(r.lecteur, c.lecteur);
    std::remove((dossier_.chemin() + "/GALSS.INI").c_str());
  }
}

// ---- Payment request --------------------------------------------------------------

TEST(RequeteGalss, MontantsEtRefus) {
  // Eight digits allow up to 99999999 centimes; 100000000 needs nine and is refused, as is a
  // negative amount. A refusal clears the request and sets an error text.
  struct Cas {
    const char* id;
    int64_t centimes;
    const char* chiffres;  // nullptr: refused
  };
  const Cas cas[] = {
      {"zero", 0, "00000000"},           {"douze cinquante", 1250, "00001250"},
      {"maximum", 99999999, "99999999"}, {"trop grand", 100000000, nullptr},
      {"negatif", -1, nullptr},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::string requete = "ancienne", err;
    bool ok = qv::RequetePaiementGalss(c.centimes, &requete, &err);
    if (!c.chiffres) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(requete, "");
      EXPECT_FALSE(err.empty());
      continue;
    }
    ASSERT_TRUE(ok);
    // The expected request is 3 header bytes, 8 zero-padded digits (1250 gives "00001250"),
    // "EUR978" and 20 spaces: 3 + 8 + 6 + 20 = 37 bytes, which must equal kTailleRequeteGalss.
    std::string attendu("\xFF\x01\x0A", 3);
    attendu += c.chiffres;
    attendu += "EUR978";
    attendu += std::string(20, ' ');
    EXPECT_EQ(requete.size(), qv::kTailleRequeteGalss);
    EXPECT_EQ(requete, attendu);
  }
}

TEST(RequeteGalss, ReponseAcceptee) {
  // Acceptance needs exactly "2" followed by a zero byte. "2" without the zero, "0\0" and "22\0"
  // are all refused.
  EXPECT_TRUE(qv::PaiementAccepte(std::string("2\0", 2)));
  EXPECT_FALSE(qv::PaiementAccepte("2"));
  EXPECT_FALSE(qv::PaiementAccepte(std::string("0\0", 2)));
  EXPECT_FALSE(qv::PaiementAccepte(std::string("22\0", 3)));
}

}  // namespace
