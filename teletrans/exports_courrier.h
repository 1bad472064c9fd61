// exports_courrier.h - the module's own mail client, the mail exports
// (commands 311 "Exporter CV", 312 "Exporter information Facture", 313
// "Exporter FSE et DRE") and the support report (149 "Exporter paramètres de
// configuration").
//
// The exports put the files in a gzip-compressed tar archive (".qvz"), mail
// it as the only attachment and delete it in every case. The mail goes
// through platform/courrier.h: every reply of the server is checked, so a
// refused recipient is a failure, never a message reported as sent, and every
// exchange ends within its time-outs.
#ifndef QUORVANE_TELETRANS_EXPORTS_COURRIER_H_
#define QUORVANE_TELETRANS_EXPORTS_COURRIER_H_

#include <string>
#include <string_view>
#include <vector>

#include "dispatch/commandes.h"
#include "platform/courrier.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

// Results of a mailing.
inline constexpr int kCourrierEnvoye = 0;
inline constexpr int kCourrierPieceIllisible = 1;
inline constexpr int kCourrierReception = 6;
inline constexpr int kCourrierEmission = 7;
inline constexpr int kCourrierServeur = 12;

// The message with the attachment only, and the one with a text part, CRLF
// line ends; the end of the data is the transport's.
std::string MessagePieceSeule(std::string_view de, std::string_view a, std::string_view sujet,
                              std::string_view nomFichier, std::string_view octets);
std::string MessageAvecTexte(std::string_view de, std::string_view a, std::string_view sujet,
                             std::string_view corps, std::string_view nomFichier,
                             std::string_view octets);

// The SMTP account: the program's settings, else the current kit's.
plat::CompteCourrier CompteSmtp();

// Mails |piece| to |destinataire| from |expediteur|, with the body |corps|
// when not empty: kCourrierEnvoye, or the error's code (reported in a box
// and the journal).
int EnvoyerCourrier(std::string_view sujet, std::string_view corps, const std::string& piece,
                    const std::string& destinataire, const std::string& expediteur);

// Commands 311, 312, 313.
void CommandeExporterCourrier(plat::HWND fenetre, int commande);

// The settings file |ini| as the support report carries it: the value of
// every key that names a password or a secret replaced by "****".
std::string ConfigurationSansSecrets(std::string_view ini);

// Command 149: the settings file, its secrets masked, in the archive
// "rapport_" + identifier + ".tar.gz", mailed with a text part to the
// caller's address, or after a yes to Contact_support; deleted in every case.
void CommandeExporterConfiguration(plat::HWND fenetre, int commande);

std::vector<LigneCommande> CommandesExportsCourrier();

}  // namespace qv

#endif  // QUORVANE_TELETRANS_EXPORTS_COURRIER_H_
