// lots.cc - lot and transmission-file formatting and acknowledgement
// translation of the substitute SSV library: SSV_FormaterLot,
// SSV_FormaterFichier, SSV_TraduireARL. Record layouts: enregistrements.h.
//
// Lot input: groups 7, 8, 6, 9 (and 15) for FSE, 87, 88, 86, 89 for DRE;
// 8.2/8.3 professional number and key, 8.6 emitter type, 8.7 emitter number,
// 8.8 date, 8.9 series indicator, 8.10 lot number, 8.11 invoice count, 9.1
// the secured invoice files. Lot output: ONE zone (the count says 1) holding
// the input groups except 9/89, then 10/90 (grouping text), 13/93 (1 lot
// number, 2 date, 3 invoice count, 4 destination number (FSE: 6 spaces,
// regime, fund, 3 spaces) or mailbox local part (DRE), 5 mailbox domain
// (DRE), 6 empty, 7 header word) and 11/91 (the lot's bytes).
//
// Grouping text, FSE (30 characters): 1-2 regime, 3-5 fund, 6-7 emitter type,
// 8-15 professional number, 16 its key, 17-19 "FSE", 20 "U", 24 usage. DRE
// (64): 1-5 "AMC  ", 6-16 as for FSE, 17-19 "DRE", 20 "U", 21-30
// complementary body, 58 usage.
//
// File input: groups 10, 12, 14 (FSE) or 90, 92, 94 (DRE); output 20/25
// (header record) and 21/26 (trailer record).
//
// Acknowledgement: group 30 field 1 in; one group 31 per lot out, fields
// 1 rank, 2 acknowledgement date, 3 kind, 4 emitter number, 5 destination
// number, 6 lot number, 7 lot date, 8 empty, 9 code (empty when accepted),
// 10 text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sesam/ssv_api.h"
#include "sesam/substitute/commun/points.h"
#include "sesam/substitute/ssvw32/enregistrements.h"
#include "sesam/tampon.h"

namespace {

using namespace qvsub;

// Error codes LireCarteLecteur uses for the CPS read, in the order unknown reader, no card, wrong
// cardholder code, blocked card, unreadable card.
const CodesCarte kCodesCPS = {qv::kSsvLecteurInconnu, qv::kSsvPasDeCartePS, qv::kSsvCodePorteurFaux,
                              qv::kSsvCarteBloquee, qv::kSsvCarteIllisible};

// Width of grouping text 10.1 for FSE and of 90.1 for DRE.
constexpr std::size_t kTexteRegroupFSE = 30;
constexpr std::size_t kTexteRegroupDRE = 64;
constexpr const char* kDomaineAMC = "amc.simulation.invalid";

// Cuts or space-pads |v| to exactly |largeur| characters: ("AB", 4) gives "AB  " and ("ABCDE", 3)
// gives "ABC".
std::string Cadre(std::string v, std::size_t largeur) {
  v = v.substr(0, largeur);
  v.append(largeur - v.size(), ' ');
  return v;
}

// Parses an unsigned decimal. It rejects empty text, text longer than kChiffresNumeriqueMax and
// any non-digit. |v| is reset to 0 first, so on failure it holds only the digits read so far.
// "042" gives 42.
bool Decimal(std::string_view s, int64_t* v) {
  *v = 0;
  if (s.empty() || s.size() > qv::kChiffresNumeriqueMax) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    *v = *v * 10 + (c - '0');
  }
  return true;
}

// Copies group |g| of |t| (all its fields) at the end of |s|.
bool CopierGroupe(std::string_view t, const qv::GroupeLu& g, qv::TamponSsv& s) {
  // Capacity is checked before appending, so a group that does not fit leaves |s| untouched.
  if (s.octets.size() + (g.suivant - g.debut) > s.capacite) return false;
  s.octets.append(t.substr(g.debut, g.suivant - g.debut));
  return true;
}

// Appends group |ident| with one field per entry of |champs|, numbered from 1. |pos| is the
// group's start offset, read before CreerGroupe, and DefinirChampA uses it to reach the new group.
// Empty entries are skipped, so those fields stay as CreerGroupe made them.
bool Groupe(qv::TamponSsv& s, uint16_t ident, const std::vector<std::string>& champs) {
  const std::size_t pos = s.octets.size();
  if (qv::CreerGroupe(s, ident, static_cast<int>(champs.size())) != qv::Edition::Faite)
    return false;
  for (std::size_t i = 0; i < champs.size(); ++i)
    if (!champs[i].empty() &&
        qv::DefinirChampA(s, pos, static_cast<int>(i + 1), champs[i]) != qv::Edition::Faite)
      return false;
  return true;
}

