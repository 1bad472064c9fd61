// noemie.h - command 70 "Vidage NOEMIE": the insurers' payment and rejection
// files, one file per pass; and command 187, a payment received outside them.
//
// A NOEMIE file is a sequence of messages. A message is a 128-byte header
// record (type "000"), variable records (3-digit type, 2-digit sequence, data
// up to "@", at most 255 characters of data) and a 128-byte trailer record
// (type "999"). Each record becomes one line: the header and the trailer as
// they are, a variable record as type + "/" + sequence + ":" + data, so that a
// position of a variable record's line is its raw position + 2.
//
// End of a message: a record that starts with "999" where a record starts. A
// variable record never has the trailer's type, so this one rule ends every
// well-formed message whatever its sequence numbers say; CR and LF between
// records are skipped. A file that ends inside a message is refused whole.
//
// Guarantees:
// - Every positional read is checked against the line's real length: a short
//   record stops the decoding with its type and the position it lacked.
// - Amounts are signed 64-bit cents, read digit by digit; "unpaid" and the
//   remaining amounts are decided in cents.
// - Invoice numbers name a descriptor only as nine digits; lot numbers only as
//   three characters [0-9] or [A-Z]. Texts taken from a file lose CR, LF, NUL,
//   other control bytes and 0xFF before they reach an INI file or a display
//   line, and "+" inside a label becomes a space so "+"-lists keep their
//   count; "," inside a receipts field becomes ";".
// - A payment is applied once, whatever the bytes around it and whether or
//   not the register survives: it is known by its content (a digest of its
//   message's records: emitter, header, every record, trailer; and the rank
//   of its block), never by the file's bytes. The whole file is decoded
//   before anything is written; a marker then records which of its payments
//   the invoices held already and the history names taken; each invoice
//   descriptor takes its payment and the payment's id in one atomic write,
//   and a block whose id is there already is not applied again; receipts
//   lines are written only for the payments new to the pass; a file whose
//   every payment its invoices hold already is set aside as applied. The
//   payment histories take a name never used before. A pass resumed after a
//   crash takes its decisions from the marker, so it neither loses nor
//   doubles anything. Only then is the file's content digest recorded and
//   the file set aside (retours.h).
//
// Noemie.par holds the payments of every file of a run. A run lasts from the
// first pass to the pass that finds no file left, when the caller is told
// "N"; its first pass empties the file. Each file applied adds its part:
//   [F1] ... [Fm]     one section per message (F: characters 5-7 of the
//                     file's name, m: the message's rank), keys Regime, Date,
//                     Virement, Payeur_AMC, Erreur, Detail, Total
//   Liste=...         then the file's lists (Liste, Mandataire, Destinataire,
//   ...               Lot, Identification, AMC, Prescription, Dates), each
//                     line only when not empty
// A run of one file gives the file as it always was. With several, the parts
// follow each other in the order the files were applied: read as INI, each
// file's lists are keys of its last section, so section [Fm] of the last
// message of a file holds that file's invoices; read line by line, a file's
// lists are the key lines after its sections up to the next file's first
// section. A section name an earlier file of the run took is followed by
// "_2", "_3"... The marker of the pass holds Noemie.par's size before the
// file's part, so a pass resumed after a crash writes that part once. A pass
// that fails leaves the run going on: the next run's Noemie.par keeps the
// parts of the files its caller was not told of, and so does a run that a
// crash interrupted. With FluxXML on, Noemie.xml follows each write.
#ifndef QUORVANE_TELETRANS_NOEMIE_H_
#define QUORVANE_TELETRANS_NOEMIE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/commandes.h"
#include "dispatch/enchainement.h"
#include "exchange/echange.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

inline constexpr std::size_t kTailleEnregistrementNoemie = 128;
inline constexpr std::size_t kDonneesVariablesMax = 255;

// ---- Texts --------------------------------------------------------------------------------

inline constexpr std::string_view kStatutVidageNoemie = "Vidage NOEMIE en cours...";
inline constexpr std::string_view kStatutFinVidageNoemie = "Fin du vidage NOEMIE";
inline constexpr std::string_view kStatutNoemieImpossible =
    "Traduction des fichiers NOEMIE impossible, vérifiez et recommencez"_w;
inline constexpr std::string_view kStatutDecodageNoemieImpossible =
    "Décodage NOEMIE impossible, vérifiez et recommencez"_w;
inline constexpr std::string_view kFinNonAtteinte =
    "Fin de fichier non atteinte : fichier rsp vraisemblablement endommagé non traité"_w;
inline constexpr std::string_view kTitreErreurDecodeNoemie = "Erreur de décode NOEMIE"_w;
inline constexpr std::string_view kTitreDecodageNoemie = "Décodage NOEMIE"_w;
inline constexpr std::string_view kTitreVidageNoemie = "Vidage NOEMIE";
// The key of an invoice descriptor that lists the payments applied to it.
inline constexpr std::string_view kCleRetoursAppliques = "Retours_appliques";

// ---- Splitting ----------------------------------------------------------------------------

