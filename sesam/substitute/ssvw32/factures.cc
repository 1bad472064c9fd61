// factures.cc - invoice formatting and securing of the substitute SSV
// library: SSV_FormaterFactures and SSV_SecuriserFacture.
//
// The invoice buffer is read by its group numbers (1110 identification, 1120
// professional, 1130 beneficiary, 1310 coverage, 1321 complementary body,
// 1610/1620/1630 acts, 1910 totals) and turned into one file per kind asked
// (record layout: enregistrements.h). Output groups hold the grouping key
// (field 1) and the file (field 2): 150 FSE and 160 DRE, 152/162 in mode "2",
// 151/161 in mode "4" (formatted without the card, to be secured later).
//
// Grouping key, FSE (40 characters): 1-8 professional number, 9 its key,
// 10-11 regime, 12-14 fund, 15-18 "0000", 19 securing mode, 20 currency "U",
// 21-23 "FSE", 24 usage, 25 "/", then spaces. DRE (71): the same first 24
// characters with "DRE", 25-34 complementary body (group 1321 field 2), 35
// "/", then spaces. Invoices of one professional, destination, mode and usage
// share a key, hence a lot.
//
// Key "Code_exige" = "O" of the fault file's section of an entry point makes
// it answer 0xFF21 to an empty cardholder code, as a reader without a keypad
// does: the module must then ask the code. Key "Avertissement" = a
// hexadecimal code makes a formatting that succeeds answer that code with
// its output, as the library does for a warning (0xE310, 0xFE01-0xFEFF).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sesam/ssv_api.h"
#include "sesam/substitute/commun/points.h"
#include "sesam/substitute/ssvw32/enregistrements.h"
#include "sesam/tampon.h"

namespace {

using namespace qvsub;

constexpr std::size_t kLongueurCleFSE = 40;
constexpr std::size_t kLongueurCleDRE = 71;
constexpr std::size_t kNumeroFacturation = 9;  // professional number and key

const CodesCarte kCodesCPS = {qv::kSsvLecteurInconnu, qv::kSsvPasDeCartePS, qv::kSsvCodePorteurFaux,
                              qv::kSsvCarteBloquee, qv::kSsvCarteIllisible};

// Whether entry point |point| refuses an empty cardholder code.
bool CodeRefuse(std::string_view point, const char* pin) {
  if (pin && *pin) return false;
  std::optional<std::string> v = ValeurFaute(point, "Code_exige");
  return v && (*v == "O" || *v == "o");
}

// A decimal field: empty reads as 0; false when not 1 to 11 digits.
bool Nombre(std::string_view s, int64_t* v) {
  *v = 0;
  if (s.size() > qv::kChiffresNumeriqueMax) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    *v = *v * 10 + (c - '0');
  }
  return true;
}

std::string Chiffres(std::string_view s) {
  std::string r;
  for (char c : s)
    if (c >= '0' && c <= '9') r += c;
  return r;
}

// The digit written for situation byte |octet| (1 to 9), "X" beyond.
char ChiffreSituation(uint8_t octet) {
  return octet >= 1 && octet <= 9 ? static_cast<char>('0' + octet) : 'X';
}

// The CPS situation whose billing number (fields 9 and 10) is |numero|.
bool SituationParNumero(std::string_view cps, std::string_view numero, uint8_t* octet) {
  for (int occ = 1; qv::GroupeExiste(cps, 2, occ); ++occ) {
    if (TexteChamp(cps, 2, occ, 9) + TexteChamp(cps, 2, occ, 10) != numero) continue;
    std::string f1 = TexteChamp(cps, 2, occ, 1);
    *octet = f1.empty() ? 0 : static_cast<uint8_t>(f1[0]);
    return true;
  }
  return false;
}

// The billing number of the CPS situation numbered |octet|.
bool SituationParOctet(std::string_view cps, uint8_t octet, std::string* numero) {
  for (int occ = 1; qv::GroupeExiste(cps, 2, occ); ++occ) {
    std::string f1 = TexteChamp(cps, 2, occ, 1);
    if (f1.size() != 1 || static_cast<uint8_t>(f1[0]) != octet) continue;
    *numero = TexteChamp(cps, 2, occ, 9) + TexteChamp(cps, 2, occ, 10);
    return true;
  }
  return false;
}