uint16_t Lot(const char* r1, const char* pin, std::string_view t, std::string* resultat) {
  if (!qv::TamponValide(t)) return qv::kSsvParametreInvalide;
  // DRE only when group 8 is absent and 88 present; a buffer holding both is an FSE lot.
  const bool dre = !qv::GroupeExiste(t, 8, 1) && qv::GroupeExiste(t, 88, 1);
  const uint16_t d = dre ? 80 : 0;  // DRE groups are the FSE ones plus 80
  const uint16_t g8 = 8 + d, g6 = 6 + d, g9 = 9 + d;
  for (uint16_t g : {g8, g6, g9})
    if (!qv::GroupeExiste(t, g, 1)) return static_cast<uint16_t>(qv::kSsvBaseGroupe + g);
  const std::string ps = TexteChamp(t, g8, 1, 2), cle = TexteChamp(t, g8, 1, 3);
  if (!QueDesChiffres(ps, 8)) return ErreurChamp(t, g8, 1, 2);
  if (cle.size() != 1) return ErreurChamp(t, g8, 1, 3);
  const std::string date = TexteChamp(t, g8, 1, 8);
  if (!QueDesChiffres(date, 12)) return ErreurChamp(t, g8, 1, 8);
  const std::string numeroLot = TexteChamp(t, g8, 1, 10);
  if (numeroLot.size() != 3) return ErreurChamp(t, g8, 1, 10);
  // Field 8.11 is the announced invoice count, checked against the invoices actually found in 9.1.
  int64_t nombre = 0;
  if (!Decimal(TexteChamp(t, g8, 1, 11), &nombre)) return ErreurChamp(t, g8, 1, 11);
  // An empty emitter type 8.6 becomes "TP".
  const std::string typeEmetteur = TexteChamp(t, g8, 1, 6).empty() ? "TP" : TexteChamp(t, g8, 1, 6);
  const std::string numeroEmetteur = TexteChamp(t, g8, 1, 7);
  if (numeroEmetteur.size() > 14) return ErreurChamp(t, g8, 1, 7);

  std::string_view factures;
  if (!qv::LireDonneesChamp(t, g9, 1, 1, &factures)) return ErreurChamp(t, g9, 1, 1);
  std::vector<std::string_view> liste;
  // An empty invoice list is refused like an unsplittable one.
  if (!DecouperFactures(factures, &liste) || liste.empty()) return ErreurChamp(t, g9, 1, 1);
  if (nombre != static_cast<int64_t>(liste.size())) return ErreurChamp(t, g8, 1, 11);
  // Every invoice: of the lot's kind, secured, of this professional and, for
  // FSE, of the first one's destination.
  std::string regime, caisse, amc;
  char usage = 'R';
  for (std::size_t i = 0; i < liste.size(); ++i) {
    std::vector<std::string_view> r;
    Enregistrements(liste[i], &r);
    // Per-invoice error: the first invoice (i = 0) gives kSsvBasePrestation + 1. The rank is kept
    // to its low 8 bits, so the 256th gives the base itself.
    const uint16_t erreur = static_cast<uint16_t>(qv::kSsvBasePrestation + ((i + 1) & 0xFF));
    // Each invoice needs at least 4 records, the second starting with 'B' and the third with 'C'.
    // The second character of the 'B' record marks a secured invoice ('S').
    if (r.size() < 4 || r[1][0] != 'B' || r[2][0] != 'C') return qv::kSsvFormatIllisible;
    if (ChampFixe(r[0], 33, 3) != (dre ? "DRE" : "FSE")) return erreur;
    if (r[1][1] != 'S') return qv::kSsvFactureNonSecurisee;
    if (ChampFixe(r[0], 23, 8) != ps) return erreur;
    // The first invoice supplies regime, fund, complementary body and usage for the grouping text
    // and destination. Later FSE invoices must share its regime and fund. DRE invoices are not
    // compared.
    if (i == 0) {
      regime = ChampFixe(r[2], 2, 2);
      caisse = ChampFixe(r[2], 4, 3);
      amc = ChampFixe(r[2], 90, 10);
      usage = r[0][35];
    } else if (!dre && (ChampFixe(r[2], 2, 2) != regime || ChampFixe(r[2], 4, 3) != caisse)) {
      return erreur;
    }
  }

  // The lot is signed with the CPS, in the situation of its professional.
  std::string cps;
  // A nonzero code from the CPS read is returned as is. The card is read through ressourcePS.
  if (uint16_t c = LireCarteLecteur(r1, pin, kCodesCPS, &cps)) return c;
  char chiffre = 0;
  // Scans occurrences of CPS group 2 until one whose fields 9+10 equal the lot's professional
  // number and key. That occurrence alone sets the digit.
  for (int occ = 1; qv::GroupeExiste(cps, 2, occ) && !chiffre; ++occ) {
    if (TexteChamp(cps, 2, occ, 9) + TexteChamp(cps, 2, occ, 10) != ps + cle) continue;
    std::string f1 = TexteChamp(cps, 2, occ, 1);
    uint8_t o = f1.empty() ? 0 : static_cast<uint8_t>(f1[0]);
    // The first byte of field 1 is taken as a binary value: 1..9 gives '1'..'9'. Any other byte,
    // or an empty field, gives 'X'.
    chiffre = o >= 1 && o <= 9 ? static_cast<char>('0' + o) : 'X';
  }
  // No situation of this professional on the card.
  if (!chiffre) return qv::kSsvNumeroFacturationIncoherent;

  // Lot bytes are built in this order: the L header record, the invoices copied unchanged, the S
  // record sealing L plus the invoices, and the Y trailer.
  Enregistrement l("L");
  l.texte(numeroLot, 3);
  l.texte(date, 12);
  l.texte(typeEmetteur, 2);
  l.texte(numeroEmetteur, 14);
  l.texte(TexteChamp(t, g8, 1, 1), 12);
  l.nombre(nombre, 4);
  l.texte(dre ? "DRE" : "FSE", 3);
  l.texte(TexteChamp(t, g8, 1, 9), 1);
  std::string octetsLot = l.fin();
  octetsLot.append(factures);
  Enregistrement sc("S");
  sc.texte(Sceau(octetsLot), 16);
  sc.texte(ps, 8);
  sc.texte(std::string(1, chiffre), 1);
  octetsLot += sc.fin();
  Enregistrement y("Y");
  y.texte(numeroLot, 3);
  // Bytes so far divided by the record size, plus one for Y itself. Five whole records before Y
  // give 6.
  y.nombre(static_cast<int64_t>(octetsLot.size() / kTailleEnregistrement + 1), 6);
  octetsLot += y.fin();

  std::string texte;
  if (dre) {
    // "AMC  " (1-5), type (6-7), professional number (8-15), key (16), "DREU" (17-20),
    // complementary body (21-30). The text is then padded so usage lands at 58, then padded to 64.
    // ps is 8 digits and cle 1 character, so these positions hold.
    texte = "AMC  " + Cadre(typeEmetteur, 2) + ps + cle + "DREU" + Cadre(amc, 10);
    texte = Cadre(texte, 57) + usage;
    texte = Cadre(texte, kTexteRegroupDRE);
  } else {
    // Regime (1-2), fund (3-5), type (6-7), number (8-15), key (16), "FSEU" (17-20). The text is
    // padded so usage lands at 24, then padded to 30.
    texte = Cadre(regime, 2) + Cadre(caisse, 3) + Cadre(typeEmetteur, 2) + ps + cle + "FSEU";
    texte = Cadre(texte, 23) + usage;
    texte = Cadre(texte, kTexteRegroupFSE);
  }
  // FSE destination is 14 characters: 6 spaces, regime, fund, 3 spaces.
  const std::string destination =
      dre ? "DRE.OR" + amc : std::string(6, ' ') + Cadre(regime, 2) + Cadre(caisse, 3) + "   ";

  // Sized for the whole input, which holds more than the groups copied, plus the lot bytes and
  // margin.
  qv::TamponSsv s = qv::NouveauTampon(t.size() + octetsLot.size() + qv::kMargeTampon);
  bool ok = true;
  std::size_t pos = 0;
  qv::GroupeLu g;
  // Copies every input group except the invoice group g9, in input order. Copying stops at the
  // first group LireGroupe cannot read.
  while (ok && pos < t.size() && qv::LireGroupe(t, pos, &g)) {
    if (g.ident != g9) ok = CopierGroupe(t, g, s);
    pos = g.suivant;
  }
  // New groups follow the copied ones in the order 10, 13, 11 (90, 93, 91 for DRE).
  ok = ok && Groupe(s, static_cast<uint16_t>(10 + d), {texte}) &&
       Groupe(s, static_cast<uint16_t>(13 + d),
              {numeroLot, date, std::to_string(nombre), destination, dre ? kDomaineAMC : "", "",
               dre ? "IRDRE" : "IRFSE"}) &&
       Groupe(s, static_cast<uint16_t>(11 + d), {octetsLot});
  // Any append that does not fit the buffer is reported as insufficient memory.
  if (!ok) return qv::kSsvMemoireInsuffisante;
  *resultat = std::move(s.octets);
  return 0;
}

