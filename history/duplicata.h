// duplicata.h - the form documents: the FSE and DRE duplicates, the quote
// and the prescription sheet, drawn at the positions of a layout file, and
// what a printed duplicate settles in the invoice's descriptor.
//
// The layout is "Imprim.par" of the module's folder ("Imprim2.par" for the
// quote), or the settings file when it is missing; positions are millimetres
// of a logical page (DuplicataEchelle cx, cy) shifted by DuplicataOrigine,
// every key with its default. Practitioners of specialty 30, 39 or 40 print
// on the laboratory form (its own zone defaults, 24 act rows a page).
#ifndef QUORVANE_HISTORY_DUPLICATA_H_
#define QUORVANE_HISTORY_DUPLICATA_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/copydata_public.h"
#include "history/sortie_documents.h"
#include "invoicing/etats.h"
#include "platform/profil.h"

namespace qv {

inline constexpr std::string_view kMentionDuplicata =
    "Copie délivrée à la demande de l'assuré - DUPLICATA"_w;
inline constexpr std::string_view kTitreTotalHonoraires = "Total des honoraires facturés : "_w;
inline constexpr std::string_view kInfoDuplicataFSE = "Duplicata FSE imprimé"_w;
inline constexpr std::string_view kInfoDuplicataDRE = "Duplicata DRE imprimé"_w;

inline constexpr ReglageOuiNon kDuplicataMention{kSectionParametres, "DuplicataMention", true};
inline constexpr ReglageOuiNon kDuplicataFSETitres{kSectionParametres, "DuplicataFSETitres", true};
inline constexpr ReglageOuiNon kDuplicataPS{kSectionParametres, "DuplicataPS", true};

// Which form document.
enum class SorteForme { DuplicataFSE, DuplicataDRE, Devis };

// The layout of a form document, read once.
struct MiseEnPage {
  plat::DocumentProfil fichier;  // Imprim.par (or Imprim2.par, or the settings file)
  bool laboratoire = false;      // the laboratory form
  int cx = 210, cy = 297;        // the logical page
  int ox = 0, oy = 0;            // added to every position
  int taille = 12, dx = 6, dy = 12;
  int nbLignes = 10;  // act rows a page
  bool mention = true, titres = true, titrePS = true, blocPS = true;
};

// The layout for |sorte| and the practitioner's specialty |specialite|
// (its leading digits).
MiseEnPage LireMiseEnPage(SorteForme sorte, std::string_view specialite);

// The "+"-joined per-act list |liste| as its items.
std::vector<std::string> ItemsActes(std::string_view liste);

// The page callback of a duplicate or quote of the record |r| (copied: the
// callback moves its first act line).
RappelPage PagesDuplicata(const qv_contexte_facture& r, SorteForme sorte, const MiseEnPage& m);

// The one-page prescription sheet of |r|.
RappelPage PageOrdonnance(const qv_contexte_facture& r);

// The descriptor of invoice |numero|: in |dossier|, else in its bin folder
// (|dossier| + "bak"); "" when neither holds it.
std::string TrouverDescripteurFacture(std::string_view dossier, std::string_view numero);

// What a printed duplicate of part |p| of invoice |numero| settles, once its
// output exists, under the folder's lock: " - " and "Duplicata FSE imprimé"
// (or DRE) appended to Info and, when an error is recorded, Erreur<part> =
// "0", in one write of the descriptor; then the event "A" (FSE, only when
// an error was recorded) or "B" (DRE, always) to FSE.par with Export_FSE,
// the part's file set aside as acknowledged with Marque_acquitte, and the
// cache entry replaced. False with *err when the descriptor could not be
// written (nothing was changed).
bool ApresDuplicata(std::string_view dossier, std::string_view numero, Partie p, std::string* err);

}  // namespace qv

#endif  // QUORVANE_HISTORY_DUPLICATA_H_
