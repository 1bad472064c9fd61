/*
 * Exercises NOEMIE return handling from the bottom up: splitting a file into messages and records,
 * reading fixed-position fields, the pure helpers that choose return codes and remainders, then
 * whole passes of PasseVidageNoemie over received files. The VidageNoemie tests write invoices and
 * received files through FixtureRetours, run passes, and read back invoice keys, the receipts
 * file, Noemie.par, history files and what is left in the reception directory. Two tests stop the
 * pass at every changing file operation in turn and require resumed passes to reach the same state
 * as an uninterrupted run. One test drives the whole command from a calling program.
 */
#include "teletrans/noemie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "exchange/erreurs.h"
#include "exchange/xml.h"
#include "invoicing/tables.h"
#include "platform/appels_fichiers.h"
#include "platform/processus.h"
#include "teletrans/retours.h"
#include "tests/dispatch/fixture_dispatch.h"
#include "tests/teletrans/fixture_retours.h"

namespace qv {
namespace {

using namespace plat::litteraux;
using qvtest::BlocPaye;
using qvtest::MessageRsp;
using qvtest::RecordNoemie;

// ---- Building blocks ----------------------------------------------------------------------

TEST(Noemie, LaPositionDeLigneEstLaPositionBrutePlusDeux) {
  const std::string r = RecordNoemie("102", 1, {{8, "123456789"}, {33, "150126"}});
  // Raw: type at 1-3, sequence 4-5, data from 6; position 8 of the line is 6 raw.
  EXPECT_EQ(r.substr(5, 9), "123456789");
  // Line position 33 is raw position 31, which is index 30 of the string.
  EXPECT_EQ(r.substr(30, 6), "150126");
  std::vector<std::vector<std::string>> m;
  ASSERT_EQ(DecouperNoemie(qvtest::EnteteNoemie("531") + r + qvtest::FinNoemie("0"), &m, nullptr),
            IssueDecoupe::Faite);
  std::string v;
  // ChampNoemie reads by line position and length, the same numbering RecordNoemie writes with.
  ASSERT_TRUE(ChampNoemie(m[0][1], 8, 9, &v, nullptr));
  EXPECT_EQ(v, "123456789");
  ASSERT_TRUE(ChampNoemie(m[0][1], 33, 6, &v, nullptr));
  EXPECT_EQ(v, "150126");
}

TEST(Noemie, Decoupage) {
  const std::string un = MessageRsp("531", BlocPaye("000000001", 100, 0));
  struct Cas {
    const char* id;
    std::string octets;
    IssueDecoupe issue;
    std::size_t messages;
  };
  // Any cut gives FinNonAtteinte rather than a partial split, whether it falls inside a record,
  // inside the end record or before it. A non-numeric type, a missing header and a record with 256
  // characters after its type and sequence give Illisible. CRLF between records is accepted.
  const Cas cas[] = {
      {"un", un, IssueDecoupe::Faite, 1},
      {"deux", un + un, IssueDecoupe::Faite, 2},
      {"fins-de-ligne",
       qvtest::EnteteNoemie("531") + "\r\n" + RecordNoemie("070", 1, {{8, "x"}}) + "\r\n" +
           qvtest::FinNoemie("0") + "\r\n",
       IssueDecoupe::Faite, 1},
      {"tronque-dans-un-enregistrement", un.substr(0, un.size() - 140),
       IssueDecoupe::FinNonAtteinte, 0},
      {"tronque-dans-la-fin", un.substr(0, un.size() - 10), IssueDecoupe::FinNonAtteinte, 0},
      {"sans-fin", qvtest::EnteteNoemie("531") + RecordNoemie("070", 1, {{8, "x"}}),
       IssueDecoupe::FinNonAtteinte, 0},
      {"type-illisible", qvtest::EnteteNoemie("531") + "ABC01x@" + qvtest::FinNoemie("0"),
       IssueDecoupe::Illisible, 0},
      {"pas-d-entete", std::string(128, 'x'), IssueDecoupe::Illisible, 0},
      {"trop-long",
       qvtest::EnteteNoemie("531") + "07001" + std::string(256, 'x') + "@" + qvtest::FinNoemie("0"),
       IssueDecoupe::Illisible, 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    std::vector<std::vector<std::string>> m;
    std::string err;
    // Only a completed split is checked for its message count.
    EXPECT_EQ(DecouperNoemie(c.octets, &m, &err), c.issue);
    if (c.issue == IssueDecoupe::Faite) {
      EXPECT_EQ(m.size(), c.messages);
    }
  }
}

TEST(Noemie, UnEnregistrementCourtEstUneErreurAvecSaPosition) {
  std::vector<std::string> lignes = {qvtest::EnteteNoemie("531"), "102/01:12345", "999"};
  MessageNoemie m;
  std::string err;
  // The record has too few characters for a field, and the error names the record type and the
  // position the read needed.
  EXPECT_EQ(DecoderMessage(lignes, &m, &err), IssueDecodage::Erreur);
  EXPECT_EQ(err, "Enregistrement 102 trop court : position 16");
  // A header cut short is refused the same way, never read past its end.
  lignes = {qvtest::EnteteNoemie("531").substr(0, 40), qvtest::FinNoemie("0")};
  EXPECT_EQ(DecoderMessage(lignes, &m, &err), IssueDecodage::Erreur);
  EXPECT_NE(err.find("position 64"), std::string::npos) << err;
}

TEST(Noemie, IssueDuRetour) {
  struct Cas {
    const char* id;
    char amo, amc;
    Restes r;
    const char* actuel;
    const char* attendu;
  };
  // nul has every remainder zero; reste has 750 in its third.
  const Restes nul{}, reste{0, 0, 750};
  // Both parts paid with nothing left gives O. Money left or a partial part gives D, and a
  // rejected part gives E. AMO paid alone with money left keeps the current code, and no status at
  // all gives an empty code.
  const Cas cas[] = {
      {"deux-payees-rien", 'P', 'P', nul, "", "O"}, {"deux-payees-reste", 'P', 'P', reste, "", "D"},
      {"une-partielle", 'P', 'D', reste, "", "D"},  {"une-rejetee", 'P', 'R', reste, "", "E"},
      {"rien-ne-reste", 'P', 0, nul, "", "O"},      {"inchange", 'P', 0, reste, "X", "X"},
      {"rien-du-tout", 0, 0, reste, "", ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(RetourSansDRE(c.amo, c.amc, c.r, c.actuel), c.attendu);
  }
  // RetourPartie: P gives O or D by its flag, R gives E even over O, and a missing status keeps
  // the current code.
  EXPECT_EQ(RetourPartie('P', true, ""), "O");
  EXPECT_EQ(RetourPartie('P', false, ""), "D");
  EXPECT_EQ(RetourPartie('R', true, "O"), "E");
  EXPECT_EQ(RetourPartie(0, true, "D"), "D");
}

TEST(Noemie, RestesEnCentimes) {
  // 0.1 + 0.2 in floating point is not 0.3: in cents it is.
  const Restes r = RestesFacture("0.30", true, "", "0.00", "AO+AO", "0.10+0.20");
  EXPECT_EQ(r.obligatoire, 0);
  EXPECT_TRUE(r.nul());
  // NoteReste writes the three remainders in euros with two decimals, each followed by E, and a
  // negative one with its sign.
  EXPECT_EQ(
      NoteReste(RestesFacture("23.00", false, "5.00", "7.50", "AO+AC+MFI", "23.00+1.00+2.50")),
      "* Reste : -23.00E 4.00E 5.00E");
}

TEST(Noemie, TextesDUnRetour) {
  // Each of +, CR, LF, 0xFF and NUL becomes one space, with no merging, so the 10 bytes give 10
  // characters; CR LF gives the two spaces between B and C. The length is passed so the NUL and
  // what follows it stay in the view.
  EXPECT_EQ(TexteRetour(std::string_view("A+B\r\nC\xFF"
                                         "D\0E",
                                         10)),
            "A B  C D E");
}

// ---- Applying files ---------------------------------------------------------------------------

class VidageNoemie : public qvtest::FixtureRetours {};

// Pads with spaces or cuts to exactly n characters, to fill a fixed-width field.
std::string Cadre(std::string v, std::size_t n) {
  v.resize(n, ' ');
  return v;
}

TEST_F(VidageNoemie, GenresDEmetteur) {
  const std::string tables = m_.chemin() + "/Tables";
  ASSERT_TRUE(plat::creerDossier(tables, true));
  struct Cas {
    const char* id;
    std::string type, zone;
    bool tableMA;
    bool complementaire;
    const char* texte;
  };
  // CP counts as the fund whether its zone is zeros or blanks, and MA does only when TypeDest.tab
  // lists it for 01. A filled zone or another type makes the emitter complementary, named as an
  // organism whose text starts with the zone.
  const Cas cas[] = {
      {"cp-zeros", "CP", "000000", false, false, "Caisse 751"},
      {"cp-blancs", "CP", "      ", false, false, "Caisse 751"},
      {"ma-table", "MA", "000000", true, false, "Caisse 751"},
      {"ma-sans-table", "MA", "000000", false, true, "Organisme 00000001751001"},
      {"zone-remplie", "CP", "123456", false, true, "Organisme 12345601751001"},
      {"autre-type", "ZZ", "000000", false, true, "Organisme 00000001751001"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(
        plat::remplacerFichier(tables + "/TypeDest.tab", c.tableMA ? "01,MA\r\n" : "01,XX\r\n"));
    ASSERT_TRUE(EcrireCle("Répertoires"_w, "Tables", tables));
    // The table cache is cleared so each case reads the TypeDest.tab just written.
    ViderCacheTables();
    MessageNoemie m;
    std::string err;
    ASSERT_EQ(DecoderMessage({qvtest::EnteteNoemie("531", c.type, c.zone), qvtest::FinNoemie("0")},
                             &m, &err),
              IssueDecodage::Fait)
        << err;
    EXPECT_EQ(m.complementaire, c.complementaire);
    EXPECT_NE(m.emetteur.find(c.texte), std::string::npos) << m.emetteur;
  }
}

TEST_F(VidageNoemie, PaiementCompletEtRecettes) {
  Facture("000000001", "17.50", true, "0.00", "7.50");
  // 1750 and 750 cents become the paid amounts 17.50 and 7.50, in mode order AO then AC. The
  // message total 00000002500 becomes Total=25.00.
  Recevoir("RSP_012.rsp", MessageRsp("531", BlocPaye("000000001", 1750, 750), "00000002500"));
  EXPECT_EQ(PasseVidageNoemie(), 0);
  // Both parts are paid and nothing is left, so both return keys read O.
  EXPECT_EQ(Cle("000000001", "000000001", "RetourFSE"), "O");
  EXPECT_EQ(Cle("000000001", "000000001", "Retour"), "O");
  EXPECT_EQ(Cle("000000001", "Tarification", "Mode_paiement"), "AO+AC");
  EXPECT_EQ(Cle("000000001", "Tarification", "Paiement"), "17.50+7.50");
  EXPECT_EQ(Cle("000000001", "Tarification", "Date_paiement"), "15/01/26+15/01/26");
  EXPECT_EQ(Cle("000000001", "Tarification", "Code_refus"), "Néant+Néant"_w);
  EXPECT_NE(Cle("000000001", "000000001", "Info").find("\xFF\x81\x40* Reste : 0.00E 0.00E 0.00E"),
            std::string::npos);
  // One receipt line per paid part, holding the date, invoice, amount, mode and the emitter text
  // for that part.
  EXPECT_EQ(Lire(CheminInterface("Recettes_2026.par")),
            "15/01/26,000000001,17.50,AO,R\xE9gime 01 Caisse 751 Centre 001\r\n"
            "15/01/26,000000001,7.50,AC,MUT0000001\r\n");
  const std::string par = Lire(CheminInterface("Noemie.par"));
  // The file RSP_012 gives the section [0121] in Noemie.par and the history File26_0121.hip.
  EXPECT_NE(par.find("[0121]\r\nRegime=R\xE9gime 01 Caisse 751 Centre 001\r\nDate=15/01/26"),
            std::string::npos)
      << par;
  EXPECT_NE(par.find("Total=25.00\r\n"), std::string::npos);
  EXPECT_NE(par.find("Liste=000000001\r\n"), std::string::npos);
  EXPECT_TRUE(plat::existeFichier(reception_ + "/File26_0121.hip"));
  EXPECT_EQ(plat::lireProfil(reception_ + "/File26_0121.hip", "26_0121", "Liste", "", 256),
            "000000001  P 17.50 P 7.50");
  // Once applied, the received file is set aside with the extension .rs_, and the .rsp is gone.
  EXPECT_TRUE(plat::existeFichier(reception_ + "/RSP_012.rs_"));
  EXPECT_FALSE(plat::existeFichier(reception_ + "/RSP_012.rsp"));
}

TEST_F(VidageNoemie, LeMemeFichierRecuDeuxFoisEstAppliqueUneFois) {
  Facture("000000001", "17.50", true, "0.00", "7.50");
  const std::string f = MessageRsp("531", BlocPaye("000000001", 1750, 750));
  Recevoir("RSP_012.rsp", f);
  EXPECT_EQ(PasseVidageNoemie(), 0);
  Recevoir("RSP_012.rsp", f);  // the network sends it again
  // The second pass finds the same bytes again and pays nothing more, so there are still two
  // receipt lines.
  EXPECT_EQ(PasseVidageNoemie(), 0);
  EXPECT_EQ(Cle("000000001", "Tarification", "Paiement"), "17.50+7.50");
  const std::string recettes = Lire(CheminInterface("Recettes_2026.par"));
  EXPECT_EQ(std::count(recettes.begin(), recettes.end(), '\n'), 2);
  // The second copy, the same bytes, is set aside over the first.
  EXPECT_EQ(plat::listerFichiers(reception_, "RSP_012.rs*").size(), 1u);
}

// A payment is known by its content (emitter, message, invoice, block), not
// by the bytes of the file that brings it nor by the register of files.
TEST_F(VidageNoemie, UnPaiementEstAppliqueUneFoisQuelsQueSoientLesOctets) {
  const std::string f = MessageRsp("531", BlocPaye("000000001", 1750, 750));
  struct Cas {
    const char* id;
    std::string seconde;
    bool registrePerdu;
    const char* paiements;
    long lignes;
    std::size_t historiques;
  };
  // Every case pays the same first file, then sends a second one. The same payment in other bytes,
  // or with the register of applied files deleted, changes nothing. A different payment of 1.00 is
  // applied on top, adding a receipt line and a history file.
  const Cas cas[] = {
      {"meme-fichier", f, false, "17.50+7.50", 2, 1},
      {"fin-de-ligne-en-plus", f + "\r\n", false, "17.50+7.50", 2, 1},
      {"registre-perdu", f, true, "17.50+7.50", 2, 1},
      {"fin-de-ligne-et-registre-perdu", "\r\n" + f + "\n", true, "17.50+7.50", 2, 1},
      {"autre-paiement", MessageRsp("531", BlocPaye("000000001", 100, 0)), false, "17.50+7.50+1.00",
       3, 2},
      {"autre-paiement-registre-perdu", MessageRsp("531", BlocPaye("000000001", 100, 0)), true,
       "17.50+7.50+1.00", 3, 2},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    // Each case starts with the invoice unpaid, no receipts and an empty reception directory.
    Facture("000000001", "17.50", true, "0.00", "7.50");
    (void)plat::supprimerFichier(CheminInterface("Recettes_2026.par"));
    for (const std::string& n : plat::listerFichiers(reception_, "*"))
      (void)plat::supprimerFichier(reception_ + "/" + n);
    Recevoir("RSP_012.rsp", f);
    ASSERT_EQ(PasseVidageNoemie(), 0);
    if (c.registrePerdu) {
      ASSERT_TRUE(plat::supprimerFichier(reception_ + "/" + std::string(kNomRegistreRetours)));
    }
    Recevoir("RSP_012.rsp", c.seconde);
    ASSERT_EQ(PasseVidageNoemie(), 0);
    EXPECT_EQ(Cle("000000001", "Tarification", "Paiement"), c.paiements);
    const std::string recettes = Lire(CheminInterface("Recettes_2026.par"));
    EXPECT_EQ(std::count(recettes.begin(), recettes.end(), '\n'), c.lignes) << recettes;
    EXPECT_EQ(plat::listerFichiers(reception_, "File*.hip").size(), c.historiques);
    // No received file stays waiting after either pass.
    EXPECT_TRUE(plat::listerFichiers(reception_, "*.rsp").empty());
  }
}

// The network may send two files of the same name: each keeps its history.
TEST_F(VidageNoemie, DeuxFichiersDuMemeNomGardentChacunLeurHistorique) {
  Facture("000000001", "17.50", true, "0.00");
  Facture("000000002", "10.00", true, "0.00");
  Recevoir("RSP_000.rsp", MessageRsp("531", BlocPaye("000000001", 1750, 0)));
  ASSERT_EQ(PasseVidageNoemie(), 0);
  // The second file has the same name as the first, which is already set aside.
  Recevoir("RSP_000.rsp", MessageRsp("531", BlocPaye("000000002", 1000, 0)));
  ASSERT_EQ(PasseVidageNoemie(), 0);
  std::vector<std::string> listes;
  for (const std::string& h : plat::listerFichiers(reception_, "File*.hip")) {
    // File26_0121.hip gives the section 26_0121, with the 4 characters of File and the 4 of .hip
    // removed.
    const std::string section = h.substr(4, h.size() - 8);
    listes.push_back(plat::lireProfil(reception_ + "/" + h, section, "Liste", "", 256));
  }
  // The lists are sorted because the listing order is not what is checked.
  std::sort(listes.begin(), listes.end());
  EXPECT_EQ(listes,
            (std::vector<std::string>{"000000001  P 17.50 P 0.00", "000000002  P 10.00 P 0.00"}));
  EXPECT_EQ(Cle("000000002", "Tarification", "Paiement"), "10.00");
}

TEST_F(VidageNoemie, RejetMessageEtDoublon) {
  Facture("000000002", "17.50", true, "7.50");
  Facture("000000003", "17.50", true, "7.50");
  Facture("000000004", "17.50", true, "7.50");
  // Three blocks, each opened by a 102 record naming the invoice and closed by a 990 record: a 290
  // rejection with code R12, a 294 message with code M7, and a 250 record marked ODL. Labels are
  // padded to 80 characters by Cadre.
  const std::string blocs =
      RecordNoemie("102", 1, {{8, "000000002"}, {33, "000000"}}) +
      RecordNoemie("290", 2, {{10, "R12       "}, {20, Cadre("Acte+non\rremboursable", 80)}}) +
      RecordNoemie("990", 3, {{36, "00000000000"}}) +
      RecordNoemie("102", 1, {{8, "000000003"}, {33, "000000"}}) +
      RecordNoemie(
          "294", 2,
          {{8, "M7        "}, {18, Cadre(plat::chaine("Pièce justificative"_w), 80)}, {98, "I"}}) +
      RecordNoemie("990", 3, {{36, "00000000000"}}) +
      RecordNoemie("102", 1, {{8, "000000004"}, {33, "000000"}}) +
      RecordNoemie("250", 2,
                   {{10, "REF0000001"},
                    {20, "150126"},
                    {26, "ODL"},
                    {29, "OP1"},
                    {32, "00001750"},
                    {40, " "}}) +
      RecordNoemie("990", 3, {{36, "00000000000"}});
  Recevoir("RSP_013.rsp", MessageRsp("531", blocs));
  EXPECT_EQ(PasseVidageNoemie(), 0);
  // 290: the part rejected, its code and label in the lists, the "+" kept out.
  EXPECT_EQ(Cle("000000002", "000000002", "RetourFSE"), "E");
  // Retour holds O followed by the code R12.
  EXPECT_EQ(Cle("000000002", "000000002", "Retour"), "OR12");
  EXPECT_EQ(Cle("000000002", "Tarification", "Code_refus"), "R12");
  EXPECT_EQ(Cle("000000002", "Tarification", "Libelle_refus"), "Acte non remboursable");
  EXPECT_EQ(Cle("000000002", "Tarification", "Paiement"), "0.00");
  EXPECT_NE(Cle("000000002", "000000002", "Info").find(" [R12]"), std::string::npos);
  // 294: a message, the return in error.
  EXPECT_EQ(Cle("000000003", "000000003", "Retour"), "EM7");
  // Its note gives way to the "* Reste" note at the end of the block; the
  // label stays in the lists.
  EXPECT_EQ(Cle("000000003", "Tarification", "Libelle_refus"), "Pièce justificative"_w);
  // 250 ODL: a duplicate, its totals zero.
  EXPECT_EQ(Cle("000000004", "Tarification", "Total_AMO"), "0.00");
  EXPECT_NE(Cle("000000004", "000000004", "Info").find("< Message : Doublon"), std::string::npos);
  // No block pays anything, so the receipts file is empty.
  EXPECT_EQ(Lire(CheminInterface("Recettes_2026.par")), "");
}

// The message names the reference as the file writes it, letters included.
TEST_F(VidageNoemie, ReferenceNonSupportee) {
  // Each reference the reader does not handle brings a box naming it, answered with OK. The
  // invoice is left unpaid, and the file is still set aside.
  for (const char* ref : {"999", "5A1"}) {
    SCOPED_TRACE(ref);
    Facture("000000001", "17.50", true, "0.00");
    const std::string boite = plat::chaine("Référence "_w) + ref + plat::chaine(" non supportée"_w);
    ui_.attendreBoite(boite.c_str(), plat::IDOK);
    Recevoir("RSP_014.rsp", MessageRsp(ref, BlocPaye("000000001", 1750, 0)));
    EXPECT_EQ(PasseVidageNoemie(), 0);
    EXPECT_EQ(Cle("000000001", "000000001", "RetourFSE"), "");
    EXPECT_TRUE(plat::existeFichier(reception_ + "/RSP_014.rs_"));
    // Removed so the next case's check sees only its own set-aside file.
    ASSERT_TRUE(plat::supprimerFichier(reception_ + "/RSP_014.rs_"));
  }
}

TEST_F(VidageNoemie, FichierTronqueNonApplique) {
  Facture("000000001", "17.50", true, "0.00");
  const std::string f = MessageRsp("531", BlocPaye("000000001", 1750, 0));
  ui_.attendreBoite("Fin de fichier non atteinte", plat::IDOK);
  // The file loses its last 60 bytes, so the pass reports that the end was not reached and pays
  // nothing.
  Recevoir("RSP_015.rsp", f.substr(0, f.size() - 60));
  EXPECT_EQ(PasseVidageNoemie(), 0);
  EXPECT_EQ(Cle("000000001", "Tarification", "Paiement"), "");
}

// A crash at any file operation of a pass, then the next pass: the invoice is
// paid once, its receipts written once, the file applied and set aside once.
TEST_F(VidageNoemie, UnArretANImporteQuelleOperationNePerdNiNeDoubleRien) {
  const std::string rsp =
      MessageRsp("531", BlocPaye("000000001", 1750, 750) + BlocPaye("000000002", 1000, 0));
  // Puts back both unpaid invoices and removes the receipts, the register and every received file
  // before dropping the same return file.
  auto preparer = [&] {
    Facture("000000001", "17.50", true, "0.00", "7.50");
    Facture("000000002", "10.00", true, "0.00");
    (void)plat::supprimerFichier(CheminInterface("Recettes_2026.par"));
    (void)plat::supprimerFichier(reception_ + "/" + std::string(kNomRegistreRetours));
    for (const std::string& n : plat::listerFichiers(reception_, "*")) {
      (void)plat::supprimerFichier(reception_ + "/" + n);
    }
    Recevoir("RSP_012.rsp", rsp);
  };
  // argent covers only money: the two payments and the receipts.
  auto argent = [&] {
    return Cle("000000001", "Tarification", "Paiement") + "|" +
           Cle("000000002", "Tarification", "Paiement") + "|" +
           Lire(CheminInterface("Recettes_2026.par"));
  };
  // etat adds the return code, the history file and how many RSP_ files remain.
  auto etat = [&] {
    return Cle("000000001", "Tarification", "Paiement") + "|" +
           Cle("000000002", "Tarification", "Paiement") + "|" +
           Cle("000000001", "000000001", "RetourFSE") + "|" +
           Lire(CheminInterface("Recettes_2026.par")) + "|" +
           Lire(reception_ + "/File26_0121.hip") + "|" +
           std::to_string(plat::listerFichiers(reception_, "RSP_*").size());
  };
  // Failures are reported in boxes on the way: answered, not checked here.
  qvtest::UiMuette muette;
  plat::fixerUi(&muette);
  preparer();
  ASSERT_EQ(PasseVidageNoemie(), 0);
  const std::string attendu = etat();
  ASSERT_NE(attendu.find("17.50+7.50"), std::string::npos);
  int arrets = 0;
  // For n = 1, 2, ... the nth changing file operation of the pass stops with EIO. Once the pass
  // ends before reaching operation n, every stopping point has been tried and the loop ends.
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    preparer();
    {
      plat::PorteePanneFichiers p(
          {plat::PanneFichiers::Effet::Arret, n, EIO, plat::kOpChangeantes});
      (void)PasseVidageNoemie();
      if (plat::operationEnPanne() == 0) break;  // the pass ended before its Nth operation
    }
    ++arrets;
    // The profile cache is cleared before resuming, then passes run until none reports more work.
    // The result must match the uninterrupted run.
    plat::viderCacheProfils();
    while (PasseVidageNoemie() > 0) {
    }
    ASSERT_EQ(etat(), attendu) << plat::operationEnPanne() << " "
                               << ::testing::PrintToString(plat::listerFichiers(reception_, "*"));
    // The same payments again, with other bytes and the register lost.
    const std::string avant = argent();
    ASSERT_TRUE(plat::supprimerFichier(reception_ + "/" + std::string(kNomRegistreRetours)));
    Recevoir("RSP_012.rsp", rsp + "\r\n");
    while (PasseVidageNoemie() > 0) {
    }
    ASSERT_EQ(argent(), avant);
  }
  // Requires more than ten stopping points to have been exercised.
  EXPECT_GT(arrets, 10);
  // The fixture's own interface is put back in place of the silent one.
  plat::fixerUi(&ui_);
}

// A run of several files gives the caller every file's payments: one part
// per file, its message sections then its lists; the next run starts afresh.
TEST_F(VidageNoemie, UneSuiteDeFichiersDonneChacunSaPartDeNoemiePar) {
  Facture("000000001", "17.50", true, "0.00");
  Facture("000000002", "10.00", true, "0.00");
  Facture("000000003", "5.00", true, "0.00");
  // The third argument is the message total in cents, written out as Total=17.50.
  Recevoir("RSP_012.rsp", MessageRsp("531", BlocPaye("000000001", 1750, 0), "00000001750"));
  // Another file whose characters 5-7 are the same: its section takes "_2".
  Recevoir("RSQ_012.rsp", MessageRsp("531", BlocPaye("000000002", 1000, 0), "00000001000"));
  // Two waiting files take two passes: the first returns 1 and the last returns 0.
  ASSERT_EQ(PasseVidageNoemie(), 1);
  ASSERT_EQ(PasseVidageNoemie(), 0);
  const std::string par = Lire(CheminInterface("Noemie.par"));
  const std::string regime = "Regime=R\xE9gime 01 Caisse 751 Centre 001\r\n";
  const std::string partie =
      "Date=15/01/26\r\nVirement=\r\nPayeur_AMC=\r\nErreur=0\r\nDetail=1\r\n";
  // Parts follow the order the files were applied, each complete before the next.
  EXPECT_EQ(par, "[0121]\r\n" + regime + partie +
                     "Total=17.50\r\nListe=000000001\r\nIdentification=   \r\nDates=150126\r\n"
                     "[0121_2]\r\n" +
                     regime + partie +
                     "Total=10.00\r\nListe=000000002\r\nIdentification=   \r\nDates=150126\r\n");
  // Read as INI, each file's list is a key of its own section.
  const std::string c = CheminInterface("Noemie.par");
  EXPECT_EQ(plat::lireProfil(c, "0121", "Liste", "", 256), "000000001");
  EXPECT_EQ(plat::lireProfil(c, "0121_2", "Liste", "", 256), "000000002");
  EXPECT_EQ(plat::lireProfil(c, "0121_2", "Total", "", 256), "10.00");

  // The next run holds only its own file.
  Recevoir("RSP_013.rsp", MessageRsp("531", BlocPaye("000000003", 500, 0), "00000000500"));
  ASSERT_EQ(PasseVidageNoemie(), 0);
  plat::viderCacheProfils();
  // The run of RSP_013 replaces the whole file, so [0121] from the last run is gone.
  EXPECT_EQ(plat::lireProfil(c, "0131", "Liste", "", 256), "000000003");
  EXPECT_EQ(Lire(c).find("[0121]"), std::string::npos);
  // A run that finds no file leaves an empty Noemie.par.
  ASSERT_EQ(PasseVidageNoemie(), 0);
  EXPECT_EQ(Lire(c), "");
}

// A crash at any file operation of a run of two files, then the run resumed:
// each file's part is in Noemie.par once, in the order the files were
// applied, and its payments are applied once.
TEST_F(VidageNoemie, UnArretPendantUneSuiteNePerdNiNeDoubleAucunePart) {
  auto preparer = [&] {
    Facture("000000001", "17.50", true, "0.00", "7.50");
    Facture("000000002", "10.00", true, "0.00");
    (void)plat::supprimerFichier(CheminInterface("Recettes_2026.par"));
    // An old Noemie.par is left before each run, and a complete run must leave no trace of it.
    ASSERT_TRUE(plat::remplacerFichier(CheminInterface("Noemie.par"), "[Ancienne]\r\nX=1\r\n"));
    for (const std::string& n : plat::listerFichiers(reception_, "*"))
      (void)plat::supprimerFichier(reception_ + "/" + n);
    Recevoir("RSP_012.rsp", MessageRsp("531", BlocPaye("000000001", 1750, 750)));
    Recevoir("RSP_013.rsp", MessageRsp("531", BlocPaye("000000002", 1000, 0)));
  };
  auto etat = [&] {
    return Cle("000000001", "Tarification", "Paiement") + "|" +
           Cle("000000002", "Tarification", "Paiement") + "|" +
           Lire(CheminInterface("Recettes_2026.par")) + "|" + Lire(CheminInterface("Noemie.par")) +
           "|" + std::to_string(plat::listerFichiers(reception_, "*.rsp").size());
  };
  qvtest::UiMuette muette;
  plat::fixerUi(&muette);
  preparer();
  while (PasseVidageNoemie() > 0) {
  }
  const std::string attendu = etat();
  ASSERT_NE(attendu.find("[0121]"), std::string::npos);
  ASSERT_NE(attendu.find("[0131]"), std::string::npos);
  ASSERT_EQ(attendu.find("Ancienne"), std::string::npos);
  int arrets = 0;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    preparer();
    {
      plat::PorteePanneFichiers p(
          {plat::PanneFichiers::Effet::Arret, n, EIO, plat::kOpChangeantes});
      // Under the fault, at most four passes run, which is enough for the two files.
      for (int i = 0; i < 4 && PasseVidageNoemie() > 0; ++i) {
      }
      if (plat::operationEnPanne() == 0) break;  // the run ended before its Nth operation
    }
    ++arrets;
    plat::viderCacheProfils();
    while (PasseVidageNoemie() > 0) {
    }
    ASSERT_EQ(etat(), attendu) << ::testing::PrintToString(plat::listerFichiers(reception_, "*"));
  }
  // A run of two files must have more than twenty stopping points.
  EXPECT_GT(arrets, 20);
  plat::fixerUi(&ui_);
}

// With FluxXML on, Noemie.xml follows Noemie.par through the run, and a real
// XML parser reads every file's payments from it.
TEST_F(VidageNoemie, NoemieXmlSuitChaqueFichier) {
  InstallerEchangesXml();
  // Resets the XML mirror when the test leaves, even on a failed ASSERT.
  struct SansMiroir {
    ~SansMiroir() { InstallerMiroirXml(nullptr); }
  } sansMiroir;
  ASSERT_TRUE(EcrireCle("Paramètres"_w, "FluxXML", "O"));
  Facture("000000001", "17.50", true, "0.00");
  Facture("000000002", "10.00", true, "0.00");
  ASSERT_TRUE(plat::remplacerFichier(CheminInterface("Noemie.par"), "[Ancienne]\r\nX=1\r\n"));
  Recevoir("RSP_012.rsp", MessageRsp("531", BlocPaye("000000001", 1750, 0), "00000001750"));
  Recevoir("RSP_013.rsp", MessageRsp("531", BlocPaye("000000002", 1000, 0), "00000001000"));
  auto lire = [&](pugi::xml_document* doc) {
    const std::string xml = Lire(CheminInterface("Noemie.xml"));
    // The file is read as Latin-1, and pugixml hands text back in UTF-8, so the 0xE9 byte of
    // Noemie.par comes back as its two-byte UTF-8 form.
    const pugi::xml_parse_result r =
        doc->load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_latin1);
    ASSERT_TRUE(r) << r.description() << "\n" << xml;
    // The root element is named after Noemie.par.
    ASSERT_STREQ(doc->document_element().name(), "Noemie.par");
  };
  // After the first of two passes, the XML already holds the first file's section and the old
  // content is gone.
  ASSERT_EQ(PasseVidageNoemie(), 1);
  {
    pugi::xml_document doc;
    lire(&doc);
    // Section "0121": a name cannot begin with a digit, so its first one is
    // written as a character reference in the name.
    const pugi::xml_node s = doc.document_element().child("_x0030_121");
    EXPECT_STREQ(s.child("Liste").text().get(), "000000001");
    EXPECT_STREQ(s.child("Total").text().get(), "17.50");
    EXPECT_STREQ(s.child("Regime").text().get(), "R\xC3\xA9gime 01 Caisse 751 Centre 001");
    EXPECT_FALSE(doc.document_element().child("Ancienne"));
  }
  ASSERT_EQ(PasseVidageNoemie(), 0);
  pugi::xml_document doc;
  lire(&doc);
  std::vector<std::string> listes;
  // After the second pass, both sections appear in the order the files were applied.
  for (const pugi::xml_node s : doc.document_element().children())
    listes.push_back(std::string(s.name()) + ":" + s.child("Liste").text().get() + ":" +
                     s.child("Total").text().get());
  EXPECT_EQ(listes,
            (std::vector<std::string>{"_x0030_121:000000001:17.50", "_x0030_131:000000002:10.00"}));
}

// Runs tar (the system's own) and waits for it.
void Tar(const std::vector<std::string>& arguments) {
  // ASSERTs here end only this helper, which is why it returns void. The run must finish within
  // the wait limit and exit with code 0.
  std::vector<std::string> a{"/usr/bin/tar"};
  a.insert(a.end(), arguments.begin(), arguments.end());
  plat::Processus p;
  std::string err;
  ASSERT_TRUE(p.demarrer(a, &err)) << err;
  int code = -1;
  ASSERT_EQ(p.attendre(60'000, &code, &err), plat::Issue::Termine) << err;
  ASSERT_EQ(code, 0);
}

// An invoice that compaction put in an archive "Fact" + date + ".tar" is
// paid there: its descriptor taken out, given the payment and put back, the
// other members untouched, the archive still a plain tar; and the same payment
// is applied once.
TEST_F(VidageNoemie, UneFactureArchiveeEstPayeeEtRemiseDansSonArchive) {
  Facture("000000001", "17.50", true, "0.00");
  Facture("000000002", "10.00", true, "0.00");
  ASSERT_TRUE(plat::remplacerFichier(factures_ + "/File000000002.inf", "impression"));
  const std::string hif2 = Lire(factures_ + "/File000000002.hif");
  // Invoice 2 then exists only inside the archive, alongside invoice 1's descriptor, whose loose
  // copy stays.
  Tar({"-cf", factures_ + "/Fact20260102.tar", "-C", factures_, "File000000001.hif",
       "File000000002.hif", "File000000002.inf"});
  for (const char* f : {"File000000002.hif", "File000000002.inf"})
    ASSERT_TRUE(plat::supprimerFichier(factures_ + "/" + f));
  const std::string rsp = MessageRsp("531", BlocPaye("000000002", 1000, 0));
  Recevoir("RSP_012.rsp", rsp);
  ASSERT_EQ(PasseVidageNoemie(), 0);
  // Nothing left out of the archive.
  EXPECT_FALSE(plat::existeFichier(factures_ + "/File000000002.hif"));
  const std::string sortie = m_.chemin() + "/sortie";
  // Removes the last extracted descriptor first, so a stale copy cannot pass the checks.
  auto extraire = [&] {
    (void)plat::supprimerFichier(sortie + "/File000000002.hif");
    ASSERT_TRUE(plat::creerDossier(sortie, true));
    Tar({"-xf", factures_ + "/Fact20260102.tar", "-C", sortie});
  };
  extraire();
  const std::string c = sortie + "/File000000002.hif";
  EXPECT_EQ(plat::lireProfil(c, "Tarification", "Paiement", "", 256), "10.00");
  EXPECT_EQ(plat::lireProfil(c, "000000002", "RetourFSE", "", 256), "O");
  EXPECT_EQ(Lire(sortie + "/File000000002.inf"), "impression");
  // Invoice 1 inside the archive is byte for byte its loose copy, so that member was not
  // rewritten.
  EXPECT_EQ(Lire(sortie + "/File000000001.hif"), Lire(factures_ + "/File000000001.hif"));
  EXPECT_NE(hif2, Lire(c));
  const std::string archive = Lire(factures_ + "/Fact20260102.tar");
  ASSERT_GT(archive.size(), 262u);
  // ustar at offset 257 of the first header marks a tar header.
  EXPECT_EQ(archive.substr(257, 5), "ustar");  // not compressed
  // The line starts with the 9-character date "15/01/26,", so the invoice number is found at
  // offset 9.
  EXPECT_EQ(Lire(CheminInterface("Recettes_2026.par")).find("000000002,10.00,AO"), 9u);

  // The same payment in other bytes, the register lost: applied once.
  ASSERT_TRUE(plat::supprimerFichier(reception_ + "/" + std::string(kNomRegistreRetours)));
  Recevoir("RSP_012.rsp", rsp + "\r\n");
  ASSERT_EQ(PasseVidageNoemie(), 0);
  plat::viderCacheProfils();
  extraire();
  EXPECT_EQ(plat::lireProfil(c, "Tarification", "Paiement", "", 256), "10.00");
  const std::string recettes = Lire(CheminInterface("Recettes_2026.par"));
  // One receipt line: the resent payment added nothing.
  EXPECT_EQ(std::count(recettes.begin(), recettes.end(), '\n'), 1) << recettes;
}

// A calling program launches "N" with two NOEMIE files waiting, and reads
// both files' payments in Noemie.par when told "N".
class AppelantNoemie : public qvtest::FixtureDispatch {};

TEST_F(AppelantNoemie, LitLesPaiementsDeChaqueFichier) {
  config("Paramètres"_w, "Date_du_jour", "20260120");
  config("Fenêtre"_w, "RSP", "N");
  InstallerModule();
  CreerFenetres();
  const std::string factures = RepertoireTravail("FSE");
  const std::string reception = RepertoireTravail("Réception"_w);
  ASSERT_TRUE(plat::creerDossier(factures, true) && plat::creerDossier(reception, true));
  // Each invoice descriptor is written by hand, its AMO total matching its block.
  for (const auto& [n, total] : {std::pair{"000000001", "17.50"}, {"000000002", "10.00"}})
    ecrire(factures + "/File" + n + ".hif",
           "[" + std::string(n) +
               "]\r\nRegroupFSE=01751TP123456789FSEU   R\r\nDansFSE=001\r\n"
               "EnvoiFSE=202601100900\r\nErreurFSE=0\r\n[Remboursement]\r\n"
               "Tiers_payant_partie_obligatoire=O\r\n[Tarification]\r\nTotal_AMO=" +
               total + "\r\nTotal_assure=0.00\r\n");
  ecrire(reception + "/RSP_012.rsp",
         MessageRsp("531", BlocPaye("000000001", 1750, 0), "00000001750"));
  ecrire(reception + "/RSP_013.rsp",
         MessageRsp("531", BlocPaye("000000002", 1000, 0), "00000001000"));
  // A stale section [0121] with another list, which the run must replace.
  ecrire(chemin("Noemie.par"), "[0121]\r\nListe=999999999\r\n");  // the last run's
  ecrire(chemin("Param.par"), "[Return]\r\nCode=\r\n");
  Interaction(0x10000001, "", true);
  Executer(kCmdVidageNoemie);
  // The caller is told N through the first character of the return code.
  ASSERT_EQ(codeRetour().substr(0, 1), "N") << codeRetour();
  const std::string par = chemin("Noemie.par");
  plat::viderCacheProfils();
  EXPECT_EQ(cle(par, "0121", "Liste"), "000000001");
  EXPECT_EQ(cle(par, "0121", "Total"), "17.50");
  EXPECT_EQ(cle(par, "0131", "Liste"), "000000002");
  EXPECT_EQ(cle(par, "0131", "Total"), "10.00");
  EXPECT_EQ(cle(factures + "/File000000002.hif", "Tarification", "Paiement"), "10.00");
}

TEST_F(VidageNoemie, PaiementHorsNoemie) {
  Facture("000000001", "17.50", true, "7.50");
  std::string err;
  // 1750 cents in mode AO, dated 18/01/26, paid outside any NOEMIE file.
  ASSERT_TRUE(EnregistrerPaiementHorsNoemie("000000001", "AO", 1750, "18/01/26", &err)) << err;
  EXPECT_EQ(Cle("000000001", "Tarification", "Mode_paiement"), "AO");
  EXPECT_NE(Cle("000000001", "000000001", "Info").find("* Reste : 0.00E 0.00E 7.50E"),
            std::string::npos);
  // The receipt line has four fields, one fewer than those of a NOEMIE payment.
  EXPECT_EQ(Lire(CheminInterface("Recettes_2026.par")), "18/01/26,000000001,17.50,AO\r\n");
  // Refused: an invoice number that climbs out of the directory, and an invoice that does not
  // exist.
  EXPECT_FALSE(EnregistrerPaiementHorsNoemie("../x", "AO", 1, "18/01/26", &err));
  EXPECT_FALSE(EnregistrerPaiementHorsNoemie("000000009", "AO", 1, "18/01/26", &err));
}

}  // namespace
}  // namespace qv
