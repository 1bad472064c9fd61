// controle_droits.h - what the formatting checks on the rights re-read at the
// reference date, and on the LPP lines of the invoice, before the invoice is
// closed.
//
// Each check compares what the card says at the reference date with what the
// invoice bills: a situation the card shows and the invoice ignores (ALD,
// maternity, CMU-C, ACS), a coverage that no longer covers the date, a
// coverage code that is not the invoice's. They read only and change nothing.
#ifndef QUORVANE_INVOICING_CONTROLE_DROITS_H_
#define QUORVANE_INVOICING_CONTROLE_DROITS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

inline constexpr std::string_view kTitreFacturationInterrompue = "Facturation interrompue";
inline constexpr std::string_view kTitreFacturePotentiellementIncorrecte =
    "Avertissement : facture potentiellement incorrecte";
inline constexpr std::string_view kStatutFacturationInterrompue =
    "Facturation interrompue, vérifiez et recommencez"_w;
inline constexpr std::string_view kMessageSituationCarte =
    "Erreur code situation en carte à la date de référence"_w;
inline constexpr std::string_view kTitreImpossibleUneFSE =
    "Impossible d'émettre une seule FSE dans ce cas"_w;
inline constexpr std::string_view kMessageLppSituations =
    "Différents types de codage LPP référençant des codes situations incompatibles au sein "_w
    "d'une même facture"_w;
inline constexpr std::string_view kTitreForcageDroitsAMC =
    "Mutuelle ou complémentaire impossible - forçage de droits"_w;
inline constexpr std::string_view kQuestionDroitsAMCFermes =
    "Droits AMC fermés à la date de référence.\nIl est conseillé de vérifier les droits de la "_w
    "complémentaire, éventuellement de modifier votre facture.\n\nVoulez-vous malgré tout "_w
    "forcer ces droits ?"_w;

// One finding: its message and title; |refuse| stops the invoicing, a
// warning does not.
struct ConstatDroits {
  std::string message;
  std::string titre;
  bool refuse = true;
};

// The rights image |image| of beneficiary |rang| at |reference| (AAAAMMJJ)
// and at the first act's date |premierActe|, against the invoice buffer
// |facture|: every finding, in order (ALD, maternity, CMU-C, ACS).
std::vector<ConstatDroits> ControlerDroitsRelus(std::string_view image, int rang,
                                                std::string_view reference,
                                                std::string_view premierActe,
                                                std::string_view facture);

// AMO rights open at |reference| while no coverage line covers it: the
// coverage shown is obsolete ("Erreur de saisie"). Not yet asked by the
// formatting: the substitute's demo cards end their coverage early.
std::optional<ConstatDroits> CouverturePerimee(std::string_view image, int rang,
                                               std::string_view reference);

// The card's coverage code at |reference| differs from the invoice's (1130
// field 8, its first code). False when either is unknown.
bool SituationCarteIncoherente(std::string_view image, int rang, std::string_view reference,
                               std::string_view facture);

// The invoice bills a complementary part (group 1321) while the card shows
// no complementary rights at |reference|.
bool DroitsAMCFermes(std::string_view image, int rang, std::string_view reference,
                     std::string_view facture);

// The LPP lines of the invoice name situation codes (field 7 of their line of
// "Lpp", or of the caisse's "Lpp_%3.3d") that differ: one invoice cannot
// carry them.
bool LppSituationsIncompatibles(std::string_view facture);

}  // namespace qv

#endif  // QUORVANE_INVOICING_CONTROLE_DROITS_H_
