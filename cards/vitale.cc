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
#include "cards/formulaire_patient.h"
#include "cards/image_vitale.h"
#include "cards/images.h"
#include "cards/insc.h"
#include "cards/patient.h"
#include "core/config.h"
#include "core/facade.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "dialogs/controleur.h"
#include "dialogs/dialogue.h"
#include "dispatch/commandes.h"
#include "dispatch/retour.h"
#include "exchange/echange.h"
#include "exchange/erreurs.h"
#include "exchange/xml.h"
#include "logs/masque.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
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

constexpr std::string_view kTitreLecture = "Erreur en lecture de carte Vitale";
constexpr std::string_view kTitreDefinition = "Définition d'un patient"_w;

// The error report's text for a key of section "Bénéficiaire" not written.
std::string CleNonEcrite(std::string_view cle) {
  return plat::chaine("Paramètre non écrit : ["_w) + std::string(kSectionBenef) + "] " +
         std::string(cle);
}

// Writes |cle| of section "Bénéficiaire". The commands and the patient file
// read these keys back, so one that could not be written goes to the error
// report, captioned |titre|, and the command ends in "E" instead of going on
// with the old value.
bool EcrireCleBeneficiaire(std::string_view cle, std::optional<std::string_view> valeur,
                           std::string_view titre) {
  if (EcrireCle(kSectionBenef, cle, valeur)) return true;
  Erreur(CleNonEcrite(cle), titre);
  return false;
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

// ---- Reading date and launch parameter ----------------------------------------------------------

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

bool CorrigerDatesNaissance(TamponSsv* reponse, std::string_view aujourdhui) {
  if (!Lire(kCorrectionDateNaissance)) return true;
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
      if (!EcrireCleBeneficiaire(cle, std::nullopt, kTitreLecture)) return false;
      continue;
    }
    if (!EcrireCleBeneficiaire(cle, champ, kTitreLecture)) return false;
    int qualite = static_cast<int>(NombreChamp(TexteChamp(reponse->octets, gs[b.g104], 14)));
    std::string corrige = CorrigerSiecle(champ, qualite, aujourdhui);
    // Same length: the buffer's layout does not move.
    DefinirChamp(*reponse, 104, occurrence, 12, corrige);
  }
  return true;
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
  if (!EcrireCleBeneficiaire("Rang", std::to_string(rang), kTitreLecture)) return 0;
  return rang;
}

// ---- Patient of command 46 ----------------------------------------------------------------

