// noemie.cc - command 70: NOEMIE files; command 187: a payment outside them.
//
// Map: texts and positional reads; splitting; decoding; remaining amounts;
// applying one message (descriptors, history); the pass (Noemie.par,
// receipts under their marker, register, setting aside); command 187.
#include "teletrans/noemie.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>

#include "core/config.h"
#include "core/facade.h"
#include "core/reglages.h"
#include "exchange/erreurs.h"
#include "invoicing/archives.h"
#include "invoicing/cache.h"
#include "invoicing/empreintes.h"
#include "invoicing/index_dossiers.h"
#include "invoicing/montants.h"
#include "invoicing/noms_dossier.h"
#include "invoicing/tables.h"
#include "logs/journal.h"
#include "logs/marqueurs.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/ui.h"
#include "teletrans/commun.h"
#include "teletrans/descripteurs.h"
#include "teletrans/lots.h"
#include "teletrans/numeros.h"
#include "teletrans/retours.h"

namespace qv {

namespace {

constexpr std::string_view kMarqueNote = "\xFF\x81\x40";
constexpr std::string_view kNomMarqueNoemie = "En_cours.rsx";
constexpr std::string_view kNomVidageEnCours = "Vidage_en_cours.rsx";
constexpr std::string_view kNomNoemiePar = "Noemie.par";
constexpr std::string_view kTarification = "Tarification";

}  // namespace

// ---- Texts and positional reads ---------------------------------------------------------------

std::string TexteRetour(std::string_view texte) {
  std::string r;
  r.reserve(texte.size());
  for (char ch : texte) {
    const unsigned char c = static_cast<unsigned char>(ch);
    r += (c < 0x20 || c == 0x7F || c == 0xFF || c == '+') ? ' ' : ch;
  }
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

bool ChampNoemie(std::string_view ligne, std::size_t position, std::size_t largeur,
                 std::string* valeur, std::string* err) {
  if (position == 0 || ligne.size() < position - 1 + largeur) {
    if (err)
      *err = "Enregistrement " + std::string(ligne.substr(0, 3)) + " trop court : position " +
             std::to_string(position - 1 + largeur);
    return false;
  }
  *valeur = std::string(ligne.substr(position - 1, largeur));
  return true;
}

bool MontantNoemie(std::string_view ligne, std::size_t position, std::size_t largeur,
                   std::size_t positionSigne, int64_t* centimes, std::string* err) {
  std::string chiffres, signe;
  if (!ChampNoemie(ligne, position, largeur, &chiffres, err)) return false;
  if (positionSigne != 0 && !ChampNoemie(ligne, positionSigne, 1, &signe, err)) return false;
  int64_t v = 0;
  for (char c : chiffres) {
    if (c == ' ') c = '0';
    if (c < '0' || c > '9') {
      if (err)
        *err = "Montant illisible dans l'enregistrement " + std::string(ligne.substr(0, 3)) +
               " : position " + std::to_string(position);
      return false;
    }
    v = v * 10 + (c - '0');
  }
  *centimes = signe == "N" ? -v : v;
  return true;
}

namespace {

std::string Sans(std::string v) {
  while (!v.empty() && v.back() == ' ') v.pop_back();
  std::size_t i = 0;
  while (i < v.size() && v[i] == ' ') ++i;
  return TexteRetour(v.substr(i));
}

// DDMMYY -> YYYYMMDD (20YY); "" for "000000" or anything not six digits.
std::string DateLongue(std::string_view jjmmaa) {
  if (jjmmaa.size() != 6 || jjmmaa == "000000") return {};
  for (char c : jjmmaa)
    if (c < '0' || c > '9') return {};
  return "20" + std::string(jjmmaa.substr(4, 2)) + std::string(jjmmaa.substr(2, 2)) +
         std::string(jjmmaa.substr(0, 2));
}

// YYYYMMDD -> DD/MM/YY.
std::string DateCourte(std::string_view d) {
  if (d.size() < 8) return {};
  return std::string(d.substr(6, 2)) + "/" + std::string(d.substr(4, 2)) + "/" +
         std::string(d.substr(2, 2));
}

}  // namespace

// ---- Splitting --------------------------------------------------------------------------------

IssueDecoupe DecouperNoemie(std::string_view o, std::vector<std::vector<std::string>>* messages,
                            std::string* err) {
  messages->clear();
  std::size_t p = 0;
  auto sauterFins = [&] {
    while (p < o.size() && (o[p] == '\r' || o[p] == '\n')) ++p;
  };
  sauterFins();
  while (p < o.size()) {
    if (o.size() - p < kTailleEnregistrementNoemie) return IssueDecoupe::FinNonAtteinte;
    if (o.substr(p, 3) != "000") {
      if (err) *err = plat::chaine("En-tête de message attendu à l'octet "_w) + std::to_string(p);
      return IssueDecoupe::Illisible;
    }
    std::vector<std::string> lignes;
    lignes.emplace_back(o.substr(p, kTailleEnregistrementNoemie));
    p += kTailleEnregistrementNoemie;
    bool fin = false;
    while (!fin) {
      sauterFins();
      if (o.size() - p < 3) return IssueDecoupe::FinNonAtteinte;
      if (o.substr(p, 3) == "999") {
        if (o.size() - p < kTailleEnregistrementNoemie) return IssueDecoupe::FinNonAtteinte;
        lignes.emplace_back(o.substr(p, kTailleEnregistrementNoemie));
        p += kTailleEnregistrementNoemie;
        fin = true;
        break;
      }
      if (o.size() - p < 5) return IssueDecoupe::FinNonAtteinte;
      for (std::size_t i = 0; i < 5; ++i)
        if (o[p + i] < '0' || o[p + i] > '9') {
          if (err)
            *err = plat::chaine("Type d'enregistrement illisible à l'octet "_w) + std::to_string(p);
          return IssueDecoupe::Illisible;
        }
      const std::size_t at = o.find('@', p + 5);
      if (at == std::string_view::npos) return IssueDecoupe::FinNonAtteinte;
      if (at - (p + 5) > kDonneesVariablesMax) {
        if (err) *err = plat::chaine("Enregistrement trop long à l'octet "_w) + std::to_string(p);
        return IssueDecoupe::Illisible;
      }
      std::string l(o.substr(p, 3));
      l += '/';
      l += o.substr(p + 3, 2);
      l += ':';
      l += o.substr(p + 5, at - (p + 5));
      lignes.push_back(std::move(l));
      p = at + 1;
    }
    messages->push_back(std::move(lignes));
    sauterFins();
  }
  return IssueDecoupe::Faite;
}

// ---- Decoding ---------------------------------------------------------------------------------

namespace {

bool EmetteurObligatoire(std::string_view entete, std::string* err, bool* obligatoire) {
  std::string type, zone, regime;
  if (!ChampNoemie(entete, 4, 2, &type, err) || !ChampNoemie(entete, 6, 6, &zone, err) ||
      !ChampNoemie(entete, 12, 2, &regime, err))
    return false;
  *obligatoire = false;
  if (zone != "      " && zone != "000000") return true;
  if (type == "CP") {
    *obligatoire = true;
    return true;
  }
  static constexpr std::string_view kTypes[] = {"CT", "MA", "SR", "CF", "RP", "EN", "RM", "CM",
                                                "BF", "CE", "CI", "AN", "SE", "PB", "CC", "SM"};
  if (std::find(std::begin(kTypes), std::end(kTypes), type) == std::end(kTypes)) return true;
  std::string colonne;
  *obligatoire = ChercherTable("TypeDest", regime, 1, &colonne) && colonne == type;
  return true;
}

}  // namespace

IssueDecodage DecoderMessage(const std::vector<std::string>& lignes, MessageNoemie* m,
                             std::string* err) {
  *m = MessageNoemie{};
  if (lignes.size() < 2) {
    *err = "Message incomplet";
    return IssueDecodage::Erreur;
  }
  const std::string& entete = lignes.front();
  std::string ref;
  if (!ChampNoemie(entete, 62, 3, &ref, err)) return IssueDecodage::Erreur;
  m->reference = 0;
  for (char c : ref) m->reference = c >= '0' && c <= '9' ? m->reference * 10 + (c - '0') : -1000;
  if (std::find(std::begin(kReferencesNoemie), std::end(kReferencesNoemie), m->reference) ==
      std::end(kReferencesNoemie)) {
    *err = Sans(ref);
    return IssueDecodage::ReferenceNonSupportee;
  }
  bool obligatoire = false;
  if (!EmetteurObligatoire(entete, err, &obligatoire)) return IssueDecodage::Erreur;
  m->complementaire = !obligatoire;
  std::string zone, a, b, c;
  if (obligatoire) {
    if (!ChampNoemie(entete, 12, 2, &a, err) || !ChampNoemie(entete, 14, 3, &b, err) ||
        !ChampNoemie(entete, 17, 3, &c, err))
      return IssueDecodage::Erreur;
    m->emetteur = plat::chaine("Régime "_w) + Sans(a) + " Caisse " + Sans(b) + " Centre " + Sans(c);
  } else {
    if (!ChampNoemie(entete, 6, 6, &zone, err)) return IssueDecodage::Erreur;
    const bool long6 = zone != "      ";
    if (!ChampNoemie(entete, long6 ? 6 : 12, long6 ? 14 : 8, &a, err)) return IssueDecodage::Erreur;
    m->emetteur = "Organisme " + Sans(a);
  }
  const bool decale = m->reference == 578 || m->reference == 908;
  FactureNoemie* f = nullptr;
  for (std::size_t i = 1; i < lignes.size(); ++i) {
    const std::string& l = lignes[i];
    const std::string type = l.substr(0, 3);
    std::string v, w, x;
    if (i + 1 == lignes.size()) {
      if (type != "999") {
        *err = "Fin de message attendue";
        return IssueDecodage::Erreur;
      }
      if (!MontantNoemie(l, 86, 11, 0, &m->total, err)) return IssueDecodage::Erreur;
      break;
    }
    if (type == "010") {
      if (!ChampNoemie(l, 8, 8, &v, err)) return IssueDecodage::Erreur;
      m->praticiens.push_back(Sans(v));
    } else if (type == "020") {
      if (!ChampNoemie(l, 8, 15, &v, err)) return IssueDecodage::Erreur;
      m->mandataire = Sans(v);
    } else if (type == "040") {
      if (!ChampNoemie(l, 8, 15, &v, err)) return IssueDecodage::Erreur;
      m->destinataire = Sans(v);
    } else if (type == "070" || type == "071") {
      if (!ChampNoemie(l, 8, 6, &v, err)) return IssueDecodage::Erreur;
      m->datePaiement = DateLongue(v);
      if (type == "071") {
        if (!ChampNoemie(l, 14, 32, &v, err) || !ChampNoemie(l, 46, 32, &w, err) ||
            !ChampNoemie(l, 78, 10, &x, err))
          return IssueDecodage::Erreur;
        m->virement = Sans(Sans(v) + " " + Sans(w));
        m->payeurAMC = Sans(x);
      }
    } else if (type == "080") {
      if (!ChampNoemie(l, 14, 3, &v, err)) return IssueDecodage::Erreur;
      if (NumeroLotValide(v)) m->lots.push_back(v);
    } else if (type == "100" || type == "102" || type == "105") {
      if (!ChampNoemie(l, decale ? 14 : 8, 9, &v, err)) return IssueDecodage::Erreur;
      m->factures.emplace_back();
      f = &m->factures.back();
      f->numero = NumeroFactureValide(v) ? v : "_________";
      if (type == "102") {
        if (!ChampNoemie(l, 33, 6, &w, err)) return IssueDecodage::Erreur;
        f->date = w == "000000" ? std::string() : Sans(w);
      }
    } else if (!f) {
      // Records of the message before its first invoice block: shown only.
      continue;
    } else if (type == "103") {
      std::string n, k, d, r, nom, prenom;
      if (!ChampNoemie(l, 8, 13, &n, err) || !ChampNoemie(l, 21, 2, &k, err) ||
          !ChampNoemie(l, 103, 6, &d, err) || !ChampNoemie(l, 109, 1, &r, err) ||
          !ChampNoemie(l, 110, 25, &nom, err) || !ChampNoemie(l, 135, 15, &prenom, err))
        return IssueDecodage::Erreur;
      f->beneficiaire = Sans(n);
      f->cleBeneficiaire = Sans(k);
      f->naissance = Sans(d);
      f->nom = Sans(nom);
      f->prenom = Sans(prenom);
    } else if (type == "110") {
      if (!ChampNoemie(l, 8, 13, &v, err) || !ChampNoemie(l, 21, 2, &w, err))
        return IssueDecodage::Erreur;
      f->beneficiaire = Sans(v);
      f->cleBeneficiaire = Sans(w);
    } else if (type == "120") {
      std::string d, r, nom, prenom;
      if (!ChampNoemie(l, 8, 6, &d, err) || !ChampNoemie(l, 14, 1, &r, err) ||
          !ChampNoemie(l, 15, 25, &nom, err) || !ChampNoemie(l, 40, 15, &prenom, err))
        return IssueDecodage::Erreur;
      if (f->nom.empty()) {
        f->nom = Sans(nom);
        f->prenom = Sans(prenom);
      }
    } else if (type == "198" || type == "199") {
      std::string s;
      int64_t montant = 0;
      if (!ChampNoemie(l, 16, 1, &s, err) || !MontantNoemie(l, 17, 8, 25, &montant, err))
        return IssueDecodage::Erreur;
      if (type == "198") {
        f->statutAMO = s[0];
        f->montantAMO = montant;
      } else {
        if (!ChampNoemie(l, 26, 10, &v, err)) return IssueDecodage::Erreur;
        f->statutAMC = s[0];
        f->montantAMC = montant;
        f->organismeAMC = Sans(v);
      }
    } else if (type == "250") {
      OppositionNoemie o;
      if (!ChampNoemie(l, 10, 10, &o.reference, err) || !ChampNoemie(l, 20, 6, &o.date, err) ||
          !ChampNoemie(l, 26, 3, &o.motif, err) || !ChampNoemie(l, 29, 3, &o.operation, err) ||
          !MontantNoemie(l, 32, 8, 40, &o.montant, err))
        return IssueDecodage::Erreur;
      o.reference = Sans(o.reference);
      o.motif = Sans(o.motif);
      o.operation = Sans(o.operation);
      f->oppositions.push_back(std::move(o));
    } else if (type == "290") {
      RejetNoemie r;
      if (!ChampNoemie(l, 10, 10, &r.code, err) || !ChampNoemie(l, 20, 80, &r.libelle, err))
        return IssueDecodage::Erreur;
      r.code = Sans(r.code);
      r.libelle = Sans(r.libelle);
      f->rejets.push_back(std::move(r));
    } else if (type == "294") {
      MessageFactureNoemie mf;
      std::string g;
      if (!ChampNoemie(l, 8, 10, &mf.code, err) || !ChampNoemie(l, 18, 80, &mf.libelle, err) ||
          !ChampNoemie(l, 98, 1, &g, err))
        return IssueDecodage::Erreur;
      mf.code = Sans(mf.code);
      mf.libelle = Sans(mf.libelle);
      mf.genre = g[0];
      f->messages.push_back(std::move(mf));
    } else if (type == "990") {
      if (!MontantNoemie(l, 36, 11, 0, &f->montantFin, err)) return IssueDecodage::Erreur;
      f->fermee = true;
      f = nullptr;
    } else {
      // Act lines (210, 212, 216, 220) and details (261, 262): shown only.
      f->lignesActes.push_back(Sans(l.substr(std::min<std::size_t>(l.size(), 7))));
    }
  }
  return IssueDecodage::Fait;
}

// ---- Remaining amounts ------------------------------------------------------------------------

Restes RestesFacture(std::string_view totalAMO, bool tiersPayantAMO, std::string_view totalAMC,
                     std::string_view totalAssure, std::string_view modes,
                     std::string_view paiements) {
  auto montant = [](std::string_view t) {
    int64_t c = 0;
    return LireMontant(t, &c) ? c : 0;
  };
  Restes r;
  r.obligatoire = tiersPayantAMO ? montant(totalAMO) : 0;
  r.complementaire = montant(totalAMC);
  r.assure = montant(totalAssure);
  const std::vector<std::string> m = DecouperListe(modes), p = DecouperListe(paiements);
  for (std::size_t i = 0; i < m.size() && i < p.size(); ++i) {
    const int64_t v = montant(p[i]);
    if (m[i] == "AO")
      r.obligatoire -= v;
    else if (m[i] == "AC")
      r.complementaire -= v;
    else
      r.assure -= v;
  }
  return r;
}

std::string NoteReste(const Restes& r) {
  return "* Reste : " + TexteMontant(r.obligatoire) + "E " + TexteMontant(r.complementaire) + "E " +
         TexteMontant(r.assure) + "E";
}

std::string RetourSansDRE(char amo, char amc, const Restes& r, std::string_view actuel) {
  if (amo == 'P' && amc == 'P') return r.nul() ? "O" : "D";
  if (amo == 'D' || amc == 'D') return "D";
  if (amo == 'R' || amc == 'R') return "E";
  if (r.nul()) return "O";
  return std::string(actuel);
}

std::string RetourPartie(char statut, bool resteNul, std::string_view actuel) {
  if (statut == 'P') return resteNul ? "O" : "D";
  if (statut == 'D') return "D";
  if (statut == 'R') return "E";
  return std::string(actuel);
}

// ---- Applying one message ---------------------------------------------------------------------

namespace {

// One invoice's descriptor, read and edited in memory, written back whole.
struct DescripteurFacture {
  std::string chemin;
  std::string numero;
  std::string archive;  // the archive it was taken out of; empty: a file of its folder
  plat::DocumentProfil d;
  std::string v(std::string_view s, std::string_view k) const { return ValeurDescripteur(d, s, k); }
  bool mettre(std::string_view s, std::string_view k, std::string_view val, std::string* err) {
    return d.ecrire(s, k, val, err);
  }
};

// A date DDMMYY as a cache line shows it, DD/MM/20YY ("" for another form).
std::string DateAffichee(std::string_view jjmmaa) {
  const std::string d = DateLongue(jjmmaa);
  return d.empty() ? d : d.substr(6, 2) + "/" + d.substr(4, 2) + "/" + d.substr(0, 4);
}

// The descriptor of |numero|: the invoice folder, else its "bak" folder;
// else an archive "Fact" + date + ".tar" of either, the one of |date| (the
// invoice's date, DDMMYY) first, where compaction put it. An invoice taken
// out of its archive is edited in memory and put back by EcrireFacture.
bool TrouverDescripteur(const std::string& numero, DescripteurFacture* df, std::string* dossier,
                        std::string_view date = {}) {
  const std::string factures = RepertoireTravail("FSE");
  for (const std::string& dos : {factures, factures + "bak"}) {
    const std::string c = CheminDescripteur(dos, numero, SorteHistorique::Facture);
    if (c.empty() || !plat::existeFichier(c)) continue;
    if (!LireDescripteur(c, &df->d) || !df->d.sectionExiste(numero)) continue;
    df->chemin = c;
    df->numero = numero;
    df->archive.clear();
    *dossier = dos;
    return true;
  }
  for (const std::string& dos : {factures, factures + "bak"}) {
    const std::string c = CheminDescripteur(dos, numero, SorteHistorique::Facture);
    if (c.empty() || !plat::existeDossier(dos)) continue;
    const std::string membre = c.substr(c.find_last_of('/') + 1);
    std::string octets, archive;
    if (!LireFichierArchive(dos, membre, DateAffichee(date), &octets, nullptr, &archive)) continue;
    df->d = plat::DocumentProfil::analyser(octets);
    if (!df->d.sectionExiste(numero)) continue;
    df->chemin = c;
    df->numero = numero;
    df->archive = archive;
    *dossier = dos;
    return true;
  }
  return false;
}

// Writes the descriptor back: its file, or, for an invoice taken out of its
// archive, the archive with that member put back (one atomic write, so the
// payment and its id are in the archive or not at all).
bool EcrireFacture(const DescripteurFacture& df, std::string* err) {
  if (df.archive.empty()) return plat::remplacerFichier(df.chemin, df.d.serialiser(), err);
  if (!RemplacerMembreArchive(df.archive, df.chemin.substr(df.chemin.find_last_of('/') + 1),
                              df.d.serialiser(), err))
    return false;
  Tracer("\nFacture " + df.numero + " remise dans l'archive " + df.archive);
  return true;
}

// Appends |valeur| to the "+"-list |cle| of the Tarification section.
bool AjouterListe(DescripteurFacture& df, std::string_view cle, std::string_view valeur,
                  std::string* err) {
  std::string l = df.v(kTarification, cle);
  if (!l.empty()) l += "+";
  l += TexteRetour(valeur);
  return df.mettre(kTarification, cle, l, err);
}

bool AjouterPaiement(DescripteurFacture& df, std::string_view date, std::string_view mode,
                     int64_t montant, std::string_view code, std::string_view libelle,
                     std::string* err) {
  return AjouterListe(df, "Date_paiement", date, err) &&
         AjouterListe(df, "Mode_paiement", mode, err) &&
         AjouterListe(df, "Paiement", TexteMontant(montant), err) &&
         AjouterListe(df, "Code_refus", code.empty() ? kNeant : code, err) &&
         AjouterListe(df, "Libelle_refus", libelle.empty() ? kNeant : libelle, err);
}

// Info with a return note: the text from 3 characters before the first "*"
// or ">" of a previous return note is replaced.
std::string InfoAvecRetour(std::string info, std::string_view note) {
  const std::size_t p = info.find_first_of("*>");
  if (p != std::string::npos) info.resize(p >= 3 ? p - 3 : 0);
  return info + std::string(kMarqueNote) + std::string(note);
}

Restes RestesDe(const DescripteurFacture& df) {
  return RestesFacture(df.v(kTarification, "Total_AMO"),
                       df.v("Remboursement", "Tiers_payant_partie_obligatoire") == "O",
                       df.v(kTarification, "Total_AMC"), df.v(kTarification, "Total_assure"),
                       df.v(kTarification, "Mode_paiement"), df.v(kTarification, "Paiement"));
}

std::string Rang(std::size_t i) {
  return std::to_string(i);
}

// A payment is known by its content, never by the bytes around it: the
// message's records (emitter, header, every record, trailer) and the rank of
// its block in the message. The same payment in a re-sent file, with other
// line ends or after the register was lost, has the same id.
std::string IdMessage(const std::vector<std::string>& lignes) {
  std::string c;
  for (const std::string& l : lignes) c += l + "\n";
  return EmpreinteSha256(c).substr(0, 16);
}

std::string IdBloc(std::string_view idMessage, std::size_t k) {
  return std::string(idMessage) + "." + Rang(k);
}

// Whether the invoice of block |idBloc| holds that payment already.
bool BlocDejaApplique(const std::string& numero, std::string_view date, std::string_view idBloc) {
  if (!NumeroFactureValide(numero) || !Lire(kNoemieFSE)) return false;
  // Most payments of a file are new: the descriptor of the invoice folder
  // whose bytes hold its section but not the id is not parsed.
  const std::string c =
      CheminDescripteur(RepertoireTravail("FSE"), numero, SorteHistorique::Facture);
  std::string octets;
  if (!c.empty() && plat::existeFichier(c) && plat::lireFichier(c, &octets) &&
      octets.find(idBloc) == std::string::npos && octets.find("[" + numero + "]") == 0)
    return false;
  DescripteurFacture df;
  std::string dossier;
  if (!TrouverDescripteur(numero, &df, &dossier, date)) return false;
  for (const std::string& a : DecouperListe(df.v(numero, kCleRetoursAppliques)))
    if (a == idBloc) return true;
  return false;
}

}  // namespace

namespace {

// A "+"-list of distinct items in the order first met; the items seen are
// kept in a hash set, so a file of tens of thousands of invoices costs the
// same per invoice as a file of ten.
struct ListeDistincte {
  std::vector<std::string> v;
  std::unordered_set<std::string> vus;
  void joindre(std::string_view s) {
    if (!s.empty() && vus.emplace(s).second) v.emplace_back(s);
  }
};

// One message's section of Noemie.par: the core of its name (F + m) and its
// key lines.
struct SectionNoemie {
  std::string nom, cles;
};

// What one file's application gathers for Noemie.par and the receipts.
struct BilanFichier {
  std::string numeroFichier;  // F
  std::vector<SectionNoemie> sections;
  ListeDistincte factures, mandataires, destinataires, lots, identifications, amc, dates;
  std::map<std::string, std::string> recettes;  // receipts file name -> lines
  std::vector<std::string> affichage;
};

// Applies invoice block |k| of message |m| to its descriptor, unless its id
// is there already; its receipts lines only when its id is in |nouveaux|
// (decided before anything was written). The history entry is added to *liste.
bool AppliquerFacture(const MessageNoemie& m, std::size_t k, const FactureNoemie& f,
                      std::string_view idMessage, const std::set<std::string>& nouveaux,
                      CacheGroupe* cache, const std::string& dossierCache, BilanFichier* bilan,
                      std::string* liste, std::string* identification) {
  const std::string date = DateCourte(m.datePaiement.empty() ? DateDuJour() : m.datePaiement);
  // The history line of the invoice: status and amounts, or the rejection.
  std::string entree = f.numero + "  ";
  if (!f.rejets.empty())
    entree += f.rejets.front().code + " " + f.rejets.front().libelle;
  else
    entree += std::string(1, f.statutAMO ? f.statutAMO : ' ') + " " + TexteMontant(f.montantAMO) +
              " " + std::string(1, f.statutAMC ? f.statutAMC : ' ') + " " +
              TexteMontant(f.montantAMC);
  *liste += (liste->empty() ? "" : "+") + TexteRetour(entree);
  std::string id = "i=" + f.beneficiaire + f.cleBeneficiaire + " n=" + f.nom + " p=" + f.prenom +
                   " d=" + f.naissance;
  *identification += (identification->empty() ? "" : "+") + TexteRetour(id);
  bilan->factures.joindre(f.numero);
  bilan->identifications.joindre(TexteRetour(id));
  if (!f.date.empty()) bilan->dates.joindre(f.date);

  std::string ligneAffichee = f.numero + "\xFF\x81\x60" + TexteRetour(entree.substr(11));
  bilan->affichage.push_back(ligneAffichee);
  for (const std::string& a : f.lignesActes) bilan->affichage.push_back("   " + a);

  if (!NumeroFactureValide(f.numero)) return true;
  const std::string idBloc = IdBloc(idMessage, k);
  // The receipts come from the file and the set of new payments kept in the
  // marker: a pass resumed after a crash gives the same lines, which are then
  // written once (EcrireRecettes).
  char statutAMO = f.statutAMO, statutAMC = f.statutAMC;
  if (!f.rejets.empty()) (m.complementaire ? statutAMC : statutAMO) = 'R';
  if (f.fermee && !m.erreur() && nouveaux.count(idBloc) != 0) {
    std::string& recettes =
        bilan->recettes["Recettes_20" +
                        (m.datePaiement.size() >= 4 ? m.datePaiement.substr(2, 2)
                                                    : DateDuJour().substr(2, 2)) +
                        ".par"];
    auto recette = [&](int64_t montant, std::string_view mode, std::string_view organisme) {
      std::string l = date + "," + f.numero + "," + TexteMontant(montant) + "," + std::string(mode);
      std::string org = TexteRetour(organisme);
      std::replace(org.begin(), org.end(), ',', ';');
      if (!org.empty()) l += "," + org;
      recettes += l + "\r\n";
    };
    if (f.montantAMO != 0 && statutAMO != 'R')
      recette(f.montantAMO, "AO", m.complementaire ? "" : m.emetteur);
    if (f.montantAMC != 0 && statutAMC != 'R')
      recette(f.montantAMC, "AC", f.organismeAMC.empty() ? m.payeurAMC : f.organismeAMC);
    if (f.montantFin != 0 && (m.reference == 534 || m.reference == 578))
      recette(f.montantFin, "MFI", m.emetteur);
  }
  if (!Lire(kNoemieFSE)) return true;
  DescripteurFacture df;
  std::string dossier;
  if (!TrouverDescripteur(f.numero, &df, &dossier, f.date)) {
    bilan->affichage.push_back("   Facture " + f.numero + plat::chaine(" non trouvée"_w));
    return true;
  }
  std::string appliques = df.v(f.numero, kCleRetoursAppliques);
  for (const std::string& a : DecouperListe(appliques))
    if (a == idBloc) return true;  // applied before a crash: never twice

  std::string e;
  const std::string n = f.numero;
  const bool amc = m.complementaire;
  const std::string partie = amc ? "RetourDRE" : "RetourFSE";
  bool ok = true;
  std::string retour = df.v(n, "Retour");
  if (m.erreur()) {
    retour = "E";
    if (Lire(kInvalideDossiers)) {
      // Its dossier can be invoiced again.
      IndexDossiers index(RepertoireTravail("FSE"));
      std::string dossierFacture;
      if (index.chercherNumero(n, &dossierFacture)) (void)index.supprimer();
    }
  } else if (m.reference == 580) {
    if (df.v(n, partie) != "E") ok = ok && df.mettre(n, partie, "D", &e);
  } else if (retour.empty() || retour[0] != 'E') {
    retour = "O";
  }
  for (const RejetNoemie& r : f.rejets) {
    ok = ok && AjouterPaiement(df, date, amc ? "AC" : "AO", 0, r.code, r.libelle, &e);
    retour += TexteRetour(r.code);
    ok = ok && df.mettre(n, "Info", df.v(n, "Info") + " [" + TexteRetour(r.code) + "]", &e);
  }
  for (const MessageFactureNoemie& mf : f.messages) {
    retour = "E" + TexteRetour(mf.code);
    ok = ok && df.mettre(n, partie, "E", &e);
    ok = ok && AjouterPaiement(df, date, amc ? "AC" : "AO", 0, mf.code, mf.libelle, &e);
    ok = ok &&
         df.mettre(n, "Info", InfoAvecRetour(df.v(n, "Info"), "> Message : " + mf.libelle), &e);
  }
  for (const OppositionNoemie& o : f.oppositions) {
    if (o.motif != "ODL") continue;
    std::string libelle;
    if (!ChercherTable("Oppdette", o.motif, 1, &libelle) || libelle.empty()) libelle = "Doublon";
    ok = ok &&
         df.mettre(n, "Info",
                   InfoAvecRetour(df.v(n, "Info"), "< Message : " + TexteRetour(libelle)), &e) &&
         df.mettre(kTarification, "Total_AMO", "0.00", &e) &&
         df.mettre(kTarification, "Total_AMC", "0.00", &e);
  }
  if (m.reference != 580) ok = ok && df.mettre(n, "Retour", retour, &e);

  if (f.fermee && !m.erreur()) {
    if (f.montantAMO != 0 && statutAMO != 'R')
      ok = ok && AjouterPaiement(df, date, "AO", f.montantAMO, "", "", &e);
    if (f.montantAMC != 0 && statutAMC != 'R')
      ok = ok && AjouterPaiement(df, date, "AC", f.montantAMC, "", "", &e);
    const Restes r = RestesDe(df);
    ok = ok && df.mettre(n, "Info", InfoAvecRetour(df.v(n, "Info"), NoteReste(r)), &e);
    const bool avecDRE = !df.v(n, "RegroupDRE").empty();
    if (!avecDRE) {
      ok = ok && df.mettre(n, "RetourFSE",
                           RetourSansDRE(statutAMO, statutAMC, r, df.v(n, "RetourFSE")), &e);
    } else {
      const std::string fse = RetourPartie(statutAMO, r.obligatoire == 0, df.v(n, "RetourFSE"));
      ok = ok && df.mettre(n, "RetourFSE", fse, &e) &&
           df.mettre(n, "RetourDRE",
                     RetourPartie(statutAMC, r.complementaire == 0, df.v(n, "RetourDRE")), &e);
      if (fse == "E" && statutAMC == 'P')
        (void)EnregistrerSignalement(
            plat::chaine("Il est nécessaire de générer une DRE d'annulation pour la facture : "_w) +
                n,
            "Suite à retour NOEMIE"_w, plat::MB_OK | plat::MB_ICONINFORMATION,
            !RetourPourAppelant());
    }
  }
  appliques += (appliques.empty() ? "" : "+") + idBloc;
  ok = ok && df.mettre(n, kCleRetoursAppliques, appliques, &e);
  if (!ok || !EcrireFacture(df, &e)) {
    EcrireJournal("Descripteur non écrit"_w, n, e);
    return false;
  }
  if (dossier == dossierCache && cache) {
    cache->retirer(n);
    cache->ajouter(EntreeHistorique(df.d, n, SorteHistorique::Facture));
  }
  return true;
}

// Applies message |m| (number |im| of the file): its invoices in one cache
// batch, then its payment history under |historique| (the name's core, its
// section). The display lines go to bilan.
bool AppliquerMessage(const MessageNoemie& m, std::size_t im, std::string_view idMessage,
                      const std::set<std::string>& nouveaux, std::string_view historique,
                      BilanFichier* bilan) {
  const std::string factures = RepertoireTravail("FSE");
  const bool avecCache = !Lire(kNoemieFSEHorsCache);
  CacheGroupe cache(factures);
  if (avecCache) (void)cache.commencer();
  bilan->affichage.push_back(m.emetteur + plat::chaine("  (référence "_w) +
                             std::to_string(m.reference) + ")");
  if (!m.datePaiement.empty())
    bilan->affichage.push_back("Paiement du " + DateCourte(m.datePaiement) +
                               (m.virement.empty() ? "" : " - " + m.virement));
  std::string liste, identification;
  bool ok = true;
  for (std::size_t k = 0; k < m.factures.size(); ++k)
    ok = AppliquerFacture(m, k + 1, m.factures[k], idMessage, nouveaux,
                          avecCache ? &cache : nullptr, factures, bilan, &liste, &identification) &&
         ok;
  if (avecCache) (void)cache.ecrire();
  bilan->affichage.push_back("Total : " + TexteMontant(m.total));

  const std::string fm = bilan->numeroFichier + std::to_string(im);
  const std::string erreur = m.erreur() ? "E" : "0";
  if (Lire(kNoemieHIP)) {
    const std::string section(historique);
    plat::DocumentProfil h;
    std::string e;
    const bool hOk =
        h.ecrire(section, "Info", m.emetteur + " - Total " + TexteMontant(m.total), &e) &&
        h.ecrire(section, "Date", m.datePaiement, &e) &&
        h.ecrire(section, "Mandataire", m.mandataire, &e) &&
        h.ecrire(section, "Virement", m.virement, &e) &&
        h.ecrire(section, "Payeur_AMC", m.payeurAMC, &e) &&
        h.ecrire(section, "Erreur", erreur, &e) && h.ecrire(section, "Liste", liste, &e) &&
        h.ecrire(section, "Identification", identification, &e);
    const std::string hip = CheminDansDossier(DossierReception(), "File" + section + ".hip");
    if (!hOk || !plat::remplacerFichier(hip, h.serialiser(), &e)) {
      EcrireJournal("Historique de paiement non écrit"_w, hip, e);
      ok = false;
    }
  }
  bilan->sections.push_back({fm, "Regime=" + m.emetteur + "\r\nDate=" + DateCourte(m.datePaiement) +
                                     "\r\nVirement=" + m.virement +
                                     "\r\nPayeur_AMC=" + m.payeurAMC + "\r\nErreur=" + erreur +
                                     "\r\nDetail=" + std::to_string(m.factures.size()) +
                                     "\r\nTotal=" + TexteMontant(m.total) + "\r\n"});
  bilan->mandataires.joindre(m.mandataire);
  bilan->destinataires.joindre(m.destinataire);
  for (const std::string& l : m.lots) bilan->lots.joindre(l);
  for (const std::string& p : m.praticiens) bilan->amc.joindre(p);
  return ok;
}

std::string Liste(const std::vector<std::string>& v) {
  std::string r;
  for (const std::string& s : v) r += (r.empty() ? "" : "+") + s;
  return r;
}

// The core of message |im|'s history name (and its section): YY + "_" + F +
// m, or F + m while the payment date is unknown.
std::string BaseHistorique(const MessageNoemie& m, std::size_t im, std::string_view numeroFichier) {
  const std::string fm = std::string(numeroFichier) + std::to_string(im);
  return m.datePaiement.size() >= 4 ? m.datePaiement.substr(2, 2) + "_" + fm : fm;
}

// A history name never used before: the insurers reuse their files' names,
// so the base is followed by "_2", "_3"... when taken.
std::string HistoriqueLibre(const std::string& base, const std::set<std::string>& pris) {
  std::string n = base;
  for (int i = 2; pris.count(n) != 0 ||
                  plat::existeFichier(CheminDansDossier(DossierReception(), "File" + n + ".hip"));
       ++i)
    n = base + "_" + std::to_string(i);
  return n;
}

// The marker of a pass, written before anything else: the file (name and
// content digest), the payments of the file its invoices held already, the
// history names taken, and each receipts file's size before the lines. A
// pass resumed after a crash takes its decisions from it, so it neither
// doubles a payment's receipts nor loses them, nor takes a second history.
struct MarqueNoemie {
  std::string empreinte, fichier;
  std::set<std::string> anciens;
  std::map<std::string, std::string> historiques;  // message rank -> name's core
  std::map<std::string, std::string> tailles;      // receipts file -> size before
  std::string noemiePar;                           // Noemie.par's size before this file's part
};

constexpr std::string_view kSectionPasse = "Passe";
constexpr std::string_view kSectionHistoriques = "Historiques";
constexpr std::string_view kSectionRecettes = "Recettes";

bool LireMarque(MarqueNoemie* mq) {
  const std::string c = CheminDansDossier(DossierReception(), kNomMarqueNoemie);
  plat::DocumentProfil d;
  if (!plat::existeFichier(c) || !LireDescripteur(c, &d)) return false;
  mq->empreinte = ValeurDescripteur(d, kSectionPasse, "Empreinte");
  mq->fichier = ValeurDescripteur(d, kSectionPasse, "Fichier");
  mq->noemiePar = ValeurDescripteur(d, kSectionPasse, "Noemie_par");
  for (const std::string& a : DecouperListe(ValeurDescripteur(d, kSectionPasse, "Anciens")))
    mq->anciens.insert(a);
  for (const std::string& k : d.cles(kSectionHistoriques))
    mq->historiques[k] = ValeurDescripteur(d, kSectionHistoriques, k);
  for (const std::string& k : d.cles(kSectionRecettes))
    mq->tailles[k] = ValeurDescripteur(d, kSectionRecettes, k);
  return !mq->empreinte.empty();
}

bool EcrireMarque(const MarqueNoemie& mq, std::string* err) {
  plat::DocumentProfil d;
  std::string anciens;
  for (const std::string& a : mq.anciens) anciens += (anciens.empty() ? "" : "+") + a;
  bool ok = d.ecrire(kSectionPasse, "Empreinte", mq.empreinte, err) &&
            d.ecrire(kSectionPasse, "Fichier", mq.fichier, err) &&
            d.ecrire(kSectionPasse, "Anciens", anciens, err) &&
            d.ecrire(kSectionPasse, "Noemie_par", mq.noemiePar, err);
  for (const auto& [k, v] : mq.historiques) ok = ok && d.ecrire(kSectionHistoriques, k, v, err);
  for (const auto& [k, v] : mq.tailles) ok = ok && d.ecrire(kSectionRecettes, k, v, err);
  return ok && plat::remplacerFichier(CheminDansDossier(DossierReception(), kNomMarqueNoemie),
                                      d.serialiser(), err);
}

// The receipts lines of the pass, appended once: lines found after the size
// the marker recorded were appended before an interruption.
bool EcrireRecettes(const MarqueNoemie& mq, const std::map<std::string, std::string>& recettes,
                    std::string* err) {
  for (const auto& [nom, lignes] : recettes) {
    if (lignes.empty()) continue;
    const std::string c = CheminInterface(nom);
    const auto it = mq.tailles.find(nom);
    const std::string avant = it == mq.tailles.end() ? std::string() : it->second;
    std::string contenu;
    (void)plat::lireFichier(c, &contenu);
    const std::size_t t = static_cast<std::size_t>(std::strtoull(avant.c_str(), nullptr, 10));
    if (t <= contenu.size() && contenu.find(lignes, t) != std::string::npos) continue;
    if (!plat::ajouterAuFichier(c, lignes, err)) return false;
  }
  return true;
}

// ---- Noemie.par ------------------------------------------------------------------------------

std::string Minuscules(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// The part one file adds to Noemie.par: its message sections, then its
// lists, each line only when not empty. A section is named F + m, followed
// by "_2", "_3"... when an earlier file of the run (|avant|) took the name.
std::string PartieNoemiePar(const BilanFichier& bilan, std::string_view avant) {
  std::set<std::string> pris;
  for (std::size_t p = 0; p < avant.size();) {
    std::size_t fin = avant.find('\n', p);
    if (fin == std::string_view::npos) fin = avant.size();
    std::string_view l = avant.substr(p, fin - p);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (l.size() >= 2 && l.front() == '[' && l.back() == ']')
      pris.insert(Minuscules(l.substr(1, l.size() - 2)));
    p = fin + 1;
  }
  std::string par;
  for (const SectionNoemie& s : bilan.sections) {
    std::string n = s.nom;
    for (int i = 2; pris.count(Minuscules(n)) != 0; ++i) n = s.nom + "_" + std::to_string(i);
    pris.insert(Minuscules(n));
    par += "[" + n + "]\r\n" + s.cles;
  }
  auto ligne = [&](std::string_view cle, const std::vector<std::string>& v) {
    if (!v.empty()) par += std::string(cle) + "=" + Liste(v) + "\r\n";
  };
  ligne("Liste", bilan.factures.v);
  ligne("Mandataire", bilan.mandataires.v);
  ligne("Destinataire", bilan.destinataires.v);
  ligne("Lot", bilan.lots.v);
  if (Lire(kVersionNoemiePar) == 0) {
    std::vector<std::string> sansTags;
    for (std::string s : bilan.identifications.v) {
      for (const char* t : {"i=", "n=", "p=", "d="})
        for (std::size_t p; (p = s.find(t)) != std::string::npos;) s.erase(p, 2);
      sansTags.push_back(s);
    }
    ligne("Identification", sansTags);
  } else {
    ligne("Identification", bilan.identifications.v);
  }
  ligne("AMC", bilan.amc.v);
  ligne("Prescription", {});
  ligne("Dates", bilan.dates.v);
  return par;
}

// Adds the file's part to Noemie.par, once: the marker holds the size the
// file had before the part, so a pass resumed after a crash puts the same
// part at the same place whether or not it was written before. Then its XML
// form when FluxXML is on.
bool EcrireNoemiePar(const MarqueNoemie& mq, const BilanFichier& bilan, std::string* err) {
  const std::string c = CheminInterface(kNomNoemiePar);
  std::string contenu;
  if (plat::existeFichier(c) && !plat::lireFichier(c, &contenu, err)) return false;
  std::size_t t = contenu.size();
  if (!mq.noemiePar.empty())
    t = std::min<std::size_t>(t, std::strtoull(mq.noemiePar.c_str(), nullptr, 10));
  const std::string avant = contenu.substr(0, t);
  const std::string partie = PartieNoemiePar(bilan, avant);
  if (contenu.size() != t + partie.size() || contenu.compare(t, std::string::npos, partie) != 0) {
    if (!plat::remplacerFichier(c, avant + partie, err)) return false;
  }
  return !plat::existeFichier(c) || MiroirerSiFluxXml(c, err);
}

// The file that says a run of command 70 is going on: made by the run's
// first pass that has a file to apply, removed by the pass that leaves none.
std::string CheminVidageEnCours() {
  return CheminDansDossier(DossierReception(), kNomVidageEnCours);
}

// The start of a run: Noemie.par emptied, unless a run is going on (or was
// interrupted: its caller was never told "N", so its files' sections stay).
bool CommencerVidage(bool avecFichier, std::string* err) {
  if (plat::existeFichier(CheminVidageEnCours())) return true;
  const std::string c = CheminInterface(kNomNoemiePar);
  if (plat::existeFichier(c) && (!plat::remplacerFichier(c, "", err) || !MiroirerSiFluxXml(c, err)))
    return false;
  return !avecFichier || plat::remplacerFichier(CheminVidageEnCours(), "", err);
}

}  // namespace

// ---- The pass -----------------------------------------------------------------------------

namespace {

// The file to apply: one a pass interrupted left named in the marker comes
// before any other.
std::string ChoisirFichierNoemie(std::size_t* restants, MarqueNoemie* mq, bool* avecMarque) {
  std::string nom = PremierFichierRetour("*.rsp", restants);
  *avecMarque = LireMarque(mq);
  if (*avecMarque && mq->fichier != nom && mq->fichier.size() > 4 &&
      mq->fichier.find('/') == std::string::npos &&
      mq->fichier.compare(mq->fichier.size() - 4, 4, ".rsp") == 0 &&
      plat::existeFichier(CheminDansDossier(DossierReception(), mq->fichier)))
    nom = mq->fichier;
  return nom;
}

// The whole file decoded before anything is written. False when it cannot
// be applied (said in a box); a reference not supported ends the messages
// there.
bool DecoderFichierNoemie(std::string_view octets, std::vector<std::vector<std::string>>* brut,
                          std::vector<MessageNoemie>* messages) {
  std::string e;
  const IssueDecoupe d = DecouperNoemie(octets, brut, &e);
  if (d != IssueDecoupe::Faite) {
    SSV_Err_MessageBox('P', kSansNumero, d == IssueDecoupe::FinNonAtteinte ? kFinNonAtteinte : e,
                       kTitreErreurDecodeNoemie, plat::MB_OK | plat::MB_ICONERROR);
    AfficherStatut(kStatutDecodageNoemieImpossible);
    return false;
  }
  messages->assign(brut->size(), MessageNoemie());
  for (std::size_t i = 0; i < brut->size(); ++i) {
    std::string lignes;
    for (const std::string& l : (*brut)[i]) lignes += "\n" + SansMarqueurs(l, ' ');
    Tracer("\n\nVidage NOEMIE :\n" + lignes);
    const IssueDecodage r = DecoderMessage((*brut)[i], &(*messages)[i], &e);
    if (r == IssueDecodage::ReferenceNonSupportee) {
      (void)EnregistrerSignalement(
          plat::chaine("Référence "_w) + e + plat::chaine(" non supportée"_w), kTitreDecodageNoemie,
          plat::MB_OK | plat::MB_ICONINFORMATION, !RetourPourAppelant());
      messages->resize(i);
      break;
    }
    if (r == IssueDecodage::Erreur) {
      SSV_Err_MessageBox('P', kSansNumero, e, kTitreErreurDecodeNoemie,
                         plat::MB_OK | plat::MB_ICONERROR);
      AfficherStatut(kStatutDecodageNoemieImpossible);
      return false;
    }
  }
  return true;
}

enum class IssueMarque { Posee, DejaApplique, Echec };

// A new pass's marker: which payments the invoices hold already (the
// register may be lost), the history names, the sizes of Noemie.par and of
// the receipts files, so that a replay writes each at the same place.
IssueMarque PoserMarqueNoemie(const std::vector<MessageNoemie>& messages,
                              const std::vector<std::string>& idMessages,
                              const std::string& empreinte, const std::string& nom,
                              const std::string& numeroFichier, MarqueNoemie* mq) {
  std::string e;
  *mq = MarqueNoemie();
  mq->empreinte = empreinte;
  mq->fichier = nom;
  int64_t taillePar = 0;
  const std::string par = CheminInterface(kNomNoemiePar);
  if (plat::existeFichier(par) && !plat::tailleFichier(par, &taillePar, &e)) {
    EcrireJournal("Fichier NOEMIE inachevé"_w, nom, e);
    return IssueMarque::Echec;
  }
  mq->noemiePar = std::to_string(taillePar);
  std::size_t paiements = 0;
  for (std::size_t i = 0; i < messages.size(); ++i)
    for (std::size_t k = 0; k < messages[i].factures.size(); ++k) {
      const FactureNoemie& f = messages[i].factures[k];
      if (!NumeroFactureValide(f.numero)) continue;
      ++paiements;
      const std::string id = IdBloc(idMessages[i], k + 1);
      if (BlocDejaApplique(f.numero, f.date, id)) mq->anciens.insert(id);
    }
  if (paiements > 0 && mq->anciens.size() == paiements) {
    // Every payment of the file is in its invoice: the same file again.
    if (!NoterRetourApplique(empreinte, &e))
      EcrireJournal("Registre des retours non écrit"_w, nom, e);
    return IssueMarque::DejaApplique;
  }
  std::set<std::string> pris;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string h = HistoriqueLibre(BaseHistorique(messages[i], i + 1, numeroFichier), pris);
    pris.insert(h);
    mq->historiques[Rang(i + 1)] = h;
    const std::string yy = messages[i].datePaiement.size() >= 4
                               ? messages[i].datePaiement.substr(2, 2)
                               : DateDuJour().substr(2, 2);
    const std::string r = "Recettes_20" + yy + ".par";
    int64_t taille = 0;
    if (plat::existeFichier(CheminInterface(r)) &&
        !plat::tailleFichier(CheminInterface(r), &taille, &e)) {
      EcrireJournal("Fichier NOEMIE inachevé"_w, nom, e);
      return IssueMarque::Echec;
    }
    if (mq->tailles.count(r) == 0) mq->tailles[r] = std::to_string(taille);
  }
  if (!EcrireMarque(*mq, &e)) {
    EcrireJournal("Fichier NOEMIE inachevé"_w, nom, e);
    ErreurTeletransmission(kStatutDecodageNoemieImpossible, kTitreVidageNoemie);
    return IssueMarque::Echec;
  }
  return IssueMarque::Posee;
}

// Every message applied, the payments the marker does not list as held
// already; then Noemie.par gets the file's part. False when something is
// left waiting for the next pass.
bool AppliquerMessages(const std::vector<MessageNoemie>& messages,
                       const std::vector<std::string>& idMessages, const MarqueNoemie& mq,
                       const std::string& nom, BilanFichier* bilan) {
  std::set<std::string> nouveaux;
  for (std::size_t i = 0; i < messages.size(); ++i)
    for (std::size_t k = 0; k < messages[i].factures.size(); ++k) {
      const std::string id = IdBloc(idMessages[i], k + 1);
      if (mq.anciens.count(id) == 0) nouveaux.insert(id);
    }
  bool ok = true;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    bilan->affichage.clear();
    const auto h = mq.historiques.find(Rang(i + 1));
    const std::string historique = h != mq.historiques.end() && !h->second.empty()
                                       ? h->second
                                       : BaseHistorique(messages[i], i + 1, bilan->numeroFichier);
    ok = AppliquerMessage(messages[i], i + 1, idMessages[i], nouveaux, historique, bilan) && ok;
    MontrerRetours("RSP", kTitreVidageNoemie, bilan->affichage);
  }
  std::string e;
  if (!EcrireNoemiePar(mq, *bilan, &e)) {
    EcrireJournal("Noemie.par non écrit"_w, nom, e);
    ok = false;
  }
  return ok;
}

int PasseFichierNoemie() {
  AfficherStatut(kStatutVidageNoemie);
  std::size_t restants = 0;
  MarqueNoemie mq;
  bool avecMarque = false;
  const std::string nom = ChoisirFichierNoemie(&restants, &mq, &avecMarque);
  const std::string marque = CheminDansDossier(DossierReception(), kNomMarqueNoemie);
  std::string e;
  if (!CommencerVidage(!nom.empty(), &e)) {
    EcrireJournal("Noemie.par non écrit"_w, nom, e);
    ErreurTeletransmission(kStatutNoemieImpossible, kTitreVidageNoemie);
    return -1;
  }
  if (nom.empty()) {
    // A marker left by a pass interrupted after its file was set aside.
    if (plat::existeFichier(marque)) (void)plat::supprimerFichier(marque, &e);
    AfficherStatut(kStatutFinVidageNoemie);
    return 0;
  }
  const std::string chemin = CheminDansDossier(DossierReception(), nom);
  std::string octets;
  const std::string numero = nom.size() >= 7 ? nom.substr(4, 3) : std::string();
  if (!plat::lireFichier(chemin, &octets, &e)) {
    AfficherStatut(kStatutNoemieImpossible);
    EcrireJournal("Fichier NOEMIE illisible", nom, e);
    return -1;
  }
  (void)EcrireCle(kSectionSesamVitale, "Fichier_RSP", TexteRetour(numero));
  Tracer(plat::formater("DLG Traduire ARL (cas %u) = %X  (taille = %u)", 0u, 0u,
                        static_cast<unsigned>(octets.size())));
  auto ecarter = [&](std::string_view pourquoi) {
    std::string e2;
    if (!MettreDeCote(nom, "", &e2)) {
      EcrireJournal("Fichier NOEMIE non mis de côté"_w, nom, e2);
      return -1;
    }
    if (!pourquoi.empty()) EcrireJournal(pourquoi, nom);
    return static_cast<int>(restants - 1);
  };
  auto dejaApplique = [&] {
    if (plat::existeFichier(marque)) (void)plat::supprimerFichier(marque, &e);
    return ecarter("Fichier NOEMIE déjà appliqué"_w);
  };
  if (RetourDejaApplique(EmpreinteSha256(octets))) return dejaApplique();

  std::vector<std::vector<std::string>> brut;
  std::vector<MessageNoemie> messages;
  if (!DecoderFichierNoemie(octets, &brut, &messages))
    return ecarter("Fichier NOEMIE non appliqué"_w);

  // The file is known by its records, not by the bytes between them.
  std::vector<std::string> idMessages;
  std::string contenu;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    idMessages.push_back(IdMessage(brut[i]));
    contenu += idMessages.back() + "\n";
  }
  const std::string empreinte = EmpreinteSha256(contenu);
  if (RetourDejaApplique(empreinte)) return dejaApplique();

  BilanFichier bilan;
  bilan.numeroFichier = TexteRetour(numero);
  if (!avecMarque || mq.empreinte != empreinte || mq.fichier != nom) {
    switch (PoserMarqueNoemie(messages, idMessages, empreinte, nom, bilan.numeroFichier, &mq)) {
      case IssueMarque::Posee:
        break;
      case IssueMarque::DejaApplique:
        return dejaApplique();
      case IssueMarque::Echec:
        return -1;
    }
  }
  if (!AppliquerMessages(messages, idMessages, mq, nom, &bilan)) {
    // Left waiting: the next pass applies what is missing, nothing twice.
    AfficherStatut(kStatutDecodageNoemieImpossible);
    ErreurTeletransmission(kStatutDecodageNoemieImpossible, kTitreVidageNoemie);
    return -1;
  }
  if (!EcrireRecettes(mq, bilan.recettes, &e) || !NoterRetourApplique(empreinte, &e)) {
    EcrireJournal("Fichier NOEMIE inachevé"_w, nom, e);
    ErreurTeletransmission(kStatutDecodageNoemieImpossible, kTitreVidageNoemie);
    return -1;
  }
  const int r = ecarter("");
  if (plat::existeFichier(marque)) (void)plat::supprimerFichier(marque, &e);
  EcrireJournalEtendu("Fichier NOEMIE appliqué"_w, nom, std::to_string(messages.size()));
  return r;
}

}  // namespace