// Record B of |fichier| rewritten: secured by |ps| (8 characters) in
// situation |chiffre|. |fichier| has at least records A, B and Z.
std::string Sceller(std::string_view fichier, std::string_view ps, char chiffre) {
  const std::string_view a = fichier.substr(0, kTailleEnregistrement);
  const std::string_view suite = fichier.substr(2 * kTailleEnregistrement);
  std::string couvert(a);
  couvert += suite;
  couvert += ps;
  couvert += chiffre;
  Enregistrement b("BS");
  b.texte(std::string(1, chiffre), 1);
  b.texte(Sceau(couvert), 16);
  b.texte(ps, 8);
  std::string r(a);
  r += b.fin();
  r += suite;
  return r;
}

// Column of each role in the detail groups 1610, 1620, 1630 (0: none).
struct Colonnes {
  int numero, date, domicile, code, majoration, honoraires, coefficient, quantite, base, taux, amo,
      amc;
};
constexpr Colonnes kColonnes[3] = {
    {1, 2, 3, 4, 5, 6, 8, 9, 12, 13, 14, 15},
    {1, 2, 0, 3, 0, 4, 0, 5, 7, 8, 9, 10},
    {1, 2, 0, 3, 0, 5, 0, 4, 7, 8, 9, 10},
};

// What one invoice buffer gives for every file made from it.
struct Facture {
  std::string numero, date, ps, cle, regime, caisse, amc;
  std::vector<std::string> corps;  // records C, D..., E
};

