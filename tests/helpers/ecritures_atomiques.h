// ecritures_atomiques.h - the platform's atomic writes, as rows that the fault
// tests run step by step: in the test process (a failed or stopped step) and
// in the ecriture_interrompue helper (a process that ends at the step).
#ifndef QUORVANE_TESTS_HELPERS_ATOMIC_WRITERS_H_
#define QUORVANE_TESTS_HELPERS_ATOMIC_WRITERS_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fichiers.h"
#include "platform/profil.h"

namespace qvtest {

// One write of one file in a folder prepared beforehand.
struct EcritureAtomique {
  const char* id;
  const char* cible;                                        // the written file's name
  std::optional<std::string> avant;                         // its content before; none: absent
  std::vector<std::pair<std::string, std::string>> autres;  // other files present (name, content)
  std::string apres;                                        // its content after the write
  bool (*ecrire)(const std::string& dossier, std::string* err);
  // For profile writes: the key the layer must report as the disk holds it.
  const char* section = nullptr;
  const char* cle = nullptr;
};

inline const std::vector<EcritureAtomique>& ecrituresAtomiques() {
  static const std::vector<EcritureAtomique> lignes = {
      {"remplacer Praticien.par",
       "Praticien.par",
       "[PS]\r\nNom=ANCIEN\r\n",
       {},
       "[PS]\r\nNom=NOUVEAU\r\nPrenom=Claire\r\n",
       [](const std::string& d, std::string* err) {
         return plat::remplacerFichier(d + "/Praticien.par",
                                       "[PS]\r\nNom=NOUVEAU\r\nPrenom=Claire\r\n", err);
       }},
      {"creer Patient.par",
       "Patient.par",
       std::nullopt,
       {},
       "[Patient]\r\nNom=LUCAS\r\n",
       [](const std::string& d, std::string* err) {
         return plat::remplacerFichier(d + "/Patient.par", "[Patient]\r\nNom=LUCAS\r\n", err);
       }},
      {"profil: changer une cle",
       "Quorvane.ini",
       "[PS]\r\nNom=ANCIEN\r\nSituation=1\r\n",
       {},
       "[PS]\r\nNom=NOUVEAU\r\nSituation=1\r\n",
       [](const std::string& d, std::string* err) {
         return plat::ecrireProfil(d + "/Quorvane.ini", "PS", "Nom", "NOUVEAU", err);
       },
       "PS",
       "Nom"},
      {"profil: creer le fichier",
       "Param.par",
       std::nullopt,
       {},
       "[Param]\r\nCode=42\r\n",
       [](const std::string& d, std::string* err) {
         return plat::ecrireProfil(d + "/Param.par", "Param", "Code", "42", err);
       },
       "Param",
       "Code"},
      {"profil: supprimer une cle",
       "Quorvane.ini",
       "[PS]\r\nNom=ANCIEN\r\nSituation=1\r\n",
       {},
       "[PS]\r\nSituation=1\r\n",
       [](const std::string& d, std::string* err) {
         return plat::supprimerCleProfil(d + "/Quorvane.ini", "PS", "Nom", err);
       },
       "PS",
       "Nom"},
      {"creer exclusivement",
       "Verrou",
       std::nullopt,
       {},
       "hote=poste1\r\npid=4242\r\n",
       [](const std::string& d, std::string* err) {
         return plat::creerFichierExclusif(d + "/Verrou", "hote=poste1\r\npid=4242\r\n", err);
       }},
      {"copier sur un fichier",
       "Copie.par",
       "ancienne copie",
       {{"Source.par", "source entiere"}},
       "source entiere",
       [](const std::string& d, std::string* err) {
         return plat::copierFichier(d + "/Source.par", d + "/Copie.par", false, err);
       }},
  };
  return lignes;
}

inline const EcritureAtomique* trouverEcritureAtomique(std::string_view id) {
  for (const EcritureAtomique& e : ecrituresAtomiques())
    if (id == e.id) return &e;
  return nullptr;
}

}  // namespace qvtest

#endif  // QUORVANE_TESTS_HELPERS_ATOMIC_WRITERS_H_
