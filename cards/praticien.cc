// praticien.cc - the professional of a CPS image written to the settings,
// "Praticien.par" and the register.
#include "cards/praticien.h"

#include <cstdio>

#include "core/config.h"
#include "core/reglages.h"
#include "exchange/erreurs.h"
#include "exchange/xml.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "sesam/tampon.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// One key of the situation group: its accented name and field.
struct CleChamp {
  std::string_view nom;
  // Index into SituationCps::champs, 2 to 21 in this table; field 1 (the situation number) is not
  // listed because ClesSituation writes it from SituationCps::numero.
  int champ;
};

// The situation's keys in writing order (the situation number apart).
const CleChamp kClesSituation[] = {
    {"Mode_exercice", 2},
    {"Secteur_activité"_w, 4},
    {"Type_identif_structure", 5},
    {"Numéro_identif_structure"_w, 6},
    {"Clé_identif_structure"_w, 7},
    {"Raison_sociale_structure", 8},
    {"Numéro"_w, 9},
    {"Clé"_w, 10},
    {"Numéro_RP"_w, 11},
    {"Clé_RP"_w, 12},
    {"Code_convention", 13},
    {"Code_spécialité"_w, 14},
    {"Code_zone_tarifaire", 15},
    {"Code_zone_IK", 16},
    {"Code_agrément_1"_w, 17},
    {"Code_agrément_2"_w, 18},
    {"Code_agrément_3"_w, 19},
    {"Habilitation_Facture", 20},
    {"Habilitation_Lot", 21},
};

// A label: its key, code table and the situation field holding the code
// (0: the civility of group 1).
struct Libelle {
  std::string_view nom;
  std::string_view table;
  // 0 selects holder field 5 (the civility code) instead of a situation field; LibellesSituation
  // tests for it.
  int champ;
};

// Six labels for the result file and the register. EcrireSectionPS uses only Civilité and
// Spécialité, and it looks them up with its own LibelleCode calls rather than through this table.
const Libelle kLibelles[] = {
    {"Civilité"_w, "Civilite", 0},   {"Convention", "Codeconv", 13},
    {"Spécialité"_w, "Special", 14}, {"Zone_tarifaire", "Codezntr", 15},
    {"Zone_IK", "Codeznik", 16},     {"Agrément_1"_w, "Codeagr1", 17},
};

// Whether "Identifiant" and "Identifiant_Compte" are written for |carte|.
bool IdentifiantsEcrits(const CarteCps& carte, const SituationCps& s) {
  // A card that is not an establishment card always gets its identifiers. An establishment card
  // needs kCpeFrCommeCps on and field 20 not starting with '0'. An empty field 20 therefore allows
  // them, and "0..." refuses them.
  if (!carte.etablissement()) return true;
  const std::string& h = s.champ(kChampHabilitationFacture);
  return Lire(kCpeFrCommeCps) && !(h.size() > 0 && h[0] == '0');
}

// The settings' extra keys as "Praticien.par" repeats them.
std::vector<ClePS> ClesComplementaires(const CarteCps& carte, const SituationCps& s, int rang) {
  std::vector<ClePS> v;
  // The 1-based rank chosen by the caller, not the card's situation number byte.
  v.emplace_back("Situation", std::to_string(rang));
  if (IdentifiantsEcrits(carte, s)) {
    // Both keys hold field 9 alone, without the key of field 10.
    v.emplace_back("Identifiant", s.champ(kChampNumero));
    v.emplace_back("Identifiant_Compte", s.champ(kChampNumero));
  }
  return v;
}

// The text of an INI file written whole: the result files are deleted and
// written again, so one atomic write replaces a hundred key updates.
struct TexteIni {
  std::string texte;
  Graphie g;
  void section(std::string_view nom) {
    // A blank line separates sections; the first section has none before it, so the text never
    // starts with an empty line.
    if (!texte.empty()) texte += "\r\n";
    texte += "[" + Graphier(nom, g) + "]\r\n";
  }
  void cles(const std::vector<ClePS>& v) {
    for (const ClePS& c : v) texte += Graphier(c.nom, g) + "=" + SurUneLigne(c.valeur) + "\r\n";
  }
};

