// impression.cc - the invoice print record, its message kinds and its file.
//
// Map of this file:
//   - Fields of the record
//   - The record and the block
//   - The kinds of message 1025
//   - The lights
//   - The print data file
#include "core/impression.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "core/facade.h"
#include "platform/fichiers.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

// BlocContexteFacture copies the record byte for byte, so its 32-bit words travel in native order;
// this ties native order to the little-endian the header promises calling programs.
static_assert(std::endian::native == std::endian::little,
              "the block sent to calling programs holds its state words little-endian");

// The record that the front-panel messages, the lights and the print data file all read and write;
// zero-initialised, so every state word starts at 0 and every text starts empty.
EtatImpression g_impression{};

namespace {

// ---------------------------------------------------------------------------
// Fields of the record
// ---------------------------------------------------------------------------

// A field of the record: where it starts in the block and its width.
struct Champ {
  // Offset from the first byte of the whole block, not from the sub-record.
  std::size_t debut;
  // Width in bytes; for a text field it counts the terminator.
  std::size_t largeur;
};

// Absolute offset is the sub-record's offset in the block plus the member's offset in its struct.
// Example: QV_BENEF(nom) is 380 (ps is 380 bytes) plus 4 (after etat), so debut 384 and largeur
// 32.
#define QV_CHAMP(sous, type, membre)                                                   \
  Champ {                                                                              \
    offsetof(qv_contexte_facture, sous) + offsetof(type, membre), sizeof(type::membre) \
  }
#define QV_PS(m) QV_CHAMP(ps, qv_ctx_ps, m)
#define QV_BENEF(m) QV_CHAMP(benef, qv_ctx_personne, m)
#define QV_ASSU(m) QV_CHAMP(assu, qv_ctx_personne, m)
#define QV_FSE(m) QV_CHAMP(fse, qv_ctx_fse, m)
#define QV_MT(m) QV_CHAMP(mt, qv_ctx_mt, m)
#define QV_HON(m) QV_CHAMP(hon, qv_ctx_hon, m)
// A whole sub-record as one field, used by the clear kinds; QV_SOUS(mt) covers mt's 68 bytes.
#define QV_SOUS(sous)                                                      \
  Champ {                                                                  \
    offsetof(qv_contexte_facture, sous), sizeof(qv_contexte_facture::sous) \
  }

// The second rights indicator of the beneficiary: one character inside droits.
constexpr Champ kDroits2 = {QV_BENEF(droits).debut + 1, 1};

// Raw byte view of the record; every Champ offset is applied to it.
char* Octets(qv_contexte_facture& r) {
  return reinterpret_cast<char*>(&r);
}
const char* Octets(const qv_contexte_facture& r) {
  return reinterpret_cast<const char*>(&r);
}

// The text of a field: up to its NUL, never past its width.
std::string_view LireTexte(const qv_contexte_facture& r, Champ c) {
  // strnlen stops at the width, so a field without a NUL yields all largeur bytes rather than
  // reading into the next field.
  const char* p = Octets(r) + c.debut;
  return std::string_view(p, ::strnlen(p, c.largeur));
}

// Stores |v| (shorter than the field) and clears the rest of the field, so no
// byte of an earlier, longer value stays behind the terminator. |v| may be a
// part of the field itself (the list without its last item).
void EcrireTexte(qv_contexte_facture& r, Champ c, std::string_view v) {
  // memmove, not memcpy, because Retirer passes a prefix of the field itself.
  char* p = Octets(r) + c.debut;
  if (!v.empty()) std::memmove(p, v.data(), v.size());  // an empty view may have no data
  // The size_t subtraction needs v no longer than the field; Stocker refuses any v of largeur
  // bytes or more, so at least one NUL always remains.
  std::memset(p + v.size(), 0, c.largeur - v.size());
}

// ---------------------------------------------------------------------------
// The kinds of message 1025
// ---------------------------------------------------------------------------

enum class Action {
  Vider,      // clear a whole sub-record (its state word included)
  Fixer,      // store the text
  Ajouter,    // append: separator when not empty, then avant + text + apres
  Caractere,  // store the first character of the text
  Element,    // add one item to a "+"-joined list
  Separer,    // start a new item of a list that is not empty
  Prolonger,  // append the text to the last item of a list
  // Removing the only item of a list leaves it empty.
  Retirer,    // remove the last item of a list
};

// One row of the message table: the kind's number, what it does, the field it targets, and the
// parameters only some actions read.
struct Genre {
  int genre;
  Action action;
  Champ champ;
  std::string_view separateur = {};  // Ajouter, Prolonger: only after a non-empty value
  std::string_view avant = {};       // Ajouter: always before the text
  std::string_view apres = {};       // Ajouter: always after the text
  char de = 0, vers = 0;             // every |de| of the text becomes |vers|
  std::string_view vide = {};        // Element: the item that stands for an empty text
};

// Joins the per-act items of every fse list, as the header describes.
constexpr std::string_view kSeparateurListe = "+";

// clang-format off
const Genre kGenres[] = {
    // The practitioner.
    {kGenreViderPS, Action::Vider, QV_SOUS(ps)},
    {12, Action::Fixer, QV_PS(nom)},
    {13, Action::Fixer, QV_PS(prenom)},
    {14, Action::Fixer, QV_PS(civilite)},
    {15, Action::Fixer, QV_PS(num)},
    {915, Action::Fixer, QV_PS(id_nat)},
    {16, Action::Fixer, QV_PS(specialite)},
    {17, Action::Fixer, QV_PS(codeConv)},
    {18, Action::Fixer, QV_PS(codeZoneTarif)},
    {19, Action::Fixer, QV_PS(codeZoneIK)},
    // The beneficiary.
    {kGenreViderBenef, Action::Vider, QV_SOUS(benef)},
    {22, Action::Fixer, QV_BENEF(nom)},
    {23, Action::Fixer, QV_BENEF(prenom)},
    {25, Action::Fixer, QV_BENEF(adresse)},
    {26, Action::Fixer, QV_BENEF(qualite)},
    {33, Action::Ajouter, QV_BENEF(nom), " ", "(", ")"},
    {27, Action::Fixer, QV_BENEF(num)},
    {28, Action::Ajouter, QV_BENEF(num)},
    {34, Action::Fixer, QV_BENEF(NIR_indiv)},
    {35, Action::Ajouter, QV_BENEF(NIR_indiv)},
    {29, Action::Fixer, QV_BENEF(date_naissance)},
    {30, Action::Ajouter, QV_BENEF(date_naissance), " "},
    {31, Action::Caractere, {QV_BENEF(droits).debut, 1}},
    {32, Action::Caractere, kDroits2},
    {55, Action::Caractere, QV_BENEF(ald)},
    {56, Action::Fixer, QV_BENEF(situation)},
    {57, Action::Caractere, QV_BENEF(situation_AMO)},
    {58, Action::Fixer, QV_BENEF(mutuelle)},
    {59, Action::Ajouter, QV_BENEF(mutuelle), " "},
    {60, Action::Ajouter, QV_BENEF(mutuelle), " - "},
    {61, Action::Ajouter, QV_BENEF(mutuelle), " / "},
    {67, Action::Ajouter, QV_BENEF(mutuelle), ", "},
    {36, Action::Fixer, QV_BENEF(adherent)},
    {37, Action::Fixer, QV_BENEF(idAMC)},
    {64, Action::Fixer, QV_BENEF(adressage)},
    {62, Action::Ajouter, QV_BENEF(adressage), " "},
    {63, Action::Ajouter, QV_BENEF(adressage), " "},
    {65, Action::Fixer, QV_BENEF(garanties)},
    {66, Action::Fixer, QV_BENEF(formules), {}, {}, {}, '$', ' '},
    // The insured.
    {kGenreViderAssu, Action::Vider, QV_SOUS(assu)},
    {42, Action::Fixer, QV_ASSU(nom)},
    {43, Action::Fixer, QV_ASSU(prenom)},
    {45, Action::Fixer, QV_ASSU(qualite)},
    {44, Action::Fixer, QV_ASSU(adresse)},
    {46, Action::Fixer, QV_ASSU(num)},
    {47, Action::Ajouter, QV_ASSU(num)},
    {48, Action::Fixer, QV_ASSU(date_naissance)},
    {49, Action::Ajouter, QV_ASSU(date_naissance), " "},
    {51, Action::Fixer, QV_ASSU(regime)},
    {52, Action::Fixer, QV_ASSU(caisse)},
    {53, Action::Fixer, QV_ASSU(centre)},
    {54, Action::Fixer, QV_ASSU(organisme)},
    // The invoice.
    {kGenreViderFse, Action::Vider, QV_SOUS(fse)},
    {72, Action::Fixer, QV_FSE(doss_num)},
    {73, Action::Fixer, QV_FSE(fact_num)},
    {74, Action::Fixer, QV_FSE(fact_date)},
    {96, Action::Fixer, QV_FSE(presc_date)},
    {97, Action::Fixer, QV_FSE(presc_num)},
    {98, Action::Fixer, QV_FSE(presc_spe)},
    {75, Action::Caractere, QV_FSE(code_TP_O)},
    {76, Action::Caractere, QV_FSE(code_TP_C)},
    {77, Action::Caractere, QV_FSE(code_assurance)},
    {78, Action::Fixer, QV_FSE(acc_date)},
    {79, Action::Element, QV_FSE(num)},
    {80, Action::Element, QV_FSE(dates)},
    {81, Action::Separer, QV_FSE(actes)},
    {82, Action::Element, QV_FSE(actes)},
    {83, Action::Prolonger, QV_FSE(actes)},
    {84, Action::Prolonger, QV_FSE(actes), " "},
    {85, Action::Element, QV_FSE(num_dent), {}, {}, {}, 0, 0, " "},
    {86, Action::Element, QV_FSE(num_dent), {}, {}, {}, 0, 0, " "},
    {87, Action::Element, QV_FSE(codes)},
    {88, Action::Element, QV_FSE(codes)},
    {196, Action::Element, QV_FSE(codes), {}, {}, {}, '_', '-'},
    {89, Action::Element, QV_FSE(rmo)},
    {90, Action::Element, QV_FSE(ald)},
    {91, Action::Element, QV_FSE(qualif_d)},
    {92, Action::Element, QV_FSE(renouvt)},
    {93, Action::Element, QV_FSE(hono)},
    {94, Action::Element, QV_FSE(taux)},
    {95, Action::Element, QV_FSE(exo)},
    // The last item off the list the kind minus 100 fills.
    {179, Action::Retirer, QV_FSE(num)},
    {180, Action::Retirer, QV_FSE(dates)},
    {183, Action::Retirer, QV_FSE(actes)},
    {185, Action::Retirer, QV_FSE(num_dent)},
    {187, Action::Retirer, QV_FSE(codes)},
    {189, Action::Retirer, QV_FSE(rmo)},
    {190, Action::Retirer, QV_FSE(ald)},
    {191, Action::Retirer, QV_FSE(qualif_d)},
    {192, Action::Retirer, QV_FSE(renouvt)},
    {193, Action::Retirer, QV_FSE(hono)},
    {194, Action::Retirer, QV_FSE(taux)},
    {195, Action::Retirer, QV_FSE(exo)},
    // The attending doctor.
    {kGenreViderMt, Action::Vider, QV_SOUS(mt)},
    {102, Action::Caractere, QV_MT(top_MT)},
    {103, Action::Fixer, QV_MT(code_PdS)},
    {104, Action::Fixer, QV_MT(nom)},
    {105, Action::Fixer, QV_MT(prenom)},
    // The amounts.
    {kGenreViderHon, Action::Vider, QV_SOUS(hon)},
    {112, Action::Fixer, QV_HON(montant)},
    {113, Action::Fixer, QV_HON(remb_AMO)},
    {114, Action::Fixer, QV_HON(paye_assu)},
};
// clang-format on

const Genre* TrouverGenre(int genre) {
  // Linear scan of the table; the first row with the number is used, and an unknown kind gives
  // nullptr, which the caller turns into Ignore.
  for (const Genre& g : kGenres)
    if (g.genre == genre) return &g;
  return nullptr;
}

std::string Transformer(std::string_view texte, char de, char vers) {
  std::string t(texte);
  // de 0 means no substitution. Example: kind 66 turns "A$B" into "A B".
  if (de != 0) std::replace(t.begin(), t.end(), de, vers);
  return t;
}

// Stores |valeur| when it fits its field, with its terminator.
EffetPanneau Stocker(qv_contexte_facture& r, Champ c, std::string_view valeur) {
  // A value that does not fit leaves the field as it was and reports Ignore; benef.num, 16 wide,
  // takes at most 15 characters.
  if (valeur.size() >= c.largeur) return EffetPanneau::Ignore;
  EcrireTexte(r, c, valeur);
  return EffetPanneau::Silencieux;
}

}  // namespace

