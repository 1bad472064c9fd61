/*
 * Reads and writes the keys of the exchange profile files under two spellings of section and key
 * names: as given (Windows-1252 accents) and with accents stripped. The spelling used for writing
 * comes from a file's name prefix and that layout's version setting. Every written value is
 * flattened to one line, and a file created by a write is noted. On top of this sit the yes/no
 * parsing, dates from split or whole fields, '+'-joined lists, numbered sections, and the
 * Return/Code write into Param.par.
 */
#include "exchange/echange.h"

#include "core/config.h"
#include "core/reglages.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

namespace {

bool CommencePar(std::string_view nom, std::string_view prefixe) {
  // Case-insensitive; a name shorter than the prefix is false before any comparison.
  return nom.size() >= prefixe.size() &&
         plat::egalSansCasse(nom.substr(0, prefixe.size()), prefixe);
}

bool EstChiffre(char c) {
  return c >= '0' && c <= '9';
}

// "JJ/MM/AAAA" or "JJ/MM/AA": digits, with "/" at positions 2 and 5.
bool FormeDate(std::string_view d) {
  // Only shape is checked: "31/02/2020" passes, while "1/2/2020" (8 characters with the slashes
  // elsewhere) fails.
  if (d.size() != 10 && d.size() != 8) return false;
  for (std::size_t i = 0; i < d.size(); ++i) {
    bool barre = i == 2 || i == 5;
    if (barre ? d[i] != '/' : !EstChiffre(d[i])) return false;
  }
  return true;
}

}  // namespace

// ---- Spellings ------------------------------------------------------------------

int VersionDisposition(Disposition d) {
  // Any layout other than Patient and Praticien reads the Noemie version.
  return Lire(d == Disposition::Patient     ? kVersionPatientPar
              : d == Disposition::Praticien ? kVersionPraticienPar
                                            : kVersionNoemiePar);
}

Graphie GraphieDisposition(Disposition d) {
  // Version 0 keeps the accents; any other value, negative included, strips them.
  return VersionDisposition(d) == 0 ? Graphie::Accentuee : Graphie::SansAccents;
}

// File names with none of the three prefixes keep the accented spelling.
Graphie GraphieFichier(std::string_view nomFichier) {
  if (CommencePar(nomFichier, "Patient")) return GraphieDisposition(Disposition::Patient);
  if (CommencePar(nomFichier, "Praticien")) return GraphieDisposition(Disposition::Praticien);
  if (CommencePar(nomFichier, "Noemie")) return GraphieDisposition(Disposition::Noemie);
  return Graphie::Accentuee;
}

std::string Graphier(std::string_view texte, Graphie g) {
  return g == Graphie::Accentuee ? std::string(texte) : plat::sansAccents1252(texte);
}

std::string SurUneLigne(std::string_view valeur) {
  std::string s(valeur);
  // Each CR and each LF becomes its own backslash, so a value "a", CR, LF, "b" is written as "a"
  // followed by two backslashes and "b".
  for (char& c : s)
    if (c == '\r' || c == '\n') c = '\\';
  return s;
}

// ---- Reading and writing keys --------------------------------------------------------

std::string LireCleEchange(std::string_view fichier, std::string_view section, std::string_view cle,
                           std::string_view defaut) {
  // The spelling as given is read first; when stripping changes neither name, that read is the
  // answer.
  std::string premier = plat::lireProfil(fichier, section, cle, defaut, plat::kProfilSansCoupure);
  std::string s = plat::sansAccents1252(section), c = plat::sansAccents1252(cle);
  if (s == section && c == cle) return premier;
  // Otherwise the stripped spelling is read with the first result as its default, so a stripped
  // key wins when both exist.
  return plat::lireProfil(fichier, s, c, premier, plat::kProfilSansCoupure);
}

// Also prefers the stripped spelling, then the one as given; nullopt only when the key is absent
// under both.
std::optional<std::string> ChercherCleEchange(std::string_view fichier, std::string_view section,
                                              std::string_view cle) {
  std::string s = plat::sansAccents1252(section), c = plat::sansAccents1252(cle);
  if (s != section || c != cle) {
    if (auto v = plat::chercherProfil(fichier, s, c)) return v;
  }
  return plat::chercherProfil(fichier, section, cle);
}

bool EcrireValeurEchange(std::string_view fichier, std::string_view section, std::string_view cle,
                         std::string_view valeur, std::string* err) {
  // Tested before the write, so only a file this call creates is noted, and a failed write notes
  // nothing.
  bool nouveau = !plat::existeFichier(fichier);
  if (!plat::ecrireProfil(fichier, section, cle, SurUneLigne(valeur), err)) return false;
  if (nouveau) NoterCreationFichier(fichier);
  return true;
}

bool EcrireCleEchange(std::string_view fichier, std::string_view section, std::string_view cle,
                      std::string_view valeur, Graphie g, std::string* err) {
  // Only section and key follow the spelling; the value is written as given, apart from line
  // breaks.
  return EcrireValeurEchange(fichier, Graphier(section, g), Graphier(cle, g), valeur, err);
}

// ---- Yes/no values ----------------------------------------------------------------

bool SyntaxeStricte() {
  return Lire(kSyntaxeStricte);
}

