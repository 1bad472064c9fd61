// Tests of the library codes turned into messages: every range of SSV codes,
// the field and group named from the registered input buffer, the error
// tables (exact first item, commas kept, empty text, missing file), the SRT
// and STS tables and fallbacks, and the report with its letter, caption
// suffix, comment table and the buffer forgotten after it.
#include "sesam/codes_retour.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/interaction.h"
#include "exchange/erreurs.h"
#include "sesam/ssv_api.h"
#include "sesam/tampon.h"
#include "tests/exchange/fixture_echange.h"

namespace {

using namespace plat::litteraux;
using qv::IdBibliotheque;
using qvtest::w;

// Group 1110 with one field, group 1120 with a short field and a 40-byte one:
// the third field of the buffer is 1120-2.
std::string TamponFacture() {
  // Fields are numbered across the whole buffer: 1110-1 is field 1, 1120-1 field 2, and the
  // 40-character 1120-2 field 3. Groups count the same way, with 1110 as group 1 and 1120 as group
  // 2. Every edit must return Faite or the buffer would not have that layout.
  qv::TamponSsv t = qv::NouveauTampon(256);
  EXPECT_EQ(qv::CreerGroupe(t, 1110, 1), qv::Edition::Faite);
  EXPECT_EQ(qv::DefinirChamp(t, 1110, 1, 1, "A"), qv::Edition::Faite);
  EXPECT_EQ(qv::CreerGroupe(t, 1120, 2), qv::Edition::Faite);
  EXPECT_EQ(qv::DefinirChamp(t, 1120, 1, 1, "B"), qv::Edition::Faite);
  EXPECT_EQ(qv::DefinirChamp(t, 1120, 1, 2, "0123456789012345678901234567890123456789"),
            qv::Edition::Faite);
  return t.octets;
}

class CodesRetour : public qvtest::FixtureEchange {
 protected:
  // The registered input buffer is forgotten before the base teardown, so a buffer kept by one
  // test never names a field in the next.
  void TearDown() override {
    qv::OublierTamponEntree();
    FixtureEchange::TearDown();
  }
  void table(std::string_view nom, std::string_view lignes) {
    // Writes <nom>.tab into the tables folder, which TexteTableCodes and the reports read.
    ecrire(tables() + "/" + std::string(nom) + ".tab", lignes);
  }
  // Reads key c of section Erreur in Erreurs.par, where SignalerErreurSesam writes its report.
  std::string erreurs(std::string_view c) { return cle(fichier("Erreurs.par"), "Erreur", c); }
};

struct CasMessage {
  const char* id;
  uint16_t code;
  bool tampon;  // the input buffer is registered
  std::string attendu;
};

TEST_F(CodesRetour, ChaquePlageDeCodesSsvASonTexte) {
  const std::string param = w("Erreur de paramètre d'entrée"_w);
  const std::string donnee = w("Erreur de donnée d'entrée"_w);
  // Worked cases: 0x9003 names field 3; with the buffer registered it adds "1120-2" and the
  // field's first 28 characters followed by "...". 0x9009 and 0xF905 point past the 3 fields and 2
  // groups of the buffer, so only the number is shown. Codes outside every range, such as 0xF61A
  // and 0xFDFF, fall back to "Erreur SESAM-Vitale n° " with four upper-case hex digits.
  const std::vector<CasMessage> cas = {
      {"champ nomme", 0x9003, true,
       param + " (champ 3) : 1120-2 [0123456789012345678901234567...]"},
      {"champ sans tampon", 0x9003, false, param + " (champ 3)"},
      {"champ au-dela du tampon", 0x9009, true, param + " (champ 9)"},
      {"champ 0", 0x9000, true, param + " (champ 0)"},
      {"identificateur", 0xA005, false, param + " (identificateur incorrect dans le groupe 5)"},
      {"nombre de champs", 0xA805, false, param + " (nombre de champs incorrect dans le groupe 5)"},
      {"identificateur groupe", 0xB001, false, param + " (identificateur groupe 1)"},
      {"prestation", 0xE001, false, donnee + " (prestation 1)"},
      {"valeur incoherente", 0xE201, false, donnee + w(" (valeur du champ 1 incohérente)"_w)},
      {"fichier", 0xF612, false,
       w("Fichier inaccessible en lecture - inexistant ou pas le droit d'accès  (n° 2)"_w)},
      {"version", 0xF620, false, w("Version incompatible avec la DLL des SSV (n° 0)"_w)},
      {"crc", 0xF639, false, w("Erreur CRC (n° 9)"_w)},
      {"structure", 0xF641, false, w("Structure interne invalide (n° 1)"_w)},
      {"table absente", 0xF650, false, w("Table absente du fichier (n° 0)"_w)},
      {"nom de fichier", 0xF663, false, w("Mauvais nom de fichier (n° 3)"_w)},
      {"groupe nomme", 0xF902, true, param + " (groupe 2) : 1120"},
      {"groupe sans tampon", 0xF901, false, param + " (groupe 1)"},
      {"groupe au-dela du tampon", 0xF905, true, param + " (groupe 5)"},
      {"arl", 0xFD02, false, param + " (ARL 1)"},
      {"certificats", 0xFE01, false,
       w("Interface Full PC/SC : attention, certains certificats de chiffrement ne sont plus "
         "valides (expirés) (0)"_w)},
      {"hors plage apres F619", 0xF61A, false, w("Erreur SESAM-Vitale n° F61A"_w)},
      {"FDFF hors plage", 0xFDFF, false, w("Erreur SESAM-Vitale n° FDFF"_w)},
      {"inconnu sans table", 0x1234, false, w("Erreur SESAM-Vitale n° 1234"_w)},
  };
  const std::string tampon = TamponFacture();
  for (const CasMessage& c : cas) {
    SCOPED_TRACE(c.id);
    // The buffer is registered or forgotten for each case, because the text of a field or group
    // code depends on whether one is registered.
    if (c.tampon)
      qv::RetenirTamponEntree(tampon);
    else
      qv::OublierTamponEntree();
    EXPECT_EQ(qv::TexteCodeSesam(IdBibliotheque::Ssv, c.code), c.attendu);
  }
}

TEST_F(CodesRetour, LaTableDonneLeTexteApresLaPremiereVirgule) {
  // The first item must equal the code's four upper-case hex digits: "12345" does not match
  // 0x1234, and "abcd" does not match 0xABCD. The first line for a code wins, the text is
  // everything after the first comma with later commas kept, and a line with no comma gives an
  // empty text. Lines end with either CRLF or LF.
  table("Erreurs",
        "12345,pas celle-ci\r\n"
        "abcd,minuscules\r\n"
        "1234,Carte absente, ou mal ins\xE9r\xE9"
        "e\r\n"
        "1234,seconde ligne\r\n"
        "0F0F\r\n"
        "ABCD,majuscules\n");
  struct Cas {
    const char* id;
    uint16_t code;
    std::optional<std::string> attendu;
  };
  const std::vector<Cas> cas = {
      {"virgules gardees, premiere ligne", 0x1234, w("Carte absente, ou mal insérée"_w)},
      {"ligne sans texte", 0x0F0F, std::string()},
      {"majuscules seulement", 0xABCD, std::string("majuscules")},
      {"absent", 0x4321, std::nullopt},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(qv::TexteTableCodes("Erreurs", c.code), c.attendu);
  }
  // A table file that does not exist gives nullopt, not an empty text.
  EXPECT_EQ(qv::TexteTableCodes("Introuvable", 0x1234), std::nullopt);
  // An unknown code takes its table text; an empty text stays empty.
  EXPECT_EQ(qv::TexteCodeSesam(IdBibliotheque::Ssv, 0x1234), w("Carte absente, ou mal insérée"_w));
  EXPECT_EQ(qv::TexteCodeSesam(IdBibliotheque::Ssv, 0x0F0F), "");
  // A range code never reads the table.
  table("Erreurs", "A005,texte de table\n");
  EXPECT_EQ(qv::TexteCodeSesam(IdBibliotheque::Ssv, 0xA005),
            w("Erreur de paramètre d'entrée (identificateur incorrect dans le groupe 5)"_w));
}

TEST_F(CodesRetour, UneLigneTropLongueNeDevientPasUneLigneDeCode) {
  // Past 1,023 characters the rest of a line is skipped, never read as a line.
  std::string longue = "0001," + std::string(1018, 'x') + "1234,faux\n1234,vrai\n";
  table("Erreurs", longue);
  EXPECT_EQ(qv::TexteTableCodes("Erreurs", 0x1234), std::string("vrai"));
  EXPECT_EQ(qv::TexteTableCodes("Erreurs", 0x0001)->size(), 1018u);
}

TEST_F(CodesRetour, SrtEtStsOntLeurTableEtLeurTexteDeSecours) {
  // Without tables, SRT and STS fall back to their own "Erreur SRT n°" and "Erreur STS n°" texts.
  // SRT then reads Erreurs.tab like SSV, and STS reads ErreursS.tab.
  EXPECT_EQ(qv::TexteCodeSesam(IdBibliotheque::Srt, 0x9003), w("Erreur SRT n° 9003"_w));
  EXPECT_EQ(qv::TexteCodeSesam(IdBibliotheque::Sts, 0x00A1), w("Erreur STS n° 00A1"_w));
  table("Erreurs", "9003,regle inconnue\n");
  table("ErreursS", "00A1,tarification impossible\n");
  EXPECT_EQ(qv::TexteCodeSesam(IdBibliotheque::Srt, 0x9003), "regle inconnue");
  EXPECT_EQ(qv::TexteCodeSesam(IdBibliotheque::Sts, 0x00A1), "tarification impossible");
}

TEST_F(CodesRetour, LeRapportPorteLaLettreLeSuffixeEtOublieLeTampon) {
  // ErreursV supplies the comment of a report for SSV, whose code letter is V. The box title puts
  // the code as [V9003] between the caption and "| message".
  table("ErreursV", "9003,Voir la notice du champ\n");
  qv::RetenirTamponEntree(TamponFacture());
  const std::string message =
      w("Erreur de paramètre d'entrée (champ 3) : 1120-2 [0123456789012345678901234567...]"_w);
  ui.attendreBoite("Erreur SESAM-Vitale [V9003] | " + message, plat::IDOK);
  // The report writes Code, Titre, Message and Commentaire to Erreurs.par, then forgets the input
  // buffer.
  EXPECT_TRUE(qv::SignalerErreurSesam(IdBibliotheque::Ssv, 0x9003));
  EXPECT_EQ(erreurs("Code"), "V9003");
  EXPECT_EQ(erreurs("Titre"), "Erreur SESAM-Vitale");
  EXPECT_EQ(erreurs("Message"), message);
  EXPECT_EQ(erreurs("Commentaire"), "Voir la notice du champ");
  // The buffer belonged to the failed call: the next report does not name it.
  EXPECT_EQ(qv::TexteCodeSesam(IdBibliotheque::Ssv, 0x9003),
            w("Erreur de paramètre d'entrée (champ 3)"_w));
}

TEST_F(CodesRetour, DansUneInteractionLErreurFinitLaCommandeEnE) {
  // With Capture_Erreurs=O during an interaction, the SRT error is held as pending and modeSsv
  // loses its extra 0x40 bit, keeping kModeAppelant. The comment comes from ErreursR and the
  // message falls back to the numbered text.
  config("Paramètres"_w, "Capture_Erreurs", "O");
  qv::g_interaction.interactEnCours = true;
  qv::g_interaction.modeSsv = qv::kModeAppelant | 0x40;
  table("ErreursR", "0042,commentaire SRT\n");
  EXPECT_TRUE(qv::SignalerErreurSesam(IdBibliotheque::Srt, 0x0042));
  EXPECT_TRUE(qv::g_interaction.erreurEnAttente);
  EXPECT_EQ(qv::g_interaction.modeSsv, qv::kModeAppelant);
  EXPECT_EQ(erreurs("Code"), "R0042");
  EXPECT_EQ(erreurs("Titre"), "Erreur SRT");
  EXPECT_EQ(erreurs("Message"), w("Erreur SRT n° 0042"_w));
  EXPECT_EQ(erreurs("Commentaire"), "commentaire SRT");
}

TEST_F(CodesRetour, StsALaLettreS) {
  // For STS, ErreursS gives both the message shown in the box and the letter-S code S0F01.
  table("ErreursS", "0F01,panne STS\n");
  ui.attendreBoite("Erreur STS [S0F01] | panne STS", plat::IDOK);
  EXPECT_TRUE(qv::SignalerErreurSesam(IdBibliotheque::Sts, 0x0F01));
  EXPECT_EQ(erreurs("Code"), "S0F01");
}

// Every code of the substitute libraries reaches the caller as a readable
// text through the demo error tables (or the documented ranges), never as the
// bare number.
TEST_F(CodesRetour, LesCodesDesSubstitutsSontLisiblesAvecLesTablesDeDemo) {
  // Points the tables folder at the demo tables shipped with the sources.
  config("Répertoires"_w, "Tables", std::string(QV_SOURCE_DIR) + "/data/demo/Tables");
  struct Cas {
    const char* id;
    IdBibliotheque bibliotheque;
    uint16_t code;
  };
  const Cas cas[] = {
      {"pas de CPS", IdBibliotheque::Ssv, qv::kSsvPasDeCartePS},
      {"pas de Vitale", IdBibliotheque::Ssv, qv::kSsvPasDeCarteVitale},
      {"lecteur inconnu", IdBibliotheque::Ssv, qv::kSsvLecteurInconnu},
      {"code porteur faux", IdBibliotheque::Ssv, qv::kSsvCodePorteurFaux},
      {"carte bloquee", IdBibliotheque::Ssv, qv::kSsvCarteBloquee},
      {"parametre", IdBibliotheque::Ssv, qv::kSsvParametreInvalide},
      {"carte illisible", IdBibliotheque::Ssv, qv::kSsvCarteIllisible},
      {"memoire", IdBibliotheque::Ssv, qv::kSsvMemoireInsuffisante},
      {"format", IdBibliotheque::Ssv, qv::kSsvFormatIllisible},
      {"numero de facturation", IdBibliotheque::Ssv, qv::kSsvNumeroFacturationIncoherent},
      {"facture non securisee", IdBibliotheque::Ssv, qv::kSsvFactureNonSecurisee},
      {"version logicielle", IdBibliotheque::Ssv, qv::kSsvVersionLogicielle},
      {"ARL inconnu", IdBibliotheque::Ssv, qv::kSsvArlInconnu},
      {"ARL endommage", IdBibliotheque::Ssv, qv::kSsvArlEndommage},
      {"SRT table", IdBibliotheque::Srt, qv::kSrtTableInconnue},
      {"SRT donnee", IdBibliotheque::Srt, qv::kSrtDonneeAbsente},
      {"SRT regle", IdBibliotheque::Srt, qv::kSrtRegleInconnue},
      {"SRT parametre", IdBibliotheque::Srt, qv::kSrtParametreInvalide},
      {"SRT illisible", IdBibliotheque::Srt, qv::kSrtDonneesIllisibles},
      {"STS mode", IdBibliotheque::Sts, qv::kStsModeInconnu},
      {"STS motif", IdBibliotheque::Sts, qv::kStsMotifInconnu},
      {"STS parametre", IdBibliotheque::Sts, qv::kSrtParametreInvalide},
      {"STS illisible", IdBibliotheque::Sts, qv::kSrtDonneesIllisibles},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    const std::string texte = qv::TexteCodeSesam(c.bibliotheque, c.code);
    // Any text containing "n° " fails, so this rules out both the numbered fallback and the range
    // texts ending in "(n° x)". Each code must therefore come from a demo table.
    EXPECT_FALSE(texte.empty());
    EXPECT_EQ(texte.find(w("n° "_w)), std::string::npos) << texte;
  }
  EXPECT_EQ(qv::TexteCodeSesam(IdBibliotheque::Ssv, qv::kSsvCodePorteurFaux),
            w("Code porteur erroné : un essai de moins avant le blocage de la carte"_w));
  EXPECT_EQ(qv::TexteCodeSesam(IdBibliotheque::Ssv, qv::kSsvCarteBloquee),
            w("Carte bloquée : trop de codes porteur erronés"_w));
}

}  // namespace
