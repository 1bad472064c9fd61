#include "invoicing/ligne_historique.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "invoicing/etats.h"
#include "platform/fichiers.h"
#include "platform/texte.h"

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

namespace {

// The entry line over any reader of the descriptor: |v|(section, key) gives
// a value, "" when missing.
template <class Lecteur>
std::string Ligne(const Lecteur& v, std::string_view numero, SorteHistorique sorte,
                  VarianteLigne variante) {
  const LectureCle principale = [&](std::string_view cle) { return v(numero, cle); };
  std::string l(numero);
  l += "  ";
  if (sorte == SorteHistorique::Facture) {
    AjouterGlyphe(&l, EtatPartie(principale, Partie::FSE),
                  v("Remboursement", "Tiers_payant_partie_obligatoire") == "O");
    AjouterTab(&l, '6');
    AjouterGlyphe(&l, EtatPartie(principale, Partie::DRE),
                  v("Remboursement", "Tiers_payant_partie_complementaire") == "O");
  } else {
    AjouterGlyphe(&l, EtatLot(principale), false);
    AjouterTab(&l, '6');
    AjouterGlyphe(&l, kEtatAucun, false);
  }
  std::string_view date = v(numero, "Date");
  if (date.size() >= 8) {
    AjouterTab(&l, '<');
    l.append(date.substr(6, 2)).append("/").append(date.substr(4, 2)).append("/");
    l.append(date.substr(0, 4));
  }
  std::string_view info = v(numero, "Info");
  if (!info.empty()) {
    AjouterTab(&l, 'N');
    l += InfoAffichee(info, variante);
  }
  if (variante == VarianteLigne::Erreur) {
    std::string_view refus = v("Tarification", "Libelle_refus");
    if (!refus.empty()) l.append(" - ").append(refus);
  }
  if (l.size() > kLigneHistoriqueMax) l.resize(kLigneHistoriqueMax);
  return l;
}

template <class Lecteur>
std::string Entree(const Lecteur& v, std::string_view numero, SorteHistorique sorte) {
  std::string e = Ligne(v, numero, sorte, VarianteLigne::Normale);
  e += '\n';
  if (sorte == SorteHistorique::Lot) {
    std::string suite = LignesListeLot(v(numero, "Liste"));
    if (!suite.empty()) {
      e += suite;
      e += '\n';
    }
  }
  return e;
}

// The sections a history line reads, taken out of a descriptor's bytes in
// one pass by the profile reader's rules (lines ended by LF or CR LF; names
// and values trimmed of blanks, names compared without case; a value's one
// pair of quotes removed; the first of duplicate sections and of duplicate
// keys is the one seen; lines starting with ";" are comments), without
// building the whole parsed file.
class SectionsLues {
 public:
  SectionsLues(std::string_view octets, std::string_view principale) {
    sections_[0].nom = principale;
    sections_[1].nom = kRemboursement;
    sections_[2].nom = kTarification;
    int courante = -1;
    for (std::size_t debut = 0; debut < octets.size();) {
      const std::size_t fin = octets.find('\n', debut);
      std::string_view ligne =
          octets.substr(debut, fin == std::string_view::npos ? fin : fin - debut);
      debut = fin == std::string_view::npos ? octets.size() : fin + 1;
      if (fin != std::string_view::npos && ligne.ends_with('\r')) ligne.remove_suffix(1);
      std::string_view t = Rogner(ligne);
      if (t.starts_with('[')) {
        const std::size_t ferme = t.find(']');
        if (ferme != std::string_view::npos) {
          courante = Section(Rogner(t.substr(1, ferme - 1)));
          continue;
        }
      }
      const std::size_t egal = t.find('=');
      if (courante < 0 || t.empty() || t.front() == ';' || egal == std::string_view::npos) continue;
      Ajouter(&sections_[courante], Rogner(t.substr(0, egal)), Rogner(t.substr(egal + 1)));
    }
  }

  std::string_view operator()(std::string_view section, std::string_view cle) const {
    for (const SectionLue& s : sections_) {
      if (!plat::egalSansCasse(s.nom, section)) continue;
      for (const auto& [nom, valeur] : s.cles)
        if (plat::egalSansCasse(nom, cle)) return valeur;
      return {};
    }
    return {};
  }

 private:
  static constexpr std::string_view kRemboursement = "Remboursement";
  static constexpr std::string_view kTarification = "Tarification";
  struct SectionLue {
    std::string_view nom;
    bool vue = false;
    std::vector<std::pair<std::string_view, std::string_view>> cles;
  };

  static std::string_view Rogner(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  }
  // The index of the section read from here on, or -1 for a section the line
  // does not read or a duplicate of one already seen.
  int Section(std::string_view nom) {
    for (int i = 0; i < 3; ++i) {
      if (!plat::egalSansCasse(sections_[i].nom, nom)) continue;
      if (sections_[i].vue) return -1;
      sections_[i].vue = true;
      return i;
    }
    return -1;
  }
  // Kept in file order: a lookup takes the first of duplicate keys.
  static void Ajouter(SectionLue* s, std::string_view nom, std::string_view valeur) {
    if (valeur.size() >= 2 && (valeur.front() == '"' || valeur.front() == '\'') &&
        valeur.back() == valeur.front())
      valeur = valeur.substr(1, valeur.size() - 2);
    s->cles.emplace_back(nom, valeur);
  }

  SectionLue sections_[3];
};

std::function<std::string_view(std::string_view, std::string_view)> LectureProfil(
    const plat::DocumentProfil& d) {
  return [&d](std::string_view section, std::string_view cle) { return Valeur(d, section, cle); };
}

}  // namespace

std::string LigneHistorique(const plat::DocumentProfil& d, std::string_view numero,
                            SorteHistorique sorte, VarianteLigne variante) {
  return Ligne(LectureProfil(d), numero, sorte, variante);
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
  return Entree(LectureProfil(d), numero, sorte);
}

std::string EntreeHistoriqueOctets(std::string_view octets, std::string_view numero,
                                   SorteHistorique sorte) {
  // A file saved as UTF-8 with a byte-order mark is the profile reader's to
  // convert.
  if (octets.starts_with("\xEF\xBB\xBF"))
    return EntreeHistorique(plat::DocumentProfil::analyser(octets), numero, sorte);
  return Entree(SectionsLues(octets, numero), numero, sorte);
}

std::string EntreeHistoriqueFichier(std::string_view chemin, std::string_view numero,
                                    SorteHistorique sorte) {
  std::string octets;
  if (!plat::lireFichier(chemin, &octets)) octets.clear();
  return EntreeHistoriqueOctets(octets, numero, sorte);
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