bool EcrireIni(const std::string& fichier, const TexteIni& ini, std::string* err) {
  // The whole text replaces the file in one call. The creation is noted only after success, and it
  // is noted even when the file already existed.
  if (!plat::remplacerFichier(fichier, ini.texte, err)) return false;
  NoterCreationFichier(fichier);
  return true;
}

// "Nom_RP" and "Prénom_RP" from the settings when a replaced professional is set.
std::vector<ClePS> ClesRemplace(const SituationCps& s) {
  std::vector<ClePS> v;
  // With no replaced-professional number (field 11) nothing is added. Otherwise the names come
  // from the settings' origin keys, not from the card.
  if (s.champ(kChampNumeroRP).empty()) return v;
  v.emplace_back("Nom_RP", Lire(kPSNomOrigine));
  v.emplace_back("Prénom_RP"_w, Lire(kPSPrenomOrigine));
  return v;
}

// The safe form of a piece of a register file name: "/" and the like become
// "_", and a name the interface rule would refuse stays a single file name.
std::string PieceNomFichier(std::string_view piece) {
  return AssainirNomDossier(piece);
}

}  // namespace

std::string CarteCps::adeli() const {
  // The first character of holder field 2 followed by field 3. For example, "8" and "12345678"
  // give "812345678"; an empty field 2 contributes nothing.
  return champPorteur(2).substr(0, 1) + champPorteur(3);
}

bool LireCarteCps(std::string_view image, CarteCps* carte) {
  *carte = CarteCps{};
  if (GroupeExiste(image, kGroupePorteur, 1) == 0) return false;
  for (int n = 1; n <= kChampsPorteur; ++n) {
    std::string_view d;
    // A field that cannot be read stays empty; fields are numbered from 1, and slot 0 is never
    // filled.
    if (LireDonneesChamp(image, kGroupePorteur, 1, n, &d))
      carte->porteur[static_cast<std::size_t>(n)] = std::string(d);
  }
  // Occurrences are read from 1 until the first missing one, so a gap ends the list of situations.
  for (int occ = 1; GroupeExiste(image, kGroupeSituation, occ); ++occ) {
    SituationCps s;
    for (int n = 1; n <= kChampsSituation; ++n) {
      std::string_view d;
      if (LireDonneesChamp(image, kGroupeSituation, occ, n, &d))
        s.champs[static_cast<std::size_t>(n)] = std::string(d);
    }
    // One binary byte on the card; a file-defined image carries it the same way.
    const std::string& octet = s.champ(kChampNumeroSituation);
    // The cast keeps bytes above 127 positive: a byte 0xC8 gives 200, and 0x03 gives 3.
    s.numero = octet.empty() ? 0 : static_cast<unsigned char>(octet[0]);
    carte->situations.push_back(std::move(s));
  }
  return true;
}

std::vector<ClePS> ClesSituation(const CarteCps& carte, const SituationCps& s) {
  std::vector<ClePS> v;
  v.emplace_back("Type_carte", carte.champPorteur(1));
  v.emplace_back("ADELI", carte.adeli());
  v.emplace_back("Code_civilité"_w, carte.champPorteur(5));
  v.emplace_back("Nom", carte.nom());
  v.emplace_back("Prénom"_w, carte.prenom());
  // The decimal text of the byte, not the raw one-byte field.
  v.emplace_back("Numéro_situation"_w, std::to_string(s.numero));
  for (const CleChamp& c : kClesSituation) v.emplace_back(c.nom, s.champ(c.champ));
  return v;
}

std::string LibelleCode(std::string_view table, std::string_view code) {
  // Codes longer than two characters are never looked up, and an empty code gives no label.
  if (code.empty() || code.size() > 2) return {};
  // A one-character code is zero-padded, so "5" is searched as "05,".
  std::string deux = code.size() == 1 ? "0" + std::string(code) : std::string(code);
  return TexteTableErreurs(table, deux + ",");
}

std::vector<ClePS> LibellesSituation(const CarteCps& carte, const SituationCps& s) {
  std::vector<ClePS> v;
  for (const Libelle& l : kLibelles) {
    const std::string& code = l.champ == 0 ? carte.champPorteur(5) : s.champ(l.champ);
    std::string texte = LibelleCode(l.table, code);
    // An empty label, whether the code is missing or absent from its table, leaves the key out
    // entirely.
    if (!texte.empty()) v.emplace_back(l.nom, texte);
  }
  return v;
}

