// cps.cc - CPS card reading and the practitioner defined from a file.
//
// Map:
//   launch parameter and cardholder code
//   situation choice (list dialog)
//   processing of the CPS image (health centre, supplier, replacement, checks)
//   command 42 / 942, command 43, command 44
#include "cards/cps.h"

#include <cstdio>

#include "cards/formulaires_cps.h"
#include "cards/images.h"
#include "core/config.h"
#include "core/facade.h"
#include "core/impression.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "dialogs/controleur.h"
#include "dialogs/dialogue.h"
#include "dispatch/commandes.h"
#include "dispatch/enchainement.h"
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
#include "sesam/codes_retour.h"
#include "sesam/galss.h"
#include "sesam/routage.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// The resources and whether a cardholder code was given, before a read; the
// code itself never goes to the trace.
void TracerPreparation(const RessourcesLecteurs& res, bool avecCode) {
  TracerOctets("\nRessourcePS : ");
  TracerOctets(res.ps);
  TracerOctets("\nRessourceLecteur : ");
  TracerOctets(res.lecteur);
  TracerOctets("\nCode porteur : ");
  TracerOctets(avecCode ? kMasque : std::string_view{});
}

// The end of a CPS command: its flag bit is cleared first, so a later request
// of the same caller does not find it still set and run the read again.
void TerminerCps(char code, std::string_view message) {
  g_interaction.modeSsv &= ~kBitCps;
  SSV_Retour(code, message);
}

constexpr std::string_view kFichierPS = "PS.par";
constexpr std::string_view kFichierPSXml = "PS.xml";

// Titles and messages used more than once.
constexpr std::string_view kTitreSituation = "Sélection d'une situation de facturation PS"_w;
constexpr std::string_view kSituationNonTrouvee =
    "Numéro de situation PS demandé non trouvé dans la carte CPS lue"_w;
constexpr std::string_view kErreurUtilisateur = "erreur utilisateur";
constexpr std::string_view kLimitationUtilisation = "Limitation d'utilisation";
constexpr std::string_view kStatutErreurLecture = "Erreur lecture carte PS";

// The approval scope (specialities refused).
std::vector<SpecialiteRefusee>& Refusees() {
  static std::vector<SpecialiteRefusee> v;
  return v;
}

bool EstChiffre(char c) {
  return c >= '0' && c <= '9';
}
bool QueDesChiffres(std::string_view s) {
  for (char c : s)
    if (!EstChiffre(c)) return false;
  return true;
}

std::string TypeFacture() {
  return Lire(kTypeFacture);
}

bool TypeParmi(std::string_view types) {
  std::string t = TypeFacture();
  return t.size() == 1 && types.find(t[0]) != std::string_view::npos;
}

void Erreur(std::string_view message, std::string_view titre) {
  SSV_Err_MessageBox('P', kSansNumero, message, titre, plat::MB_OK | plat::MB_ICONERROR);
}

// A failed processing or read: no image, red indicator.
void EchecCps(std::string_view statut) {
  EffacerImageCps();
  AfficherStatut(statut);
  FixerVoyant(Voyant::PS, CouleurVoyant::Rouge);
}

// Sets field |champ| of situation |rang| of the CPS image. The image is the
// module's own zone: a value longer than its room makes room rather than
// being dropped.
void DefinirChampSituation(int rang, int champ, std::string_view valeur) {
  Edition e = DefinirChamp(g_cartes.cps, kGroupeSituation, rang, champ, valeur);
  if (e == Edition::Place) {
    g_cartes.cps.capacite += valeur.size() + kMargeTampon;
    DefinirChamp(g_cartes.cps, kGroupeSituation, rang, champ, valeur);
  }
}

// Health-centre and supplier values over those of the card. False when the
// card is refused (error reported).
bool AppliquerStructure(const CarteCps& carte, int rang) {
  const SituationCps& s = carte.situations[static_cast<std::size_t>(rang - 1)];
  std::string numero = s.champ(kChampNumero);
  std::string fichier;
  std::string section;
  if (PraticienSalarie(numero)) {
    if (carte.etablissement()) {
      Erreur("Carte CPE libérale non admise en Centre de Santé"_w, kLimitationUtilisation);
      return false;
    }
    fichier = CheminFichierProgramme("CS.par");
    std::string idnat = SectionIdentifiantNational(carte.adeli());
    if (!LireCleEchange(fichier, numero, "Code_convention").empty())
      section = numero;
    else if (!idnat.empty() && !LireCleEchange(fichier, idnat, "Code_convention").empty())
      section = idnat;
    if (section.empty()) {
      EnregistrerSignalement("PS de Centre de Santé non paramétré"_w, "Avertissement",
                             plat::MB_OK | plat::MB_ICONWARNING, true);
      return true;
    }
  } else if (PraticienFournisseur(numero)) {
    fichier = CheminFichierProgramme("FR.par");
    std::string sec = carte.nom() + "_" + numero;
    if (LireCleEchange(fichier, sec, "Code_convention").empty()) return true;
    section = sec;
  } else {
    return true;
  }
  DefinirChampSituation(rang, kChampConvention,
                        LireCleEchange(fichier, section, "Code_convention"));
  DefinirChampSituation(rang, kChampSpecialite,
                        LireCleEchange(fichier, section, "Code_spécialité"_w));
  DefinirChampSituation(rang, kChampZoneTarifaire,
                        LireCleEchange(fichier, section, "Code_zone_tarifaire"));
  DefinirChampSituation(rang, kChampZoneIK, LireCleEchange(fichier, section, "Code_zone_IK"));
  Tracer(TexteDump(g_cartes.cps.octets, false));
  return true;
}