int PasseVidageNoemie() {
  const int r = PasseFichierNoemie();
  // No file left: the run ends (its caller is told "N"); the next one starts
  // Noemie.par afresh. A failed pass leaves the run going on.
  std::string e;
  if (r == 0 && plat::existeFichier(CheminVidageEnCours()) &&
      !plat::supprimerFichier(CheminVidageEnCours(), &e))
    EcrireJournal("Fin du vidage NOEMIE non notée"_w, kNomVidageEnCours, e);
  return r;
}

Unite TravailVidageNoemie(plat::HWND, int) {
  const int r = PasseVidageNoemie();
  return r > 0 ? Unite::Reste : Unite::Fini;
}

// ---- Command 187 ------------------------------------------------------------------------------

bool EnregistrerPaiementHorsNoemie(std::string_view numero, std::string_view mode, int64_t centimes,
                                   std::string_view date, std::string* err) {
  DescripteurFacture df;
  std::string dossier;
  const std::string n(numero);
  if (!NumeroFactureValide(n) || !TrouverDescripteur(n, &df, &dossier)) {
    *err = "Il manque la facture correspondante";
    return false;
  }
  if (mode != "AO" && mode != "AC") {
    *err = "Mode de paiement inconnu";
    return false;
  }
  bool ok = AjouterPaiement(df, date, mode, centimes, "", "", err);
  ok = ok && df.mettre(n, "Info", InfoAvecRetour(df.v(n, "Info"), NoteReste(RestesDe(df))), err);
  if (!ok || !EcrireFacture(df, err)) return false;
  (void)CacheRemplacer(dossier, n, EntreeHistorique(df.d, n, SorteHistorique::Facture));
  if (centimes != 0) {
    const std::string annee = date.size() >= 8 ? std::string(date.substr(6, 2)) : "";
    std::string e;
    if (!plat::ajouterAuFichier(CheminInterface("Recettes_20" + annee + ".par"),
                                std::string(date) + "," + n + "," + TexteMontant(centimes) + "," +
                                    std::string(mode) + "\r\n",
                                &e))
      EcrireJournal("Recettes non écrites"_w, n, e);
  }
  return true;
}

}  // namespace qv
