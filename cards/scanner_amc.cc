// scanner_amc.cc - the exchange with the network scanner of 2D AMC codes.
#include "cards/scanner_amc.h"

#include "exchange/erreurs.h"
#include "logs/trace.h"
#include "platform/sockets.h"
#include "platform/texte.h"
#include "platform/ui.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// Closes the connection whichever way the exchange ends.
struct Connexion {
  // -1 means no connection, so the destructor closes only a descriptor that connecter returned.
  int fd = -1;
  ~Connexion() {
    if (fd >= 0) plat::prises().fermer(fd);
  }
};

// Sends all of |octets|, each wait bounded by |delaiMs|.
bool Envoyer(int fd, std::string_view octets, int delaiMs, std::string* err) {
  // After a partial send, the sent bytes are dropped and the loop continues. On Attente it waits
  // for writability up to delaiMs, and any wait result other than Ok fails.
  while (!octets.empty()) {
    std::size_t n = 0;
    plat::IssueEchange r = plat::prises().emettre(fd, octets, &n, err);
    if (r == plat::IssueEchange::Erreur) return false;
    if (r == plat::IssueEchange::Attente) {
      if (plat::prises().attendre(fd, true, delaiMs, err) != plat::IssueEchange::Ok) return false;
      continue;
    }
    octets.remove_prefix(n);
  }
  return true;
}

}  // namespace

bool InterpreterReponseScanner(std::string_view reponse, std::string* code, std::string* erreur) {
  code->clear();
  erreur->clear();
  // Text from the end marker onward is dropped; without a marker the whole reply is used.
  std::size_t fin = reponse.find(kFinReponseScanner);
  if (fin != std::string_view::npos) reponse = reponse.substr(0, fin);
  // For example, "OK/E12" sets *erreur to "12" and returns false, while "OK/ABC" sets *code to
  // "ABC".
  if (reponse.substr(0, 3) != "OK/") return false;
  reponse.remove_prefix(3);
  if (!reponse.empty() && reponse[0] == 'E') {
    *erreur = std::string(reponse.substr(1));
    return false;
  }
  *code = std::string(reponse);
  return true;
}

bool AcquerirDatamatrix(const ParametresScanner& p, std::string* code) {
  // A zero or negative delay becomes one second.
  const int delaiMs = (p.delaiSecondes > 0 ? p.delaiSecondes : 1) * 1000;
  const std::string cible = p.hote + ":" + std::to_string(p.port);
  std::string err;
  Connexion c;
  // An out-of-range port short-circuits before connecting, leaving fd at -1 so nothing is closed.
  if (p.port <= 0 || p.port > 65535 ||
      (c.fd = plat::prises().connecter(p.hote, static_cast<uint16_t>(p.port), delaiMs, &err)) < 0) {
    Tracer("\nConnexion scanner impossible sur " + cible + " : " + err);
    return false;
  }
  Tracer("\nConnexion scanner OK sur " + cible);
  if (!Envoyer(c.fd, "QRV", delaiMs, &err)) {
    Tracer("\nEnvoi au scanner impossible : " + err);
    return false;
  }
  std::string reponse;
  while (reponse.find(kFinReponseScanner) == std::string::npos) {
    plat::IssueEchange r = plat::prises().attendre(c.fd, false, delaiMs, &err);
    if (r == plat::IssueEchange::Attente) {
      bool oui = false;
      // On a timeout the user is asked. Yes waits again; no sends CANCEL, ignoring whether that
      // send succeeds, and fails.
      PoserQuestion("Pas de réponse - voulez-vous refaire une tentative ?"_w,
                    "Pas de réponse de la part du scanner"_w,
                    plat::MB_YESNO | plat::MB_ICONQUESTION | kStyleBouton2ParDefaut, true, &oui);
      if (oui) continue;
      (void)Envoyer(c.fd, "CANCEL", delaiMs, &err);
      return false;
    }
    if (r != plat::IssueEchange::Ok) {
      Tracer("\nErreur du scanner : " + err);
      return false;
    }
    // The requested count is one byte past the room left, so a reply longer than
    // kReponseScannerMax trips the check below instead of being cut silently.
    r = plat::prises().recevoir(c.fd, kReponseScannerMax + 1 - reponse.size(), &reponse, &err);
    if (r == plat::IssueEchange::Fin || r == plat::IssueEchange::Erreur) {
      Tracer("\nRéponse du scanner interrompue"_w);
      return false;
    }
    if (reponse.size() > kReponseScannerMax) {
      Tracer("\nRéponse du scanner trop longue : refusée"_w);
      return false;
    }
  }
  Tracer("\nRéception"_w);
  Tracer(plat::chaine("\nRéponse:"_w) + reponse);
  std::string erreur;
  if (InterpreterReponseScanner(reponse, code, &erreur)) return true;
  // Only a reply of the form "OK/E..." shows a box. A reply lacking "OK/" fails with only the
  // trace above.
  if (!erreur.empty())
    SSV_Err_MessageBox('P', kSansNumero, erreur, "Erreur retour scanner",
                       plat::MB_OK | plat::MB_ICONERROR);
  return false;
}

}  // namespace qv