// The holders a replacing professional stands in for ("RP.par").
std::vector<std::string> Titulaires(const std::string& identifiant) {
  std::vector<std::string> v;
  if (identifiant.empty()) return v;
  std::string liste = LireCleEchange(CheminFichierProgramme("RP.par"), "Titulaires", identifiant);
  std::size_t debut = 0;
  while (debut <= liste.size()) {
    std::size_t fin = liste.find('+', debut);
    if (fin == std::string::npos) fin = liste.size();
    if (fin > debut) v.push_back(liste.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return v;
}

// Replacement: the professional replaced comes from the card (speciality 99)
// or from "RP.par", whose holder's name and identifier go to *origine for
// the settings. False when refused or abandoned (error reported).
bool AppliquerRemplacement(const CarteCps& carte, int rang, std::vector<ClePS>* origine) {
  const SituationCps& s = carte.situations[static_cast<std::size_t>(rang - 1)];
  bool carteRemplacant = s.champ(kChampSpecialite) == kSpecialiteRemplacant;
  if (carteRemplacant) Tracer("\n\nRemplacement de PS :");
  if (carteRemplacant && !s.champ(kChampNumeroRP).empty()) return true;

  std::string fichier = CheminFichierProgramme("RP.par");
  std::vector<std::string> titulaires = Titulaires(carte.adeli());
  if (titulaires.empty()) {
    if (!carteRemplacant) return true;
    Erreur("Carte de remplaçant non paramétrée"_w, kLimitationUtilisation);
    return false;
  }
  std::size_t choix = 0;
  if (titulaires.size() > 1) {
    std::vector<std::string> elements;
    for (const std::string& t : titulaires)
      elements.push_back(LireCleEchange(fichier, t, "Nom") + " " +
                         LireCleEchange(fichier, t, "Prénom"_w) + " - " + t);
    int i = ChoisirDansListe("Choix d'un titulaire", elements, 0);
    if (i < 0) {
      if (!g_interaction.erreurEnAttente) Erreur("Aucun titulaire choisi", "Choix d'un titulaire");
      return false;
    }
    choix = static_cast<std::size_t>(i);
  }
  const std::string& t = titulaires[choix];
  std::string cle = LireCleEchange(fichier, t, "Clé"_w);
  DefinirChampSituation(rang, kChampNumeroRP, t);
  DefinirChampSituation(rang, kChampCleRP, cle);
  origine->emplace_back("Nom_origine", LireCleEchange(fichier, t, "Nom"));
  origine->emplace_back("Prénom_origine"_w, LireCleEchange(fichier, t, "Prénom"_w));
  origine->emplace_back("Idnat_origine", LireCleEchange(fichier, t, "ADELI"));
  Tracer("\nSession de remplacement activée"_w);
  return true;
}

// The approval scope's refusal of |s|, if any.
bool SpecialiteAdmise(const SituationCps& s) {
  std::string code = s.champ(kChampSpecialite);
  if (code.size() == 1) code = "0" + code;
  for (const SpecialiteRefusee& r : Refusees()) {
    if (r.code != code) continue;
    Erreur(plat::chaine("Spécialité de PS "_w) + r.nom + " non admise", "Limitation d'agrément"_w);
    return false;
  }
  return true;
}

// Copies the register file of "/PS_<id>" over "PS.par". False when refused
// (error reported).
bool CopierRegistre(const std::string& identifiant) {
  std::string source = CheminRegistre(identifiant);
  std::string err;
  if (source.empty() || !plat::existeFichier(source)) {
    Erreur(plat::chaine("Praticien enregistré introuvable : "_w) + identifiant,
           "Erreur de paramètre d'entrée"_w);
    return false;
  }
  if (!plat::copierFichier(source, CheminInterface(kFichierPS), false, &err)) {
    Erreur(plat::chaine("Copie du praticien enregistré impossible : "_w) + err,
           "Erreur de paramètre d'entrée"_w);
    return false;
  }
  return true;
}

// A card with its holder's name and at least one situation; otherwise the
// error is reported.
bool CarteAvecPorteur(const CarteCps& carte) {
  if (!carte.nom().empty() && !carte.situations.empty()) return true;
  Erreur("Carte PS sans porteur ou sans situation de facturation", "Carte PS invalide");
  return false;
}

// Situation |rang| has a billing number: an empty one would define a
// practitioner nothing can be invoiced for. Otherwise the error is reported.
bool SituationAvecNumero(const CarteCps& carte, int rang) {
  if (!carte.situations[static_cast<std::size_t>(rang - 1)].champ(kChampNumero).empty())
    return true;
  Erreur("Situation de facturation sans numéro de facturation dans la carte CPS lue"_w,
         "Carte PS invalide");
  return false;
}

// Every value the card would write can be written; otherwise the card is
// refused (error reported) before anything is.
bool CarteEcrivable(const CarteCps& carte, const std::vector<ClePS>& autres) {
  std::string refusee;
  if (ValeursPSEcrivables(carte, autres, &refusee)) return true;
  Erreur(plat::chaine("Caractère interdit dans la donnée "_w) + refusee + " de la carte PS",
         "Carte PS invalide");
  return false;
}

// The parameter with the code masked: the capture records it.
void MasquerParametreInteraction() {
  g_interaction.parametre = MasquerCodeParametre(g_interaction.parametre);
}

void Notifier(const std::string& numeroCle) {
  TerminerCps('P', numeroCle.substr(0, kNotificationPSMax));
}

}  // namespace

// ---------------------------------------------------------------------------
// Launch parameter and cardholder code
// ---------------------------------------------------------------------------

ParametreCps AnalyserParametreCps(std::string_view p) {
  ParametreCps r;
  std::string_view reste = p;
  if (!reste.empty() && reste[0] == 'A') {
    r.auxiliaire = true;
    reste.remove_prefix(1);
  }
  std::size_t n = 0;
  while (n < reste.size() && EstChiffre(reste[n])) ++n;
  if (n > 0) {
    r.codeDonne = true;
    r.code = std::string(reste.substr(0, n));
  } else if (!reste.empty() && reste[0] == 'H') {
    r.lecteur = true;
    r.enregistrer = reste.size() > 1 && reste[1] == 'I';
  }
  r.modeM = !p.empty() && p[0] == 'M';

  // "/PS_" and its identifier; the rest is searched for "S" without it.
  std::string sansPS(p);
  std::size_t ps = sansPS.find("/PS_");
  if (ps != std::string::npos) {
    std::size_t debut = ps + 4;
    std::size_t fin = sansPS.find_first_of("/ \t", debut);
    if (fin == std::string::npos) fin = sansPS.size();
    r.identifiantPS = sansPS.substr(debut, fin - debut);
    sansPS.erase(ps, fin - ps);
  }
  for (std::size_t i = 0; i + 1 < sansPS.size(); ++i) {
    if (sansPS[i] != 'S' || !EstChiffre(sansPS[i + 1])) continue;
    std::size_t j = i + 1;
    while (j < sansPS.size() && EstChiffre(sansPS[j])) ++j;
    r.situation = sansPS.substr(i + 1, j - i - 1);
    break;
  }
  return r;
}

std::string ReglerCodePorteur(const ParametreCps& p, bool codeAuLecteur, bool* demander) {
  *demander = false;
  std::string code;
  if (p.codeDonne)
    code = p.code;
  else if (codeAuLecteur || p.lecteur)
    code = "L";
  else {
    *demander = true;
    return {};
  }
  // "L" and anything but four digits leave the code to the reader's keypad.
  if (code.size() != kChiffresCode || !QueDesChiffres(code)) EffacerSecret(&code);
  return code;
}

std::string MasquerCodeParametre(std::string_view parametre) {
  std::size_t debut = !parametre.empty() && parametre[0] == 'A' ? 1 : 0;
  std::size_t fin = debut;
  while (fin < parametre.size() && EstChiffre(parametre[fin])) ++fin;
  if (fin == debut) return std::string(parametre);
  return std::string(parametre.substr(0, debut)) + std::string(kMasque) +
         std::string(parametre.substr(fin));
}

// ---------------------------------------------------------------------------
// Situation choice
// ---------------------------------------------------------------------------

std::vector<std::string> ElementsSituations(const CarteCps& carte) {
  std::vector<std::string> v;
  for (std::size_t i = 0; i < carte.situations.size(); ++i) {
    const SituationCps& s = carte.situations[i];
    std::string structure = s.champ(8);
    if (structure.empty()) structure = std::to_string(i + 1);
    v.push_back(carte.nom() + " " + carte.prenom() + " - " + s.numeroEtCle() + " - " + structure);
  }
  return v;
}

IssueChoix ChoisirSituation(const CarteCps& carte, const ParametreCps& p, int* rang) {
  int nombre = static_cast<int>(carte.situations.size());
  int voulu = Lire(kPSSituation);
  if (voulu < 1) voulu = 1;
  if (voulu > nombre) voulu = nombre;
  *rang = voulu;

  if (p.situation.size() == kChiffresSituation) {
    for (int i = 0; i < nombre; ++i) {
      if (carte.situations[static_cast<std::size_t>(i)].numeroEtCle() == p.situation) {
        *rang = i + 1;
        return IssueChoix::Choisie;
      }
    }
    Erreur(kSituationNonTrouvee, kErreurUtilisateur);
    return IssueChoix::NonTrouvee;
  }
  if (nombre == 1) {
    *rang = 1;
    return IssueChoix::Choisie;
  }
  if (!p.situation.empty()) {
    int r = 0;
    if (p.situation.size() < kChiffresSituation) r = std::stoi(p.situation);
    if (r < 1 || r > nombre) {
      Erreur(kSituationNonTrouvee, kErreurUtilisateur);
      return IssueChoix::NonTrouvee;
    }
    *rang = r;
    return IssueChoix::Choisie;
  }
  int i = ChoisirDansListe(kTitreSituation, ElementsSituations(carte), voulu - 1);
  if (i < 0) return IssueChoix::Abandon;
  *rang = i + 1;
  return IssueChoix::Choisie;
}

// ---------------------------------------------------------------------------
// Processing of the CPS image
// ---------------------------------------------------------------------------

void FixerSpecialitesRefusees(std::vector<SpecialiteRefusee> refusees) {
  Refusees() = std::move(refusees);
}

namespace {

// The practitioner's part of the print record, from the accepted card.
void RemplirImpressionPS(const CarteCps& carte, const SituationCps& s) {
  std::string civilite = LibelleCode("Civilite", carte.champPorteur(5));
  const std::pair<int, std::string> champs[] = {
      {kGenreViderPS, ""},
      {12, carte.nom()},
      {13, carte.prenom()},
      {14, civilite.empty() ? carte.champPorteur(5) : civilite},
      {15, s.numeroEtCle()},
      {915, carte.adeli()},
      {16, s.champ(kChampSpecialite)},
      {17, s.champ(kChampConvention)},
      {18, s.champ(kChampZoneTarifaire)},
      {19, s.champ(kChampZoneIK)},
  };
  for (const auto& [genre, texte] : champs) MessagePanneau(genre, texte);
}

}  // namespace

bool TraiterImageCps(const ParametreCps& p, bool registre, std::string* numeroCle) {
  numeroCle->clear();
  CarteCps carte;
  if (!LireCarteCps(g_cartes.cps.octets, &carte) || !CarteAvecPorteur(carte)) return false;
  int rang = 1;
  switch (ChoisirSituation(carte, p, &rang)) {
    case IssueChoix::Choisie:
      break;
    case IssueChoix::NonTrouvee:
      return false;
    case IssueChoix::Abandon:
      if (!g_interaction.erreurEnAttente)
        Erreur("Aucune situation de facturation choisie", kTitreSituation);
      return false;
  }
  // The rank goes to the settings with the rest of the section, once the
  // card is accepted.
  if (!SituationAvecNumero(carte, rang)) return false;
  if (!AppliquerStructure(carte, rang)) return false;
  LireCarteCps(g_cartes.cps.octets, &carte);
  std::vector<ClePS> origine;
  if (!AppliquerRemplacement(carte, rang, &origine)) return false;
  LireCarteCps(g_cartes.cps.octets, &carte);
  const SituationCps& s = carte.situations[static_cast<std::size_t>(rang - 1)];
  // A refused card writes nothing: the settings keep the last good practitioner.
  if (!SpecialiteAdmise(s)) return false;
  if (!CarteEcrivable(carte, origine)) return false;

  Tracer(plat::chaine("\nNom et prénom : "_w) + carte.nom() + " " + carte.prenom());
  Tracer(plat::chaine("\nNuméro d'identification nationale : "_w) + carte.adeli());
  Tracer(plat::chaine("\nNuméro d'identification de facturation : "_w) + s.numeroEtCle());
  for (const ClePS& l : LibellesSituation(carte, s)) Tracer("\n" + l.nom + " : " + l.valeur);
  AfficherZonePraticien(carte.nom() + " " + carte.prenom() + " - " + carte.adeli() + " - " +
                        s.numeroEtCle());

  std::string err;
  if (!EcrireSectionPS(carte, rang, origine, &err)) {
    Erreur("Ecriture de la section PS impossible : " + err, "Erreur interne");
    return false;
  }
  if (!EcrirePraticienPar(carte, rang, &err)) {
    Erreur("Ecriture de Praticien.par impossible : " + err, "Erreur interne");
    return false;
  }
  if (registre && !EnregistrerPraticien(carte, rang, &err)) {
    Erreur("Enregistrement du praticien impossible : " + err, "Erreur interne");
    return false;
  }
  RemplirImpressionPS(carte, s);
  *numeroCle = s.numeroEtCle();
  return true;
}

// ---------------------------------------------------------------------------
// Command 42 / 942: read the CPS
// ---------------------------------------------------------------------------

namespace {

// With automatic capture on, the capture reads the card on its own: the
// image is cleared and a caller still gets its answer. True when handed over.
bool ConfieALaCapture(ParametreCps* p) {
  if (!Lire(kModeAutoCapture)) return false;
  EffacerSecret(&p->code);
  EffacerImageCps();
  if ((g_interaction.modeSsv & kModeAppelant) != 0)
    TerminerCps('E', "Lecture de la carte PS confiée à la capture automatique"_w);
  return true;
}

// The launch parameter's requests: "A" reads the auxiliary card instead;
// "/PS_" copies a practitioner of the register to "PS.par" first. True when
// the command ends here.
bool DemandesDuParametre(ParametreCps* p) {
  if (p->auxiliaire) {
    LireCarteAuxiliaire(std::move(*p));
    return true;
  }
  if (!p->identifiantPS.empty() && !CopierRegistre(p->identifiantPS)) {
    EffacerSecret(&p->code);
    EchecCps(kStatutErreurLecture);
    return true;
  }
  return false;
}

// Degraded and desynchronised invoices take the practitioner from a file:
// command 43 when "PS.par" or "PS.xml" is there. True when the command ends
// here.
bool PraticienDUnFichier(plat::HWND fenetre, const ParametreCps& p) {
  if (!g_interaction.interactEnCours || !p.modeM || !TypeParmi("IGDT")) return false;
  if (ExisteInterface(kFichierPS) || ExisteInterface(kFichierPSXml)) {
    CommandeLirePraticien(fenetre, kCmdLirePraticien);
  } else {
    Erreur("Flux d'entrée PS non fourni"_w, "Erreur technique de données"_w);
    EchecCps(kStatutErreurLecture);
  }
  return true;
}

bool BibliothequesPretes(ParametreCps* p) {
  if (SsvPrete()) return true;
  EffacerSecret(&p->code);
  AfficherStatut("Module non prêt, attendre et recommencez"_w);
  TerminerCps('E', "Module non prêt"_w);
  return false;
}

// What the read is prepared with.
struct PreparationPS {
  int cas = 0;             // simulation case
  RessourcesLecteurs res;  // the two reader resources
  unsigned code = 0;       // 1 when the code dialog was not answered
};

// The simulation case, the reader resources (the reader's port tested), the
// replaced professional's keys removed, and the cardholder code settled in
// *code, asked of the user when needed.
PreparationPS PreparerLecture(ParametreCps* p, std::string* code) {
  PreparationPS prep;
  EffacerImageCps();
  AfficherStatut("Lecture carte PS en cours..."_w);
  prep.cas = DefinirCasSimulation(GenreCas::PS);
  prep.res = LireRessourcesLecteurs();
  TesterPortLecteur(prep.res.lecteur);
  const std::string_view origine[] = {"Nom_origine", "Prénom_origine"_w, "Idnat_origine"};
  std::vector<plat::CleProfil> retraits;
  for (std::string_view k : origine) retraits.push_back({std::string(k), std::nullopt});
  if (!plat::ecrireClesProfil(FichierConfig(), kSectionPS, retraits, nullptr))
    for (std::string_view k : origine) SignalerParametreNonEcrit(kSectionPS, k);
  bool demander = false;
  *code = ReglerCodePorteur(*p, Lire(kCodeAuLecteur), &demander);
  EffacerSecret(&p->code);
  if (demander && !DemanderCodePorteur(code)) prep.code = 1;
  return prep;
}

// The preparation traced; false, the read refused and the code wiped, when
// it failed.
bool PreparationTracee(const PreparationPS& prep, std::string* code) {
  Tracer(plat::formater("DLG Lire Carte PS (cas %u) = %X", static_cast<unsigned>(prep.cas),
                        prep.code));
  if (prep.code != 0) {
    EffacerSecret(code);
    EchecCps(kStatutErreurLecture);
    return false;
  }
  TracerPreparation(prep.res, !code->empty());
  return true;
}

// A failed read: the caller's own code ends it quietly, the codes of a
// missing card fall back on command 43 for the invoice types "I", "G", "M",
// "D", anything else is the library's error.
void EchecLecturePS(plat::HWND fenetre, uint16_t rc) {
  FixerVoyant(Voyant::PS, CouleurVoyant::Rouge);
  // Only a code the settings name ends the interaction quietly.
  if (g_interaction.interactEnCours && LireDefini(kErreurCPS) == rc) {
    TerminerCps('P', {});
    return;
  }
  bool repli = false;
  for (uint16_t c : kCodesRepliPS) repli = repli || c == rc;
  if (repli && TypeParmi("IGMD")) {
    CommandeLirePraticien(fenetre, kCmdLirePraticien);
    return;
  }
  AfficherStatut("Erreur lecture carte PS, vérifiez et recommencez"_w);
  SignalerErreurSesam(IdBibliotheque::Ssv, rc);
}

// The answer becomes the CPS image, read from a card; the Vitale images and
// the patient display go. A real read is recorded as a simulation case by
// the wrapper whenever Image_a_enregistrer is set ("HI" asks for no more).
void GarderImageCps(const std::string& sortie) {
  g_cartes.cps = NouveauTampon(sortie.size() + kMargeTampon);
  g_cartes.cps.octets = sortie;
  g_cartes.cpsDeCarte = true;
  EffacerImagesVitale();
  EffacerZonePatient();
}

}  // namespace

void CommandeLirePS(plat::HWND fenetre, int) {
  // The launch parameter; its code is masked in the interaction at once,
  // before anything can copy it.
  ParametreCps p = AnalyserParametreCps(g_interaction.parametre);
  MasquerParametreInteraction();
  if (ConfieALaCapture(&p) || DemandesDuParametre(&p) || PraticienDUnFichier(fenetre, p)) return;
  if (!BibliothequesPretes(&p)) return;
  std::string code;
  const PreparationPS prep = PreparerLecture(&p, &code);
  SecretMasque masque(code);
  if (!PreparationTracee(prep, &code)) return;
  // The wrapper traces the call and dumps the answer; the code is wiped as
  // soon as the card has it.
  std::string sortie;
  uint16_t rc = AppelLireCartePS(prep.res.ps, prep.res.lecteur, code, &sortie);
  EffacerSecret(&code);
  if (rc != 0) {
    EchecLecturePS(fenetre, rc);
    return;
  }
  GarderImageCps(sortie);
  std::string numeroCle;
  if (!TraiterImageCps(p, true, &numeroCle)) {
    EchecCps("Carte PS invalide ou non autorisée, vérifiez ou changez de carte"_w);
    return;
  }
  AfficherStatut("Carte PS lue, lisez carte Vitale ou formatez un lot..."_w);
  FixerVoyant(Voyant::PS, CouleurVoyant::Vert);
  Notifier(numeroCle);
}

// ---------------------------------------------------------------------------
// Command 43: the practitioner from "PS.par" or the settings
// ---------------------------------------------------------------------------

DefinitionPS LireDefinitionPS(std::string_view fichier) {
  auto l = [&](std::string_view cle) { return LireCleEchange(fichier, kSectionPS, cle); };
  DefinitionPS d;
  d.nom = l("Nom");
  d.prenom = l("Prénom"_w);
  d.numero = l("Numéro"_w);
  d.cle = l("Clé"_w);
  d.convention = l("Code_convention");
  d.specialite = l("Code_spécialité"_w);
  d.zoneTarifaire = l("Code_zone_tarifaire");
  d.zoneIK = l("Code_zone_IK");
  d.agrement1 = l("Code_agrément_1"_w);
  d.modeExercice = l("Mode_exercice");
  d.adeli = l("ADELI");
  d.structure = l("Structure");
  d.numeroRpps = l("Numéro_RPPS"_w);
  d.cleRpps = l("Clé_RPPS"_w);
  d.numeroSituation = l("Numéro_situation"_w);
  d.typeStructure = l("Type_identif_structure");
  d.numeroStructure = l("Numéro_identif_structure"_w);
  d.cleStructure = l("Clé_identif_structure"_w);
  d.nomStructure = l("Nom_structure");
  if (d.nomStructure.empty()) d.nomStructure = l("Raison_sociale_structure");
  d.numeroRP = l("Numéro_RP"_w);
  d.cleRP = l("Clé_RP"_w);
  return d;
}

namespace {

constexpr std::size_t kNomMax = 27;
constexpr std::size_t kChiffresNumero = 8;
constexpr std::size_t kChiffresRpps = 11;
constexpr std::size_t kStructureMax = 14;

bool Chiffres(std::string_view s, std::size_t min, std::size_t max) {
  return s.size() >= min && s.size() <= max && QueDesChiffres(s);
}

bool TexteSimple(std::string_view s, std::size_t max) {
  if (s.size() > max) return false;
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

// Eight characters: digits, the department "2A"/"2B" allowed in front.
bool NumeroFacturation(std::string_view s) {
  if (s.size() != kChiffresNumero) return false;
  std::string_view suite = s;
  if (s[0] == '2' && (s[1] == 'A' || s[1] == 'B')) suite = s.substr(2);
  return QueDesChiffres(suite);
}

bool Alphanumerique(std::string_view s, std::size_t max) {
  if (s.size() > max) return false;
  for (char c : s)
    if (!EstChiffre(c) && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z')) return false;
  return true;
}

std::string DeuxChiffres(const std::string& s) {
  return s.size() == 1 ? "0" + s : s;
}

}  // namespace

namespace {

// The forms a given value must have.
bool FormeNom(std::string_view s) {
  return TexteSimple(s, kNomMax);
}
bool FormeUnChiffre(std::string_view s) {
  return Chiffres(s, 1, 1);
}
bool FormeDeuxChiffres(std::string_view s) {
  return Chiffres(s, 1, 2);
}
bool FormeModeExercice(std::string_view s) {
  return s == "0" || s == "1" || s == "2";
}
bool FormeRpps(std::string_view s) {
  return Chiffres(s, kChiffresRpps, kChiffresRpps);
}
bool FormeIdentifiantStructure(std::string_view s) {
  return Alphanumerique(s, kStructureMax);
}
bool FormeTexteStructure(std::string_view s) {
  return TexteSimple(s, kStructureMax);
}

// What a use asks of a value: given and of its form, of its form when
// given, or nothing.
enum class Exigence { Requise, Facultative, Ignoree };

// One rule: the value, the end of its message, its form, and what each use
// asks of it.
struct RegleValeurPS {
  std::string DefinitionPS::*valeur;
  std::string_view message;
  bool (*forme)(std::string_view);
  Exigence definition;  // the practitioner defined from a file
  Exigence executant;   // the executing professional
};

// In the order of the form "Définition d'un praticien". The structure is a
// structure identifier for a practitioner defined from a file, and free text
// for the executing professional.
constexpr RegleValeurPS kReglesValeursPS[] = {
    {&DefinitionPS::nom, "Erreur de saisie Nom", FormeNom, Exigence::Requise, Exigence::Requise},
    {&DefinitionPS::prenom, "Erreur de saisie Prénom"_w, FormeNom, Exigence::Facultative,
     Exigence::Facultative},
    {&DefinitionPS::numero, "Erreur de saisie Numéro"_w, NumeroFacturation, Exigence::Requise,
     Exigence::Facultative},
    {&DefinitionPS::cle, "Erreur de saisie Clé du numéro"_w, FormeUnChiffre, Exigence::Requise,
     Exigence::Facultative},
    {&DefinitionPS::convention, "Erreur de saisie Code convention", FormeUnChiffre,
     Exigence::Requise, Exigence::Facultative},
    {&DefinitionPS::specialite, "Erreur de saisie Code spécialité"_w, FormeDeuxChiffres,
     Exigence::Requise, Exigence::Facultative},
    {&DefinitionPS::zoneTarifaire, "Erreur de saisie Code zone tarifaire", FormeDeuxChiffres,
     Exigence::Requise, Exigence::Facultative},
    {&DefinitionPS::zoneIK, "Erreur de saisie Code zone IK", FormeDeuxChiffres, Exigence::Requise,
     Exigence::Ignoree},
    {&DefinitionPS::agrement1, "Erreur de saisie Code d''agrément 1"_w, FormeUnChiffre,
     Exigence::Facultative, Exigence::Ignoree},
    {&DefinitionPS::modeExercice, "Erreur de saisie Mode exercice", FormeModeExercice,
     Exigence::Requise, Exigence::Facultative},
    {&DefinitionPS::numeroRpps, "Erreur de saisie Numéro RPPS"_w, FormeRpps, Exigence::Facultative,
     Exigence::Facultative},
    {&DefinitionPS::cleRpps, "Erreur de saisie Clé du numéro RPPS"_w, FormeUnChiffre,
     Exigence::Facultative, Exigence::Facultative},
    {&DefinitionPS::structure, "Erreur de saisie Structure", FormeIdentifiantStructure,
     Exigence::Facultative, Exigence::Ignoree},
    {&DefinitionPS::structure, "Erreur de saisie Structure", FormeTexteStructure, Exigence::Ignoree,
     Exigence::Facultative},
};

}  // namespace

std::string ValeurPSInvalide(const DefinitionPS& d, UsageValeursPS usage) {
  for (const RegleValeurPS& r : kReglesValeursPS) {
    Exigence e = usage == UsageValeursPS::Definition ? r.definition : r.executant;
    const std::string& v = d.*r.valeur;
    if (e == Exigence::Ignoree || (e == Exigence::Facultative && v.empty())) continue;
    if (v.empty() || !r.forme(v)) return std::string(r.message);
  }
  return {};
}

std::string ValiderDefinitionPS(const DefinitionPS& d) {
  return ValeurPSInvalide(d, UsageValeursPS::Definition);
}

bool ConstruireImagePS(const DefinitionPS& d, TamponSsv* image) {
  *image = NouveauTampon(kTailleImageFichier);
  if (CreerGroupe(*image, kGroupePorteur, kChampsPorteur) != Edition::Faite) return false;
  if (CreerGroupe(*image, kGroupeSituation, kChampsSituation) != Edition::Faite) return false;
  std::string adeli = d.adeli;
  if (adeli.empty() && !d.numeroRpps.empty()) adeli = "8" + d.numeroRpps + d.cleRpps;
  int numero = 1;
  if (Chiffres(d.numeroSituation, 1, 3)) numero = std::stoi(d.numeroSituation);
  if (numero < 1 || numero > 255) numero = 1;
  // The situation number is one binary byte, as on a card.
  std::string octet(1, static_cast<char>(static_cast<unsigned char>(numero)));
  std::string structure = d.numeroStructure.empty() ? d.structure : d.numeroStructure;
  const std::pair<int, std::string> porteur[] = {{2, adeli.substr(0, 1)},
                                                 {3, adeli.size() > 1 ? adeli.substr(1) : ""},
                                                 {6, d.nom},
                                                 {7, d.prenom}};
  for (const auto& [n, v] : porteur)
    if (DefinirChamp(*image, kGroupePorteur, 1, n, v) != Edition::Faite) return false;
  const std::pair<int, std::string> situation[] = {{1, octet},
                                                   {2, d.modeExercice},
                                                   {5, d.typeStructure},
                                                   {6, structure},
                                                   {7, d.cleStructure},
                                                   {8, d.nomStructure},
                                                   {9, d.numero},
                                                   {10, d.cle},
                                                   {11, d.numeroRP},
                                                   {12, d.cleRP},
                                                   {13, d.convention},
                                                   {14, DeuxChiffres(d.specialite)},
                                                   {15, DeuxChiffres(d.zoneTarifaire)},
                                                   {16, d.zoneIK},
                                                   {17, d.agrement1}};
  for (const auto& [n, v] : situation)
    if (DefinirChamp(*image, kGroupeSituation, 1, n, v) != Edition::Faite) return false;
  return true;
}

void CommandeLirePraticien(plat::HWND, int) {
  AfficherStatut("Définition d'un praticien en cours..."_w);
  bool appelant = g_interaction.interactEnCours;
  std::string param = g_interaction.parametre;
  std::string source = FichierConfig();
  if (appelant) {
    std::string chemin = CheminInterface(kFichierPS);
    std::string err;
    if (FluxXml() && !ImporterEntreeXml(chemin, &err)) {
      Erreur("PS.xml illisible : " + err, "Erreur technique de données"_w);
      EchecCps("Erreur définition d'un praticien, vérifiez et recommencez"_w);
      return;
    }
    if (param.empty()) param = "H";
    if (plat::existeFichier(chemin)) source = chemin;
  }
  DefinitionPS d = LireDefinitionPS(source);
  if (appelant && !param.empty() && (param[0] == 'H' || param[0] == 'M')) {
    std::string message = ValiderDefinitionPS(d);
    if (!message.empty()) {
      Erreur(message, "Champ de donnée PS invalide"_w);
      EchecCps("Erreur définition d'un praticien, vérifiez et recommencez"_w);
      return;
    }
  } else if (!FormulairePraticien(&d)) {
    if (!g_interaction.erreurEnAttente)
      Erreur("Définition du praticien abandonnée"_w, "Définition d'un praticien"_w);
    EchecCps("Erreur définition d'un praticien, vérifiez et recommencez"_w);
    return;
  }
  TamponSsv image;
  if (!ConstruireImagePS(d, &image)) {
    Erreur("Praticien trop long pour l'image CPS", "Erreur allocation CPS");
    EchecCps("Erreur définition d'un praticien, vérifiez et recommencez"_w);
    return;
  }
  g_cartes.cps = std::move(image);
  g_cartes.cpsDeCarte = false;
  ParametreCps p = AnalyserParametreCps(param);
  std::string numeroCle;
  if (!TraiterImageCps(p, false, &numeroCle)) {
    EchecCps("Praticien non autorisé, vérifiez ou changez de carte"_w);
    return;
  }
  AfficherStatut("Praticien défini, définir un patient ou formatez un lot..."_w);
  FixerVoyant(Voyant::PS, CouleurVoyant::Vert);
  Notifier(numeroCle);
}

// ---------------------------------------------------------------------------
// Command 44: auxiliary CPS
// ---------------------------------------------------------------------------

void CommandeLirePSAux(plat::HWND, int) {
  ParametreCps p = AnalyserParametreCps(g_interaction.parametre);
  MasquerParametreInteraction();
  LireCarteAuxiliaire(p);
}

void LireCarteAuxiliaire(ParametreCps p) {
  AfficherStatut("Lecture carte PS auxiliaire en cours..."_w);
  std::string code;
  if (p.auxiliaire && p.code.size() == kChiffresCode) code = p.code;
  EffacerSecret(&p.code);
  SecretMasque masque(code);
  FixerCasSimulation(GenreCas::PS, 0);
  RessourcesLecteurs res = LireRessourcesLecteurs();
  TesterPortLecteur(res.lecteur);
  Tracer(plat::formater("DLG Lire Carte PS = %X", 0u));
  TracerPreparation(res, !code.empty());
  std::string sortie;
  uint16_t rc = AppelLireCartePS(res.ps, res.lecteur, code, &sortie);
  EffacerSecret(&code);
  if (rc != 0) {
    AfficherStatut("Erreur lecture carte PS ausiliaire, vérifiez et recommencez"_w);
    SignalerErreurSesam(IdBibliotheque::Ssv, rc);
    return;
  }
  CarteCps carte;
  if (!LireCarteCps(sortie, &carte) || !CarteAvecPorteur(carte)) {
    AfficherStatut("Carte PS invalide, vérifiez ou changez de carte"_w);
    return;
  }
  int nombre = static_cast<int>(carte.situations.size());
  int rang = 1;
  if (nombre >= 2) {
    if (!p.situation.empty() && p.situation.size() < kChiffresSituation) {
      rang = std::stoi(p.situation);
    } else {
      if (!FormulaireSituationPS(&rang)) {
        if (!g_interaction.erreurEnAttente)
          Erreur("Aucune situation de facturation choisie", "SituationPS");
        AfficherStatut("Carte PS invalide, vérifiez ou changez de carte"_w);
        return;
      }
    }
    if (rang < 1) rang = 1;
    if (rang > nombre) rang = nombre;
  }
  if (!SituationAvecNumero(carte, rang) || !CarteEcrivable(carte, {})) {
    AfficherStatut("Carte PS invalide, vérifiez ou changez de carte"_w);
    return;
  }
  const SituationCps& s = carte.situations[static_cast<std::size_t>(rang - 1)];
  const std::pair<std::string_view, std::string> cles[] = {
      {"Nom", carte.nom()},
      {"Prénom"_w, carte.prenom()},
      {"Mode_exercice", s.champ(kChampModeExercice)},
      {"ADELI", carte.adeli()},
      {"Numéro"_w, s.champ(kChampNumero)},
      {"Clé"_w, s.champ(kChampCle)},
      {"Code_spécialité"_w, s.champ(kChampSpecialite)},
      {"Code_convention", s.champ(kChampConvention)},
      {"Code_zone_tarifaire", s.champ(kChampZoneTarifaire)},
      {"Code_zone_IK", s.champ(kChampZoneIK)},
      {"Code_agrément_1"_w, s.champ(17)},
      {"Code_agrément_2"_w, s.champ(18)},
      {"Code_agrément_3"_w, s.champ(19)}};
  // One write: a refused value leaves the previous auxiliary card whole.
  std::vector<plat::CleProfil> valeurs;
  for (const auto& [cle, valeur] : cles) valeurs.push_back({std::string(cle), valeur});
  std::string err;
  if (!plat::ecrireClesProfil(FichierConfig(), kSectionPSAux, valeurs, &err)) {
    Erreur("Ecriture de la section PS_Aux impossible : " + err, "Erreur interne");
    AfficherStatut("Carte PS invalide, vérifiez ou changez de carte"_w);
    return;
  }
  AfficherStatut("Carte PS auxiliaire lue");
  Notifier(s.numeroEtCle());
}

std::vector<LigneCommande> CommandesCps() {
  return {
      {kCmdLirePS, CommandeLirePS},
      {kCmdLirePS2, CommandeLirePS},
      {kCmdLirePraticien, CommandeLirePraticien},
      {kCmdLirePSAux, CommandeLirePSAux},
  };
}

}  // namespace qv