// ---------------------------------------------------------------------------
// The record and the block
// ---------------------------------------------------------------------------

void ReinitialiserImpression() {
  // Zeroing the state words too means EtatFeu reads every light as off afterwards.
  std::memset(&g_impression.enreg, 0, sizeof g_impression.enreg);
  SignalerChangementPanneau();
}

std::string BlocContexteFacture() {
  // The 34,960 bytes exactly as they lie in memory, the block the header describes.
  return std::string(Octets(g_impression.enreg), sizeof g_impression.enreg);
}

// ---------------------------------------------------------------------------
// The kinds of message 1025
// ---------------------------------------------------------------------------

bool GenreRedessine(int genre) {
  // The status kinds 0 to 3 and the six clears; every other known kind changes a single field.
  switch (genre) {
    case 0:
    case 1:
    case 2:
    case 3:
    case kGenreViderPS:
    case kGenreViderBenef:
    case kGenreViderAssu:
    case kGenreViderFse:
    case kGenreViderMt:
    case kGenreViderHon:
      return true;
    default:
      return false;
  }
}

// Works on any record, so it can be tested apart from g_impression; the overload below applies it
// to the global record.
EffetPanneau AppliquerMessagePanneau(qv_contexte_facture& r, int genre, std::string_view texte) {
  const Genre* g = TrouverGenre(genre);
  if (g == nullptr) return EffetPanneau::Ignore;
  // Only the text before the first NUL counts, so bytes after a terminator are dropped.
  texte = texte.substr(0, texte.find('\0'));
  const Champ c = g->champ;
  // actuel views the field's own bytes, so it must be copied into a string before a write, or
  // passed whole as Retirer does, where EcrireTexte's memmove handles the overlap.
  const std::string_view actuel = LireTexte(r, c);
  switch (g->action) {
    case Action::Vider:
      // Also zeroes the sub-record's state word, if it has one.
      std::memset(Octets(r) + c.debut, 0, c.largeur);
      return EffetPanneau::Redessiner;
    case Action::Fixer:
      return Stocker(r, c, Transformer(texte, g->de, g->vers));
    case Action::Ajouter: {
      // Example: kind 33 on benef.nom "DUPONT" with "MARTIN" gives "DUPONT (MARTIN)"; on an empty
      // nom it gives "(MARTIN)", with no leading space.
      std::string v(actuel);
      if (!v.empty()) v += g->separateur;
      v.append(g->avant).append(texte).append(g->apres);
      return Stocker(r, c, v);
    }
    case Action::Caractere:
      // A text field that takes one character holds it as a one-character text.
      if (c.largeur > 1) return Stocker(r, c, texte.substr(0, 1));
      // A one-byte field has no room for a terminator, so the byte is stored raw; an empty text
      // stores NUL.
      Octets(r)[c.debut] = texte.empty() ? '\0' : texte.front();
      return EffetPanneau::Silencieux;
    case Action::Element: {
      // Example: codes "A+B" with kind 196 and "C_D" gives "A+B+C-D". An empty text stands as
      // vide, so kind 85 adds " "; with no vide an empty item just leaves a trailing "+".
      std::string element = Transformer(texte, g->de, g->vers);
      if (element.empty()) element = g->vide;
      std::string v(actuel);
      if (!v.empty()) v += kSeparateurListe;
      v += element;
      return Stocker(r, c, v);
    }
    case Action::Separer:
      // Nothing to separate on an empty list; otherwise "X" becomes "X+", so the next Prolonger
      // starts a new item.
      if (actuel.empty()) return EffetPanneau::Silencieux;
      return Stocker(r, c, std::string(actuel) + std::string(kSeparateurListe));
    case Action::Prolonger: {
      std::string v(actuel);
      // The last item is empty when the list is empty or ends in "+"; then no separator goes
      // before the text. Example: kind 84 on "X+Y" with "Z" gives "X+Y Z", on "X+" gives "X+Z";
      // kind 83 on "X+Y" gives "X+YZ".
      const std::size_t debutDernier = v.rfind(kSeparateurListe);
      const bool dernierVide =
          debutDernier == std::string::npos ? v.empty() : debutDernier + 1 == v.size();
      if (!dernierVide) v += g->separateur;
      v += texte;
      return Stocker(r, c, v);
    }
    case Action::Retirer: {
      // Example: "A+B+C" becomes "A+B", and "A" becomes empty; an empty list stays empty.
      const std::size_t dernier = actuel.rfind(kSeparateurListe);
      return Stocker(
          r, c, dernier == std::string_view::npos ? std::string_view() : actuel.substr(0, dernier));
    }
  }
  // Reached only for a value outside the Action enumerators.
  return EffetPanneau::Ignore;
}