uint16_t Fichier(std::string_view t, std::string* resultat) {
  if (!qv::TamponValide(t)) return qv::kSsvParametreInvalide;
  // Same kind test as for lots: DRE only when 12 is absent and 92 present.
  const bool dre = !qv::GroupeExiste(t, 12, 1) && qv::GroupeExiste(t, 92, 1);
  const uint16_t d = dre ? 80 : 0;
  const uint16_t g10 = 10 + d, g12 = 12 + d, g14 = 14 + d;
  for (uint16_t g : {g10, g12, g14})
    if (!qv::GroupeExiste(t, g, 1)) return static_cast<uint16_t>(qv::kSsvBaseGroupe + g);
  if (TexteChamp(t, g10, 1, 1).empty()) return ErreurChamp(t, g10, 1, 1);
  const std::string date = TexteChamp(t, g12, 1, 1);
  if (!QueDesChiffres(date, 12)) return ErreurChamp(t, g12, 1, 1);
  const std::string nom = TexteChamp(t, g12, 1, 2);
  if (nom.empty() || nom.size() > 8) return ErreurChamp(t, g12, 1, 2);
  int64_t lots = 0, octets = 0;
  // Lot count must be 1..999, so it fits the 3-digit field of both records.
  if (!Decimal(TexteChamp(t, g12, 1, 3), &lots) || lots < 1 || lots > 999)
    return ErreurChamp(t, g12, 1, 3);
  if (!Decimal(TexteChamp(t, g12, 1, 4), &octets)) return ErreurChamp(t, g12, 1, 4);
  const std::string numeroEmetteur = TexteChamp(t, g14, 1, 2);
  if (numeroEmetteur.empty() || numeroEmetteur.size() > 14) return ErreurChamp(t, g14, 1, 2);

  Enregistrement e("000");
  e.texte(nom, 8);
  e.texte(date, 12);
  e.nombre(lots, 3);
  // nombre fails when the byte count does not fit 10 digits, which is reported against field 12.4.
  // After this check the trailer's copy at 306 also fits.
  if (!e.nombre(octets, 10)) return ErreurChamp(t, g12, 1, 4);
  // DRE header leaves 12.5 and 12.7 blank and writes "CT" in place of 12.6.
  e.texte(dre ? "" : TexteChamp(t, g12, 1, 5), 2);
  e.texte(dre ? "CT" : TexteChamp(t, g12, 1, 6), 2);
  e.texte(dre ? "" : TexteChamp(t, g12, 1, 7), 14);
  e.texte(TexteChamp(t, g14, 1, 1), 2);
  e.texte(numeroEmetteur, 14);
  e.texte(TexteChamp(t, g14, 1, 3), 37);
  e.texte(dre ? "DRE" : "FSE", 3);
  // The trailer repeats the file name, lot count and byte count of the header.
  Enregistrement q("999");
  q.texte(nom, 8);
  q.nombre(lots, 3);
  q.nombre(octets, 10);

  qv::TamponSsv s = qv::NouveauTampon(2 * kTailleEnregistrement + qv::kMargeTampon);
  if (!Groupe(s, dre ? 25 : 20, {e.fin()}) || !Groupe(s, dre ? 26 : 21, {q.fin()}))
    return qv::kSsvMemoireInsuffisante;
  *resultat = std::move(s.octets);
  return 0;
}