std::string ClePraticien(const CarteCps& carte, const SituationCps& s) {
  // For example, name "DUPONT" with number "12345678" and key "9" gives "DUPONT/123456789".
  return carte.nom() + "/" + s.numeroEtCle();
}

bool ValeursPSEcrivables(const CarteCps& carte, const std::vector<ClePS>& autres,
                         std::string* cle) {
  // Reports a refused value by storing its key name in *cle and returning true; no detail text is
  // asked of verifierValeur.
  auto refusee = [&](const ClePS& c) {
    if (plat::DocumentProfil::verifierValeur(c.valeur, nullptr)) return false;
    *cle = c.nom;
    return true;
  };
  // Every situation is checked, not only the one to be written, because EcrirePraticienPar writes
  // a section for each situation.
  for (const SituationCps& s : carte.situations) {
    for (const ClePS& c : ClesSituation(carte, s))
      if (refusee(c)) return false;
    for (const ClePS& c : LibellesSituation(carte, s))
      if (refusee(c)) return false;
  }
  for (const ClePS& c : autres)
    if (refusee(c)) return false;
  return true;
}

bool EcrireSectionPS(const CarteCps& carte, int rang, const std::vector<ClePS>& autres,
                     std::string* err) {
  // rang is 1-based. Zero, a negative value, or a value beyond the situation count is refused
  // before any write.
  if (rang < 1 || rang > static_cast<int>(carte.situations.size())) {
    if (err) *err = "situation absente";
    return false;
  }
  const SituationCps& s = carte.situations[static_cast<std::size_t>(rang - 1)];
  std::vector<plat::CleProfil> cles;
  for (ClePS& c : ClesSituation(carte, s)) cles.push_back({std::move(c.nom), std::move(c.valeur)});
  cles.push_back({"Situation", std::to_string(rang)});
  if (IdentifiantsEcrits(carte, s)) {
    cles.push_back({"Identifiant", s.champ(kChampNumero)});
    cles.push_back({"Identifiant_Compte", s.champ(kChampNumero)});
  } else if (carte.etablissement()) {
    cles.push_back({"Identifiant", std::nullopt});
  }
  // A label of the previous card must not outlive it.
  auto libelle = [](std::string texte) {
    // An empty label becomes nullopt, which removes the key.
    return texte.empty() ? std::nullopt : std::optional<std::string>(std::move(texte));
  };
  cles.push_back(
      {plat::chaine("Civilité"_w), libelle(LibelleCode("Civilite", carte.champPorteur(5)))});
  cles.push_back(
      {plat::chaine("Spécialité"_w), libelle(LibelleCode("Special", s.champ(kChampSpecialite)))});
  for (const ClePS& c : autres) cles.push_back({c.nom, c.valeur});

  const std::string fichier = FichierConfig();
  // Existence is tested before the write, so the creation is noted only when this write made the
  // file.
  const bool nouveau = !plat::existeFichier(fichier);
  std::string detail;
  // All keys go to ecrireClesProfil in a single call, so the section is updated as one write.
  if (!plat::ecrireClesProfil(fichier, kSectionPS, cles, &detail)) {
    if (err) *err = detail;
    return false;
  }
  if (nouveau) NoterCreationFichier(fichier);
  return true;
}

