// panneau.h - the front panel's duties that need no display.
//
// Stands in for what the front panel "GDG:MAIN" does besides drawing: the
// files dropped on it, the patient folders picked up on each tick of the
// automatic capture timer, the recall of the practitioner and patient named
// by an act file, and the choices of its pick lists and of the selectors
// (stored practitioners and patients, invoice types, saved invoices). The
// headless module and the desktop front end run the same code: a drop on the
// window and DeposerFichiers are one path.
//
// Guarantees:
// - A chosen or dropped file is copied over its interface-directory file
//   atomically (a reader sees the old file or the new one, never a mix); when
//   that copy fails nothing else happens.
// - Only names of the module's own folders are built from entries: an entry
//   holding a separator or ".." is refused, so a choice never reaches a file
//   outside the `PS`, `CV` or `Types` folder.
// - Drops, captured folders and the panel's own choices do nothing while a
//   caller's interaction runs or a library call is in progress.
// - The recall and the capture send their commands synchronously and restore
//   the flag word and parameter string that were in force before.
#ifndef QUORVANE_MODULE_PANNEAU_H_
#define QUORVANE_MODULE_PANNEAU_H_

#include <string>
#include <string_view>
#include <vector>

#include "dispatch/commandes.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

// Flag words the panel sets before the command it posts or sends.
inline constexpr uint32_t kModePraticien = 0x00000002;  // 42 from "PS.par"
inline constexpr uint32_t kModePatient = 0x00000004;    // 45 from "CV.par"
inline constexpr uint32_t kModeActes = 0x00000010;      // 61, the acts
inline constexpr uint32_t kModeFormater = 0x00000040;   // then 64
inline constexpr uint32_t kModeActesDepose = 0x00000050;
inline constexpr uint32_t kModeActesDossier = 0x00000070;
inline constexpr uint32_t kModeAMC = 0x08000000;  // 49 from "AMC.par"

// The prefix of the pick list's entries for the saved invoices of the
// patient in memory.
inline constexpr std::string_view kPrefixeEnCours = "> En cours : ";

// ---- What the panel may do ---------------------------------------------------------------

// True when no caller's interaction runs and no library call is in progress:
// only then do drops, captured folders and the panel's choices act.
bool PanneauDisponible();

// The register name of the patient in memory (empty without one), as the
// saved invoices and stored patients of the `CV` folder are named.
std::string NomRegistrePatient();

// ---- Pick lists and choices ------------------------------------------------------------------

enum class ListeChoix {
  Praticiens,       // "PS_*.par" of `PS` (at most 128)
  Patients,         // "CV_*.par" of `CV` (at most 1024)
  TypesFacture,     // "Actes_*.par" of `Types` (at most 256)
  FacturesSauvees,  // "Actes_" + register name + "*.par" of `CV`, or every "Actes_*.par"
};

// The entries of a pick list: the file names without their fixed prefix and
// without ".par", sorted; for the saved invoices of the patient in memory,
// each after kPrefixeEnCours. A longer list is cut at its documented size and
// *coupee says so (may be null).
std::vector<std::string> EntreesListe(ListeChoix liste, bool* coupee = nullptr);

// The choices; each answers false when the entry names no usable file (then
// nothing happened). They do not check PanneauDisponible: the panel does, the
// selector commands run inside the caller's interaction that asked for them.
//
// Stored practitioner: "PS_" + entry over "PS.par", flag word 2, parameter
// "M", command 42 posted.
bool ChoisirPraticien(std::string_view entree);
// Stored patient: "CV_" + entry over "CV.par", flag word 4, parameter "M",
// command 45 posted. With `FSE`/`Type` "T" the file must carry a list of
// coverage codes, else the warning and nothing more.
bool ChoisirPatient(std::string_view entree);
// Invoice type: "Actes_" + entry of `Types` over "Actes.par" with the
// patient's `Remboursement` section and its name added to `Reference`/`Type`;
// flag word 10; |avecFormatage| (173) gives the parameter "H" (or "HVVVHVV"
// for a work accident) and bit 40, otherwise the parameter is "/C"; 61 posted.
bool ChoisirTypeFacture(std::string_view entree, bool avecFormatage);
// Saved invoice: the acts saved in `CV` over "Actes.par", the practitioner
// (and without a patient in memory the patient) it names recalled,
// `Reference`/`En_cours` set; flag word 10 and parameter "HHHHVHH" unless the
// entry begins with "Facture"; 61 posted.
bool ChoisirFactureSauvee(std::string_view entree);

// The deletions of the pick lists: the file entry |entree| of |liste| names
// (a saved invoice's entry as ChoisirFactureSauvee reads it) is deleted
// after the user answers yes to "Voulez-vous supprimer ... <<entry>> ?"
// titled "Suppression de fichier". Nothing, and no question, while the panel
// is not available, for an entry that may not name a file, or for a file
// that is not there. True when the file was deleted.
bool SupprimerEntree(ListeChoix liste, std::string_view entree);

// ---- Saving the acts in progress ----------------------------------------------------------------

// The status message of a saved partial invoice.
inline constexpr std::string_view kStatutFacturePartielle =
    "Facture partielle enregistrée, Aucune FSE créée"_w;

// What saving the acts in progress did.
enum class EffetEnregistrement {
  Rien,    // no open invoice with acts, or the panel is not available
  Refuse,  // the invoice description could not be built (its refusal shown)
  Echec,   // a file could not be written (said as an error): the old save is kept
  Enregistre,
};