// Reads and checks the invoice buffer |t|; 0 or the code naming the fault.
uint16_t LireFacture(std::string_view t, Facture* f) {
  for (uint16_t g : {1110, 1120, 1130, 1310, 1910})
    if (!qv::GroupeExiste(t, g, 1)) return static_cast<uint16_t>(qv::kSsvBaseGroupe + g);
  f->numero = TexteChamp(t, 1110, 1, 1);
  if (!QueDesChiffres(f->numero, 9)) return ErreurChamp(t, 1110, 1, 1);
  f->date = Chiffres(TexteChamp(t, 1110, 1, 3)).substr(0, 12);
  if (f->date.size() < 8) return ErreurChamp(t, 1110, 1, 3);
  f->date.append(12 - f->date.size(), '0');
  f->ps = TexteChamp(t, 1120, 1, 1);
  if (!QueDesChiffres(f->ps, 8)) return ErreurChamp(t, 1120, 1, 1);
  f->cle = TexteChamp(t, 1120, 1, 2);
  if (f->cle.size() != 1) return ErreurChamp(t, 1120, 1, 2);
  f->regime = TexteChamp(t, 1310, 1, 1);
  if (f->regime.size() != 2) return ErreurChamp(t, 1310, 1, 1);
  f->caisse = TexteChamp(t, 1310, 1, 2);
  if (f->caisse.size() != 3) return ErreurChamp(t, 1310, 1, 2);
  f->amc = TexteChamp(t, 1321, 1, 2);

  Enregistrement c("C");
  c.texte(f->regime, 2);
  c.texte(f->caisse, 3);
  c.texte(TexteChamp(t, 1310, 1, 3), 4);
  c.texte(TexteChamp(t, 1130, 1, 4), 8);
  c.texte(TexteChamp(t, 1130, 1, 6), 2);
  c.texte(TexteChamp(t, 1130, 1, 8), 9);
  c.texte(TexteChamp(t, 1130, 1, 1), 30);
  c.texte(TexteChamp(t, 1130, 1, 2), 30);
  c.texte(f->amc, 10);
  f->corps.push_back(c.fin());

  // Acts in buffer order, whatever their class.
  int occurrences[3] = {0, 0, 0};
  int actes = 0;
  uint16_t erreur = 0;
  qv::ParcourirGroupes(t, [&](uint16_t ident, std::size_t, std::size_t) {
    if (ident != 1610 && ident != 1620 && ident != 1630) return false;
    const int k = (ident - 1610) / 10;
    const int occ = ++occurrences[k];
    const Colonnes& col = kColonnes[k];
    auto champ = [&](int n) { return n ? TexteChamp(t, ident, occ, n) : std::string(); };
    int64_t numero = 0, coef = 0, quantite = 0, honoraires = 0, base = 0, taux = 0, amo = 0,
            amc = 0;
    const std::string date = Chiffres(champ(col.date)).substr(0, 8);
    const std::string code = champ(col.code);
    Enregistrement d("D");
    bool ok = Nombre(champ(col.numero), &numero) && numero > 0 && date.size() == 8 &&
              !code.empty() && code.size() <= 6 && Nombre(champ(col.coefficient), &coef) &&
              Nombre(champ(col.quantite), &quantite) &&
              Nombre(champ(col.honoraires), &honoraires) && Nombre(champ(col.base), &base) &&
              Nombre(champ(col.taux), &taux) && Nombre(champ(col.amo), &amo) &&
              Nombre(champ(col.amc), &amc);
    ok = ok && d.nombre(numero, 3);
    d.texte(std::to_string(ident), 4);
    d.texte(date, 8);
    d.texte(code, 6);
    ok = ok && d.nombre(coef, 6) && d.nombre(quantite, 2) && d.nombre(honoraires, 8) &&
         d.nombre(base, 8) && d.nombre(taux, 3) && d.nombre(amo, 8) && d.nombre(amc, 8);
    d.texte(champ(col.majoration), 1);
    d.texte(champ(col.domicile), 1);
    ++actes;
    if (!ok) {
      erreur =
          static_cast<uint16_t>(qv::kSsvBasePrestation + ((numero > 0 ? numero : actes) & 0xFF));
      return true;
    }
    f->corps.push_back(d.fin());
    return false;
  });
  if (erreur) return erreur;
  if (actes == 0) return static_cast<uint16_t>(qv::kSsvBaseGroupe + 1610);

  Enregistrement e("E");
  int64_t v = 0;
  if (!Nombre(TexteChamp(t, 1910, 1, 1), &v) || !e.nombre(v, 3)) return ErreurChamp(t, 1910, 1, 1);
  for (int n = 2; n <= 6; ++n) {
    if (!Nombre(TexteChamp(t, 1910, 1, n), &v) || !e.nombre(v, 10))
      return ErreurChamp(t, 1910, 1, n);
  }
  f->corps.push_back(e.fin());
  return 0;
}

// The file of kind |genre| ("FSE"/"DRE") of invoice |f|, not yet secured.
std::string Fichier(const Facture& f, const char* genre, char mode, char aCreer, char usage) {
  Enregistrement a("A");
  a.texte(f.numero, 9);
  a.texte(f.date, 12);
  a.texte(f.ps, 8);
  a.texte(f.cle, 1);
  a.texte(std::string(1, mode), 1);
  a.texte(genre, 3);
  a.texte(std::string(1, usage), 1);
  a.texte(std::string(1, aCreer), 1);
  std::string r = a.fin();
  r += Enregistrement("BN0").fin();
  for (const std::string& e : f.corps) r += e;
  Enregistrement z("Z");
  z.nombre(static_cast<int64_t>(f.corps.size() + 3), 5);
  r += z.fin();
  return r;
}

std::string Cle(const Facture& f, bool dre, char mode, char usage) {
  std::string k = f.ps + f.cle + f.regime + f.caisse + "0000";
  k += mode;
  k += 'U';
  k += dre ? "DRE" : "FSE";
  k += usage;
  if (dre) {
    std::string amc = f.amc.substr(0, 10);
    amc.append(10 - amc.size(), ' ');
    k += amc;
  }
  k += '/';
  k.append((dre ? kLongueurCleDRE : kLongueurCleFSE) - k.size(), ' ');
  return k;
}