namespace {

// 0 off, 1 green, any other value red.
CouleurVoyant Couleur(uint32_t etat) {
  if (etat == 0) return CouleurVoyant::Eteint;
  return etat == 1 ? CouleurVoyant::Vert : CouleurVoyant::Rouge;
}

}  // namespace

EffetPanneau AppliquerMessagePanneau(int genre, std::string_view texte) {
  // Cut at the first NUL here too, because the status kinds below never reach the record overload.
  texte = texte.substr(0, texte.find('\0'));
  switch (genre) {
    // Kind 0 only redraws, kind 1 blanks the status line, 2 and 3 set it in the normal or the
    // error colour.
    case 0:
      SignalerChangementPanneau();
      return EffetPanneau::Redessiner;
    case 1:
      AfficherStatut({});
      return EffetPanneau::Redessiner;
    case 2:
    case 3:
      // A status text of kStatutMax characters or more is dropped whole, not truncated.
      if (texte.size() >= kStatutMax) return EffetPanneau::Ignore;
      if (genre == 2)
        AfficherStatut(texte);
      else
        AfficherStatutErreur(texte);
      return EffetPanneau::Redessiner;
    default:
      break;
  }
  auto& r = g_impression.enreg;
  const EffetPanneau effet = AppliquerMessagePanneau(r, genre, texte);
  // A clear puts its light out on the main window too.
  if (genre == kGenreViderPS) g_facade.voyantPS = Couleur(r.ps.etat);
  if (genre == kGenreViderBenef) g_facade.voyantCV = Couleur(r.benef.etat);
  // A silent kind is drawn too: the desktop redraws on a change, not on a clock.
  if (effet != EffetPanneau::Ignore) SignalerChangementPanneau();
  return effet;
}

