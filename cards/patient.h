// patient.h - the patient exchange file "Patient.par", the patient's keys of
// the settings, and the patient and complementary-body registers.
//
// Stands in for the module's patient-file writer, run after every definition
// of a patient (a Vitale read, a patient from a file, another rank chosen).
// It reads the card image and the rights image of cards/images.h, asks the
// rights queries of cards/droits.h at the reference date, and writes:
// "Patient.par" (chosen beneficiary, then one section per beneficiary), the
// sections "Bénéficiaire", "Assuré", "Médico_administratif" of the settings,
// the registers "CV_<key>.par" and "AMC_<key>.par" of the `CV` directory.
//
// Guarantees: the régime and managing-organism checks run before anything is
// written, so a refused patient leaves no "Patient.par" at all (the previous
// one is deleted first), the settings keep the previous patient whole, and
// the refusal goes through the error report (the command ends in "E");
// "Patient.par" is built in memory and put in place by one atomic replace, so
// a reader never sees half of it; register file names are made only of
// letters, digits, "-" and "_" (every other byte of the key becomes "_").
#ifndef QUORVANE_CARDS_PATIENT_H_
#define QUORVANE_CARDS_PATIENT_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// ---- Reference tables ----------------------------------------------------------------------

// The label of |code| in the code table |table| ("<table>.tab" of the tables
// directory, lines "code,label"): the text after the first "," of the first
// line whose first item is |code|. Empty when the file or the line is missing.
std::string LibelleTable(std::string_view table, std::string_view code);

// The managing organism of (régime on 2, fund on 3, centre on 4 characters)
// in the table "An3_421": the first line (fields separated by "+" or ",")
// whose field 1 is the régime, field 2 contains the fund, "Néant" or "xxx", or
// "xx" with its third character equal to the fund's third, and field 3
// contains the centre, "Néant", "0yyy" or "Tous". True with its field 4 as
// *libelle; false when no line matches.
bool ChercherOrganisme(std::string_view regime, std::string_view caisse, std::string_view centre,
                       std::string* libelle);

// ---- Patient key and registers ---------------------------------------------------------------

// The patient key of the register: name "_" first name "_" "DD MM YYYY" "-"
// birth rank "_" insured number.
std::string ClePatientRegistre(std::string_view nom, std::string_view prenom,
                               std::string_view dateNaissance8, std::string_view rang,
                               std::string_view numeroAssure);
// The register name of a patient: ClePatientRegistre made safe as a file
// name. The one name the patient is kept under: its "CV_" and "AMC_" records,
// its saved invoices "Actes_<name>_<day>", the recall of a patient key.
std::string NomRegistre(std::string_view nom, std::string_view prenom,
                        std::string_view dateNaissance8, std::string_view rang,
                        std::string_view numeroAssure);
// The register name of a patient key ("Clé_patient": name "/" first name "/"
// quality "/" birth date YYYYMMDD followed by the birth rank "/" insured
// number): the same name as NomRegistre of those parts, read from the right
// so that a "/" inside a name does not shift them. A key of fewer than five
// parts is only made safe as a file name.
std::string NomRegistreDeCle(std::string_view clePatient);
// The register name of the patient in memory (the beneficiary of rank "Rang"
// of the card image). Empty without a patient.
std::string CleRegistrePatientEnMemoire();
// |cle| made safe as a file name: letters, digits, "-", "_" and blanks kept
// ... blanks become "_", every other byte becomes "_"; never empty.
std::string AssainirNomRegistre(std::string_view cle);

// ---- The writer -------------------------------------------------------------------------------

// One INI file built in memory: sections in the order of their first key,
// keys in the order written, a key written twice keeps its place and takes
// the new value. Values are put on one line.
class FichierIni {
 public:
  void ecrire(std::string_view section, std::string_view cle, std::string_view valeur);
  void supprimer(std::string_view section, std::string_view cle);
  // The value, or nullptr.
  const std::string* lire(std::string_view section, std::string_view cle) const;
  std::string texte() const;  // CR LF line ends
  bool vide() const { return sections_.empty(); }

 private:
  struct Section {
    std::string nom;
    std::vector<std::pair<std::string, std::string>> cles;
  };
  std::vector<Section> sections_;
};

// Writes "Patient.par" and the settings for the current card and rights
// images and the rank "Rang" of section "Bénéficiaire"; fills the patient
// zone and traces the patient. *cle (optional) gets the patient key of the
// notification ("Clé_patient"). False, with the error reported, when the
// images hold no beneficiary or no insured person, the régime or the
// organism was refused, or a file could not be written.
[[nodiscard]] bool EcrirePatient(std::string* cle = nullptr);

}  // namespace qv

#endif  // QUORVANE_CARDS_PATIENT_H_