// Appends group |ident| (key, file) to |t|.
bool AjouterGroupe(qv::TamponSsv& t, uint16_t ident, std::string_view cle,
                   std::string_view fichier) {
  const std::size_t pos = t.octets.size();
  return qv::CreerGroupe(t, ident, 2) == qv::Edition::Faite &&
         qv::DefinirChampA(t, pos, 1, cle) == qv::Edition::Faite &&
         qv::DefinirChampA(t, pos, 2, fichier) == qv::Edition::Faite;
}

uint16_t Formater(const char* r1, const char* pin, char aCreer, char mode, const void* entree,
                  std::size_t tailleEntree, void** zone, std::size_t* taille) {
  if (!zone || !taille || (!entree && tailleEntree > 0)) return qv::kSsvParametreInvalide;
  if (aCreer != '1' && aCreer != '2' && aCreer != '3') return qv::kSsvParametreInvalide;
  if (mode < '0' || mode > '5') return qv::kSsvParametreInvalide;
  const std::string_view t(static_cast<const char*>(entree), tailleEntree);
  if (!qv::TamponValide(t)) return qv::kSsvParametreInvalide;
  Facture f;
  if (uint16_t c = LireFacture(t, &f)) return c;
  const bool fse = aCreer != '2', dre = aCreer != '1';
  if (dre && f.amc.empty()) return ErreurChamp(t, 1321, 1, 2);

  const char usage = Usage();
  std::string fichierFSE = fse ? Fichier(f, "FSE", mode, aCreer, usage) : std::string();
  std::string fichierDRE = dre ? Fichier(f, "DRE", mode, aCreer, usage) : std::string();
  if (mode != '4') {
    // Secured at once: the CPS signs, in the situation of the invoice's
    // professional.
    if (CodeRefuse("SSV_FormaterFactures", pin)) return qv::kSsvCodePorteurFaux;
    std::string cps;
    if (uint16_t c = LireCarteLecteur(r1, pin, kCodesCPS, &cps)) return c;
    uint8_t octet = 0;
    if (!SituationParNumero(cps, f.ps + f.cle, &octet)) return qv::kSsvNumeroFacturationIncoherent;
    if (fse) fichierFSE = Sceller(fichierFSE, f.ps, ChiffreSituation(octet));
    if (dre) fichierDRE = Sceller(fichierDRE, f.ps, ChiffreSituation(octet));
  }
  const uint16_t base = mode == '2' ? 2 : mode == '4' ? 1 : 0;
  qv::TamponSsv s = qv::NouveauTampon(fichierFSE.size() + fichierDRE.size() + qv::kMargeTampon);
  if (fse &&
      !AjouterGroupe(s, static_cast<uint16_t>(150 + base), Cle(f, false, mode, usage), fichierFSE))
    return qv::kSsvMemoireInsuffisante;
  if (dre &&
      !AjouterGroupe(s, static_cast<uint16_t>(160 + base), Cle(f, true, mode, usage), fichierDRE))
    return qv::kSsvMemoireInsuffisante;
  return Sortie(s.octets, zone, taille, qv::kSsvMemoireInsuffisante);
}

// A stored invoice file fit for securing: records A, B ... Z, made for
// invoicing number |numero|.
uint16_t VerifierFichier(std::string_view fichier, std::string_view numero) {
  std::vector<std::string_view> r;
  if (!Enregistrements(fichier, &r) || r.size() < 3 || r[0][0] != 'A' || r[1][0] != 'B' ||
      r.back()[0] != 'Z')
    return qv::kSsvFormatIllisible;
  if (ChampFixe(r[0], 23, 9) != numero) return qv::kSsvNumeroFacturationIncoherent;
  return 0;
}