// ---------------------------------------------------------------------------
// The lights
// ---------------------------------------------------------------------------

namespace {

// Maps a light number to its state word in the record; only the PS and CV lights also have a
// colour on the main window.
uint32_t* MotDuFeu(int feu) {
  auto& r = g_impression.enreg;
  switch (feu) {
    case kFeuPS:
      return &r.ps.etat;
    case kFeuCV:
      return &r.benef.etat;
    case kFeuFacture:
      return &r.fse.etat;
    default:
      return nullptr;
  }
}

}  // namespace

// Low 16 bits carry the state, high 16 bits the maximum, with 0 read as 1; the off bit forces 0,
// otherwise the state is capped at the maximum. Example, off bit clear: 0x00020005 gives maximum 2
// and state min(5, 2) = 2, shown red.
bool FixerFeu(int feu, uint32_t etatEtMaximum) {
  uint32_t* mot = MotDuFeu(feu);
  if (mot == nullptr) return false;
  const uint32_t bas = etatEtMaximum & 0xFFFF;
  uint32_t maximum = etatEtMaximum >> 16;
  if (maximum == 0) maximum = 1;
  const uint32_t etat = (bas & kFeuEteindre) != 0 ? 0 : std::min(bas, maximum);
  *mot = etat;
  // The invoice light has no colour on the main window; only its word in the record changes.
  if (feu == kFeuPS) g_facade.voyantPS = Couleur(etat);
  if (feu == kFeuCV) g_facade.voyantCV = Couleur(etat);
  SignalerChangementPanneau();
  return true;
}