// Saves the acts of the open invoice as a saved invoice of the `CV` folder
// without formatting it: the invoice description is built as closing builds
// it ("Facture.par"), without its number and date, and written whole and
// flushed under "Actes_" + register name + "_" + the day ("DD MM YY", made
// safe as a file name) + ".par" before the saved invoice it was taken up from
// (`Reference`/`En_cours`, a saved invoice of the `CV` folder only) is
// removed. So at any instant the old save or the new one is on disk whole.
// The buffer stays as it was: the invoice remains open.
EffetEnregistrement EnregistrerActesEnCours();

// ---- Clicks on the panel's zones -------------------------------------------------------------

// Right click on zone 4: the stored patient |entree| ("CV_" + entry + ".par"
// of `CV`, the patient selector's choice) is read as a card would be: copied
// over "CV.par", command 46 sent with flag word 4 and parameter "M", bit 4
// cleared afterwards. Outside the modes that take a patient without a card
// ("I", "G", "M", or "T" with a list of coverage codes) the Vitale light then
// turns red. Nothing while the panel is not available, or for an entry that
// names no stored patient. True when the patient was sent.
bool LirePatientSelectionne(std::string_view entree);

// Right click on zone 14: the stored complementary-insurance record of the
// patient in memory ("AMC_" + register key + ".par" of `CV`), when it has
// `AMC`/`Organisme` or `AMC`/`Mutuelle`, over "AMC.par", and command 49
// posted with flag word 08000000. Nothing while the panel is not available.
// True when posted.
bool ReprendreAMCPatient();

// Left click on zone 5: what the module knows of the patient in memory.
enum class InfoPatient {
  SansPatient,   // status "Il faut lire la carte Vitale", error "Carte Vitale non lue"
  SansRegistre,  // "Il n'existe pas d'information pour le patient" ("Fonction inexistante")
  Montree,       // the stored patient record shown in a text pane
};
InfoPatient MontrerInfoPatient();

// Right click on zone 10: the invoices of the patient in memory, one history
// line each, from the invoice folder's descriptors, in a text pane titled
// "Historique des factures du patient". False (nothing shown) without one.
bool MontrerHistoriquePatient();

// Left click on zone 20: the portal page `Paramètres`/`Portail` opened by the
// desktop's program for web pages, started with an argument list (never a
// shell). Only an "http://" or "https://" address without blanks or control
// characters is opened: the setting never makes the module run anything else.
// The program started is kOuvreurPagesWeb, found in $PATH.
enum class EffetPortail {
  Aucun,   // no portal set
  Refuse,  // not a web address
  Ouvert,  // the program was started
  Echec,   // it could not be (no program for web pages): said in the trace
};
inline constexpr std::string_view kOuvreurPagesWeb = "xdg-open";
EffetPortail OuvrirPortail();

// ---- Recall of the practitioner and patient named by an act file -----------------------------

// Recalls the practitioner named by |fichierActes| (`Clé_praticien` of
// `Prestation` or `Facture`) when it differs from the one in memory, and,
// with |patient|, the patient named by `Clé_patient`: the stored record is
// copied over "PS.par" / "CV.par" and command 42 / 45 is sent with flag word
// 2 / 4 and parameter "M". True when something was recalled.
bool RappelerPraticienEtPatient(std::string_view fichierActes, bool patient);

// ---- Dropped files and automatic capture ------------------------------------------------------

// What a drop did.
enum class EffetDepot {
  Ignore,     // no file, a busy module, or an XML document of no known root
  Praticien,  // "PS.par", 42 posted
  Patient,    // "CV.par", 45 posted
  AMC,        // "AMC.par", 49 posted
  Actes,      // "Actes.par", 61 posted
  Refuse,     // of no known kind: "Type de fichier incorrect"
  Echec,      // it could not be copied or converted (said in the trace)
};

// The files dropped on the panel (by drag and drop, or handed over by a
// headless caller); only the first is taken.
EffetDepot DeposerFichiers(const std::vector<std::string>& chemins);

// One tick of timer 1 for the CPS card, before the patient folders: once
// the libraries are started, and only while the panel is available (a card
// read of its own inside a caller's interaction would run twice), the card
// agent's CPS presence is read. A change is traced; a blocked card or a
// failed read turns the CPS light red; a card taken out clears the
// practitioner in memory (command 20); a card put in while none is in memory
// brings the window forward and reads it (942, flag word 2, parameter "H"
// after the first such read). Nothing without a card agent.
void SurveillerCps();
// Forgets the state the watch saw and its first read (a new module, tests).
void ReinitialiserSurveillanceCps();

// One tick of timer 1 for the patient folders: takes one "Dossier*.par" of
// the interface directory, its patient first and its acts at a later tick.
void CaptureDossier();

// ---- Commands ---------------------------------------------------------------------------------

// The selector commands of launch letter C (sub-commands L and F) and of the
// menu: 176 (stored practitioner), 172 and 173 (invoice types), 182 and 183
// (saved invoices), the deletions 175, 178, 181 and 184, and 185 (the acts
// in progress saved). The entry is the parameter string when it names one;
// otherwise the user picks it in a list.
std::vector<LigneCommande> CommandesPanneau();

}  // namespace qv

#endif  // QUORVANE_MODULE_PANNEAU_H_
