// vitale.cc - the Vitale card read and the definition of the current patient.
//
// Map: dates and launch parameter; birth-date correction; the beneficiary's
// choice; the patient of command 46; the commands 45/47, 46, 87, 21, 931. The
// conversions between the answer and the card image are cards/image_vitale.cc.
#include "cards/vitale.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cards/droits.h"
#include "cards/image_vitale.h"
#include "cards/images.h"
#include "cards/insc.h"
#include "cards/patient.h"
#include "core/config.h"
#include "core/dialogs/controleur.h"
#include "core/dialogs/dialogue.h"
#include "core/facade.h"
#include "core/interaction.h"
#include "core/logs/masque.h"
#include "core/logs/trace.h"
#include "core/reglages.h"
#include "dispatch/commandes.h"
#include "dispatch/retour.h"
#include "exchange/echange.h"
#include "exchange/erreurs.h"
#include "exchange/xml.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "sesam/bibliotheques.h"
#include "sesam/codes_retour.h"
#include "sesam/galss.h"
#include "sesam/routage.h"
#include "sesam/ssv_api.h"
#include "sesam/tampon.h"

namespace qv {

using namespace plat::litteraux;

EtatVitale g_vitale;

void ReinitialiserVitale() {
  g_vitale = EtatVitale{};
}

namespace {

ImpressionExtraitVitale g_impression = nullptr;

constexpr std::string_view kSectionBenef = kSectionBeneficiaire;
constexpr std::string_view kSectionAssure = "Assuré"_w;
constexpr std::string_view kSectionMedico = "Médico_administratif"_w;

char TypeFacture() {
  std::string t = Lire(kTypeFacture);
  char c = t.empty() ? 'S' : t[0];
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool TypeIGM(char t) {
  return t == 'I' || t == 'G' || t == 'M';
}

bool Appelant() {
  return (g_interaction.modeSsv & kModeAppelant) != 0;
}

void Echec(std::string_view statut) {
  EffacerImagesVitale();
  EffacerZonePatient();
  AfficherStatut(statut);
  FixerVoyant(Voyant::CV, CouleurVoyant::Rouge);
}

// End of a successful step: the chain goes on to the acts when asked, else
// the interaction ends with |code| and the patient key.
void Terminer(char code, std::string_view message) {
  g_interaction.modeSsv &= ~(kBitVitale | kBitImpression | kBitRang);
  if (g_interaction.erreurEnAttente) return;  // the dispatcher ends it with "E"
  if (Appelant() && (g_interaction.modeSsv & 0x10) != 0) {
    PosterCommande(kCmdActes);
    return;
  }
  SSV_Retour(code, message);
}

void Erreur(std::string_view message, std::string_view titre, unsigned style = plat::MB_ICONERROR) {
  SSV_Err_MessageBox('P', kSansNumero, message, titre, style);
}

std::string Hex(unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "%X", v);
  return b;
}

int CasAEnregistrer() {
  return Lire(kImageAEnregistrer);
}

}  // namespace

// ---- Dates and launch parameter ----------------------------------------------------------

std::string DateCourte(std::string_view d) {
  if (d.size() < 8 || !plat::queDesChiffres(d.substr(0, 8))) return {};
  return std::string(d.substr(6, 2)) + "/" + std::string(d.substr(4, 2)) + "/" +
         std::string(d.substr(2, 2));
}

std::string DateLongue(std::string_view d) {
  if (d.size() < 8 || !plat::queDesChiffres(d.substr(0, 8))) return {};
  return std::string(d.substr(6, 2)) + "/" + std::string(d.substr(4, 2)) + "/" +
         std::string(d.substr(0, 4));
}

std::string DateAaaammjj(std::string_view j) {
  if ((j.size() != 8 && j.size() != 10) || j[2] != '/' || j[5] != '/') return {};
  std::string jj(j.substr(0, 2)), mm(j.substr(3, 2)), aa(j.substr(6));
  if (!plat::queDesChiffres(jj) || !plat::queDesChiffres(mm) || !plat::queDesChiffres(aa))
    return {};
  if (aa.size() == 2) aa = (std::stoi(aa) < 50 ? "20" : "19") + aa;
  return aa + mm + jj;
}

std::string DateLectureVitale(std::string_view aujourdhui, std::string_view dateParametre) {
  if (!dateParametre.empty()) return std::string(dateParametre);
  if (Lire(kDateLecFixe)) return std::string(kDateLectureFixe);
  return std::string(aujourdhui);
}

ParametreLecture AnalyserParametreLecture(std::string_view p) {
  ParametreLecture r;
  if (p.size() >= 4 && plat::queDesChiffres(p.substr(0, 4)))
    r.codePorteur = std::string(p.substr(0, 4));
  if (p.size() == 8) {
    r.dateJJMMAA = std::string(p);
    r.codePorteur.clear();
  } else if (p.size() == 12 && !r.codePorteur.empty()) {
    r.dateJJMMAA = std::string(p.substr(4, 8));
  } else if (p.size() > 9) {
    std::size_t k = p.find("/R");
    if (k != std::string_view::npos) r.dateJJMMAA = std::string(p.substr(k + 2, 8));
  }
  if (!r.dateJJMMAA.empty() && DateAaaammjj(r.dateJJMMAA).empty()) r.dateJJMMAA.clear();
  return r;
}

// ---- Birth-date correction -----------------------------------------------------------------

void CorrigerDatesNaissance(TamponSsv* reponse, std::string_view aujourdhui) {
  if (!Lire(kCorrectionDateNaissance)) return;
  std::vector<GroupeLu> gs = LireGroupes(reponse->octets);
  int rang = 0;
  for (const BlocReponse& b : BlocsReponse(reponse->octets, gs)) {
    ++rang;
    // The occurrence of this 104 among all groups 104 (the edit addresses it so).
    int occurrence = 0;
    for (std::size_t i = 0; i <= b.g104; ++i)
      if (gs[i].ident == 104) ++occurrence;
    std::string champ = TexteChamp(reponse->octets, gs[b.g104], 12);
    std::string cle = "Date_de_naissance_en_carte_" + std::to_string(rang);
    if (champ.substr(0, 2) != "11") {
      EcrireCleSignalee(kSectionBenef, cle, std::nullopt);
      continue;
    }
    EcrireCleSignalee(kSectionBenef, cle, champ);
    int qualite = static_cast<int>(NombreChamp(TexteChamp(reponse->octets, gs[b.g104], 14)));
    std::string corrige = CorrigerSiecle(champ, qualite, aujourdhui);
    // Same length: the buffer's layout does not move.
    DefinirChamp(*reponse, 104, occurrence, 12, corrige);
  }
}

// ---- The beneficiary's choice ------------------------------------------------------------

namespace {

std::vector<std::string> ElementsBeneficiaires(std::string_view carte) {
  std::vector<std::string> v;
  for (const Beneficiaire& b : BeneficiairesCarte(carte)) {
    std::string code =
        b.qualite.size() >= 2 ? b.qualite.substr(b.qualite.size() - 2) : "0" + b.qualite;
    std::string libelle = LibelleTable("Qualite", code);
    if (libelle.empty()) libelle = b.qualite;
    v.push_back(b.nom + " " + b.prenom + "\t" + DateLongue(b.dateNaissance) + "-" +
                b.rangNaissance + "\t(" + libelle + ")");
  }
  return v;
}

}  // namespace

std::string ListeBeneficiaires(std::string_view carte) {
  std::string s;
  for (const std::string& e : ElementsBeneficiaires(carte)) {
    if (!s.empty()) s += '+';
    s += e;
  }
  return s;
}

int ChoisirBeneficiaire(bool dialogue) {
  std::vector<std::string> elements = ElementsBeneficiaires(g_cartes.carteVitale.octets);
  int n = static_cast<int>(elements.size());
  if (n == 0) {
    // No group 104 with a quality: a read that gives no patient is an error,
    // so the caller still gets its result.
    Erreur("Aucun bénéficiaire dans la carte Vitale"_w, "Erreur en lecture de carte Vitale");
    return 0;
  }
  int rang = Lire(kBeneficiaireRang);
  if (rang < 1) rang = 1;
  if (rang > n) rang = n;
  if (n > 1 && dialogue) {
    // A list box: its items are separated by "$", so a label holding "+" or
    // "," stays one item.
    std::string liste;
    for (const std::string& e : elements) liste += (liste.empty() ? "" : "$") + e;
    const std::string titre = plat::chaine("Sélection d'un bénéficiaire"_w);
    SSVDlgBox_Reinitialiser();
    SSVDlgBox_Titre(titre);
    SSVDlgBox_Taille(260, 40 + 10 * n);
    SSVDlgBox_Textes(1, 100);
    SSVDlgBox_TexteListeBascule(0);
    SSVDlgBox_TexteListe(0, liste);
    SSVDlgBox_TexteTabulations(0, {120, 180});
    SSVDlgBox_Texte(0, elements[rang - 1]);
    SSVDlgBox_TexteRect(0, 5, 5, 250, 10 * n + 4, 1);
    int choix = 0;
    if (SSVDlgBox_Executer(titre) == 1) {
      std::string lu;
      SSVDlgBox_TexteLire(0, &lu, TailleTamponTexte());
      for (int i = 0; i < n; ++i)
        if (elements[i] == lu) choix = i + 1;
    }
    if (choix == 0) {
      Erreur("Aucun patient sélectionné"_w, "Erreur de saisie");
      return 0;
    }
    rang = choix;
  }
  EcrireCleSignalee(kSectionBenef, "Rang", std::to_string(rang));
  return rang;
}

// ---- Patient of command 46 ----------------------------------------------------------------

namespace {

constexpr const char* kCodesQualite[] = {"00", "01", "02", "03", "04", "05", "06", "08", "09"};
constexpr const char* kCodesRegime[] = {"01", "02", "03", "04", "05", "06", "07", "08",
                                        "10", "12", "13", "14", "15", "16", "17", "80",
                                        "90", "91", "92", "93", "94", "95", "96", "99"};

// A name as the form keeps it: normalised like the INS-C names, "-", "_" and
// "." kept.
std::string NomNormalise(std::string s) {
  NormaliserNom(&s, "-_.");
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Cle2(std::string s) {
  if (s.size() == 1) s.insert(0, "0");
  return s;
}

std::string DateChamp12(std::string_view jjmmaa) {
  std::string d = DateAaaammjj(jjmmaa);
  return d.empty() ? std::string() : d + "0000";
}

// "+" or "," list items.
std::vector<std::string> ItemsListe(std::string_view s) {
  std::vector<std::string> v;
  std::string cur;
  for (char c : s) {
    if (c == '+' || c == ',') {
      v.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  v.push_back(cur);
  return v;
}

// A list of dates as twelve-character items joined with "+" ("Néant" -> zeros).
std::string ListeDates12(std::string_view liste) {
  std::string r;
  bool premier = true;
  for (const std::string& it : ItemsListe(liste)) {
    std::string d;
    if (it == kNeant || it.empty()) {
      d = "000000000000";
    } else {
      d = DateChamp12(it);
      if (d.empty()) d = "000000000000";
    }
    r += (premier ? "" : "+") + d;
    premier = false;
  }
  return r;
}

bool DateValide(std::string_view jjmmaa) {
  return !DateAaaammjj(jjmmaa).empty();
}

bool NomValide(std::string_view s) {
  if (s.empty()) return false;
  std::string t(s);
  return NormaliserNom(&t, "-_. '");
}

}  // namespace

namespace {

// The fields of the form "Définition d'un patient", as texts.
struct SaisiePatient {
  std::string nom, prenom, naissance, rang, qualite;  // beneficiary (qualite: code)
  std::string numIndiv, cleIndiv;
  std::string aNom, aPrenom, aNaissance, aRang;  // insured person when another one
  std::string numero, cle, regime, caisse, centre, couverture;
  OuiNonEchange alsace = OuiNonEchange::Non;
};

// The label of a code of |table|, the code itself when the table has none.
std::string LibelleOuCode(std::string_view table, std::string_view code) {
  std::string l = LibelleTable(table, code);
  return l.empty() ? std::string(code) : l;
}

long DateDialogue(std::string_view jjmmaa) {
  std::string d = DateAaaammjj(jjmmaa);
  return d.empty() ? 0 : std::stol(d);
}

std::string DateDepuisDialogue(long aaaammjj) {
  if (aaaammjj <= 0) return {};
  char b[48];
  std::snprintf(b, sizeof b, "%02ld/%02ld/%04ld", aaaammjj % 100, aaaammjj / 100 % 100,
                aaaammjj / 10000);
  return b;
}

long Entier(const std::string& s) {
  return plat::queDesChiffres(s) && s.size() <= 9 ? std::stol(s) : 0;
}

// Runs the form pre-filled with |s|; the answers replace it. False when cancelled.
bool FormulairePatient(SaisiePatient* s) {
  const std::string titre = plat::chaine("Définition d'un patient"_w);
  std::string qualites, regimes;
  for (const char* c : kCodesQualite)
    qualites += (qualites.empty() ? "" : "+") + LibelleOuCode("Qualite", c);
  for (const char* c : kCodesRegime)
    regimes += (regimes.empty() ? "" : "+") + LibelleOuCode("Regimes", c);
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(titre);
  SSVDlgBox_Taille(300, 250);
  SSVDlgBox_Labels(3);
  SSVDlgBox_Label(0, "Bénéficiaire :"_w);
  SSVDlgBox_LabelRect(0, 5, 5, 290, 80);
  SSVDlgBox_LabelGenre(0, -1);
  SSVDlgBox_Label(1, "Assuré (si différent du bénéficiaire) :"_w);
  SSVDlgBox_LabelRect(1, 5, 88, 290, 50);
  SSVDlgBox_LabelGenre(1, -1);
  SSVDlgBox_Label(2, "Renseignements médico-administratifs :"_w);
  SSVDlgBox_LabelRect(2, 5, 141, 290, 80);
  SSVDlgBox_LabelGenre(2, -1);
  // Texts 100-111, dates 200-205, integers 300-302, the box 400.
  SSVDlgBox_Textes(12, 100);
  const std::string* textes[] = {&s->nom,      &s->prenom, nullptr,     &s->numIndiv,
                                 &s->cleIndiv, &s->aNom,   &s->aPrenom, &s->numero,
                                 &s->cle,      nullptr,    &s->caisse,  &s->centre};
  for (int i = 0; i < 12; ++i) {
    if (textes[i]) SSVDlgBox_Texte(i, *textes[i]);
    SSVDlgBox_TexteRect(i, 10 + (i % 2) * 140, 15 + i * 17, 130, 12, i < 5 ? 1 : i < 7 ? 2 : 3);
  }
  SSVDlgBox_TexteListe(2, qualites);
  SSVDlgBox_Texte(
      2, s->qualite.empty() ? std::string("Erreur") : LibelleOuCode("Qualite", s->qualite));
  SSVDlgBox_TexteListe(9, regimes);
  SSVDlgBox_Texte(9, LibelleOuCode("Regimes", Cle2(s->regime)));
  SSVDlgBox_TexteObligatoire(0, true);
  SSVDlgBox_TexteObligatoire(1, true);
  SSVDlgBox_TexteMax(4, 2);
  SSVDlgBox_TexteMax(8, 2);
  SSVDlgBox_TexteMax(10, 3);
  SSVDlgBox_TexteMax(11, 4);
  SSVDlgBox_Dates(2, 200);
  SSVDlgBox_Date(0, DateDialogue(s->naissance), kGenrePositif);
  SSVDlgBox_DateRect(0, 10, 60, 80, 12, 1);
  SSVDlgBox_Date(1, DateDialogue(s->aNaissance), kGenreQuelconque);
  SSVDlgBox_DateRect(1, 10, 120, 80, 12, 2);
  SSVDlgBox_Entiers(3, 300);
  SSVDlgBox_Entier(0, Entier(s->rang), kGenreStrict);
  SSVDlgBox_EntierRect(0, 150, 60, 30, 12, 1);
  SSVDlgBox_Entier(1, Entier(s->aRang), kGenrePositif);
  SSVDlgBox_EntierRect(1, 150, 120, 30, 12, 2);
  SSVDlgBox_Entier(2, Entier(s->couverture), kGenrePositif);
  SSVDlgBox_EntierRect(2, 150, 200, 60, 12, 3);
  SSVDlgBox_Cases(1, 400);
  SSVDlgBox_Case(0, s->alsace == OuiNonEchange::Oui ? 1 : 0);
  SSVDlgBox_CaseRect(0, " Régime local d'Alsace-Moselle"_w, 10, 215, 200, 12, 3);
  if (SSVDlgBox_Executer(titre) != 1) return false;
  std::string* sorties[] = {&s->nom,      &s->prenom, nullptr,     &s->numIndiv,
                            &s->cleIndiv, &s->aNom,   &s->aPrenom, &s->numero,
                            &s->cle,      nullptr,    &s->caisse,  &s->centre};
  for (int i = 0; i < 12; ++i)
    if (sorties[i]) SSVDlgBox_TexteLire(i, sorties[i], TailleTamponTexte());
  std::string libelle;
  SSVDlgBox_TexteLire(2, &libelle, TailleTamponTexte());
  s->qualite.clear();
  for (const char* c : kCodesQualite)
    if (LibelleOuCode("Qualite", c) == libelle) s->qualite = c;
  SSVDlgBox_TexteLire(9, &libelle, TailleTamponTexte());
  for (const char* c : kCodesRegime)
    if (LibelleOuCode("Regimes", c) == libelle) s->regime = c;
  s->naissance = DateDepuisDialogue(SSVDlgBox_DateLire(0));
  s->aNaissance = DateDepuisDialogue(SSVDlgBox_DateLire(1));
  s->rang = std::to_string(SSVDlgBox_EntierLire(0));
  s->aRang = std::to_string(std::max(1L, SSVDlgBox_EntierLire(1)));
  s->couverture = std::to_string(SSVDlgBox_EntierLire(2));
  s->alsace = SSVDlgBox_CaseLire(0) != 0 ? OuiNonEchange::Oui : OuiNonEchange::Non;
  return true;
}

}  // namespace

bool ConstruireCartePatient(std::string_view src, TamponSsv* carte, std::string* message,
                            std::string* titre, bool formulaire) {
  *titre = "Champ de donnée Patient invalide"_w;
  auto lire = [&](std::string_view section, std::string_view cle) {
    return LireCleEchange(src, section, cle);
  };
  auto echec = [&](std::string_view quoi) {
    *message = "Erreur de saisie " + std::string(quoi);
    return false;
  };
  std::string nom = lire(kSectionBenef, "Nom"), prenom = lire(kSectionBenef, "Prénom"_w);
  std::string naissance = LireDateEchange(src, kSectionBenef, "Date_de_naissance");
  std::string rangG = lire(kSectionBenef, "Rang_gémellaire"_w);
  if (!plat::queDesChiffres(rangG)) rangG = "1";
  std::string qualite;
  {
    std::string libelle = lire(kSectionBenef, "Qualité"_w);
    std::string code = lire(kSectionBenef, "Code_qualité"_w);
    for (const char* c : kCodesQualite) {
      if ((!libelle.empty() && LibelleTable("Qualite", c) == libelle) ||
          (libelle.empty() && Cle2(code) == c))
        qualite = c;
    }
  }
  std::string numIndiv = lire(kSectionBenef, "Numéro_individuel"_w);
  std::string cleIndiv = lire(kSectionBenef, "Clé_individuel"_w);
  std::string aNom = lire(kSectionAssure, "Nom"), aPrenom = lire(kSectionAssure, "Prénom"_w);
  std::string aNaissance = LireDateEchange(src, kSectionAssure, "Date_de_naissance");
  std::string aRang = lire(kSectionAssure, "Rang_gémellaire"_w);
  if (!plat::queDesChiffres(aRang)) aRang = "1";
  std::string numero = lire(kSectionAssure, "Numéro"_w), cle = lire(kSectionAssure, "Clé"_w);
  std::string regime = lire(kSectionMedico, "Code_régime"_w);
  if (regime.empty()) regime = "01";
  std::string caisse = lire(kSectionMedico, "Caisse_gestionnaire");
  std::string centre = lire(kSectionMedico, "Centre_gestionnaire");
  std::string couverture = lire(kSectionBenef, "Code_couverture");
  if (couverture.empty()) couverture = "0";
  OuiNonEchange alsace = LireOuiNonEchange(src, "Assurance", "Alsace_Moselle", false);
  if (formulaire) {
    SaisiePatient sp{nom,      prenom, naissance, rangG,      qualite,    numIndiv,
                     cleIndiv, aNom,   aPrenom,   aNaissance, aRang,      numero,
                     cle,      regime, caisse,    centre,     couverture, alsace};
    if (!FormulairePatient(&sp)) {
      *titre = "Erreur de saisie";
      *message = "Erreur de définition d'un patient"_w;
      return false;
    }
    nom = sp.nom, prenom = sp.prenom, naissance = sp.naissance, rangG = sp.rang;
    qualite = sp.qualite, numIndiv = sp.numIndiv, cleIndiv = sp.cleIndiv;
    aNom = sp.aNom, aPrenom = sp.aPrenom, aNaissance = sp.aNaissance, aRang = sp.aRang;
    numero = sp.numero, cle = sp.cle, regime = sp.regime, caisse = sp.caisse;
    centre = sp.centre, couverture = sp.couverture, alsace = sp.alsace;
  }

  // Validation in the order of the form.
  if (!NomValide(nom)) return echec("Nom bénéficiaire"_w);
  if (!NomValide(prenom)) return echec("Prénom bénéficiaire"_w);
  if (!DateValide(naissance)) return echec("Date de naissance bénéficiaire"_w);
  if (rangG.size() > 2) return echec("Rang gémellaire bénéficiaire"_w);
  if (qualite.empty()) return echec("Qualité bénéficiaire"_w);
  bool assureDistinct = qualite != "00" && !aNom.empty();
  if (assureDistinct) {
    if (!NomValide(aNom)) return echec("Nom assuré"_w);
    if (!NomValide(aPrenom)) return echec("Prénom assuré"_w);
    if (!DateValide(aNaissance)) return echec("Date de naissance assuré"_w);
    if (aRang.size() > 2) return echec("Rang gémellaire assuré"_w);
  }
  bool regimeConnu = false;
  for (const char* c : kCodesRegime) regimeConnu = regimeConnu || Cle2(regime) == c;
  if (!regimeConnu) return echec("Régime"_w);
  if (!plat::queDesChiffres(caisse) || caisse.size() > 3) return echec("Caisse gestionnaire");
  if (!plat::queDesChiffres(centre) || centre.size() > 4) return echec("Centre gestionnaire");
  if (!plat::queDesChiffres(couverture) || couverture.size() > 9) return echec("Code couverture");
  if (alsace == OuiNonEchange::Invalide) return echec("Alsace-Moselle");
  if (!NomValide(numero) && !numero.empty()) return echec("patient");

  TamponSsv t = NouveauTampon(kTailleCartePatient);
  auto pad = [](std::string s, std::size_t n) {
    long v = plat::queDesChiffres(s) ? std::stol(s) : 0;
    if (v < 1) return std::string(n, '0');
    if (s.size() < n) s.insert(0, n - s.size(), '0');
    return s;
  };
  std::vector<std::string> v4 = {"A",
                                 NomNormalise(numero),
                                 Cle2(cle),
                                 Cle2(regime),
                                 pad(caisse, 3),
                                 pad(centre, 4),
                                 lire(kSectionMedico, "Code_gestion")};
  std::vector<std::vector<std::string>> g5, g7;
  if (assureDistinct) {
    std::vector<std::string> a(13), b(17);
    a[0] = NomNormalise(aNom);
    a[2] = NomNormalise(aPrenom);
    a[4] = DateChamp12(aNaissance);
    a[5] = aRang;
    a[6] = "00";
    b[0] = alsace == OuiNonEchange::Oui ? "O" : "N";
    g5.push_back(a);
    g7.push_back(b);
  }
  std::vector<std::string> p(13), q(17);
  p[0] = NomNormalise(nom);
  p[2] = NomNormalise(prenom);
  p[3] = lire(kSectionBenef, "Adresse");
  p[4] = DateChamp12(naissance);
  p[5] = rangG;
  p[6] = qualite;
  q[0] = alsace == OuiNonEchange::Oui ? "O" : "N";
  q[7] = NomNormalise(numIndiv);
  q[8] = numIndiv.empty() ? std::string() : Cle2(cleIndiv);
  // Coverage: a list, else the single code with its period, which must cover
  // the reference date.
  std::string liste = lire(kSectionBenef, "Codes_couverture");
  if (liste.size() > 1) {
    std::string a, c;
    bool premier = true;
    for (const std::string& it : ItemsListe(liste)) {
      a += (premier ? "" : "+") + it.substr(0, 1);
      c += (premier ? "" : "+") + (it.size() > 1 ? it.substr(1, 4) : std::string());
      premier = false;
    }
    p[8] = a;
    p[9] = c;
    q[5] = ListeDates12(lire(kSectionBenef, "Périodes_AMO_1"_w));
    q[6] = ListeDates12(lire(kSectionBenef, "Périodes_AMO_2"_w));
  } else {
    long code = std::stol(couverture);
    if (code > 0) {
      p[8] = std::to_string(code / 10000);
      char b[8];
      std::snprintf(b, sizeof b, "%04ld", code % 10000);
      p[9] = b;
      std::string d1 = DateAaaammjj(LireDateEchange(src, kSectionBenef, "Période_AMO_1"_w));
      std::string d2 = DateAaaammjj(LireDateEchange(src, kSectionBenef, "Période_AMO_2"_w));
      q[5] = d1.empty() ? "" : d1 + "0000";
      q[6] = d2.empty() ? "" : d2 + "0000";
      long ref = Droits_DateReference();
      long n1 = d1.empty() ? 0 : std::stol(d1), n2 = d2.empty() ? 0 : std::stol(d2);
      if (ref == 0 || !PeriodeCouvre(n1, n2, ref)) {
        *titre = "Erreur de saisie";
        *message = "Code couverture présenté obsolète - effectuer une saisie manuelle du patient"_w;
        return false;
      }
    }
  }
  std::string debuts = lire(kSectionBenef, "Début_AMO"_w), fins = lire(kSectionBenef, "Fin_AMO");
  if (!debuts.empty()) q[9] = ListeDates12(debuts);
  if (!fins.empty()) q[10] = ListeDates12(fins);
  std::string mt = lire(kSectionBenef, "MT");
  if (mt == "O" || mt == "N") q[11] = mt;
  std::string service = lire(kSectionBenef, "Code_serviceAMO");
  if (!service.empty() && service != "0") {
    if (!plat::queDesChiffres(service) || LibelleTable("Codserv", service).empty()) {
      *titre = "Erreur de saisie";
      *message = "Code service AMO présenté erroné"_w;
      return false;
    }
    q[1] = service;
    q[2] = DateAaaammjj(LireDateEchange(src, kSectionBenef, "Période_serviceAMO_1"_w));
    q[3] = DateAaaammjj(LireDateEchange(src, kSectionBenef, "Période_serviceAMO_2"_w));
  }
  const char* cat[] = {"Organisme_0", "Organisme_1", "Identifiant_1", "Organisme_2",
                       "Identifiant_2"};
  for (int i = 0; i < 5; ++i) q[12 + i] = lire("AT", cat[i]);
  std::string piece = lire("IRIS", "Nature_pièce_justificative"_w) + lire("TLSi", "Date");
  std::string adr = lire(kSectionBenef, "ADR_AMO");
  if (!adr.empty()) piece = adr.substr(0, 1) + lire(kSectionBenef, "ADR_DateTime");
  q[4] = piece;
  g5.push_back(p);
  g7.push_back(q);
  if (!AjouterGroupe(&t, 4, v4)) return echec("patient");
  for (const auto& v : g5)
    if (!AjouterGroupe(&t, 5, v)) return echec("patient");
  for (const auto& v : g7)
    if (!AjouterGroupe(&t, 7, v)) return echec("patient");
  EcrireCleSignalee(kSectionBenef, "Rang", std::to_string(g5.size()));
  *carte = std::move(t);
  return true;
}

// ---- Commands ----------------------------------------------------------------------------

void InstallerImpressionExtraitVitale(ImpressionExtraitVitale f) {
  g_impression = f;
}

namespace {

// The end of a definition of the patient: the settings and "Patient.par".
// False when the writer refused (the error was reported).
bool DefinirPatientCourant(std::string* cle) {
  if (EcrirePatient(cle)) return true;
  return false;
}

// Wipes a held cardholder code when the read ends, whichever way.
struct CodeEfface {
  std::string* code;
  ~CodeEfface() { EffacerSecret(code); }
};

// Command 45 (and 47 with |impression|).
void LireVitale(bool impression) {
  auto& e = g_interaction;
  bool appelant = Appelant();
  // The code is taken from the parameter at once and masked there, before
  // any trace, error report or captured dialog can copy it.
  ParametreLecture pl = appelant ? AnalyserParametreLecture(e.parametre) : ParametreLecture{};
  CodeEfface efface{&pl.codePorteur};
  SecretMasque masque(pl.codePorteur);
  e.parametre = ParametrePourTrace(kCmdLireVitale, e.modeSsv, e.parametre);
  std::string param = e.parametre;
  char type = TypeFacture();
  // 1. Redirections asked by the launch parameter.
  if (appelant && !impression && !g_vitale.reessaiSimule) {
    if (!param.empty() && param[0] == 'F') {
      EnvoyerCommande(kCmdPatientFacture);
      return;
    }
    if (!param.empty() && param[0] == 'E' && (e.modeSsv & kBitImpression) != 0) {
      CommandeLireEditerVitale(e.hwndCommande, kCmdLireEditerVitale);
      return;
    }
    if (!param.empty() && param[0] == 'M' && TypeIGM(type) && ExisteInterface("CV.par")) {
      CommandeDefinirPatient(e.hwndCommande, kCmdDefinirPatient);
      return;
    }
  }
  // 2. A practitioner first, except in the modes without a CPS.
  if (!ImageCpsPresente() && type != 'I' && type != 'G') {
    Echec("Il faut avoir lu la carte PS");
    Erreur("Carte CPS non lue", "Erreur en lecture de carte Vitale");
    e.parametre = "ERREUR";
    return;
  }
  // 3. The libraries.
  if (!SsvPrete()) {
    Echec("Module non prêt, attendre et recommencez"_w);
    e.modeSsv &= ~(kBitVitale | kBitImpression);
    SSV_Retour('E', "Module non prêt"_w);
    return;
  }
  // 4. The code was taken above.
  EffacerImagesVitale();
  EffacerZonePatient();
  g_vitale.simulation = false;
  AfficherStatut("Lecture carte Vitale en cours...");
  // 5. Preparation.
  int cas;
  if (g_vitale.reessaiSimule) {
    FixerCasSimulation(GenreCas::CV, kCasSansCarte);
    cas = kCasSansCarte;
  } else {
    cas = DefinirCasSimulation(GenreCas::CV);
  }
  RessourcesLecteurs res = LireRessourcesLecteurs();
  std::string aujourdhui = DateDuJour();
  std::string dateParam = DateAaaammjj(pl.dateJJMMAA);
  std::string lecture = DateLectureVitale(aujourdhui, dateParam);
  bool ok = EcrireCle(kSectionBenef, "Date_lecture", DateCourte(lecture));
  ok = EcrireCle(kSectionBenef, "Date_référence"_w,
                 DateCourte(dateParam.empty() ? aujourdhui : dateParam)) &&
       ok;
  Tracer("DLG Lire Droits Carte VITALE (cas " + std::to_string(cas) + ") = " + Hex(ok ? 0 : 1));
  if (!ok) {
    Echec("Erreur lecture carte Vitale");
    Erreur("Erreur lecture carte Vitale", "Erreur en lecture de carte Vitale");
    return;
  }
  // 6. The read.
  Tracer("\nRessource PS: " + res.ps);
  Tracer("\nRessource Lecteur: " + res.lecteur);
  Tracer("\nCode porteur : " + std::string(pl.codePorteur.empty() ? "" : kMasque));
  Tracer(plat::chaine("\nDate de référence: "_w) + lecture);
  TamponSsv reponse;
  uint16_t code =
      AppelLireDroitsVitale(res.ps, res.lecteur, pl.codePorteur, lecture, &reponse.octets);
  EffacerSecret(&pl.codePorteur);
  Tracer("Lire Droits Carte VITALE = " + Hex(code) +
         "  (taille = " + std::to_string(reponse.octets.size()) + ")");
  reponse.capacite = reponse.octets.size();
  // 7. Birth dates.
  CorrigerDatesNaissance(&reponse, aujourdhui);
  // 8.
  if ((code == kSsvPasDeCartePS || code == kCodeDegradeCPS) && (type == 'I' || type == 'G'))
    code = 0;
  // 9. Failures and their fallbacks.
  if (code != 0) {
    FixerVoyant(Voyant::CV, CouleurVoyant::Rouge);
    int erreurCV = Lire(kErreurCV);
    if (appelant && erreurCV != 0 && code == static_cast<uint16_t>(erreurCV)) {
      Echec("Carte Vitale non lue");
      Terminer('V', "");
      return;
    }
    bool sansCarte = code == kCodeBibliothequeAbsente || code == kSsvSansDonnees ||
                     code == kSsvPasDeCarteVitale || code == kSsvLecteurInconnu;
    if (TypeIGM(type) && sansCarte && param != "W") {
      CommandeDefinirPatient(e.hwndCommande, kCmdDefinirPatient);
      return;
    }
    if (type == 'T' && sansCarte && cas == 0 && !g_vitale.reessaiSimule) {
      if (ExisteInterface("CV.par") || ExisteInterface("CVActes.par")) {
        CommandeDefinirPatient(e.hwndCommande, kCmdDefinirPatient);
        return;
      }
      // No card and no file: the read is retried once from simulation case
      // 999, and the patient it gives is marked as simulated.
      Tracer("\nCarte Vitale absente : lecture du cas de simulation " +
             std::to_string(kCasSansCarte));
      g_vitale.reessaiSimule = true;
      LireVitale(impression);
      g_vitale.reessaiSimule = false;
      FixerCasSimulation(GenreCas::CV, 0);
      return;
    }
    if (g_vitale.reessaiSimule) FixerCasSimulation(GenreCas::CV, 0);
    e.parametre = "ERREUR";
    Echec("Erreur lecture carte Vitale, vérifiez et recommencez"_w);
    SignalerErreurSesam(IdBibliotheque::Ssv, code);
    return;
  }
  // "HI" asks for the read to be recorded: the library wrapper has already
  // recorded it, and a second write would push out the kept previous copy.
  // 10. Success.
  if (!appelant && (type == 'G' || type == 'M') && ImageCpsPresente())
    plat::ui().boiteMessage(
        "Lecture d'une carte Vitale en mode non sécurisé, dégradé ou SESAM sans Vitale"_w,
        "Avertissement", plat::MB_ICONWARNING);
  Tracer(TexteDump(reponse.octets, false));
  TamponSsv carte, droits;
  bool converti;
  if (BeneficiairesReponse(reponse.octets) == 0 && GroupeExiste(reponse.octets, 5, 1)) {
    // An answer already in the card image's layout: both images come from it.
    carte = NouveauTampon(reponse.octets.size());
    carte.octets = reponse.octets;
    converti = ReconstruireDroits(carte.octets, 0, &droits);
  } else {
    converti = ConvertirReponseVitale(reponse.octets, Droits_DateReference(), &carte);
    droits = NouveauTampon(reponse.octets.size() * 2);
    droits.octets = reponse.octets;
  }
  if (!converti || carte.octets.empty()) {
    Echec("Erreur lecture carte Vitale, vérifiez et recommencez"_w);
    Erreur("Erreur interne de structure Vitale", "Fonction Sesam obsolète"_w);
    return;
  }
  g_cartes.carteVitale = std::move(carte);
  g_cartes.droitsVitale = std::move(droits);
  g_cartes.vitaleDeCarte = true;
  g_vitale.simulation = g_vitale.reessaiSimule;
  Tracer("Lire Carte VITALE (taille = " + std::to_string(g_cartes.carteVitale.octets.size()) + ")");
  Tracer(TexteDump(g_cartes.carteVitale.octets, false));
  Tracer("Lire Droit VITALE (taille = " + std::to_string(g_cartes.droitsVitale.octets.size()) +
         ")");
  Tracer(TexteDump(g_cartes.droitsVitale.octets, false));
  if (g_vitale.simulation) {
    Tracer("\nSIMULATION : patient du cas " + std::to_string(kCasSansCarte) + ", pas de carte lue");
    EnregistrerSignalement("Carte Vitale absente : patient lu dans le cas de simulation 999",
                           "SIMULATION", plat::MB_ICONWARNING, false);
  }
  // 11. Beneficiary, patient file, display.
  if (impression) EcrireCleSignalee(kSectionBenef, "Rang", "1");
  int rang = ChoisirBeneficiaire(!impression);
  if (rang == 0) {
    Echec("Carte Vitale non lue");
    return;
  }
  std::string cle;
  if (!DefinirPatientCourant(&cle)) {
    Echec("Erreur lecture carte Vitale, vérifiez et recommencez"_w);
    return;
  }
  g_vitale.clePatient = cle;
  AfficherStatut(
      g_vitale.simulation
          ? "SIMULATION (cas 999) : carte Vitale absente, créez les actes puis la FSE..."_w
          : "Carte Vitale lue, créez les actes puis la FSE..."_w);
  FixerVoyant(Voyant::CV, CouleurVoyant::Vert);
  if (impression) return;  // command 47 prints and notifies
  // 12. The automatic online services are not part of this build. The print
  // flag (letter W) gives the result "W".
  Terminer((g_interaction.modeSsv & kBitImpression) != 0 ? 'W' : 'V', cle);
}

}  // namespace

// Each command clears its own bits when done, so the next interaction's flags
// are its own.
void CommandeLireVitale(plat::HWND, int) {
  LireVitale(false);
  g_interaction.modeSsv &= ~(kBitVitale | kBitImpression);
}

void CommandeLireEditerVitale(plat::HWND, int) {
  g_vitale.impression = true;
  LireVitale(true);
  g_vitale.impression = false;
  if (g_interaction.parametre == "ERREUR" || !ImagesVitalePresentes() ||
      g_interaction.erreurEnAttente)
    return;
  if (g_impression != nullptr) g_impression();
  AfficherStatut("Carte Vitale lue et éditée..."_w);
  Terminer('W', g_vitale.clePatient);
}

void CommandeDefinirPatient(plat::HWND, int) {
  auto& e = g_interaction;
  bool appelant = Appelant();
  EffacerImagesVitale();
  EffacerZonePatient();
  g_vitale.simulation = false;
  AfficherStatut("Définition d'un patient en cours..."_w);
  std::size_t k = e.parametre.find("/R");
  if (k != std::string::npos) {
    std::string d = DateAaaammjj(e.parametre.substr(k + 2, 8));
    if (!d.empty()) EcrireCleSignalee(kSectionBenef, "Date_référence"_w, DateCourte(d));
  }
  // 1. Source.
  std::string source;
  if (appelant) {
    if (FluxXml()) {
      std::string err;
      for (const char* xml : {"CV.xml", "CVActes.xml"}) {
        if (!ExisteInterface(xml)) continue;
        if (!ImporterXml(CheminInterface(xml), &err))
          Tracer("-->" + std::string(xml) + " : " + err);
        SupprimerInterface(xml);
      }
    }
    if (ExisteInterface("CV.par"))
      source = CheminInterface("CV.par");
    else if (ExisteInterface("CVActes.par"))
      source = CheminInterface("CVActes.par");
  }
  if (source.empty()) {
    source = FichierConfig();
    SupprimerInterface("CV.par");
  }
  // 2.-7. The card image, through the form or validated as given.
  TamponSsv carte;
  std::string message, titre;
  // The form is shown except to a calling program that asked for none ("H", "M").
  bool formulaire =
      !(appelant && !e.parametre.empty() && (e.parametre[0] == 'H' || e.parametre[0] == 'M'));
  bool ok = ConstruireCartePatient(source, &carte, &message, &titre, formulaire);
  Tracer("CV_init = " + Hex(ok ? 0 : 1) + "  (taille = " + std::to_string(carte.octets.size()) +
         ")");
  if (!ok) {
    Echec("Erreur définition d'un patient, vérifiez et recommencez"_w);
    Erreur(message, titre);
    return;
  }
  TamponSsv droits;
  if (!ReconstruireDroits(carte.octets, 0, &droits)) {
    Echec("Erreur définition d'un patient, vérifiez et recommencez"_w);
    Erreur("Erreur d'allocation", "Définition d'un patient"_w);
    return;
  }
  g_cartes.carteVitale = NouveauTampon(carte.octets.size());
  g_cartes.carteVitale.octets = carte.octets;
  g_cartes.droitsVitale = std::move(droits);
  g_cartes.vitaleDeCarte = false;
  Tracer("Vitale_to_Droits140 (taille = " + std::to_string(g_cartes.droitsVitale.octets.size()) +
         ")");
  Tracer(TexteDump(g_cartes.droitsVitale.octets, false));
  if (CasAEnregistrer() != 0)
    EnregistrerCas(GenreCas::CV, CasAEnregistrer(), g_cartes.droitsVitale.octets);
  std::string cle;
  bool ecrit = DefinirPatientCourant(&cle);
  if (appelant) SupprimerInterface("CV.par");
  if (!ecrit) {
    Echec("Erreur définition d'un patient, vérifiez et recommencez"_w);
    return;
  }
  g_vitale.clePatient = cle;
  AfficherStatut("Patient défini, créez les actes puis la FSE..."_w);
  FixerVoyant(Voyant::CV, CouleurVoyant::Vert);
  Terminer('V', cle);
}

void CommandeRangVitale(plat::HWND, int) {
  auto& e = g_interaction;
  if (!ImagesVitalePresentes()) {
    AfficherStatut("Il faut lire la carte Vitale");
    Erreur("Carte Vitale non lue", "Sélection de rang"_w);
    return;
  }
  if (!plat::queDesChiffres(e.parametre)) {
    Erreur("Valeur de rang incorrecte", "Sélection de rang"_w);
    return;
  }
  int n = static_cast<int>(BeneficiairesCarte(g_cartes.carteVitale.octets).size());
  // Beyond nine digits the value is past any card anyway.
  long rang = e.parametre.size() > 9 ? n : std::stol(e.parametre);
  if (rang < 1) rang = 1;
  if (rang > n) rang = n;
  EcrireCleSignalee(kSectionBenef, "Rang", std::to_string(rang));
  std::string cle;
  if (!DefinirPatientCourant(&cle)) {
    Echec("Erreur lecture carte Vitale, vérifiez et recommencez"_w);
    return;
  }
  g_vitale.clePatient = cle;
  Terminer('K', cle);
}

void CommandeEffacerPatient(plat::HWND, int) {
  EffacerImagesVitale();
  g_vitale.simulation = false;
  std::string err;
  std::string cfg = FichierConfig();
  plat::supprimerSectionProfil(cfg, kSectionBenef, &err);
  plat::supprimerSectionProfil(cfg, kSectionAssure, &err);
  plat::supprimerSectionProfil(cfg, kSectionMedico, &err);
  EcrireCleSignalee(kSectionStandard, "DateRef", std::nullopt);
  EffacerZonePatient();
  FixerVoyant(Voyant::CV, CouleurVoyant::Eteint);
  EffacerTrace();
}

namespace {

// The SESAM-Vitale configuration file as LireSesam reads it.
std::string FichierSesam() {
  RepertoiresSesam r = RepertoiresSesamActuels();
  if (r.api.empty()) return plat::dossierWindows() + "/sesam.ini";
  std::string f = r.apiConf + "/sesam.ini";
  if (!plat::existeFichier(f)) {
    std::string cfg = FichierConfig();
    std::size_t k = cfg.find_last_of('/');
    f = r.apiConf + "/" + (k == std::string::npos ? cfg : cfg.substr(k + 1));
  }
  return f;
}

}  // namespace

void CommandeCarteVirtuelle(plat::HWND, int) {
  constexpr std::size_t kNomMax = 64;
  std::string nom = LireSesam("Testssv", "Nomfichiervitale1", "", kNomMax + 1);
  const std::string titre = plat::chaine("Définir une carte virtuelle"_w);
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(titre);
  SSVDlgBox_Taille(200, 50);
  SSVDlgBox_Labels(1);
  SSVDlgBox_Label(0, "Nom du fichier :");
  SSVDlgBox_LabelRect(0, 5, 8, 60, 10);
  SSVDlgBox_Textes(1, 100);
  SSVDlgBox_Texte(0, nom);
  SSVDlgBox_TexteMax(0, kNomMax);
  SSVDlgBox_TexteRect(0, 70, 6, 120, 12, 1);
  if (SSVDlgBox_Executer(titre) != 1) return;
  std::string lu;
  SSVDlgBox_TexteLire(0, &lu, kNomMax + 1);
  std::string sesam = FichierSesam();
  std::string err;
  if (lu.empty()) {
    plat::supprimerCleProfil(sesam, "Testssv", "Numerofichiervitale", &err);
    plat::supprimerCleProfil(sesam, "Testssv", "Nomfichiervitale1", &err);
    return;
  }
  // The name must stay inside the libraries' working directory.
  std::string dossier = LireSesam("COMMUN", "RepertoireTravail", "", kCheminMax);
  std::string chemin;
  if (dossier.empty() || !plat::existeDossier(dossier) ||
      !plat::cheminConfine(dossier, lu, &chemin, &err) || !plat::existeFichier(chemin)) {
    Erreur("Carte virtuelle sélectionnée non trouvée"_w, "Erreur utilisateur ou d'installation");
    return;
  }
  plat::ecrireProfil(sesam, "Testssv", "Numerofichiervitale", "1", &err);
  plat::ecrireProfil(sesam, "Testssv", "Nomfichiervitale1", lu, &err);
  EffacerImagesVitale();
  EffacerZonePatient();
}

std::vector<LigneCommande> CommandesVitale() {
  return {
      {kCmdLireVitale, "IDM_LIRE_VIT", CommandeLireVitale},
      {kCmdDefinirPatient, "IDM_LIRE_PATIENT", CommandeDefinirPatient},
      {kCmdLireEditerVitale, "IDM_LIRE_EDIT_CV", CommandeLireEditerVitale},
      {kCmdRangVitale, "IDM_SELE_VIT_RNK", CommandeRangVitale},
      {kCmdEffacerPatient, "IDM_EFFACE_PATIENT", CommandeEffacerPatient},
      {kCmdCarteVirtuelle, kNomCommandeInconnue, CommandeCarteVirtuelle},
  };
}

}  // namespace qv
