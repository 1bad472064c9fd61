// commandes_facture.cc - the acts command and the commands on the open invoice.
#include "invoicing/commandes_facture.h"

#include <cstdio>
#include <optional>
#include <string>

#include "core/config.h"
#include "core/facade.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "dialogs/controleur.h"
#include "dialogs/dialogue.h"
#include "exchange/echange.h"
#include "exchange/erreurs.h"
#include "invoicing/actes.h"
#include "invoicing/assistance_sts.h"
#include "invoicing/cloture.h"
#include "invoicing/facture.h"
#include "invoicing/formatage.h"
#include "invoicing/formulaire_acte.h"
#include "invoicing/formulaire_fse.h"
#include "invoicing/formulaire_montants.h"
#include "invoicing/liste_actes.h"
#include "invoicing/montants.h"
#include "invoicing/tarification_module.h"
#include "logs/journal.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/ui.h"
#include "sesam/bibliotheques.h"
#include "sesam/codes_retour.h"

namespace qv {

namespace {

void Erreur(std::string_view message, std::string_view titre) {
  SSV_Err_MessageBox('P', kSansNumero, message, titre, plat::MB_OK | plat::MB_ICONERROR);
}

void Signaler(const Refus& r) {
  if (!r.statut.empty()) AfficherStatut(r.statut);
  if (!r.signale) Erreur(r.message, r.titre);
}

// The act file of the interface folder: "Actes.par", else "CVActes.par".
std::string FichierActes() {
  std::string actes = CheminInterface(kNomActesPar);
  if (plat::existeFichier(actes)) return actes;
  std::string cv = CheminInterface(kNomCVActesPar);
  return plat::existeFichier(cv) ? cv : actes;
}

// A multiple-act question: asked, captured for the caller, or answered by
// the box's default (the reduction applies).
ReponseActe Demander(std::string_view message, std::string_view titre) {
  switch (QuestionTarification(message, titre, true)) {
    case ReponseQuestion::Oui:
      return true;
    case ReponseQuestion::Non:
      return false;
    default:
      return ReponseActe::Interrompue();
  }
}

// Commands 55 and 56: the AMO (or AMC) amounts of the open invoice's acts,
// offered with the amounts supplied so far (the computed ones otherwise),
// written back as the list and the total of section "AMO" ("AMC") of the
// act file, which the closing applies.
void RedefinirMontants(bool amc) {
  if (!ExigerFactureOuverte()) return;
  const std::string source = SourceMontants();
  const std::string_view section = amc ? "AMC" : "AMO";
  std::vector<std::string> fournis =
      DecouperItems(LireCleEchange(source, section, "Montant_remboursable"), true);
  if (!amc) {
    // A failed removal is said in the trace and the journal.
    if (ChercherCleEchange(source, section, "Montant_remboursable"))
      (void)EcrireCleSignalee(section, "Montant_remboursable", std::nullopt, source);
    AfficherStatut("Définition montants AMO..."_w);
  }
  std::vector<LigneMontant> lignes = MontantsActes(g_facture.tampon.octets, amc);
  if (lignes.empty()) {
    // No act to give an amount to: a total alone would refuse the closing
    // of the acts added later.
    if (!amc) AfficherStatut("Montants AMO non définis"_w);
    return;
  }
  int64_t total = 0;
  for (std::size_t i = 0; i < lignes.size(); ++i) {
    int64_t v = 0;
    if (i < fournis.size() && LireMontant(fournis[i], &v) && v > 0) lignes[i].montant = v;
    total += lignes[i].montant;
  }
  const IssueMontants issue =
      FormulaireMontants(amc ? kTitreMontantsAMC : kTitreMontantsAMO, &lignes, &total);
  if (issue == IssueMontants::Invalide)
    Erreur(amc ? kMessageSaisieMontantAMC : kMessageMontantsIncorrects,
           amc ? kTitreSaisieAMC : kTitreTarificationAMO);
  if (issue != IssueMontants::Acceptee) {
    if (!amc) AfficherStatut("Montants AMO non définis"_w);
    return;
  }
  std::string liste;
  for (std::size_t i = 0; i < lignes.size(); ++i)
    liste += (i ? "+" : "") + TexteMontant(lignes[i].montant);
  const bool ecrit =
      EcrireCleSignalee(section, "Montant_remboursable", liste, source) &&
      EcrireCleSignalee(section, "Total_montant_remboursable", TexteMontant(total), source);
  if (!amc) AfficherStatut(ecrit ? "Montants AMO définis"_w : "Montants AMO non définis"_w);
}

}  // namespace

namespace {

// A question of the invoice's creation: asked when nobody drives the
// module; a caller's interaction takes the default answer.
bool DemanderCreation(std::string_view message, std::string_view titre, bool defaut) {
  bool oui = defaut;
  (void)PoserQuestion(
      message, titre,
      plat::MB_YESNO | plat::MB_ICONQUESTION | (defaut ? 0u : kStyleBouton2ParDefaut),
      !g_interaction.interactEnCours, &oui);
  return oui;
}

// The open invoice given up for a caller's new act file, said in the
// journal (nothing of it was stored).
void RemplacerFacture() {
  EcrireJournal("Facture en cours remplacée par le fichier d'actes de l'appelant"_w,
                g_facture.numero,
                std::to_string(NombreActes()) + plat::chaine(" acte(s) abandonné(s)"_w));
  ReinitialiserFacture();
}

// The prescription date the act form's header shows: the prescriber's
// (1211 field 3), else the date care started (1212 field 1).
std::string DatePrescription() {
  std::string_view v;
  if (LireDonneesChamp(g_facture.tampon.octets, kGroupePrescription, 1, 3, &v) && !v.empty())
    return std::string(v);
  if (LireDonneesChamp(g_facture.tampon.octets, kGroupeDebutSoins, 1, 1, &v) && !v.empty()) {
    std::string date(v);
    date += " (début des soins)"_w;
    return date;
  }
  return {};
}

// Command 61 at the desk: the invoice through the FSE parameters form when
// there is none, then one act through the act form.
void ActeAuFormulaire() {
  Refus refus;
  if (!VerifierCartes(Lire(kTypeFacture), &refus)) {
    Signaler(refus);
    return;
  }
  AfficherStatut(kStatutCreezActes);
  if (!FacturePresente()) {
    (void)SupprimerInterface(kNomFacturePar);
    if (CreerFacture(FichierActes(), &refus, DemanderCreation, FormulaireParametresFSE) != 0) {
      AfficherStatut(kStatutErreurCreation);
      if (!refus.signale) Erreur(refus.message, refus.titre);
      return;
    }
    if (g_facture.attentat) AfficherStatut(kStatutAttentat);
  }
  if (FactureFermee()) {
    AfficherStatut("La facture en cours n'est plus modifiable"_w);
    return;
  }
  const int i = NombreActes() + 1;
  ItemsActe items = ItemsDeListe(g_facture.liste, i, g_facture.decalage);
  if (items.supplCCAM.size() > 3) {
    Erreur("Erreur de saisie Code_suppl_CCAM (ANP|Remb. excep.|Suppl. charge)", kTitreChampActes);
    return;
  }
  std::string_view dateFSE;
  (void)LireDonneesChamp(g_facture.tampon.octets, kGroupeIdentification, 1, 3, &dateFSE);
  const ReglagesActes reglages = LireReglagesActes();
  const std::string entete =
      EnteteActe(i, g_facture.chiffreTiersPayant, DatePrescription(), dateFSE.substr(0, 8));
  if (!FormulaireActe(entete, reglages, &items)) {
    // Cancel skips this item of the list: the next command offers the next.
    --g_facture.decalage;
    return;
  }
  if (AjouterActe(items, Demander, reglages, &refus) != 0) {
    Signaler(refus);
    return;
  }
  ResultatCloture r;
  if (!EcrireResultatsActes(&r)) Signaler(r.refus);
}

}  // namespace

Unite TravailActes(plat::HWND, int) {
  auto& e = g_interaction;
  // The cardholder code of a launch that formats leaves the parameter
  // before anything can copy it; the formatting takes it.
  if ((e.modeSsv & kBitFormater) != 0) RetenirCodeLancement();
  if ((e.modeSsv & kBitActes) == 0) {
    ActeAuFormulaire();
    return Unite::Fini;
  }
  std::string nom, err;
  bool present = false;
  if (!NomListeActes(e.parametre, &nom, &present, &err)) {
    Erreur(err, kTitreChampActes);
    return Unite::Fini;
  }
  if (present && !CopierListeActes(nom, RepertoireTravail("Types"), RepertoireTravail("CV"),
                                   CheminInterface(kNomActesPar), &err)) {
    Erreur(err, kTitreChampActes);
    return Unite::Fini;
  }
  plat::viderCacheProfils();
  Refus refus;
  if (!VerifierCartes(Lire(kTypeFacture), &refus)) {
    Signaler(refus);
    return Unite::Fini;
  }
  AfficherStatut(kStatutCreezActes);

  const std::string fichier = FichierActes();
  const bool continuer = e.parametre.find("/C") != std::string::npos;
  // The caller's act file is an invoice of its own: one left open (by a
  // refused act or closing, or by the desk) is replaced, so that nothing of
  // it, header, beneficiary, acts or number, is billed with these acts.
  // "/C" adds them to the open invoice instead.
  if (FacturePresente() && !continuer && plat::existeFichier(fichier)) RemplacerFacture();
  if (!FacturePresente()) {
    (void)SupprimerInterface(kNomFacturePar);
    if (CreerFacture(fichier, &refus, DemanderCreation) != 0) {
      AfficherStatut(kStatutErreurCreation);
      if (!refus.signale) Erreur(refus.message, refus.titre);
      return Unite::Fini;
    }
  } else {
    // Acts added to the open invoice: it must be the patient's read, and
    // the keys the file gives must name the cards read.
    std::string ecart;
    if (!MemeBeneficiaire(g_facture.tampon.octets, &ecart)) {
      AfficherStatut(kStatutErreurCreation);
      Erreur(ecart, kTitreDefinitionInterrompue);
      return Unite::Fini;
    }
    if (plat::existeFichier(fichier) && !VerifierIdentitesActes(fichier, &refus)) {
      Signaler(refus);
      return Unite::Fini;
    }
    // A list supplied to an invoice that has acts: "/C" continues it.
    ListeActes liste;
    if (plat::existeFichier(fichier) && !LireListeActes(fichier, &liste, &err)) {
      Erreur(err, kTitreChampActes);
      return Unite::Fini;
    }
    int decalage = 0;
    if (continuer && plat::existeFichier(fichier)) {
      bool avecCle = false;
      if (!LireDecalage(fichier, NombreActes(), &decalage, &avecCle, &err) && avecCle) {
        Erreur(err, kTitreChampActes);
        return Unite::Fini;
      }
      if (!avecCle) {
        decalage = NombreActes();
        if (!EcrireValeurEchange(fichier, kSectionDialogues, kCleDecalage, std::to_string(decalage),
                                 &err)) {
          Erreur(err, kTitreChampActes);
          return Unite::Fini;
        }
      }
    }
    g_facture.liste = std::move(liste);
    g_facture.source = plat::existeFichier(fichier) ? fichier : std::string();
    g_facture.decalage = decalage;
  }

  const ReglagesActes reglages = LireReglagesActes();
  for (int i = NombreActes() + 1; i - 1 - g_facture.decalage < g_facture.liste.nombreItems(); ++i) {
    if (AjouterActe(ItemsDeListe(g_facture.liste, i, g_facture.decalage), Demander, reglages,
                    &refus) != 0) {
      Signaler(refus);
      return Unite::Fini;
    }
  }
  ResultatCloture r;
  if (!EcrireResultatsActes(&r)) Signaler(r.refus);
  return Unite::Fini;
}

std::vector<LigneCommande> CommandesFacturation() {
  return {
      {kCmdSupprimerDernierActe,
       [](plat::HWND, int) {
         Refus r;
         if (!SupprimerDernierActe(&r)) {
           Signaler(r);
           return;
         }
         // The caller's results lose the deleted act too.
         ResultatCloture c;
         if (!EcrireResultatsActes(&c)) Signaler(c.refus);
       }},
      {kCmdRedefinirAMO, [](plat::HWND, int) { RedefinirMontants(false); }},
      {kCmdRedefinirAMC, [](plat::HWND, int) { RedefinirMontants(true); }},
      {kCmdAssistanceSTS, [](plat::HWND, int) { AssistanceSTS(); }},
  };
}

}  // namespace qv
