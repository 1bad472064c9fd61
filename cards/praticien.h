// praticien.h - the professional read from a CPS image, and where the module
// writes it: section "PS" of the settings, the result file "Praticien.par"
// (both key spellings), and the practitioners' register.
//
// Stands in for the module's writing of the practitioner after a card read or
// a definition from a file. Guarantees: the image is read with every length
// checked (a lying image reads as missing fields, never past its end); the
// situation number is the card's one binary byte written in decimal;
// "Praticien.par" is deleted before it is written, so it always belongs to
// the last practitioner; a register file name built from card data never
// leaves the practitioners' folder (AssainirNomDossier); a label is written
// only when its code table has it.
#ifndef QUORVANE_CARDS_PRATICIEN_H_
#define QUORVANE_CARDS_PRATICIEN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/reglages.h"
#include "exchange/echange.h"
#include "sesam/groupes.h"

namespace qv {

// Field counts of the CPS image's groups kGroupePorteur and kGroupeSituation.
inline constexpr int kChampsPorteur = 7;
inline constexpr int kChampsSituation = 21;
// Fields of the situation group named by the code.
inline constexpr int kChampNumeroSituation = 1;
inline constexpr int kChampModeExercice = 2;
inline constexpr int kChampNumero = 9;
inline constexpr int kChampCle = 10;
inline constexpr int kChampNumeroRP = 11;
inline constexpr int kChampCleRP = 12;
inline constexpr int kChampConvention = 13;
inline constexpr int kChampSpecialite = 14;
inline constexpr int kChampZoneTarifaire = 15;
inline constexpr int kChampZoneIK = 16;
inline constexpr int kChampHabilitationFacture = 20;
// Card type of an establishment card (group 1 field 1).
inline constexpr std::string_view kTypeCarteEtablissement = "2";
// Speciality of a replacement card.
inline constexpr std::string_view kSpecialiteRemplacant = "99";
// The notification text keeps at most this many characters (number and key).
inline constexpr std::size_t kNotificationPSMax = 15;

// Name of the result file (the settings' section is kSectionPS).
inline constexpr std::string_view kFichierPraticien = "Praticien.par";

// One billing situation: fields 1 to 21 of a group 2 as read (index = field
// number; index 0 unused). The number is field 1's byte.
struct SituationCps {
  std::array<std::string, kChampsSituation + 1> champs;
  int numero = 0;  // field 1 as an unsigned byte; 0 when the field is empty
  const std::string& champ(int n) const { return champs[static_cast<std::size_t>(n)]; }
  std::string numeroEtCle() const { return champ(kChampNumero) + champ(kChampCle); }
};

// What the image holds: group 1 fields 1 to 7 and every group 2 in card order.
struct CarteCps {
  std::array<std::string, kChampsPorteur + 1> porteur;
  std::vector<SituationCps> situations;
  const std::string& champPorteur(int n) const { return porteur[static_cast<std::size_t>(n)]; }
  std::string nom() const { return champPorteur(6); }
  std::string prenom() const { return champPorteur(7); }
  // "ADELI": identifier type (its first character) and national identifier.
  std::string adeli() const;
  bool etablissement() const { return champPorteur(1) == kTypeCarteEtablissement; }
};

// Reads |image|. False when group 1 is missing (no holder): not a CPS image.
bool LireCarteCps(std::string_view image, CarteCps* carte);

// One key of the settings and of "Praticien.par": its name (accented) and
// value, in writing order.
struct ClePS {
  ClePS(std::string_view n, std::string_view v) : nom(n), valeur(v) {}
  std::string nom;
  std::string valeur;
};

// The keys of the table for |carte| and situation |s|, in the documented
// order (group 1 keys, then the situation's), without labels.
std::vector<ClePS> ClesSituation(const CarteCps& carte, const SituationCps& s);

// The labels of |carte| and situation |s| found in the code tables
// ("Civilité", "Convention", "Spécialité", "Zone_tarifaire", "Zone_IK",
// "Agrément_1"); a label whose code is not in its table is left out.
std::vector<ClePS> LibellesSituation(const CarteCps& carte, const SituationCps& s);

// The label of code |code| in code table |table| ("Special" ...): the table
// file "<table>.tab" of the tables directory, the line whose first item is
// the code on two digits. Empty when not found.
std::string LibelleCode(std::string_view table, std::string_view code);

// "Clé_praticien": name, "/", billing number and key.
std::string ClePraticien(const CarteCps& carte, const SituationCps& s);

// Whether every value that section "PS" of the settings and "Praticien.par"
// would receive for |carte| (each situation's keys and labels) and |autres|
// can be written: a card value holding a byte the INI writer refuses (CR, LF,
// NUL) refuses the card before anything is written. False with the key's
// name in *cle.
bool ValeursPSEcrivables(const CarteCps& carte, const std::vector<ClePS>& autres, std::string* cle);

// Writes section "PS" of the settings for situation |rang| (from 1) of
// |carte|, in one write: the table's keys, "Situation", "Identifiant" and
// "Identifiant_Compte" (for an establishment card only with
// CPE_FR_comme_CPS on and field 20 not beginning with "0"; "Identifiant" is
// then removed otherwise), "Civilité" and "Spécialité" (removed when not
// found), then |autres|. A crash leaves the previous practitioner or this
// one, never a mix of both. False with *err when refused or not written:
// then nothing changed.
[[nodiscard]] bool EcrireSectionPS(const CarteCps& carte, int rang,
                                   const std::vector<ClePS>& autres = {},
                                   std::string* err = nullptr);

// Deletes and writes "Praticien.par" in the interface directory for situation
// |rang|: section "PS" (the keys, "Situation", "Identifiant",
// "Identifiant_Compte", "Clé_praticien", the labels, "Nom_RP" and
// "Prénom_RP" from "Nom_origine"/"Prénom_origine" of the settings when a
// replaced professional is set) and "PS_<n>" for each situation, in the
// spelling of "VersionPraticien.par"; its XML mirror with FluxXML. False with
// *err when a write failed.
[[nodiscard]] bool EcrirePraticienPar(const CarteCps& carte, int rang, std::string* err = nullptr);

// The register file name for |carte| situation |s|: "PS_" + name + "_" +
// billing number and key + ".par", the variable parts made safe as one file
// name. Empty when the name or number is empty.
std::string NomFichierRegistre(const CarteCps& carte, const SituationCps& s);

// With "Paramètres"/Enregistre_Praticiens on, writes the register copy of
// section "PS" (unaccented keys) into the practitioners' folder. True when
// there was nothing to do or it was written.
[[nodiscard]] bool EnregistrerPraticien(const CarteCps& carte, int rang,
                                        std::string* err = nullptr);

// The register file of identifier |identifiant| given after "/PS_" in a launch
// parameter: "PS_" + identifier + ".par" in the practitioners' folder. Empty
// when the identifier is empty or could name anything but one file of that
// folder ("/", "\", "..", control characters).
std::string CheminRegistre(std::string_view identifiant);

// ---- Files of the program directory and kinds of professional -------------------

// Full path of |nom| ("CS.par", "FR.par", "RP.par", "ER.par") in the module's
// own folder.
std::string CheminFichierProgramme(std::string_view nom);

// The national identifier as a section name: "/" written ".".
std::string SectionIdentifiantNational(std::string_view adeli);

// A billing number whose third character is "0" is a salaried professional
// (health centre), "2" a supplier.
bool PraticienSalarie(std::string_view numero);
bool PraticienFournisseur(std::string_view numero);

}  // namespace qv

#endif  // QUORVANE_CARDS_PRATICIEN_H_