// An unknown light reads as 0, the same as off.
uint32_t EtatFeu(int feu) {
  const uint32_t* mot = MotDuFeu(feu);
  return mot ? *mot : 0;
}

// ---------------------------------------------------------------------------
// The print data file
// ---------------------------------------------------------------------------

namespace {

// How each field of the layout goes into the file.
enum class Sorte {
  Mot,         // 32-bit state word or index, little-endian
  Texte,       // NUL-terminated text inside its width
  Caracteres,  // flags of one character each, no terminator
};

struct ChampFichier {
  std::string_view nom;  // the record's key name, for the errors
  Champ champ;
  Sorte sorte;
};

// Width of the version prefix that starts every file.
constexpr std::size_t kTailleVersion = 8;  // "1.54.00" and its NUL

// The 1.54.00 layout, in file order.
// clang-format off
constexpr ChampFichier kDisposition[] = {
    {"ps.etat", QV_PS(etat), Sorte::Mot},
    {"ps.nom", QV_PS(nom), Sorte::Texte},
    {"ps.prenom", QV_PS(prenom), Sorte::Texte},
    {"ps.civilite", QV_PS(civilite), Sorte::Texte},
    {"ps.num", QV_PS(num), Sorte::Texte},
    {"ps.specialite", QV_PS(specialite), Sorte::Texte},
    {"ps.codeConv", QV_PS(codeConv), Sorte::Texte},
    {"ps.codeZoneTarif", QV_PS(codeZoneTarif), Sorte::Texte},
    {"ps.codeZoneIK", QV_PS(codeZoneIK), Sorte::Texte},

    {"benef.etat", QV_BENEF(etat), Sorte::Mot},
    {"benef.nom", QV_BENEF(nom), Sorte::Texte},
    {"benef.prenom", QV_BENEF(prenom), Sorte::Texte},
    {"benef.adresse", QV_BENEF(adresse), Sorte::Texte},
    {"benef.qualite", QV_BENEF(qualite), Sorte::Texte},
    {"benef.num", QV_BENEF(num), Sorte::Texte},
    {"benef.NIR_indiv", QV_BENEF(NIR_indiv), Sorte::Texte},
    {"benef.date_naissance", QV_BENEF(date_naissance), Sorte::Texte},
    {"benef.droits", QV_BENEF(droits), Sorte::Caracteres},
    {"benef.ald", QV_BENEF(ald), Sorte::Caracteres},
    {"benef.situation", QV_BENEF(situation), Sorte::Texte},
    {"benef.situation_AMO", QV_BENEF(situation_AMO), Sorte::Texte},
    {"benef.mutuelle", QV_BENEF(mutuelle), Sorte::Texte},
    {"benef.adherent", QV_BENEF(adherent), Sorte::Texte},
    {"benef.idAMC", QV_BENEF(idAMC), Sorte::Texte},
    {"benef.adressage", QV_BENEF(adressage), Sorte::Texte},
    {"benef.garanties", QV_BENEF(garanties), Sorte::Texte},
    {"benef.formules", QV_BENEF(formules), Sorte::Texte},

    {"assu.etat", QV_ASSU(etat), Sorte::Mot},
    {"assu.nom", QV_ASSU(nom), Sorte::Texte},
    {"assu.prenom", QV_ASSU(prenom), Sorte::Texte},
    {"assu.qualite", QV_ASSU(qualite), Sorte::Texte},
    {"assu.num", QV_ASSU(num), Sorte::Texte},
    {"assu.date_naissance", QV_ASSU(date_naissance), Sorte::Texte},
    {"assu.droits", QV_ASSU(droits), Sorte::Caracteres},
    {"assu.regime", QV_ASSU(regime), Sorte::Texte},
    {"assu.caisse", QV_ASSU(caisse), Sorte::Texte},
    {"assu.centre", QV_ASSU(centre), Sorte::Texte},
    {"assu.organisme", QV_ASSU(organisme), Sorte::Texte},

    {"fse.etat", QV_FSE(etat), Sorte::Mot},
    {"fse.premiere_ligne", QV_FSE(premiere_ligne), Sorte::Mot},
    {"fse.doss_num", QV_FSE(doss_num), Sorte::Texte},
    {"fse.fact_num", QV_FSE(fact_num), Sorte::Texte},
    {"fse.fact_date", QV_FSE(fact_date), Sorte::Texte},
    {"fse.presc_date", QV_FSE(presc_date), Sorte::Texte},
    {"fse.presc_num", QV_FSE(presc_num), Sorte::Texte},
    {"fse.presc_spe", QV_FSE(presc_spe), Sorte::Texte},
    {"fse.code_TP_O", QV_FSE(code_TP_O), Sorte::Caracteres},
    {"fse.code_TP_C", QV_FSE(code_TP_C), Sorte::Caracteres},
    {"fse.code_assurance", QV_FSE(code_assurance), Sorte::Caracteres},
    {"fse.acc_date", QV_FSE(acc_date), Sorte::Texte},
    {"fse.num", QV_FSE(num), Sorte::Texte},
    {"fse.dates", QV_FSE(dates), Sorte::Texte},
    {"fse.actes", QV_FSE(actes), Sorte::Texte},
    {"fse.codes", QV_FSE(codes), Sorte::Texte},
    {"fse.type_num", QV_FSE(type_num), Sorte::Caracteres},
    {"fse.num_dent", QV_FSE(num_dent), Sorte::Texte},
    {"fse.rmo", QV_FSE(rmo), Sorte::Texte},
    {"fse.ald", QV_FSE(ald), Sorte::Texte},
    {"fse.qualif_d", QV_FSE(qualif_d), Sorte::Texte},
    {"fse.renouvt", QV_FSE(renouvt), Sorte::Texte},
    {"fse.psexec_num", QV_FSE(psexec_num), Sorte::Texte},
    {"fse.hono", QV_FSE(hono), Sorte::Texte},
    {"fse.taux", QV_FSE(taux), Sorte::Texte},
    {"fse.exo", QV_FSE(exo), Sorte::Texte},

    {"mt.top_MT", QV_MT(top_MT), Sorte::Caracteres},
    {"mt.code_PdS", QV_MT(code_PdS), Sorte::Texte},
    {"mt.nom", QV_MT(nom), Sorte::Texte},
    {"mt.prenom", QV_MT(prenom), Sorte::Texte},

    {"hon.montant", QV_HON(montant), Sorte::Texte},
    {"hon.remb_AMO", QV_HON(remb_AMO), Sorte::Texte},
    {"hon.paye_assu", QV_HON(paye_assu), Sorte::Texte},
};
// clang-format on

constexpr std::size_t TailleDisposition() {
  // Version prefix plus every field's width. The layout leaves out some record fields, such as
  // ps.id_nat and several of assu's, so the file size is not the block size.
  std::size_t n = kTailleVersion;
  for (const ChampFichier& f : kDisposition) n += f.champ.largeur;
  return n;
}
static_assert(TailleDisposition() == kTailleDonneesImpression, "the 1.54.00 layout");

// The earlier versions a file may carry, whose layouts are not known here.
constexpr std::string_view kVersionsAnterieures[] = {"1.31.00", "1.31.01", "1.31.02", "1.31.03",
                                                     "1.40.00", "1.41.00", "1.44.00"};

// Stores the message only when the caller asked for one, and always returns false, so failures fit
// on one line.
bool Echec(std::string* err, std::string texte) {
  if (err) *err = std::move(texte);
  return false;
}

// The first text field of |r| whose terminator is missing, or nullptr.
const ChampFichier* TexteSansFin(const qv_contexte_facture& r) {
  // Only text fields need a NUL; one-character flags and words have none.
  for (const ChampFichier& f : kDisposition) {
    if (f.sorte != Sorte::Texte) continue;
    if (std::memchr(Octets(r) + f.champ.debut, '\0', f.champ.largeur) == nullptr) return &f;
  }
  return nullptr;
}

std::string TailleIncorrecte(uint64_t taille) {
  // Both sizes go in the message, for example "… de 100 octets au lieu de …" with the expected
  // total.
  return plat::chaine("Données d'impression de "_w) + std::to_string(taille) +
         " octets au lieu de " + std::to_string(kTailleDonneesImpression);
}

std::string SansFin(const ChampFichier& f) {
  return plat::chaine("Données d'impression : le champ "_w) + std::string(f.nom) +
         " n'a pas de fin de texte";
}

}  // namespace

