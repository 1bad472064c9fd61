// annexes.cc - the annex files handed to the kit (command 314).
#include "teletrans/annexes.h"

#include <algorithm>
#include <utility>

#include "core/config.h"
#include "core/facade.h"
#include "core/reglages.h"
#include "invoicing/noms_dossier.h"
#include "logs/journal.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "teletrans/commun.h"
#include "teletrans/lots.h"
#include "teletrans/numeros.h"

namespace qv {

namespace {

// The day of the year, 1 to 366.
int JourDeLAnnee(const plat::DateHeure& h) {
  static constexpr int kCumul[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool bissextile = (h.annee % 4 == 0 && h.annee % 100 != 0) || h.annee % 400 == 0;
  const int m = std::clamp(h.mois, 1, 12);
  return kCumul[m - 1] + h.jour + (bissextile && m > 2 ? 1 : 0);
}

std::string Joindre(const std::vector<std::string>& v) {
  std::string r;
  for (const std::string& s : v) r += (r.empty() ? "" : "+") + s;
  return r;
}

// The identifier becomes part of file names: digits and letters only.
bool IdentifiantValide(std::string_view id) {
  return !id.empty() && id.size() <= 9 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

// One kind of annex: where it is, how it is set aside, where it goes.
struct SorteAnnexe {
  std::string dossier, motif, miseDeCote;
  bool avecDescripteur;  // kept copies: their descriptor's NumPS must match
  const ReglageTexte &adresse, &type;
};

}  // namespace

std::string NomsAnnexes::suivant(const plat::DateHeure& h) {
  const std::string base =
      "S" + identifiant_ +
      plat::formater(".%03d.%02dH%02dM%02d.", JourDeLAnnee(h), h.heure, h.minute, h.seconde);
  sequence_ = base == precedent_ ? sequence_ + 1 : 1;
  precedent_ = base;
  return base + plat::formater("%06d", sequence_);
}

void ReprendreListes(const std::string& ini, const std::string& dossier, RemiseKit* r) {
  plat::viderCacheProfils();
  const auto liste = [&ini](std::string_view section, std::string_view cle) {
    return DecouperListe(plat::lireProfil(ini, section, cle, "", plat::kProfilSansCoupure));
  };
  const std::vector<std::string> fichiers = liste(kSectionFichiers, "Emission");
  const bool enAttente = std::any_of(fichiers.begin(), fichiers.end(), [&](const std::string& n) {
    std::string c;
    return plat::cheminConfine(dossier, n, &c) && plat::existeFichier(c);
  });
  if (!enAttente) return;
  r->fichiers = fichiers;
  r->adresses = liste(kSectionParametres, "Adresse");
  r->types = liste(kSectionParametres, "Type_fichier");
  r->applications = liste(kSectionParametres, "Type_application");
  r->sujets = liste(kSectionParametres, "SMTP_Subject");
}

bool PreparerAnnexes(RemiseKit* r, std::string* err) {
  const std::string fichiers = RepertoireTravail("Fichiers");
  const std::string identifiant = Lire(kPSIdentifiant);
  if (!IdentifiantValide(identifiant)) {
    *err = "Identifiant du PS invalide : " + identifiant;
    return false;
  }
  NomsAnnexes noms(AvecZeros(identifiant, 9));
  const SorteAnnexe sortes[] = {
      {fichiers, "*.xb2", ".xb_", true, kAdresseB2, kTypeB2},
      {RepertoireTravail("Réception"_w), "*.rs_", ".r__", false, kAdresseRSP, kTypeRSP},
  };
  const std::string application = Lire(kApplicationB2);
  for (const SorteAnnexe& s : sortes) {
    std::vector<std::string> liste = plat::listerFichiers(s.dossier, s.motif);
    std::sort(liste.begin(), liste.end());
    if (liste.size() > kAnnexesMax) {
      // Not a silent cap: the rest waits for the next export.
      EcrireJournal("Fichiers annexes limités"_w,
                    std::to_string(kAnnexesMax) + " / " + std::to_string(liste.size()));
      liste.resize(kAnnexesMax);
    }
    for (const std::string& nom : liste) {
      const std::string source = CheminDansDossier(s.dossier, nom);
      const std::string base = nom.substr(0, nom.size() - 4);
      std::string sujet;
      if (s.avecDescripteur) {
        std::string numero;
        plat::DocumentProfil d;
        if (!NumeroDuFichier(base, &numero) ||
            !LireDescripteur(CheminDescripteurLot(source, "hib"), &d) ||
            ValeurDescripteur(d, numero, "NumPS") != identifiant)
          continue;
        sujet = ValeurDescripteur(d, numero, "SMTP_Subject");
      }
      // Set aside first, then copied from there: never sent twice.
      const std::string deCote = CheminDansDossier(s.dossier, base + s.miseDeCote);
      const std::string nouveau = noms.suivant(plat::horloge().maintenant());
      if (!plat::renommerFichier(source, deCote, false, err) ||
          !plat::copierFichier(deCote, CheminDansDossier(fichiers, nouveau), true, err))
        return false;
      r->fichiers.push_back(nouveau);
      r->adresses.push_back(Lire(s.adresse));
      r->types.push_back(Lire(s.type));
      r->applications.push_back(application);
      r->sujets.push_back(sujet.empty() ? "SV//" : sujet);
    }
  }
  return true;
}

void CommandeExporterB2RSP(plat::HWND, int) {
  AfficherStatut(kStatutExportAnnexes);
  const std::string ini = FichierReglagesKit(CheminKit());
  RemiseKit r;
  r.mode = 'e';
  ReprendreListes(ini, RepertoireTravail("Fichiers"), &r);
  const std::size_t avant = r.fichiers.size();
  std::string e;
  const bool prepare = PreparerAnnexes(&r, &e);
  // What was set aside and copied is listed even when a later one failed.
  if (r.fichiers.size() > avant) {
    EcrireJournalEtendu("Fichiers annexes à envoyer"_w, Joindre(r.fichiers));
    std::string e2;
    if (!EcrireRemiseKit(ini, r, &e2)) {
      EcrireJournal("Fichier du kit non écrit"_w, ini, e2);
      AfficherStatut(kStatutExportImpossible);
      ErreurTeletransmission("Exportation impossible", "Erreur utilisateur");
      return;
    }
  }
  if (!prepare) {
    EcrireJournal("Fichier annexe non préparé"_w, e);
    AfficherStatut(kStatutExportImpossible);
    ErreurTeletransmission("Exportation impossible", "Erreur utilisateur");
    return;
  }
  if (r.fichiers.empty()) {
    AfficherStatut(kStatutAnnexesExportees);
    return;
  }
  if (DemarrerKit('e') != 0) {
    AfficherStatut(kStatutTeletransmissionImpossible);
    return;
  }
  AfficherStatut(kStatutAnnexesExportees);
}

std::vector<LigneCommande> CommandesAnnexes() {
  return {{kCmdExporterB2RSP, CommandeExporterB2RSP}};
}

}  // namespace qv