uint16_t Securiser(const char* r1, const char* pin, char situation, const char* numeroFacture,
                   const void* entree, std::size_t tailleEntree, void** zone, std::size_t* taille) {
  if (!zone || !taille || !numeroFacture || (!entree && tailleEntree > 0))
    return qv::kSsvParametreInvalide;
  const std::string numero(numeroFacture);
  if (numero.empty() || numero.size() > kNumeroFacturation) return qv::kSsvParametreInvalide;
  const std::string_view t(static_cast<const char*>(entree), tailleEntree);
  if (!qv::TamponValide(t)) return qv::kSsvParametreInvalide;
  const bool fse = qv::GroupeExiste(t, 151, 1), dre = qv::GroupeExiste(t, 161, 1);
  if (!fse && !dre) return static_cast<uint16_t>(qv::kSsvBaseGroupe + 151);
  std::string fichiers[2] = {TexteChamp(t, 151, 1, 2), TexteChamp(t, 161, 1, 2)};
  for (int k = 0; k < 2; ++k) {
    if (!(k == 0 ? fse : dre)) continue;
    if (uint16_t c = VerifierFichier(fichiers[k], numero)) return c;
  }
  if (CodeRefuse("SSV_SecuriserFacture", pin)) return qv::kSsvCodePorteurFaux;
  std::string cps;
  if (uint16_t c = LireCarteLecteur(r1, pin, kCodesCPS, &cps)) return c;
  const uint8_t octet = static_cast<uint8_t>(situation);
  std::string numeroCarte;
  if (!SituationParOctet(cps, octet, &numeroCarte) || numeroCarte != numero)
    return qv::kSsvNumeroFacturationIncoherent;

  qv::TamponSsv s = qv::NouveauTampon(fichiers[0].size() + fichiers[1].size() + qv::kMargeTampon);
  for (int k = 0; k < 2; ++k) {
    if (!(k == 0 ? fse : dre)) continue;
    const uint16_t g = k == 0 ? 151 : 161;
    std::string scelle = Sceller(fichiers[k], numero.substr(0, 8), ChiffreSituation(octet));
    if (!AjouterGroupe(s, static_cast<uint16_t>(g - 1), TexteChamp(t, g, 1, 1), scelle))
      return qv::kSsvMemoireInsuffisante;
  }
  return Sortie(s.octets, zone, taille, qv::kSsvMemoireInsuffisante);
}

}  // namespace

QV_EXPORT uint16_t SSV_FormaterFactures(const char* ressourcePS, const char* ressourceLecteur,
                                        const char* codePorteur, char factureACreer,
                                        char modeSecurisation, void* entree,
                                        std::size_t tailleEntree, void** zone,
                                        std::size_t* taille) {
  ViderSortie(zone, taille);
  std::string arguments = Ressources(ressourcePS, ressourceLecteur) +
                          ", FactureACreer=" + std::string(1, factureACreer) +
                          ", ModeSecur=" + std::string(1, modeSecurisation) +
                          ", taille=" + std::to_string(tailleEntree);
  return Appel("SSV_FormaterFactures", arguments, [&] {
    uint16_t c = Formater(ressourcePS, codePorteur, factureACreer, modeSecurisation, entree,
                          tailleEntree, zone, taille);
    std::optional<std::string> avertissement = ValeurFaute("SSV_FormaterFactures", "Avertissement");
    if (c == 0 && avertissement && !avertissement->empty())
      c = static_cast<uint16_t>(std::strtoul(avertissement->c_str(), nullptr, 16));
    return c;
  });
}

QV_EXPORT uint16_t SSV_SecuriserFacture(const char* ressourcePS, const char* ressourceLecteur,
                                        const char* codePorteur, char numeroSituation,
                                        const char* numeroFacture, void* entree,
                                        std::size_t tailleEntree, void** zone,
                                        std::size_t* taille) {
  ViderSortie(zone, taille);
  std::string arguments = Ressources(ressourcePS, ressourceLecteur) +
                          ", situation=" + std::to_string(static_cast<uint8_t>(numeroSituation)) +
                          ", numero=" + Argument(numeroFacture) +
                          ", taille=" + std::to_string(tailleEntree);
  return Appel("SSV_SecuriserFacture", arguments, [&] {
    return Securiser(ressourcePS, codePorteur, numeroSituation, numeroFacture, entree, tailleEntree,
                     zone, taille);
  });
}