// Version and its NUL first, then each field in layout order at its full width; words are written
// byte by byte, low byte first, so the file order does not depend on memory order. Terminators are
// not checked here; EcrireDonneesImpression checks them first.
std::string DonneesImpression(const qv_contexte_facture& r) {
  std::string o;
  o.reserve(kTailleDonneesImpression);
  o.append(kVersionDonneesImpression).push_back('\0');
  for (const ChampFichier& f : kDisposition) {
    const char* p = Octets(r) + f.champ.debut;
    if (f.sorte == Sorte::Mot) {
      uint32_t v;
      std::memcpy(&v, p, sizeof v);
      for (int i = 0; i < 4; ++i) o.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    } else {
      o.append(p, f.champ.largeur);
    }
  }
  return o;
}

bool AnalyserDonneesImpression(std::string_view octets, qv_contexte_facture* r, std::string* err) {
  // The version is read only from a file of at least 8 bytes, and only up to its first NUL within
  // them.
  const std::string_view version = octets.size() >= kTailleVersion
                                       ? octets.substr(0, ::strnlen(octets.data(), kTailleVersion))
                                       : std::string_view();
  // The version is tested before the size, so an older file, whose size differs, gets a message
  // naming its version; an older version also needs its 8th byte to be NUL, otherwise it counts as
  // unknown.
  if (octets.size() >= kTailleVersion && version != kVersionDonneesImpression) {
    for (std::string_view ancienne : kVersionsAnterieures)
      if (version == ancienne && octets[kTailleVersion - 1] == '\0')
        return Echec(err, plat::chaine("Données d'impression de version "_w) +
                              std::string(ancienne) + " non prises en charge (seule la version " +
                              std::string(kVersionDonneesImpression) + " est lue)");
    return Echec(err, plat::chaine("Données d'impression de version inconnue"_w));
  }
  // Only an exact size is accepted, which also guarantees every field read below lies inside
  // octets.
  if (octets.size() != kTailleDonneesImpression) return Echec(err, TailleIncorrecte(octets.size()));
  qv_contexte_facture lu;
  // Fields the layout leaves out come back zero, that is empty; the result is built in lu so *r
  // stays untouched on any failure.
  std::memset(&lu, 0, sizeof lu);
  std::size_t pos = kTailleVersion;
  for (const ChampFichier& f : kDisposition) {
    char* p = Octets(lu) + f.champ.debut;
    if (f.sorte == Sorte::Mot) {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(octets[pos + i])) << (8 * i);
      std::memcpy(p, &v, sizeof v);
    } else {
      std::memcpy(p, octets.data() + pos, f.champ.largeur);
    }
    pos += f.champ.largeur;
  }
  // A text field with no NUL in its width rejects the whole file.
  if (const ChampFichier* f = TexteSansFin(lu)) return Echec(err, SansFin(*f));
  std::memcpy(r, &lu, sizeof lu);
  return true;
}

