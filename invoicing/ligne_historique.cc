#include "invoicing/ligne_historique.h"

#include <cstdint>
#include <vector>

#include "invoicing/etats.h"
#include "platform/files.h"
#include "platform/text.h"

namespace qv {
namespace {

using namespace plat::litteraux;

// The parameter bytes the display text's markers get: the first one, and
// those before a sending note in the ordinary and the error list.
constexpr char kParametrePremierMarqueur = '\x84';  // 132
constexpr char kParametreEnvoi = '\x2F';            // 47
constexpr char kParametreEnvoiErreur = '\x34';      // 52
constexpr std::string_view kEnvoyeeLe = "envoyée le "_w;

std::string_view Valeur(const plat::DocumentProfil& d, std::string_view section,
                        std::string_view cle) {
  const std::string* v = d.valeur(section, cle);
  return v ? std::string_view(*v) : std::string_view();
}

void AjouterTab(std::string* s, char position) {
  s->push_back(kMarqueur);
  s->push_back(kMarqueurTab);
  s->push_back(position);
}

void AjouterGlyphe(std::string* s, uint8_t etat, bool tiersPayant) {
  s->push_back(kMarqueur);
  s->push_back(static_cast<char>(etat));
  s->push_back(tiersPayant ? kDegreTiersPayant : ' ');
}

// The display text as the list shows it: its first marker drawn further
// right, and each sending note moved to its column with the words
// "envoyée le " dropped when they open the note. The descriptor keeps its text.
std::string InfoAffichee(std::string_view info, VarianteLigne variante) {
  std::string t(info.substr(0, kInfoAfficheeMax));
  std::size_t m = t.find(kMarqueur);
  if (m == std::string::npos || m + 2 >= t.size()) return t;
  t[m + 2] = kParametrePremierMarqueur;
  std::size_t reste = m + 3;
  const char envoi = variante == VarianteLigne::Erreur ? kParametreEnvoiErreur : kParametreEnvoi;
  while (t.find(kEnvoyeeLe, reste) != std::string::npos) {
    m = t.find(kMarqueur, reste);
    if (m == std::string::npos || m + 2 >= t.size()) break;
    t[m + 2] = envoi;
    reste = m + 3;
    if (t.compare(reste, kEnvoyeeLe.size(), kEnvoyeeLe) == 0) t.erase(reste, kEnvoyeeLe.size());
  }
  return t;
}

}  // namespace

std::string LigneHistorique(const plat::DocumentProfil& d, std::string_view numero,
                            SorteHistorique sorte, VarianteLigne variante) {
  std::string l(numero);
  l += "  ";
  if (sorte == SorteHistorique::Facture) {
    AjouterGlyphe(&l, EtatPartie(d, numero, Partie::FSE),
                  Valeur(d, "Remboursement", "Tiers_payant_partie_obligatoire") == "O");
    AjouterTab(&l, '6');
    AjouterGlyphe(&l, EtatPartie(d, numero, Partie::DRE),
                  Valeur(d, "Remboursement", "Tiers_payant_partie_complementaire") == "O");
  } else {
    AjouterGlyphe(&l, EtatLot(d, numero), false);
    AjouterTab(&l, '6');
    AjouterGlyphe(&l, kEtatAucun, false);
  }
  std::string_view date = Valeur(d, numero, "Date");
  if (date.size() >= 8) {
    AjouterTab(&l, '<');
    l.append(date.substr(6, 2)).append("/").append(date.substr(4, 2)).append("/");
    l.append(date.substr(0, 4));
  }
  std::string_view info = Valeur(d, numero, "Info");
  if (!info.empty()) {
    AjouterTab(&l, 'N');
    l += InfoAffichee(info, variante);
  }
  if (variante == VarianteLigne::Erreur) {
    std::string_view refus = Valeur(d, "Tarification", "Libelle_refus");
    if (!refus.empty()) l.append(" - ").append(refus);
  }
  if (l.size() > kLigneHistoriqueMax) l.resize(kLigneHistoriqueMax);
  return l;
}

std::string LignesListeLot(std::string_view liste) {
  if (liste.empty()) return {};
  std::string s;
  AjouterTab(&s, ';');
  s.push_back(kMarqueur);
  s.push_back(kMarqueurPuce);
  s += " n° "_w;
  AjouterTab(&s, 'B');
  const std::vector<std::string> numeros = plat::decouper(liste, "+");
  for (std::size_t i = 0; i < numeros.size(); ++i) {
    if (i > 0 && i % kNumerosParLigneLot == 0) {
      s += '\n';
      AjouterTab(&s, 'B');
    } else if (i > 0) {
      s += " - ";
    }
    s += numeros[i];
  }
  s += '\n';
  return s;
}

std::string EntreeHistorique(const plat::DocumentProfil& d, std::string_view numero,
                             SorteHistorique sorte) {
  std::string e = LigneHistorique(d, numero, sorte);
  e += '\n';
  if (sorte == SorteHistorique::Lot) {
    std::string suite = LignesListeLot(Valeur(d, numero, "Liste"));
    if (!suite.empty()) {
      e += suite;
      e += '\n';
    }
  }
  return e;
}

std::string EntreeHistoriqueFichier(std::string_view chemin, std::string_view numero,
                                    SorteHistorique sorte) {
  std::string octets;
  if (!plat::lireFichier(chemin, &octets)) octets.clear();
  return EntreeHistorique(plat::DocumentProfil::analyser(octets), numero, sorte);
}

bool FactureEnErreur(const plat::DocumentProfil& d, std::string_view numero) {
  for (std::string_view partie : {"FSE", "DRE"}) {
    std::string_view erreur = Valeur(d, numero, std::string("Erreur") += partie);
    if (!erreur.empty() && erreur[0] != '0') return true;
    std::string_view retour = Valeur(d, numero, std::string("Retour") += partie);
    if (!retour.empty() && retour[0] != 'O') return true;
  }
  return false;
}

std::string DateLigneHistorique(std::string_view ligne) {
  constexpr std::string_view kTabDate = "\xFF\x80<";
  constexpr std::size_t kTailleDate = 10;
  std::size_t p = ligne.find(kTabDate);
  if (p == std::string_view::npos || p + kTabDate.size() + kTailleDate > ligne.size()) return {};
  std::string_view date = ligne.substr(p + kTabDate.size(), kTailleDate);
  if (date[2] != '/' || date[5] != '/') return {};
  return std::string(date);
}

}  // namespace qv