uint16_t Arl(std::string_view t, std::string* resultat) {
  if (!qv::TamponValide(t)) return qv::kSsvParametreInvalide;
  if (!qv::GroupeExiste(t, 30, 1)) return static_cast<uint16_t>(qv::kSsvBaseGroupe + 30);
  const std::string contenu = TexteChamp(t, 30, 1, 1);
  // An acknowledgement not starting with a "000" record is unknown. Empty or shorter content fails
  // here too.
  if (contenu.compare(0, 3, "000") != 0) return qv::kSsvArlInconnu;
  std::vector<std::string_view> r;
  // Needs at least a header and a "999" trailer.
  if (!Enregistrements(contenu, &r) || r.size() < 2 || ChampFixe(r.back(), 1, 3) != "999")
    return qv::kSsvArlEndommage;
  // Emitter, destination and acknowledgement date come from the header. Every group 31 repeats
  // them.
  const std::string emetteur = ChampFixe(r[0], 4, 14), destination = ChampFixe(r[0], 18, 14),
                    dateArl = ChampFixe(r[0], 32, 12);
  qv::TamponSsv s = qv::NouveauTampon(contenu.size() * 2 + qv::kMargeTampon);
  int64_t rang = 0;
  // Each record between header and trailer must be a "200" record and becomes one group 31, ranked
  // from 1.
  for (std::size_t i = 1; i + 1 < r.size(); ++i) {
    if (ChampFixe(r[i], 1, 3) != "200") return qv::kSsvArlEndommage;
    ++rang;
    if (!Groupe(s, 31,
                {std::to_string(rang), dateArl, ChampFixe(r[i], 4, 1), emetteur, destination,
                 ChampFixe(r[i], 5, 3), ChampFixe(r[i], 8, 12), "", ChampFixe(r[i], 20, 10),
                 ChampFixe(r[i], 30, 99)}))
      return qv::kSsvMemoireInsuffisante;
  }
  int64_t annonce = -1;
  // The trailer's count (5 characters from position 4) must equal the lot records read. "000",
  // "200", "200", "999" with "00002" gives groups 31 ranked 1 and 2.
  if (!Decimal(ChampFixe(r.back(), 4, 5), &annonce) || annonce != rang) return qv::kSsvArlEndommage;
  *resultat = std::move(s.octets);
  return 0;
}

}  // namespace