bool EcrireDonneesImpression(std::string_view chemin, const qv_contexte_facture& r, bool remplacer,
                             std::string* err) {
  // Checked before building the bytes, so no file is written with a text field that lacks its
  // terminator; remplacer selects between the two platform writers.
  if (const ChampFichier* f = TexteSansFin(r)) return Echec(err, SansFin(*f));
  const std::string octets = DonneesImpression(r);
  return remplacer ? plat::remplacerFichier(chemin, octets, err)
                   : plat::creerFichierExclusif(chemin, octets, err);
}

bool LireDonneesImpression(std::string_view chemin, qv_contexte_facture* r, std::string* err) {
  int64_t taille = 0;
  if (!plat::tailleFichier(chemin, &taille, err)) return false;
  // Checked before reading, so an oversized file is never loaded into memory; a smaller file is
  // read and then refused by AnalyserDonneesImpression with its version or size message.
  if (taille > static_cast<int64_t>(kTailleDonneesImpression))
    return Echec(err,
                 std::string(chemin) + " : " + TailleIncorrecte(static_cast<uint64_t>(taille)));
  std::string octets;
  if (!plat::lireFichier(chemin, &octets, err)) return false;
  std::string detail;
  // The path is put before the detail, so the caller learns which file failed.
  if (!AnalyserDonneesImpression(octets, r, &detail))
    return Echec(err, std::string(chemin) + " : " + detail);
  return true;
}

}  // namespace qv
