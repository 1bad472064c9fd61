/*
 * Builds comma-separated event lines whose fields cannot change the field count, and appends them,
 * or titled listings, to exchange files through Ajouter, which reports any file the append
 * creates. AjouterEvenement dates each line with DateDuJour and ends it with CR LF. AjouterOutput
 * ends each listing line with LF only.
 */
#include "exchange/evenements.h"

#include "core/config.h"
#include "platform/fichiers.h"

namespace qv {

std::string ChampEvenement(std::string_view texte) {
  std::string s(texte);
  for (char& c : s) {
    // For example, "a,b" followed by a line break and "c" becomes "a;b\c", still one field.
    if (c == ',')
      c = ';';
    else if (c == '\r' || c == '\n')
      c = '\\';
  }
  return s;
}

std::string LigneEvenement(std::string_view date, char lettre, std::string_view texte,
                           std::optional<std::string_view> message) {
  std::string ligne = ChampEvenement(date);
  ligne += ',';
  ligne += lettre;
  ligne += ',';
  ligne += ChampEvenement(texte);
  // Without a message the line has three fields; with one it has four.
  if (message) {
    ligne += ',';
    ligne += ChampEvenement(*message);
  }
  return ligne;
}

namespace {

// One append; a file it creates is reported to the directory index.
bool Ajouter(const std::string& chemin, std::string_view bloc, std::string* err) {
  // Existence is checked before the append, because afterwards the file always exists.
  bool nouveau = !plat::existeFichier(chemin);
  if (!plat::ajouterAuFichier(chemin, bloc, err)) return false;
  if (nouveau) NoterCreationFichier(chemin);
  return true;
}

}  // namespace

bool AjouterEvenement(std::string_view fichier, char lettre, std::string_view texte,
                      std::optional<std::string_view> message, std::string* err) {
  return Ajouter(std::string(fichier),
                 LigneEvenement(DateDuJour(), lettre, texte, message) + "\r\n", err);
}

std::string CheminOutput() {
  return CheminInterface("Output.par");
}

bool AjouterOutput(std::string_view titre, const std::vector<std::string>& lignes,
                   std::string* err) {
  std::string bloc = "* ";
  bloc += titre.empty() ? kTitreOutputDefaut : titre;
  bloc += " :\n";
  for (const std::string& l : lignes) {
    bloc += l;
    bloc += '\n';
  }
  return Ajouter(CheminOutput(), bloc, err);
}

}  // namespace qv
