// formulaire_montants.cc - the amounts form.
#include "invoicing/formulaire_montants.h"

#include <cstdio>

#include "dialogs/controleur.h"
#include "dialogs/dialogue.h"
#include "invoicing/montants.h"

namespace qv {

namespace {

std::string LireTexte(int i) {
  std::string v;
  SSVDlgBox_TexteLire(i, &v, TailleTamponTexte());
  return v;
}

}  // namespace

IssueMontants FormulaireMontants(std::string_view titre, std::vector<LigneMontant>* lignes,
                                 int64_t* total) {
  const int n = static_cast<int>(lignes->size());
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(titre);
  SSVDlgBox_Taille(260, 50 + (n + 1) * 16);
  SSVDlgBox_Labels(n + 2);
  SSVDlgBox_Textes(n + 1, kIdMontants);
  SSVDlgBox_Label(0, kLibelleEuros);
  SSVDlgBox_LabelRect(0, 10, 8, 200, 10);
  for (int i = 0; i <= n; ++i) {
    const int y = 24 + i * 16;
    std::string libelle = "Total facture :";
    int64_t montant = *total;
    if (i < n) {
      const LigneMontant& l = (*lignes)[static_cast<std::size_t>(i)];
      char texte[64];
      std::snprintf(texte, sizeof texte, "Acte %ld (%s) :", static_cast<long>(l.numero),
                    l.code.c_str());
      libelle = texte;
      montant = l.montant;
    }
    SSVDlgBox_Label(i + 1, libelle);
    SSVDlgBox_LabelRect(i + 1, 10, y + 2, 120, 10);
    SSVDlgBox_Texte(i, TexteMontant(montant));
    SSVDlgBox_TexteMax(i, 14);
    SSVDlgBox_TexteRect(i, 140, y, 80, 12, 0);
  }
  if (SSVDlgBox_Executer(titre) != kDialogueAccepte) return IssueMontants::Annulee;
  std::vector<int64_t> lus(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 0; i <= n; ++i) {
    if (!LireMontant(LireTexte(i), &lus[static_cast<std::size_t>(i)]) ||
        lus[static_cast<std::size_t>(i)] < 0)
      return IssueMontants::Invalide;
  }
  for (int i = 0; i < n; ++i)
    (*lignes)[static_cast<std::size_t>(i)].montant = lus[static_cast<std::size_t>(i)];
  *total = lus.back();
  return IssueMontants::Acceptee;
}

}  // namespace qv
