// assistance_sts.cc - the complementary-pricing assistance on the open invoice.
#include "invoicing/assistance_sts.h"

#include <cstdio>
#include <string>

#include "core/config.h"
#include "core/facade.h"
#include "core/reglages.h"
#include "dialogs/controleur.h"
#include "dialogs/dialogue.h"
#include "exchange/erreurs.h"
#include "invoicing/facture.h"
#include "invoicing/formatage.h"
#include "logs/trace.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/bibliotheques.h"
#include "sesam/codes_retour.h"
#include "sesam/groupes.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// Shows message under titre in a box with an OK button and an error icon.
void Erreur(std::string_view message, std::string_view titre) {
  SSV_Err_MessageBox('P', kSansNumero, message, titre, plat::MB_OK | plat::MB_ICONERROR);
}

}  // namespace

bool ExigerFactureOuverte() {
  if (FacturePresente()) return true;
  // The status line is set before the box, so it still shows the missing step once the box is
  // closed.
  AfficherStatut(kStatutPreparerActes);
  Erreur("Erreur de définition des actes"_w, "Fonction Sesam");
  return false;
}

// Checks, in order: an invoice is open, its buffer holds the first occurrence of group kGroupeAMC,
// and the kSts setting is on. Each failure shows its own message and returns before any dialog
// appears.
void AssistanceSTS() {
  if (!ExigerFactureOuverte()) return;
  if (!GroupeExiste(g_facture.tampon.octets, kGroupeAMC, 1)) {
    Erreur("Assistance AMC non appropriée"_w, "Fonction Sesam");
    return;
  }
  if (!Lire(kSts)) {
    Erreur("Assistance tarification complémentaire impossible avec des STS désactivées"_w,
           "Fonction Sesam");
    return;
  }
  // The dialog is reset before each use, so no box or state from an earlier form remains.
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(kTitreChoixAssistance);
  SSVDlgBox_Taille(220, 80);
  SSVDlgBox_Cases(2, kIdChoixAssistance);
  SSVDlgBox_CaseRect(0, " Retenir globalement tous les actes", 10, 10, 200, 10, 1);
  SSVDlgBox_CaseRect(1, " Examiner les actes un par un", 10, 26, 200, 10, 1);
  // Box 0 (all acts together) starts checked and box 1 unchecked, so accepting without change
  // gives "G".
  SSVDlgBox_Case(0, 1);
  SSVDlgBox_Case(1, 0);
  // A cancelled dialog returns without any status or trace.
  if (SSVDlgBox_Executer(kTitreChoixAssistance) != kDialogueAccepte) return;
  // Box 1 is read on its own: when checked the selection is "U", otherwise "G".
  const std::string selection = SSVDlgBox_CaseLire(1) != 0 ? "U" : "G";
  AfficherStatut("Assistance en cours...");
  std::string sortie;
  const uint16_t code =
      StsAssistance(kMotifAssistance, selection, g_facture.tampon.octets, &sortie);
  char ligne[80];
  // The code is traced in hexadecimal with the output size; snprintf truncates to the 80-byte
  // buffer.
  std::snprintf(ligne, sizeof ligne, "\nSTS_Assistance = %X  (taille=%u)", code,
                static_cast<unsigned>(sortie.size()));
  Tracer(ligne);
  // A missing pricing library has its own message; any other nonzero code is worded by
  // TexteCodeSesam for the STS library.
  if (code == kCodeBibliothequeAbsente) {
    Erreur("Assistance tarification complémentaire impossible en l'absence des STS"_w,
           "Fonction Sesam");
    return;
  }
  if (code != 0) {
    Erreur(TexteCodeSesam(IdBibliotheque::Sts, code), kTitreErreurSTS);
    return;
  }
  AfficherStatut("Assistance réalisée"_w);
}

}  // namespace qv