enum class IssueDecoupe {
  Faite,           // every message whole
  FinNonAtteinte,  // the file ends inside a message
  Illisible,       // a record that is not one (*err says where)
};
// The lines of each message of |octets|.
IssueDecoupe DecouperNoemie(std::string_view octets,
                            std::vector<std::vector<std::string>>* messages, std::string* err);

// ---- Positional reads ---------------------------------------------------------------------

// The |largeur| characters at 1-based |position| of |ligne|; false with *err
// ("Enregistrement 102 trop court : position 33") when the line is shorter.
bool ChampNoemie(std::string_view ligne, std::size_t position, std::size_t largeur,
                 std::string* valeur, std::string* err);
// The same, read as an amount: |largeur| digits of cents, made negative by a
// sign letter "N" at |positionSigne| (0: no sign).
bool MontantNoemie(std::string_view ligne, std::size_t position, std::size_t largeur,
                   std::size_t positionSigne, int64_t* centimes, std::string* err);

// A text from a return made fit for an INI value and a "+"-list.
std::string TexteRetour(std::string_view texte);

// ---- Decoding -----------------------------------------------------------------------------

struct RejetNoemie {
  std::string code, libelle;
};
struct MessageFactureNoemie {
  std::string code, libelle;
  char genre = ' ';
};
struct OppositionNoemie {
  std::string reference, date, motif, operation;
  int64_t montant = 0;
};

// One invoice block, from its 100/102/105 record to its 990.
struct FactureNoemie {
  std::string numero;  // nine digits, or "_________"
  std::string date;    // of the 102 record, DDMMYY; empty for "000000"
  std::string beneficiaire, cleBeneficiaire, nom, prenom, naissance;
  char statutAMO = 0, statutAMC = 0;  // 198, 199: "P" paid, "D", "R" rejected
  int64_t montantAMO = 0, montantAMC = 0;
  std::string organismeAMC;
  std::vector<RejetNoemie> rejets;
  std::vector<MessageFactureNoemie> messages;
  std::vector<OppositionNoemie> oppositions;
  int64_t montantFin = 0;                // 990, for references 534 and 578
  bool fermee = false;                   // its 990 was read
  std::vector<std::string> lignesActes;  // records shown only
};

struct MessageNoemie {
  int reference = 0;
  bool complementaire = false;  // the emitter is a complementary body
  std::string emetteur;         // the emitter text
  std::string datePaiement;     // YYYYMMDD, from 070/071
  std::string virement, payeurAMC, mandataire, destinataire;
  std::vector<std::string> lots, praticiens;
  std::vector<FactureNoemie> factures;
  int64_t total = 0;
  bool erreur() const { return reference == 900 || reference == 908; }
};

inline constexpr int kReferencesNoemie[] = {531, 534, 536, 572, 573, 576, 577,
                                            578, 580, 603, 613, 900, 908};

enum class IssueDecodage { Fait, ReferenceNonSupportee, Erreur };
// Decodes the lines of one message. ReferenceNonSupportee leaves the
// reference in m->reference and its text as written in *err; Erreur says why in *err.
IssueDecodage DecoderMessage(const std::vector<std::string>& lignes, MessageNoemie* m,
                             std::string* err);

// ---- Applying -----------------------------------------------------------------------------

// The remaining amounts of an invoice, in cents.
struct Restes {
  int64_t obligatoire = 0, complementaire = 0, assure = 0;
  bool nul() const { return obligatoire == 0 && complementaire == 0 && assure == 0; }
};
// From the invoice descriptor's Tarification totals and payment lists.
Restes RestesFacture(std::string_view totalAMO, bool tiersPayantAMO, std::string_view totalAMC,
                     std::string_view totalAssure, std::string_view modes,
                     std::string_view paiements);
// "* Reste : a E b E c E" (each amount with two decimals).
std::string NoteReste(const Restes& r);

// The new RetourFSE (no DRE part) from the two parts' status letters; the
// current value when no rule applies.
std::string RetourSansDRE(char amo, char amc, const Restes& r, std::string_view actuel);
// "O", "D" or "E" of one part from its status letter (paid with nothing
// remaining, paid or partly paid, rejected); the current value otherwise.
std::string RetourPartie(char statut, bool resteNul, std::string_view actuel);

// One pass of command 70 over the reception folder: number of NOEMIE files
// left after it, < 0 when it failed.
int PasseVidageNoemie();
// Command 70, one unit.
Unite TravailVidageNoemie(plat::HWND fenetre, int commande);

// Records a payment of |centimes| received for invoice |numero| outside
// NOEMIE: mode "AO" or "AC", date DD/MM/YY. False with *err.
bool EnregistrerPaiementHorsNoemie(std::string_view numero, std::string_view mode, int64_t centimes,
                                   std::string_view date, std::string* err);
// Command 187 on the current invoice.
void CommandePaiementHorsNoemie(plat::HWND fenetre, int commande);

}  // namespace qv

#endif  // QUORVANE_TELETRANS_NOEMIE_H_