QV_EXPORT uint16_t SSV_FormaterLot(const char* ressourcePS, const char* ressourceLecteur,
                                   const char* codePorteur, std::size_t nombreEntrees,
                                   void** entrees, std::size_t* taillesEntrees,
                                   std::size_t* nombreSorties, std::size_t* taillesSorties,
                                   void** sorties) {
  // *nombreSorties holds the caller's slot count on entry and the slots filled on return. Count
  // and slots are cleared before Appel, so a forced fault or an error leaves them empty.
  const std::size_t capacite = nombreSorties ? *nombreSorties : 0;
  if (nombreSorties) *nombreSorties = 0;
  for (std::size_t i = 0; sorties && taillesSorties && i < capacite; ++i) {
    sorties[i] = nullptr;
    taillesSorties[i] = 0;
  }
  std::string arguments = Ressources(ressourcePS, ressourceLecteur) +
                          ", entrees=" + std::to_string(nombreEntrees) +
                          ", sorties=" + std::to_string(capacite);
  return Appel("SSV_FormaterLot", arguments, [&]() -> uint16_t {
    // At least one output slot is needed.
    if (capacite < 1 || !sorties || !taillesSorties) return qv::kSsvParametreInvalide;
    std::string entree, resultat;
    if (!ConcatenerZones(nombreEntrees, entrees, taillesEntrees, &entree))
      return qv::kSsvParametreInvalide;
    if (uint16_t c = Lot(ressourcePS, codePorteur, entree, &resultat)) return c;
    // The whole result goes into slot 0.
    if (uint16_t c = Sortie(resultat, &sorties[0], &taillesSorties[0], qv::kSsvMemoireInsuffisante))
      return c;
    *nombreSorties = 1;
    return 0;
  });
}

QV_EXPORT uint16_t SSV_FormaterFichier(void* entree, std::size_t tailleEntree, void** zone,
                                       std::size_t* taille) {
  // Output is cleared before Appel, so every failure, forced ones included, leaves it empty.
  ViderSortie(zone, taille);
  return Appel("SSV_FormaterFichier", "taille=" + std::to_string(tailleEntree), [&]() -> uint16_t {
    // A null input is accepted only with size 0.
    if (!zone || !taille || (!entree && tailleEntree > 0)) return qv::kSsvParametreInvalide;
    std::string resultat;
    if (uint16_t c =
            Fichier(std::string_view(static_cast<const char*>(entree), tailleEntree), &resultat))
      return c;
    return Sortie(resultat, zone, taille, qv::kSsvMemoireInsuffisante);
  });
}

QV_EXPORT uint16_t SSV_TraduireARL(std::size_t nombreZones, void** zones, std::size_t* tailles,
                                   void** zone, std::size_t* taille) {
  // Output cleared first, as in SSV_FormaterFichier.
  ViderSortie(zone, taille);
  return Appel("SSV_TraduireARL", "zones=" + std::to_string(nombreZones), [&]() -> uint16_t {
    if (!zone || !taille) return qv::kSsvParametreInvalide;
    std::string entree, resultat;
    if (!ConcatenerZones(nombreZones, zones, tailles, &entree)) return qv::kSsvParametreInvalide;
    if (uint16_t c = Arl(entree, &resultat)) return c;
    return Sortie(resultat, zone, taille, qv::kSsvMemoireInsuffisante);
  });
}