bool EcrirePraticienPar(const CarteCps& carte, int rang, std::string* err) {
  if (rang < 1 || rang > static_cast<int>(carte.situations.size())) {
    if (err) *err = "situation absente";
    return false;
  }
  std::string fichier = CheminInterface(kFichierPraticien);
  // The file is deleted only when present. A failed delete stops everything before the new text is
  // built.
  if (plat::existeFichier(fichier) && !SupprimerInterface(kFichierPraticien)) {
    if (err) *err = "Praticien.par ne peut pas être supprimé"_w;
    return false;
  }
  // The spelling that section and key names take in Praticien.par.
  Graphie g = GraphieDisposition(Disposition::Praticien);
  const SituationCps& s = carte.situations[static_cast<std::size_t>(rang - 1)];
  std::vector<ClePS> cles = ClesSituation(carte, s);
  // The order of the first section is: table keys, then Situation and identifiers, then
  // Clé_praticien, then labels, then the replaced-professional names.
  for (ClePS& c : ClesComplementaires(carte, s, rang)) cles.push_back(std::move(c));
  cles.emplace_back("Clé_praticien"_w, ClePraticien(carte, s));
  for (ClePS& c : LibellesSituation(carte, s)) cles.push_back(std::move(c));
  for (ClePS& c : ClesRemplace(s)) cles.push_back(std::move(c));
  TexteIni ini{{}, g};
  ini.section(kSectionPS);
  ini.cles(cles);
  // The numbered sections hold no Situation, identifiers or replaced names. They are numbered from
  // 1 in card order, whatever rang is.
  for (std::size_t i = 0; i < carte.situations.size(); ++i) {
    const SituationCps& si = carte.situations[i];
    std::vector<ClePS> c = ClesSituation(carte, si);
    c.emplace_back("Clé_praticien"_w, ClePraticien(carte, si));
    for (ClePS& l : LibellesSituation(carte, si)) c.push_back(std::move(l));
    ini.section(SectionNumerotee(kSectionPS, static_cast<int>(i) + 1));
    ini.cles(c);
  }
  if (!EcrireIni(fichier, ini, err)) return false;
  // The XML mirror is made only with FluxXml on and after the INI is in place. If it fails, the
  // result is false even though Praticien.par was already written.
  if (FluxXml() && !ExporterXml(fichier, err)) return false;
  return true;
}

std::string NomFichierRegistre(const CarteCps& carte, const SituationCps& s) {
  if (carte.nom().empty() || s.numeroEtCle().empty()) return {};
  return "PS_" + PieceNomFichier(carte.nom()) + "_" + PieceNomFichier(s.numeroEtCle()) + ".par";
}

bool EnregistrerPraticien(const CarteCps& carte, int rang, std::string* err) {
  // A disabled register, a bad rank or an empty name all count as success, so the caller sees
  // nothing to do.
  if (!Lire(kEnregistrePraticiens)) return true;
  if (rang < 1 || rang > static_cast<int>(carte.situations.size())) return true;
  const SituationCps& s = carte.situations[static_cast<std::size_t>(rang - 1)];
  std::string nom = NomFichierRegistre(carte, s);
  if (nom.empty()) return true;
  std::string dossier = RepertoireTravail("PS");
  // A folder that cannot be made fails the write below, which gives the error.
  if (!plat::existeDossier(dossier)) (void)plat::creerDossier(dossier, true);
  std::string fichier = dossier + "/" + nom;
  std::vector<ClePS> cles = ClesSituation(carte, s);
  for (ClePS& c : ClesComplementaires(carte, s, rang)) cles.push_back(std::move(c));
  cles.emplace_back("Clé_praticien"_w, ClePraticien(carte, s));
  for (ClePS& c : LibellesSituation(carte, s)) cles.push_back(std::move(c));
  // The register always uses unaccented key names, whatever disposition the result file uses.
  TexteIni ini{{}, Graphie::SansAccents};
  ini.section(kSectionPS);
  ini.cles(cles);
  return EcrireIni(fichier, ini, err);
}

std::string CheminRegistre(std::string_view identifiant) {
  // Refused when sanitising would change the identifier, meaning it holds a byte that
  // AssainirNomDossier replaces; ".." is checked separately.
  if (identifiant.empty() || AssainirNomDossier(identifiant) != identifiant) return {};
  if (identifiant.find("..") != std::string_view::npos) return {};
  return RepertoireTravail("PS") + "/PS_" + std::string(identifiant) + ".par";
}

std::string CheminFichierProgramme(std::string_view nom) {
  return g_config.dossierModule + "/" + std::string(nom);
}

std::string SectionIdentifiantNational(std::string_view adeli) {
  std::string s(adeli);
  // For example, "12/345" becomes "12.345".
  for (char& c : s)
    if (c == '/') c = '.';
  return s;
}

bool PraticienSalarie(std::string_view numero) {
  // For example, "750012345" has '0' as its third character, so it is salaried. Numbers shorter
  // than three characters are neither salaried nor suppliers.
  return numero.size() >= 3 && numero[2] == '0';
}
bool PraticienFournisseur(std::string_view numero) {
  return numero.size() >= 3 && numero[2] == '2';
}

}  // namespace qv