// Matches are exact: lower-case "o", or "Oui", is Invalide under strict syntax and Non otherwise.
OuiNonEchange InterpreterOuiNon(std::string_view valeur, bool defaut, bool stricte) {
  if (valeur.empty()) return defaut ? OuiNonEchange::Oui : OuiNonEchange::Non;
  if (valeur == "O") return OuiNonEchange::Oui;
  if (valeur == "N" || valeur == kNeant || valeur == "NéANT"_w) return OuiNonEchange::Non;
  return stricte ? OuiNonEchange::Invalide : OuiNonEchange::Non;
}

OuiNonEchange LireOuiNonEchange(std::string_view fichier, std::string_view section,
                                std::string_view cle, bool defaut) {
  return InterpreterOuiNon(LireCleEchange(fichier, section, cle), defaut, SyntaxeStricte());
}

// ---- Dates --------------------------------------------------------------------------

std::string LireDateEchange(std::string_view fichier, std::string_view section,
                            std::string_view champ) {
  std::string base(champ);
  // The split fields come first: a day of "7" and a month of "3" become "07" and "03", and a
  // four-character year then completes the date.
  std::string jj = LireCleEchange(fichier, section, base + "_jj");
  if (jj.size() == 1) jj = "0" + jj;
  // A part of three characters or more (a year of five or more) makes the date invalid without
  // reading the whole field.
  if (jj.size() >= 3) return std::string(kDateInvalide);
  if (jj.size() == 2) {
    std::string mm = LireCleEchange(fichier, section, base + "_mm");
    if (mm.size() == 1) mm = "0" + mm;
    if (mm.size() >= 3) return std::string(kDateInvalide);
    if (mm.size() == 2) {
      std::string aaaa = LireCleEchange(fichier, section, base + "_aaaa");
      if (aaaa.size() == 4) return jj + "/" + mm + "/" + aaaa;
      if (aaaa.size() >= 5) return std::string(kDateInvalide);
    }
  }
  // A missing split day, or a year of one to three characters, falls back to the whole field,
  // which must pass FormeDate.
  std::string date = LireCleEchange(fichier, section, champ);
  if (date.empty()) return {};
  if (FormeDate(date)) return date;
  return std::string(kDateInvalide);
}

// ---- Lists and numbered sections ------------------------------------------------------

bool AjouterListeEchange(std::string_view fichier, std::string_view section, std::string_view cle,
                         std::string_view valeur, Graphie g, std::string* err) {
  // The current list is read under either spelling; the new value is appended after a '+'.
  std::string liste = LireCleEchange(fichier, section, cle);
  if (!liste.empty()) liste += '+';
  liste += SurUneLigne(valeur);
  // A list that would reach kListeMax characters is refused and nothing is written; the message
  // gives its length and kListeMax - 1 as the limit.
  if (liste.size() >= kListeMax) {
    if (err) {
      *err = "liste " + std::string(cle) + " : " + std::to_string(liste.size());
      *err += " caractères, la limite est "_w;
      *err += std::to_string(kListeMax - 1);
    }
    return false;
  }
  return EcrireCleEchange(fichier, section, cle, liste, g, err);
}

std::string SectionNumerotee(std::string_view section, int index) {
  // "Acte" and 2 give "Acte_2".
  return std::string(section) + "_" + std::to_string(index);
}

std::string LireCleRepetee(std::string_view fichier, std::string_view section, std::string_view cle,
                           std::string_view defaut) {
  // A key in the unnumbered section takes precedence over any numbered ones.
  if (auto v = ChercherCleEchange(fichier, section, cle)) return *v;
  std::string_view manque = defaut.empty() ? kNeant : defaut;
  std::string resultat;
  bool trouve = false;
  for (int i = 1;; ++i) {
    std::string s = SectionNumerotee(section, i);
    // The walk stops at the first index whose section exists under neither spelling, so with _1
    // and _3 present but not _2, only _1 is read.
    if (!plat::sectionProfilExiste(fichier, s) &&
        !plat::sectionProfilExiste(fichier, plat::sansAccents1252(s)))
      break;
    if (trouve) resultat += '+';
    trouve = true;
    auto v = ChercherCleEchange(fichier, s, cle);
    // A numbered section without the key still contributes one '+'-separated entry: |defaut|, or
    // kNeant when |defaut| is empty.
    resultat += v ? *v : std::string(manque);
  }
  return trouve ? resultat : std::string(defaut);
}

// ---- Param.par ----------------------------------------------------------------------

std::string CheminParam() {
  return CheminInterface("Param.par");
}

bool ParamExiste() {
  return plat::existeFichier(CheminParam());
}

bool EcrireRetourParam(std::string_view resultat, std::string* err) {
  std::string chemin = CheminParam();
  // Without Param.par there is nothing to write and the result counts as written, so SSV_Retour
  // never turns it into "E".
  if (!plat::existeFichier(chemin)) return true;
  return EcrireValeurEchange(chemin, "Return", "Code", resultat, err);
}

AffichageLancement LireCmdShowParam() {
  std::string chemin = CheminParam();
  std::string v = plat::lireProfil(chemin, "Exec", "CmdShow", "", plat::kProfilSansCoupure);
  if (v.empty()) return AffichageLancement::Inchange;
  // Only the first character, upper-cased, matters: "Hide" or "hidden" give Cache, any other
  // non-empty value Restaure.
  return plat::majuscule1252(static_cast<unsigned char>(v[0])) == 'H'
             ? AffichageLancement::Cache
             : AffichageLancement::Restaure;
}

}  // namespace qv
