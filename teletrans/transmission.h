// transmission.h - command 68 "Formater Fichier": one transmission file per
// pass, made of lots of one destination, wrapped by the library with a
// header and a trailer, optionally compressed, encrypted for its
// destination.
//
// A pass holds the folder locks of the lot and file folders, so two
// workstations never put one lot in two files nor draw one file number.
//
// Write order, so that a crash at any instruction never sends a lot twice
// nor loses one, and a failure leaves nothing that could be mailed:
//   1. the number is drawn, refused while its previous file is pending, and
//      committed; the file's name goes to Fichier_B2 and the marker
//      "En_cours.bx" is written ("[" name "]" CR LF, then the lots' bytes);
//   2. the finished bytes (header, lots, trailer, then gzip, then
//      encryption) are made under a temporary name, which the sender never
//      takes; an encryption or compression failure stops here;
//   3. the file descriptor, whole, with its digest SHA256Fic;
//   4. each lot gets Dans and is set aside (.lot -> .lo_);
//   5. the temporary file takes its name .b2 (sendable only now), the kept
//      copy .xb2 is the same encrypted bytes; the marker goes.
// A marker found at the next pass is acted on first: a file whose
// descriptor and finished bytes are there is finished (steps 4 and 5);
// any other is undone (its lots take back their .lot name, its descriptor
// and temporary files go).
#ifndef QUORVANE_TELETRANS_TRANSMISSION_H_
#define QUORVANE_TELETRANS_TRANSMISSION_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "dispatch/enchainement.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

inline constexpr std::string_view kNomMarqueFichier = "En_cours.bx";
// Suffix of the finished bytes before they take their name.
inline constexpr std::string_view kSuffixeEnCours = ".b2~";

inline constexpr std::string_view kTitreFormatageFichiers = "Formatage des fichiers";
inline constexpr std::string_view kStatutFormatageFichier = "Formatage fichier en cours...";
inline constexpr std::string_view kStatutFichierImpossible =
    "Formatage fichier impossible, vérifiez et recommencez"_w;
inline constexpr std::string_view kStatutFinFichiers = "Fin du formatage des fichiers";
inline constexpr std::string_view kStatutErreurFichier =
    "Erreur formatage fichier, vérifiez et recommencez"_w;
inline constexpr std::string_view kStatutFichierFormate = "Fichier formaté"_w;
inline constexpr std::string_view kStatutEcritureFichierImpossible =
    "Ecriture fichier impossible, vérifiez et recommencez"_w;
inline constexpr std::string_view kMessageEcritureFichierImpossible = "Ecriture fichier impossible";

// The library's file formatting: the input buffer in, the output out.
// Tests install a fake; empty restores the library call.
using FormateurFichier = std::function<uint16_t(std::string_view entree, std::string* sortie)>;
void FixerFormateurFichier(FormateurFichier f);

// A DRE lot's mailbox address sent through the relay |relais| (setting
// Adresse_AMC, empty: |adresse| unchanged): the address keeps its first 7
// characters when it names a network kind ("DRE.IP", "DRE.MA", "DRE.NR",
// "DRE.SA", "DRE.SP", "DRE.OR"), else its first 4 and "9999999999."; then
// the relay follows.
std::string AdresseParRelaisAMC(std::string_view adresse, std::string_view relais);

// What the marker of an interrupted file led to.
enum class RepriseFichier { Aucune, Terminee, Defaite };
RepriseFichier ReprendreFichierInterrompu(const std::string& lots, const std::string& fichiers);

enum class IssueFichier { Formate, Rien, Echec };
// One pass of command 68. *nom gets the name of the file made (CTER012).
IssueFichier PasseFormaterFichier(std::string* nom = nullptr);

// Command 68, one unit.
Unite TravailFormaterFichier(plat::HWND fenetre, int commande);

void ReinitialiserTransmission();

}  // namespace qv

#endif  // QUORVANE_TELETRANS_TRANSMISSION_H_
