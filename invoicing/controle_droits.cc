// controle_droits.cc - the checks of the formatting on the re-read rights and
// on the invoice's LPP lines.
#include "invoicing/controle_droits.h"

#include <cstdio>
#include <optional>
#include <string>

#include "cards/droits.h"
#include "invoicing/actes.h"
#include "invoicing/regles.h"
#include "invoicing/tables.h"
#include "sesam/groupes.h"
#include "sesam/tampon.h"

namespace qv {

namespace {

// Returns 0 when the text is shorter than eight characters or any of the first eight is not a
// digit; callers treat 0 as no date.
long Jour(std::string_view aaaammjj) {
  if (aaaammjj.size() < 8) return 0;
  long j = 0;
  for (char c : aaaammjj.substr(0, 8)) {
    if (c < '0' || c > '9') return 0;
    j = j * 10 + (c - '0');
  }
  return j;
}

std::string JJMMAAAA(std::string_view d) {
  // Text shorter than eight characters is returned unchanged instead of being reordered as
  // dd/mm/yyyy.
  if (d.size() < 8) return std::string(d);
  return std::string(d.substr(6, 2)) + "/" + std::string(d.substr(4, 2)) + "/" +
         std::string(d.substr(0, 4));
}

bool AldAuCarte(std::string_view image, int rang, long date) {
  std::string ald;
  // Both a failed lookup and the code "0" count as no ALD.
  return Droits_CodeALD(rang, image, date, &ald) && ald != "0";
}

}  // namespace

std::vector<ConstatDroits> ControlerDroitsRelus(std::string_view image, int rang,
                                                std::string_view reference,
                                                std::string_view premierActe,
                                                std::string_view facture) {
  std::vector<ConstatDroits> c;
  VueFacture v;
  // Without a card image or a readable invoice, no finding is returned.
  if (image.empty() || !LireVueFacture(facture, &v)) return c;
  const long ref = Jour(reference), premier = Jour(premierActe);

  // ALD: the card shows one the invoice bills no act under.
  bool aldFacture = false;
  for (const ActeFacture& a : v.actes) aldFacture = aldFacture || a.ald;
  // This check applies only when no act is billed under ALD. The reference date is tried first,
  // then the first act's date if it differs, so at most one ALD finding is added.
  if (!aldFacture) {
    const std::string_view titre = kTitreFacturePotentiellementIncorrecte;
    if (ref && AldAuCarte(image, rang, ref))
      c.push_back({plat::chaine("Code couverture présenté à la date de référence indiquant une "_w
                                "situation d'ALD"_w),
                   std::string(titre), false});
    else if (premier && premier != ref && AldAuCarte(image, rang, premier))
      c.push_back({plat::chaine("Code couverture présenté à la date du 1er acte indiquant une "_w
                                "situation d'ALD"_w),
                   std::string(titre), false});
  }

  // Maternity: the coverage code says so while the invoice is not one.
  std::string code;
  if (ref && Droits_CodeCouverture(rang, image, ref, &code) && CodeCouvertureMaternite(code) &&
      v.nature != NatureAssurance::Maternite)
    c.push_back({plat::chaine("Code couverture présenté à la date de référence indiquant une "_w
                              "situation de maternité"_w),
                 std::string(kTitreFacturationInterrompue)});

  // CMU-C and ACS: a cover the invoice does not bill under.
  if (Droits_CMUC(rang, image) && (v.situation & 1) == 0)
    c.push_back({plat::chaine("Situation identifiée à la date de référence indiquant une "_w
                              "situation de CMU-C"_w),
                 std::string(kTitreFacturationInterrompue)});
  // ACS counts only when the invoice has no AMC group. The message names the first act's date when
  // it differs, even though the check uses the reference date.
  if (ref && Droits_ACS(rang, image, ref) != 0 && GroupeExiste(facture, kGroupeAMC, 1) == 0) {
    std::string m = premier && premier != ref
                        ? plat::chaine("Situation identifiée à la date du "_w) +
                              JJMMAAAA(premierActe) + " indiquant une situation d'ACS"
                        : plat::chaine(
                              "Situation identifiée à la date de référence indiquant "_w
                              "une situation d'ACS"_w);
    c.push_back({m, std::string(kTitreFacturationInterrompue)});
  }

  return c;
}

std::optional<ConstatDroits> CouverturePerimee(std::string_view image, int rang,
                                               std::string_view reference) {
  const long ref = Jour(reference);
  // Found only when AMO rights exist at the reference date with no coverage open then; a missing
  // date gives nothing.
  if (!ref || !Droits_AMO(rang, image, ref) || Droits_Couverture(rang, image, ref))
    return std::nullopt;
  return ConstatDroits{plat::chaine("Code couverture présenté obsolète à la date de référence - "_w
                                    "effectuer une saisie manuelle du patient"_w),
                       plat::chaine("Erreur de saisie")};
}

bool SituationCarteIncoherente(std::string_view image, int rang, std::string_view reference,
                               std::string_view facture) {
  std::string_view couverture;
  // Only the first four characters of field 8 are compared with the card's code. Any missing piece
  // means no incoherence.
  if (!LireDonneesChamp(facture, kGroupeBeneficiaire, 1, 8, &couverture) || couverture.size() < 4)
    return false;
  std::string carte;
  if (!Droits_CodeCouverture(rang, image, Jour(reference), &carte) || carte.empty()) return false;
  return carte != couverture.substr(0, 4);
}

bool DroitsAMCFermes(std::string_view image, int rang, std::string_view reference,
                     std::string_view facture) {
  // This is false without a card image.
  return GroupeExiste(facture, kGroupeAMC, 1) != 0 && !image.empty() &&
         !Droits_AMC(rang, image, Jour(reference));
}

bool LppSituationsIncompatibles(std::string_view facture) {
  std::string_view caisse;
  std::string table = "Lpp";
  if (LireDonneesChamp(facture, kGroupeCouverture, 1, 2, &caisse) && !caisse.empty()) {
    long n = 0;
    // Non-digits are skipped and the last three digits are kept, so "01007" gives 7 and the table
    // "Lpp_007" is used if it exists, else "Lpp".
    for (char c : caisse) n = c >= '0' && c <= '9' ? (n * 10 + (c - '0')) % 1000 : n;
    char nom[16];
    std::snprintf(nom, sizeof nom, "Lpp_%3.3d", static_cast<int>(n % 1000));
    if (TableExiste(nom)) table = nom;
  }
  std::string premiere;
  // Each product's column 7 is compared with the first non-empty one. Products with no code or
  // entry are ignored.
  for (std::size_t pos : PositionsGroupe(facture, kGroupeProduit)) {
    std::string_view code;
    if (!LireDonneesChamp(facture.substr(pos), kGroupeProduit, 1, 2, &code)) continue;
    std::string situation;
    if (!ChercherTable(table, code, 7, &situation) || situation.empty()) continue;
    if (premiere.empty()) premiere = situation;
    if (situation != premiere) return true;
  }
  return false;
}

}  // namespace qv