namespace {

// A name as the form keeps it: normalised like the INS-C names, "-", "_" and
// "." kept.
std::string NomNormalise(std::string s) {
  NormaliserNom(&s, "-_.");
  while (!s.empty() && s.back() == ' ') s.pop_back();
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

// The fields of the form as |src| gives them. Every key is read under its
// accented name, then its unaccented one.
SaisiePatient LireSaisiePatient(std::string_view src) {
  auto lire = [&](std::string_view section, std::string_view cle) {
    return LireCleEchange(src, section, cle);
  };
  SaisiePatient s;
  s.nom = lire(kSectionBenef, "Nom");
  s.prenom = lire(kSectionBenef, "Prénom"_w);
  s.naissance = LireDateEchange(src, kSectionBenef, "Date_de_naissance");
  s.rang = lire(kSectionBenef, "Rang_gémellaire"_w);
  if (!plat::queDesChiffres(s.rang)) s.rang = "1";
  std::string libelle = lire(kSectionBenef, "Qualité"_w);
  std::string code = lire(kSectionBenef, "Code_qualité"_w);
  for (const char* c : kCodesQualite) {
    if ((!libelle.empty() && LibelleTable("Qualite", c) == libelle) ||
        (libelle.empty() && Cle2(code) == c))
      s.qualite = c;
  }
  s.numIndiv = lire(kSectionBenef, "Numéro_individuel"_w);
  s.cleIndiv = lire(kSectionBenef, "Clé_individuel"_w);
  s.aNom = lire(kSectionAssure, "Nom");
  s.aPrenom = lire(kSectionAssure, "Prénom"_w);
  s.aNaissance = LireDateEchange(src, kSectionAssure, "Date_de_naissance");
  s.aRang = lire(kSectionAssure, "Rang_gémellaire"_w);
  if (!plat::queDesChiffres(s.aRang)) s.aRang = "1";
  s.numero = lire(kSectionAssure, "Numéro"_w);
  s.cle = lire(kSectionAssure, "Clé"_w);
  s.regime = lire(kSectionMedico, "Code_régime"_w);
  if (s.regime.empty()) s.regime = "01";
  s.caisse = lire(kSectionMedico, "Caisse_gestionnaire");
  s.centre = lire(kSectionMedico, "Centre_gestionnaire");
  s.couverture = lire(kSectionBenef, "Code_couverture");
  if (s.couverture.empty()) s.couverture = "0";
  s.alsace = LireOuiNonEchange(src, "Assurance", "Alsace_Moselle", false);
  return s;
}

// An insured person other than the patient, who then is beneficiary 1.
bool AssureDistinct(const SaisiePatient& s) {
  return s.qualite != "00" && !s.aNom.empty();
}

// The first invalid field in the order of the form, as it ends the message
// "Erreur de saisie ..."; empty when every field is valid.
std::string ChampInvalide(const SaisiePatient& s) {
  if (!NomValide(s.nom)) return plat::chaine("Nom bénéficiaire"_w);
  if (!NomValide(s.prenom)) return plat::chaine("Prénom bénéficiaire"_w);
  if (!DateValide(s.naissance)) return plat::chaine("Date de naissance bénéficiaire"_w);
  if (s.rang.size() > 2) return plat::chaine("Rang gémellaire bénéficiaire"_w);
  if (s.qualite.empty()) return plat::chaine("Qualité bénéficiaire"_w);
  if (AssureDistinct(s)) {
    if (!NomValide(s.aNom)) return plat::chaine("Nom assuré"_w);
    if (!NomValide(s.aPrenom)) return plat::chaine("Prénom assuré"_w);
    if (!DateValide(s.aNaissance)) return plat::chaine("Date de naissance assuré"_w);
    if (s.aRang.size() > 2) return plat::chaine("Rang gémellaire assuré"_w);
  }
  bool regimeConnu = false;
  for (const char* c : kCodesRegime) regimeConnu = regimeConnu || Cle2(s.regime) == c;
  if (!regimeConnu) return plat::chaine("Régime"_w);
  if (!plat::queDesChiffres(s.caisse) || s.caisse.size() > 3) return "Caisse gestionnaire";
  if (!plat::queDesChiffres(s.centre) || s.centre.size() > 4) return "Centre gestionnaire";
  if (!plat::queDesChiffres(s.couverture) || s.couverture.size() > 9) return "Code couverture";
  if (s.alsace == OuiNonEchange::Invalide) return "Alsace-Moselle";
  if (!NomValide(s.numero) && !s.numero.empty()) return "patient";
  return {};
}

// A fund or centre number on |n| digits; all zeros when below 1.
std::string CodeOrganisme(std::string s, std::size_t n) {
  long v = plat::queDesChiffres(s) ? std::stol(s) : 0;
  if (v < 1) return std::string(n, '0');
  if (s.size() < n) s.insert(0, n - s.size(), '0');
  return s;
}

// Group 4: the insured person's number, régime, fund and centre.
std::vector<std::string> GroupeAssure(const SaisiePatient& s, std::string codeGestion) {
  return {"A",
          NomNormalise(s.numero),
          Cle2(s.cle),
          Cle2(s.regime),
          CodeOrganisme(s.caisse, 3),
          CodeOrganisme(s.centre, 4),
          std::move(codeGestion)};
}

// Groups 5 and 7 of the insured person of rank 1 when it is not the patient.
void GroupesAssureDistinct(const SaisiePatient& s, std::vector<std::string>* g5,
                           std::vector<std::string>* g7) {
  g5->assign(13, {});
  g7->assign(17, {});
  (*g5)[0] = NomNormalise(s.aNom);
  (*g5)[2] = NomNormalise(s.aPrenom);
  (*g5)[4] = DateChamp12(s.aNaissance);
  (*g5)[5] = s.aRang;
  (*g5)[6] = "00";
  (*g7)[0] = s.alsace == OuiNonEchange::Oui ? "O" : "N";
}

// The patient's identity in its group 5, and its Alsace-Moselle box and
// individual number in its group 7.
void IdentitePatient(const SaisiePatient& s, std::string adresse, std::vector<std::string>* p,
                     std::vector<std::string>* q) {
  (*p)[0] = NomNormalise(s.nom);
  (*p)[2] = NomNormalise(s.prenom);
  (*p)[3] = std::move(adresse);
  (*p)[4] = DateChamp12(s.naissance);
  (*p)[5] = s.rang;
  (*p)[6] = s.qualite;
  (*q)[0] = s.alsace == OuiNonEchange::Oui ? "O" : "N";
  (*q)[7] = NomNormalise(s.numIndiv);
  (*q)[8] = s.numIndiv.empty() ? std::string() : Cle2(s.cleIndiv);
}

// The coverage: a list "Codes_couverture" with its period lists, else the
// single code, whose period must cover the reference date. False with the
// message when it does not.
bool CouverturePatient(std::string_view src, const SaisiePatient& s, std::vector<std::string>* p,
                       std::vector<std::string>* q, std::string* message, std::string* titre) {
  std::string liste = LireCleEchange(src, kSectionBenef, "Codes_couverture");
  if (liste.size() > 1) {
    std::string a, c;
    bool premier = true;
    for (const std::string& it : ItemsListe(liste)) {
      a += (premier ? "" : "+") + it.substr(0, 1);
      c += (premier ? "" : "+") + (it.size() > 1 ? it.substr(1, 4) : std::string());
      premier = false;
    }
    (*p)[8] = a;
    (*p)[9] = c;
    (*q)[5] = ListeDates12(LireCleEchange(src, kSectionBenef, "Périodes_AMO_1"_w));
    (*q)[6] = ListeDates12(LireCleEchange(src, kSectionBenef, "Périodes_AMO_2"_w));
    return true;
  }
  long code = std::stol(s.couverture);
  if (code <= 0) return true;
  (*p)[8] = std::to_string(code / 10000);
  char b[8];
  std::snprintf(b, sizeof b, "%04ld", code % 10000);
  (*p)[9] = b;
  std::string d1 = DateAaaammjj(LireDateEchange(src, kSectionBenef, "Période_AMO_1"_w));
  std::string d2 = DateAaaammjj(LireDateEchange(src, kSectionBenef, "Période_AMO_2"_w));
  (*q)[5] = d1.empty() ? "" : d1 + "0000";
  (*q)[6] = d2.empty() ? "" : d2 + "0000";
  long ref = Droits_DateReference();
  long n1 = d1.empty() ? 0 : std::stol(d1), n2 = d2.empty() ? 0 : std::stol(d2);
  if (ref != 0 && PeriodeCouvre(n1, n2, ref)) return true;
  *titre = "Erreur de saisie";
  *message = "Code couverture présenté obsolète - effectuer une saisie manuelle du patient"_w;
  return false;
}

// The rest of the patient's group 7 from |src|: the AMO period lists, the
// attending doctor, the service code with its period (false with the
// message when the table "Codserv" does not list it), the work-accident
// organisms, and the proof or the online rights.
bool ComplementsPatient(std::string_view src, std::vector<std::string>* q, std::string* message,
                        std::string* titre) {
  auto lire = [&](std::string_view section, std::string_view cle) {
    return LireCleEchange(src, section, cle);
  };
  std::string debuts = lire(kSectionBenef, "Début_AMO"_w), fins = lire(kSectionBenef, "Fin_AMO");
  if (!debuts.empty()) (*q)[9] = ListeDates12(debuts);
  if (!fins.empty()) (*q)[10] = ListeDates12(fins);
  std::string mt = lire(kSectionBenef, "MT");
  if (mt == "O" || mt == "N") (*q)[11] = mt;
  std::string service = lire(kSectionBenef, "Code_serviceAMO");
  if (!service.empty() && service != "0") {
    if (!plat::queDesChiffres(service) || LibelleTable("Codserv", service).empty()) {
      *titre = "Erreur de saisie";
      *message = "Code service AMO présenté erroné"_w;
      return false;
    }
    (*q)[1] = service;
    (*q)[2] = DateAaaammjj(LireDateEchange(src, kSectionBenef, "Période_serviceAMO_1"_w));
    (*q)[3] = DateAaaammjj(LireDateEchange(src, kSectionBenef, "Période_serviceAMO_2"_w));
  }
  const char* cat[] = {"Organisme_0", "Organisme_1", "Identifiant_1", "Organisme_2",
                       "Identifiant_2"};
  for (int i = 0; i < 5; ++i) (*q)[12 + i] = lire("AT", cat[i]);
  std::string piece = lire("IRIS", "Nature_pièce_justificative"_w) + lire("TLSi", "Date");
  std::string adr = lire(kSectionBenef, "ADR_AMO");
  if (!adr.empty()) piece = adr.substr(0, 1) + lire(kSectionBenef, "ADR_DateTime");
  (*q)[4] = piece;
  return true;
}

}  // namespace

bool ConstruireCartePatient(std::string_view src, TamponSsv* carte, std::string* message,
                            std::string* titre, bool formulaire) {
  *titre = "Champ de donnée Patient invalide"_w;
  SaisiePatient s = LireSaisiePatient(src);
  if (formulaire && !FormulairePatient(&s)) {
    *titre = "Erreur de saisie";
    *message = "Erreur de définition d'un patient"_w;
    return false;
  }
  std::string invalide = ChampInvalide(s);
  if (!invalide.empty()) {
    *message = "Erreur de saisie " + invalide;
    return false;
  }
  // Beneficiaries: the insured person first when it is not the patient.
  std::vector<std::vector<std::string>> g5, g7;
  if (AssureDistinct(s)) {
    g5.emplace_back();
    g7.emplace_back();
    GroupesAssureDistinct(s, &g5.back(), &g7.back());
  }
  std::vector<std::string> p(13), q(17);
  IdentitePatient(s, LireCleEchange(src, kSectionBenef, "Adresse"), &p, &q);
  if (!CouverturePatient(src, s, &p, &q, message, titre)) return false;
  if (!ComplementsPatient(src, &q, message, titre)) return false;
  g5.push_back(std::move(p));
  g7.push_back(std::move(q));
  TamponSsv t = NouveauTampon(kTailleCartePatient);
  bool ok =
      AjouterGroupe(&t, 4, GroupeAssure(s, LireCleEchange(src, kSectionMedico, "Code_gestion")));
  for (const auto& v : g5) ok = ok && AjouterGroupe(&t, 5, v);
  for (const auto& v : g7) ok = ok && AjouterGroupe(&t, 7, v);
  if (!ok) {
    *message = "Erreur de saisie patient";
    return false;
  }
  if (!EcrireCle(kSectionBenef, "Rang", std::to_string(g5.size()))) {
    *titre = kTitreDefinition;
    *message = CleNonEcrite("Rang");
    return false;
  }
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

// The redirections a calling program's launch parameter asks for: "F" to the
// patient of a stored invoice, "E" with the print flag to command 47, "M" to
// the patient of "CV.par" for the invoice types "I", "G", "M". True when the
// command was handed over.
bool Rediriger(std::string_view param, char type) {
  auto& e = g_interaction;
  if (!param.empty() && param[0] == 'F') {
    EnvoyerCommande(kCmdPatientFacture);
    return true;
  }
  if (!param.empty() && param[0] == 'E' && (e.modeSsv & kBitImpression) != 0) {
    CommandeLireEditerVitale(e.hwndCommande, kCmdLireEditerVitale);
    return true;
  }
  if (!param.empty() && param[0] == 'M' && TypeIGM(type) && ExisteInterface("CV.par")) {
    CommandeDefinirPatient(e.hwndCommande, kCmdDefinirPatient);
    return true;
  }
  return false;
}

// A practitioner first, except in the modes without a CPS.
bool PraticienDefini(char type) {
  if (ImageCpsPresente() || type == 'I' || type == 'G') return true;
  Echec("Il faut avoir lu la carte PS");
  Erreur("Carte CPS non lue", "Erreur en lecture de carte Vitale");
  g_interaction.parametre = "ERREUR";
  return false;
}

bool BibliothequesPretes() {
  if (SsvPrete()) return true;
  Echec("Module non prêt, attendre et recommencez"_w);
  g_interaction.modeSsv &= ~(kBitVitale | kBitImpression);
  SSV_Retour('E', "Module non prêt"_w);
  return false;
}

// What the read is made with.
struct Preparation {
  int cas = 0;             // simulation case of the read
  RessourcesLecteurs res;  // the two reader resources
  std::string aujourdhui;  // YYYYMMDD
  std::string lecture;     // the reading date given to the library
};

// The simulation case, the resources, and the reading and reference dates
// written to the settings. False, with the error reported, when they could
// not be written.
bool Preparer(const ParametreLecture& pl, Preparation* p) {
  if (g_vitale.reessaiSimule) {
    FixerCasSimulation(GenreCas::CV, kCasSansCarte);
    p->cas = kCasSansCarte;
  } else {
    p->cas = DefinirCasSimulation(GenreCas::CV);
  }
  p->res = LireRessourcesLecteurs();
  p->aujourdhui = DateDuJour();
  std::string dateParam = DateAaaammjj(pl.dateJJMMAA);
  p->lecture = DateLectureVitale(p->aujourdhui, dateParam);
  bool ok = EcrireCle(kSectionBenef, "Date_lecture", DateCourte(p->lecture));
  ok = EcrireCle(kSectionBenef, "Date_référence"_w,
                 DateCourte(dateParam.empty() ? p->aujourdhui : dateParam)) &&
       ok;
  Tracer("DLG Lire Droits Carte VITALE (cas " + std::to_string(p->cas) + ") = " + Hex(ok ? 0 : 1));
  if (ok) return true;
  Echec("Erreur lecture carte Vitale");
  Erreur("Erreur lecture carte Vitale", "Erreur en lecture de carte Vitale");
  return false;
}

// The library's read, traced; the cardholder code is wiped as soon as the
// card has it. The library's code; its answer in *reponse.
uint16_t LireDroits(const Preparation& p, std::string* codePorteur, TamponSsv* reponse) {
  Tracer("\nRessource PS: " + p.res.ps);
  Tracer("\nRessource Lecteur: " + p.res.lecteur);
  Tracer("\nCode porteur : " + std::string(codePorteur->empty() ? "" : kMasque));
  Tracer(plat::chaine("\nDate de référence: "_w) + p.lecture);
  uint16_t code =
      AppelLireDroitsVitale(p.res.ps, p.res.lecteur, *codePorteur, p.lecture, &reponse->octets);
  EffacerSecret(codePorteur);
  Tracer("Lire Droits Carte VITALE = " + Hex(code) +
         "  (taille = " + std::to_string(reponse->octets.size()) + ")");
  reponse->capacite = reponse->octets.size();
  return code;
}

// The codes that count as success: no CPS card, or a degraded CPS, for the
// invoice types "I" and "G".
uint16_t CodeSelonType(uint16_t code, char type) {
  if ((code == kSsvPasDeCartePS || code == kCodeDegradeCPS) && (type == 'I' || type == 'G'))
    return 0;
  return code;
}

void LireVitale(bool impression);

// What the read was asked: by a calling program or not, its launch parameter
// (masked), the invoice type, and whether command 47 runs.
struct Demande {
  bool appelant = false;
  std::string parametre;
  char type = 'S';
  bool impression = false;
};

// A failed read: the caller's own code ends it quietly; without a card the
// patient comes from a file, or (type "T") from simulation case 999 once;
// anything else is the library's error.
void EchecLecture(const Demande& d, uint16_t code, int cas) {
  auto& e = g_interaction;
  const char type = d.type;
  FixerVoyant(Voyant::CV, CouleurVoyant::Rouge);
  int erreurCV = Lire(kErreurCV);
  if (d.appelant && erreurCV != 0 && code == static_cast<uint16_t>(erreurCV)) {
    Echec("Carte Vitale non lue");
    Terminer('V', "");
    return;
  }
  bool sansCarte = code == kCodeBibliothequeAbsente || code == kSsvSansDonnees ||
                   code == kSsvPasDeCarteVitale || code == kSsvLecteurInconnu;
  if (TypeIGM(type) && sansCarte && d.parametre != "W") {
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
    LireVitale(d.impression);
    g_vitale.reessaiSimule = false;
    FixerCasSimulation(GenreCas::CV, 0);
    return;
  }
  if (g_vitale.reessaiSimule) FixerCasSimulation(GenreCas::CV, 0);
  e.parametre = "ERREUR";
  Echec("Erreur lecture carte Vitale, vérifiez et recommencez"_w);
  SignalerErreurSesam(IdBibliotheque::Ssv, code);
}

// Keeps the answer as the rights image and its conversion as the card image,
// traced. "HI" asks for the read to be recorded: the library wrapper has
// already recorded it, and a second write would push out the kept previous
// copy. False, with the error reported, when the answer gives no card image.
bool GarderImages(const Demande& d, const TamponSsv& reponse) {
  if (!d.appelant && (d.type == 'G' || d.type == 'M') && ImageCpsPresente())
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
    return false;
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
  return true;
}

// The beneficiary (the first one for command 47), the patient file and the
// display. False, with the images discarded, when there is no patient.
bool DefinirPatientLu(bool impression, std::string* cle) {
  int rang = 0;
  if (!impression || EcrireCleBeneficiaire("Rang", "1", kTitreLecture))
    rang = ChoisirBeneficiaire(!impression);
  if (rang == 0) {
    Echec("Carte Vitale non lue");
    return false;
  }
  if (!DefinirPatientCourant(cle)) {
    Echec("Erreur lecture carte Vitale, vérifiez et recommencez"_w);
    return false;
  }
  g_vitale.clePatient = *cle;
  AfficherStatut(
      g_vitale.simulation
          ? "SIMULATION (cas 999) : carte Vitale absente, créez les actes puis la FSE..."_w
          : "Carte Vitale lue, créez les actes puis la FSE..."_w);
  FixerVoyant(Voyant::CV, CouleurVoyant::Vert);
  return true;
}

// Command 45 (and 47 with |impression|).
void LireVitale(bool impression) {
  auto& e = g_interaction;
  Demande d;
  d.appelant = Appelant();
  d.impression = impression;
  // The code is taken from the parameter at once and masked there, before
  // any trace, error report or captured dialog can copy it.
  ParametreLecture pl = d.appelant ? AnalyserParametreLecture(e.parametre) : ParametreLecture{};
  CodeEfface efface{&pl.codePorteur};
  SecretMasque masque(pl.codePorteur);
  e.parametre = ParametrePourTrace(kCmdLireVitale, e.modeSsv, e.parametre);
  d.parametre = e.parametre;
  d.type = TypeFacture();
  if (d.appelant && !impression && !g_vitale.reessaiSimule && Rediriger(d.parametre, d.type))
    return;
  if (!PraticienDefini(d.type) || !BibliothequesPretes()) return;
  EffacerImagesVitale();
  EffacerZonePatient();
  g_vitale.simulation = false;
  AfficherStatut("Lecture carte Vitale en cours...");
  Preparation p;
  if (!Preparer(pl, &p)) return;
  TamponSsv reponse;
  uint16_t code = LireDroits(p, &pl.codePorteur, &reponse);
  if (!CorrigerDatesNaissance(&reponse, p.aujourdhui)) {
    Echec("Erreur lecture carte Vitale");
    return;
  }
  code = CodeSelonType(code, d.type);
  if (code != 0) {
    EchecLecture(d, code, p.cas);
    return;
  }
  if (!GarderImages(d, reponse)) return;
  std::string cle;
  if (!DefinirPatientLu(impression, &cle)) return;
  if (impression) return;  // command 47 prints and notifies
  // The automatic online services are not part of this build. The print flag
  // (letter W) gives the result "W".
  Terminer((e.modeSsv & kBitImpression) != 0 ? 'W' : 'V', cle);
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

namespace {

// The source of command 46: for a calling program "CV.par", else
// "CVActes.par" (their XML forms converted first with FluxXML); otherwise, or
// without them, the settings file (the last patient), and a leftover
// "CV.par" goes.
std::string SourcePatient(bool appelant) {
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
  return source;
}

// Keeps |carte| as the card image of a patient from a file, with the rights
// image rebuilt from it, traced, and recorded as a simulation case when one
// is to be recorded. False, with the error reported, when the rights do not
// fit.
bool GarderImagesFichier(const TamponSsv& carte) {
  TamponSsv droits;
  if (!ReconstruireDroits(carte.octets, 0, &droits)) {
    Echec("Erreur définition d'un patient, vérifiez et recommencez"_w);
    Erreur("Erreur d'allocation", "Définition d'un patient"_w);
    return false;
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
  return true;
}

}  // namespace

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
    if (!d.empty() && !EcrireCleBeneficiaire("Date_référence"_w, DateCourte(d), kTitreDefinition)) {
      Echec("Erreur définition d'un patient, vérifiez et recommencez"_w);
      return;
    }
  }
  std::string source = SourcePatient(appelant);
  // The form is shown except to a calling program that asked for none ("H", "M").
  bool formulaire =
      !(appelant && !e.parametre.empty() && (e.parametre[0] == 'H' || e.parametre[0] == 'M'));
  TamponSsv carte;
  std::string message, titre;
  bool ok = ConstruireCartePatient(source, &carte, &message, &titre, formulaire);
  Tracer("CV_init = " + Hex(ok ? 0 : 1) + "  (taille = " + std::to_string(carte.octets.size()) +
         ")");
  if (!ok) {
    Echec("Erreur définition d'un patient, vérifiez et recommencez"_w);
    Erreur(message, titre);
    return;
  }
  if (!GarderImagesFichier(carte)) return;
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
  if (!EcrireCleBeneficiaire("Rang", std::to_string(rang), "Sélection de rang"_w)) return;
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
  for (std::string_view section : {kSectionBenef, kSectionAssure, kSectionMedico})
    if (!plat::supprimerSectionProfil(cfg, section, &err)) SignalerParametreNonEcrit(section);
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
    if (!plat::ecrireClesProfil(sesam, "Testssv",
                                {{"Numerofichiervitale", {}}, {"Nomfichiervitale1", {}}}, &err))
      Erreur(err, titre);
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
  // Both keys in one write: the libraries never see the number without the name.
  if (!plat::ecrireClesProfil(sesam, "Testssv",
                              {{"Numerofichiervitale", "1"}, {"Nomfichiervitale1", lu}}, &err)) {
    Erreur(err, titre);
    return;
  }
  EffacerImagesVitale();
  EffacerZonePatient();
}

std::vector<LigneCommande> CommandesVitale() {
  return {
      {kCmdLireVitale, CommandeLireVitale},
      {kCmdDefinirPatient, CommandeDefinirPatient},
      {kCmdLireEditerVitale, CommandeLireEditerVitale},
      {kCmdRangVitale, CommandeRangVitale},
      {kCmdEffacerPatient, CommandeEffacerPatient},
      {kCmdCarteVirtuelle, CommandeCarteVirtuelle},
  };
}

}  // namespace qv
