// arl.cc - command 69: acknowledgements; lots without acknowledgement.
//
// Map: codes; reading a file (inflate, "X" filter); the translation; matching
// and applying a lot; reclaiming a lot's invoices; the pass; lots without
// acknowledgement.
#include "teletrans/arl.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

#include "cards/image_vitale.h"
#include "core/config.h"
#include "core/facade.h"
#include "core/reglages.h"
#include "exchange/erreurs.h"
#include "invoicing/cache.h"
#include "invoicing/empreintes.h"
#include "invoicing/noms_dossier.h"
#include "logs/auxiliaire.h"
#include "logs/journal.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/codes_retour.h"
#include "sesam/groupes.h"
#include "sesam/routage.h"
#include "sesam/tampon.h"
#include "teletrans/commun.h"
#include "teletrans/descripteurs.h"
#include "teletrans/lots.h"
#include "teletrans/noemie.h"
#include "teletrans/numeros.h"
#include "teletrans/retours.h"

namespace qv {

using namespace plat::litteraux;

namespace {

TraducteurArl& Traducteur() {
  static TraducteurArl t;
  return t;
}

constexpr std::string_view kMarqueRejet = "\xFF\x81\x30";

std::string DescripteurLot(std::string_view lot) {
  return CheminDescripteurLot(CheminLot(RepertoireTravail("Lots"), lot, "lot"), "hil");
}

std::string DescripteurFacture(std::string_view numero) {
  return CheminDescripteur(RepertoireTravail("FSE"), numero, SorteHistorique::Facture);
}

std::string Valeur(const std::string& chemin, std::string_view section, std::string_view cle) {
  auto v = plat::chercherProfil(chemin, section, cle);
  return v ? *v : std::string();
}

// |info| with " - " and |texte| appended, unless it already ends with it.
std::string AvecNote(const std::string& info, std::string_view texte) {
  if (info.size() >= texte.size() &&
      info.compare(info.size() - texte.size(), texte.size(), texte) == 0 && !texte.empty())
    return info;
  return info.empty() ? std::string(texte) : info + " - " + std::string(texte);
}

void RafraichirFacture(std::string_view n) {
  const std::string f = RepertoireTravail("FSE");
  (void)CacheRemplacer(f, n, EntreeDuDossier(f, n, SorteHistorique::Facture));
}

void RafraichirLot(std::string_view lot) {
  const std::string lots = RepertoireTravail("Lots");
  (void)CacheRemplacer(lots, lot, EntreeDuDossier(lots, lot, SorteHistorique::Lot));
}

}  // namespace

// ---- Codes --------------------------------------------------------------------------------

bool CodeUneFacture(std::string_view c) {
  static constexpr std::string_view k[] = {"1002", "2004", "2006", "2007", "2500",
                                           "2501", "2503", "2504", "3002"};
  return std::find(std::begin(k), std::end(k), c) != std::end(k);
}

bool CodeLotEntier(std::string_view c) {
  static constexpr std::string_view k[] = {"1001", "2001", "2002", "2003", "2005", "2502", "3001",
                                           "5001", "5002", "9001", "9002", "9003", "9004"};
  if (std::find(std::begin(k), std::end(k), c) != std::end(k)) return true;
  if (c.size() == 4 && c.substr(0, 2) == "40") {
    const int n = (c[2] - '0') * 10 + (c[3] - '0');
    return c[2] >= '0' && c[2] <= '9' && c[3] >= '0' && c[3] <= '9' && n >= 1 && n <= 11;
  }
  return false;
}

std::string FactureDuTexte(std::string_view texte) {
  const std::size_t fin = texte.find_first_of(" :=");
  return std::string(texte.substr(0, std::min<std::size_t>(fin, 9)));
}

// ---- Reading a file -----------------------------------------------------------------------

std::string FiltrerBlocsX(std::string_view c) {
  std::string r;
  const std::size_t n = kTailleEnregistrementNoemie;
  bool dansRecord = false;
  for (std::size_t p = 0; p < c.size(); p += n) {
    std::string_view b = c.substr(p, n);
    if (p == 0) {
      r.append(b);
      continue;
    }
    if (!b.empty() && b[0] == '9') {
      r.append(b);
      dansRecord = false;
      continue;
    }
    const bool debut = !b.empty() && b[0] == '1';
    b.remove_prefix(std::min<std::size_t>(1, b.size()));
    if (debut) {
      const std::size_t at = b.rfind('@');
      if (at != std::string_view::npos) b = b.substr(0, at + 1);
      dansRecord = true;
    }
    (void)dansRecord;
    r.append(b);
  }
  return r;
}

bool ContenuArl(std::string_view octets, bool comX, std::string* contenu, std::string* err) {
  contenu->clear();
  // A 0-byte file is an empty ARL, not a damaged compressed one.
  if (octets.empty()) return true;
  if (octets.substr(0, 3) == "000") {
    contenu->assign(octets);
  } else {
    const std::size_t cap = octets.size() * kFacteurInflateArl;
    z_stream z{};
    if (inflateInit2(&z, 15 + 32) != Z_OK) {
      *err = "inflateInit";
      return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(octets.data()));
    z.avail_in = static_cast<uInt>(octets.size());
    std::string sortie;
    char morceau[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(morceau);
      z.avail_out = sizeof morceau;
      rc = inflate(&z, Z_NO_FLUSH);
      const std::size_t n = sizeof morceau - z.avail_out;
      if (sortie.size() + n > cap) {
        inflateEnd(&z);
        *err = plat::chaine("ARL décompressé au-delà de "_w) + std::to_string(cap) + " octets";
        return false;
      }
      sortie.append(morceau, n);
      if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) {
      *err = "ARL compressé illisible"_w;
      return false;
    }
    *contenu = std::move(sortie);
  }
  if (comX) *contenu = FiltrerBlocsX(*contenu);
  return true;
}

// ---- The translation ----------------------------------------------------------------------

void FixerTraducteurArl(TraducteurArl t) {
  Traducteur() = std::move(t);
}

std::vector<LotArl> LotsArl(std::string_view t) {
  std::vector<LotArl> r;
  for (int occ = 1; GroupeExiste(t, kGroupeArlLot, occ); ++occ) {
    std::string_view v;
    auto champ = [&](int n, std::string* s) {
      if (LireDonneesChamp(t, kGroupeArlLot, occ, n, &v) != 1) return false;
      s->assign(v);
      return true;
    };
    LotArl l;
    if (!champ(6, &l.lot)) break;
    champ(3, &l.genre);
    champ(4, &l.emetteur);
    champ(5, &l.destination);
    champ(7, &l.date);
    l.avecCode = champ(9, &l.code);
    l.avecTexte = champ(10, &l.texte);
    l.texte = TexteRetour(l.texte);
    l.code = TexteRetour(l.code);
    r.push_back(std::move(l));
  }
  return r;
}

// ---- Reclaiming ---------------------------------------------------------------------------

namespace {

// Whether the user, the setting or the caller's rule reclaims lot |lot|.
bool Recycler(std::string_view lot) {
  const std::string L(lot);
  switch (Lire(kRecyclage)) {
    case Reponse3::Oui:
      (void)EnregistrerSignalement(
          "Tentative de récupéreration du lot "_w.data() + L +
              plat::chaine(" en erreur.\n>> Déverrouillage des FSE/DRE récupérables,\n>> Ces "_w
                           "FSE/DRE peuvent sinon être refaites en les relisant et en utilisant "_w
                           "le circuit papier traditionnel, avant de les éliminer "_w
                           "définitivement."_w),
          "Information", plat::MB_OK | plat::MB_ICONINFORMATION, !RetourPourAppelant());
      return true;
    case Reponse3::Non:
      return false;
    case Reponse3::Demander:
      break;
  }
  bool oui = false;
  (void)PoserQuestion(
      "Voulez-vous récupérer le lot "_w.data() + L +
          plat::chaine(" en erreur ?\n>> Si oui, déverrouillage des FSE/DRE récupérables,\n>> "_w
                       "Sinon, les FSE/DRE devront être refaites en les relisant et en utilisant "_w
                       "le circuit papier traditionnel."_w),
      "Erreur détectée - choix du traitement"_w, plat::MB_YESNO | plat::MB_ICONQUESTION,
      !RetourPourAppelant(), &oui);
  return oui;
}

// What reclaiming did: whether an invoice was refused (not reclaimed, or
// already sent again).
struct IssueRecup {
  bool rejetee = false;
};

// The "Deverrouille FSE" of a lot in error: every invoice of the lot but
// |exclue| goes back to wait for a new lot, or is marked in error.
IssueRecup RecupererLot(std::string_view lot, std::string_view exclue, std::string_view cause) {
  IssueRecup issue;
  const bool recycler = Recycler(lot);
  const std::string s = PartieDuLot(lot);
  const bool dre = s == "DRE";
  const std::string factures = RepertoireTravail("FSE");
  for (const std::string& n : FacturesDuLot(lot)) {
    const std::string d = DescripteurFacture(n);
    if (!plat::existeFichier(d)) continue;
    const bool exclueIci = n == exclue;
    std::vector<plat::CleProfil> cles;
    // A grouping key of its own, so reclaimed invoices form a lot together.
    std::string cle = Valeur(d, n, "Regroup" + s);
    if (!cle.empty()) {
      cle.resize(std::max<std::size_t>(cle.size(), dre ? kCleRegroupDRE : kCleRegroupFSE), ' ');
      const std::size_t barre = cle.rfind('/');
      if (cle.size() + lot.size() + 1 <= 75) {
        const std::string suffixe = "/" + std::string(lot);
        const bool dejaFait =
            cle.size() >= suffixe.size() &&
            cle.compare(cle.size() - suffixe.size(), suffixe.size(), suffixe) == 0;
        if (!dejaFait) {
          if (barre != std::string::npos) cle.resize(barre);
          cle += suffixe;
        }
        cles.push_back({"Regroup" + s, cle});
      }
    }
    const std::string info = Valeur(d, n, "Info");
    if (recycler && !exclueIci) {
      const std::string reemis = Valeur(d, n, plat::chaine("Réémission"_w) + s);
      const std::string dans = Valeur(d, n, "Dans" + s);
      if (reemis == "O" && dans.empty()) {
        // Reclaimed already and not sent since: nothing more to do.
        if (!cles.empty()) EcrireDescripteur(d, n, cles);
        continue;
      }
      if (reemis == "O") {
        cles.push_back({"Info", AvecNote(info, "Erreur persistante")});
        EcrireDescripteur(d, n, cles);
        (void)EnregistrerSignalement(
            plat::chaine(
                "Erreur persistante :\n>> Des FSE/DRE sont définitivement en erreur de "_w
                "télétransmission et vraisemblablement non prises en compte.\n>> Ces "_w
                "FSE/DRE doivent être rééditées par le circuit papier traditionnel.\n     "_w
                "(relire ces factures et imprimer un duplicata)"_w),
            "Avertissement", plat::MB_OK | plat::MB_ICONWARNING, !RetourPourAppelant());
        NoterFactures({n}, GenreDuNumero(lot), 'X', "Erreur persistante");
        EcrireJournal(dre ? "Erreur sur DRE" : "Erreur sur FSE", n, "Erreur persistante");
        issue.rejetee = true;
        RafraichirFacture(n);
        continue;
      }
      const std::string depose = CheminDansDossier(factures, "File" + n + (dre ? ".dr_" : ".fs_"));
      const std::string attente = CheminDansDossier(factures, "File" + n + (dre ? ".dre" : ".fse"));
      std::string e;
      if (plat::existeFichier(depose) && !plat::renommerFichier(depose, attente, false, &e)) {
        EcrireJournal("Facture non déverrouillée"_w, n, e);
        issue.rejetee = true;
        continue;
      }
      cles.push_back({"Dans" + s, std::nullopt});
      cles.push_back({"Envoi" + s, std::nullopt});
      cles.push_back({"Erreur" + s, std::nullopt});
      cles.push_back({plat::chaine("Réémission"_w) + s, "O"});
      cles.push_back({"Info", AvecNote(info, "FSE/DRE " + std::string(cause) +
                                                 plat::chaine(" déverrouillée"_w))});
      EcrireDescripteur(d, n, cles);
      NoterFactures({n}, GenreDuNumero(lot), 'I', cause);
    } else {
      const std::string note =
          std::string(kMarqueRejet) +
          (recycler ? "<< FSE/DRE en erreur et rejetée"_w.data() : "<< FSE/DRE en erreur");
      if (info.find(note) == std::string::npos) cles.push_back({"Info", info + note});
      EcrireDescripteur(d, n, cles);
      NoterFactures({n}, GenreDuNumero(lot), 'X', cause);
      EcrireJournal(dre ? "Erreur sur DRE" : "Erreur sur FSE", n, cause);
      issue.rejetee = true;
    }
    RafraichirFacture(n);
  }
  return issue;
}

// The unmatched report in ARL_nrap.log.
void NoterNonRapproche(const LotArl& l) {
  if (!OuvrirTraceAuxiliaire(DossierReception(), "ARL_nrap.log")) return;
  (void)EcrireTraceAuxiliaire("Lot " + l.lot + plat::chaine(" non trouvé pour l'ARL :"_w) +
                              " Emetteur = " + l.emetteur + " Destinataire = " + l.destination +
                              " Erreur = " + (l.code.empty() ? "rien" : l.code) +
                              " Texte = " + l.texte);
  FermerTraceAuxiliaire();
}

bool Correspond(const std::string& d, const std::string& lot, const LotArl& l) {
  if (!Valeur(d, lot, "Erreur").empty()) return false;
  const std::string numDest = Valeur(d, lot, "NumDest");
  if (!numDest.empty()) {
    if (l.genre != "2" || l.destination.size() < 14 || numDest.size() < 14) return false;
    if (l.destination.substr(6, 2) != numDest.substr(6, 2) ||
        l.destination.substr(11, 3) != numDest.substr(11, 3))
      return false;
  }
  return l.emetteur == Valeur(d, lot, "NumEmet") && l.date == Valeur(d, lot, "Date");
}

}  // namespace

// ---- Matching and applying ----------------------------------------------------------------

void AppliquerArl(const std::vector<LotArl>& lots, std::string_view empreinte,
                  std::vector<std::string>* lignes, bool* rapproche) {
  *rapproche = true;
  const std::string idArl(empreinte.substr(0, 16));
  for (const LotArl& l : lots) {
    std::string lot = l.lot;
    if (lot.size() < 3) lot.insert(0, 3 - lot.size(), '0');
    std::string ligne = "LOT: " + lot;
    if (l.avecCode && !l.code.empty()) ligne += "   (ARL code " + l.code + ")";
    if (l.avecTexte) ligne += "   " + l.texte;
    if (!NumeroLotValide(lot)) {
      NoterNonRapproche(l);
      ligne += plat::chaine(" (ARL non rapproché)"_w);
      *rapproche = false;
      lignes->push_back(ligne);
      continue;
    }
    const std::string d = DescripteurLot(lot);
    const bool existe = plat::existeFichier(d) && plat::sectionProfilExiste(d, lot);
    if (existe && Valeur(d, lot, kCleEmpreinteArl) == idArl) {
      lignes->push_back(ligne);  // applied before an interruption
      continue;
    }
    if (!existe || !Correspond(d, lot, l)) {
      NoterNonRapproche(l);
      ligne += plat::chaine(" (ARL non rapproché)"_w);
      *rapproche = false;
      lignes->push_back(ligne);
      continue;
    }
    const std::string s = PartieDuLot(lot);
    const std::string erreur = l.code.empty() ? "0" : l.code;
    std::vector<plat::CleProfil> cles;
    if (l.avecCode) ItemUpdate_FSE(lot, "Erreur" + s, erreur);
    if (l.avecTexte) {
      cles.push_back({"Info", AvecNote(Valeur(d, lot, "Info"), l.texte)});
      NoterLot(lot, l.code.empty() ? 'A' : 'X', l.texte);
      if (l.code.empty() && Lire(kExportFSE))
        SSV_Touche_Factures_du_lot_str(lot, "FSE.par", s == "DRE" ? 'B' : 'A', l.texte);
      EcrireJournalEtendu("ARL lot", lot, l.texte);
    }
    if (l.code.empty() && Lire(kMarqueAcquitte)) FinaliserFacturesDuLot(lot);
    if (CodeUneFacture(l.code)) {
      std::string exclue = NumeroFacture(FactureDuTexte(l.texte));
      // Only an invoice of the acknowledged lot is judged; one of another lot
      // stays as it is.
      const std::vector<std::string> duLot = FacturesDuLot(lot);
      if (!exclue.empty() && std::find(duLot.begin(), duLot.end(), exclue) == duLot.end()) {
        ligne +=
            plat::chaine(" (FSE/DRE "_w) + exclue + plat::chaine(" hors de ce lot, ignorée)"_w);
        exclue.clear();
      }
      const IssueRecup r = RecupererLot(lot, exclue, "dans un lot contenant des FSE/DRE en erreur");
      if (exclue.empty()) {
        ligne += plat::chaine(" (lot entièrement déverrouillé)"_w);
      } else {
        ligne +=
            plat::chaine(" (lot déverrouillé, FSE/DRE "_w) + exclue + plat::chaine(" éliminée)"_w);
        lignes->push_back(ligne);
        ligne = ">> Cette FSE/DRE doit être refaite en la relisant et en utilisant"_w;
        lignes->push_back(ligne);
        ligne = "   le circuit papier traditionnel";
      }
      (void)r;
    } else if (CodeLotEntier(l.code)) {
      const IssueRecup r = RecupererLot(lot, "", "dans un lot en erreur");
      ligne += r.rejetee ? plat::chaine(" (lot entièrement rejeté)"_w)
                         : plat::chaine(" (lot entièrement déverrouillé)"_w);
    }
    // The lot's result last, with the acknowledgement that gave it.
    if (l.avecCode) cles.push_back({"Erreur", erreur});
    cles.push_back({std::string(kCleEmpreinteArl), idArl});
    EcrireDescripteur(d, lot, cles);
    MarquerLotAcquitte(lot);
    RafraichirLot(lot);
    lignes->push_back(ligne);
  }
}

// ---- The pass -----------------------------------------------------------------------------

int PasseTraduireArl() {
  AfficherStatut(kStatutTraductionArl);
  std::size_t restants = 0;
  const std::string nom = PremierFichierRetour("*.arl", &restants);
  if (nom.empty()) {
    AfficherStatut(kStatutFinTraductionArl);
    return 0;
  }
  const std::string chemin = CheminDansDossier(DossierReception(), nom);
  std::string octets, contenu, e;
  auto ecarter = [&](std::string_view extension) {
    std::string e2;
    if (!MettreDeCote(nom, extension, &e2)) {
      EcrireJournal("ARL non mis de côté"_w, nom, e2);
      return -1;
    }
    return static_cast<int>(restants - 1);
  };
  if (!plat::lireFichier(chemin, &octets, &e)) {
    AfficherStatut(kStatutArlImpossible);
    EcrireJournal("ARL illisible", nom, e);
    return -1;
  }
  const std::string empreinte = EmpreinteSha256(octets);
  if (RetourDejaApplique(empreinte)) {
    EcrireJournal("ARL déjà appliqué"_w, nom);
    return ecarter("");
  }
  const bool lu = ContenuArl(octets, Lire(kTypeCOM).substr(0, 1) == "X", &contenu, &e);
  Tracer(plat::formater("DLG Traduire ARL (cas %u) = %X  (taille = %u)", 0u, lu ? 0u : 1u,
                        static_cast<unsigned>(contenu.size())));
  if (!lu) {
    AfficherStatut(kStatutArlImpossible);
    ErreurTeletransmission(e, "Lire ARL");
    EcrireJournal("ARL refusé"_w, nom, e);
    return ecarter("");
  }
  if (contenu.empty()) {
    (void)EnregistrerSignalement(kArlVide, "Avertissement", plat::MB_OK | plat::MB_ICONWARNING,
                                 !RetourPourAppelant());
    std::string e2;
    if (!NoterRetourApplique(empreinte, &e2)) return -1;
    return ecarter("");
  }
  TamponSsv entree = NouveauTampon(std::max(kTamponArlMin, contenu.size() + 10 + 16));
  if (!AjouterGroupe(&entree, kGroupeArlContenu, {contenu})) {
    ErreurTeletransmission("Erreur d'allocation", "Traduire ARL");
    return -1;
  }
  std::string sortie;
  uint16_t rc = 0;
  if (Traducteur()) {
    rc = Traducteur()(entree.octets, &sortie);
  } else {
    rc = AppelTraduireARL({entree.octets}, &sortie);
  }
  Tracer(plat::formater("Traduire ARL = %X  (taille = %u)", static_cast<unsigned>(rc),
                        static_cast<unsigned>(sortie.size())));
  if (rc == 0xFD01) {
    // For the other acknowledgement handlers (online services, attachments).
    EcrireJournal("ARL pour un autre service", nom);
    std::string e2;
    if (!NoterRetourApplique(empreinte, &e2)) return -1;
    return ecarter("");
  }
  if (rc != 0) {
    SignalerErreurSesam(IdBibliotheque::Ssv, rc);
    AfficherStatut(kStatutDecodageArlImpossible);
    EcrireJournal("ARL non traduit", nom, plat::formater("%04X", static_cast<unsigned>(rc)));
    return ecarter("");
  }
  std::vector<std::string> lignes;
  bool rapproche = true;
  AppliquerArl(LotsArl(sortie), empreinte, &lignes, &rapproche);
  MontrerRetours("ARL", kTitreArl, lignes);
  if (!NoterRetourApplique(empreinte, &e)) {
    EcrireJournal("ARL inachevé"_w, nom, e);
    return -1;
  }
  return ecarter(rapproche ? "" : "nrp");
}

Unite TravailTraduireArl(plat::HWND, int) {
  return PasseTraduireArl() > 0 ? Unite::Reste : Unite::Fini;
}

// ---- Lots without acknowledgement ----------------------------------------------------------

bool TraiterLotsSansArl() {
  const std::string lots = RepertoireTravail("Lots");
  const std::string recept =
      Valeur(CheminDansDossier(lots, "Recept"), plat::chaine("Dernière_réception"_w), "Date");
  if (recept.empty()) return true;
  bool ok = true;
  std::vector<std::string> lignes;
  for (const std::string& nom : ListerLotsOuFichiers(lots, "lo_")) {
    if (nom.size() < 8) continue;
    const std::string lot = nom.substr(5, 3);
    if (!NumeroLotValide(lot)) continue;
    const std::string d = DescripteurLot(lot);
    const std::string envoi = Valeur(d, lot, "Envoi");
    if (envoi.empty() || !Valeur(d, lot, "Erreur").empty()) continue;
    long long minutes = 0;
    if (!MinutesEntre(envoi, recept, &minutes) || minutes < kMinutesSansArl) continue;
    const std::string s = PartieDuLot(lot);
    const std::string info = Valeur(d, lot, "Info");
    const std::string type = Valeur(d, lot, "Type");
    const bool reemis = LotReemis(lot);
    auto persistante = [&] {
      EcrireDescripteur(d, lot,
                        {{"Info", AvecNote(info, "Erreur persistante")}, {"Erreur", "sans ARL"}});
      InfoUpdate_FSE(lot, std::string(kMarqueInfo) + "Erreur persistante");
      ItemUpdate_FSE(lot, "Erreur" + s, "sans ARL");
      (void)EnregistrerSignalement(
          plat::chaine("Erreur persistante :\n>> Des FSE/DRE sont définitivement en erreur de "_w
                       "télétransmission et vraisemblablement non prises en compte.\n>> Ces "_w
                       "FSE/DRE doivent être rééditées par le circuit papier traditionnel.\n     "_w
                       "(relire ces factures et imprimer un duplicata)"_w),
          "Avertissement", plat::MB_OK | plat::MB_ICONWARNING, !RetourPourAppelant());
      NoterLot(lot, 'X', "sans ARL");
      NoterFactures(FacturesDuLot(lot), GenreDuNumero(lot), 'X', "sans ARL");
      EcrireJournal("Erreur sur lot", lot, "sans ARL");
    };
    if (s == "FSE" && !reemis && (type == "IRIS" || type == "DEGRADE")) {
      ItemUpdate_FSE(lot, "ErreurFSE", "0");
      EcrireDescripteur(
          d, lot,
          {{"Info", AvecNote(info, plat::chaine("Lot en mode dégradé"_w))}, {"Erreur", "0"}});
      NoterLot(lot, 'A', "0");
      NoterFactures(FacturesDuLot(lot), GenreLot::FSE, 'A', "0");
      EcrireJournalEtendu(plat::chaine("ARL lot dégradé"_w), lot);
      if (Lire(kMarqueAcquitte)) {
        FinaliserFacturesDuLot(lot);
        MarquerLotAcquitte(lot);
      }
    } else if (const std::string attente = Valeur(d, lot, "Attente"); !attente.empty()) {
      long long depuis = 0;
      if (!MinutesEntre(attente, recept, &depuis) || depuis < kMinutesAttenteMax) continue;
      persistante();
    } else if (reemis) {
      persistante();
      MarquerLotAcquitte(lot);
    } else {
      bool deverrouiller = false;
      switch (Lire(kRecyclage)) {
        case Reponse3::Oui:
          deverrouiller = true;
          break;
        case Reponse3::Non:
          break;
        case Reponse3::Demander:
          (void)PoserQuestion("Déverrouiller le lot "_w.data() + lot + " ?",
                              "Pas d'ARL sous 48 heures", plat::MB_YESNO | plat::MB_ICONQUESTION,
                              !RetourPourAppelant(), &deverrouiller);
          break;
      }
      if (!deverrouiller) {
        ItemUpdate_FSE(lot, "Erreur" + s, "sans ARL");
        EcrireDescripteur(d, lot,
                          {{"Info", AvecNote(info, "Lot sans ARL")}, {"Erreur", "sans ARL"}});
        NoterLot(lot, 'X', "sans ARL");
        NoterFactures(FacturesDuLot(lot), GenreDuNumero(lot), 'X', "sans ARL");
        EcrireJournal("Erreur sur lot", lot, "sans ARL");
        MarquerLotAcquitte(lot);
      } else {
        std::string e;
        const std::string lo_ = CheminLot(lots, lot, "lo_");
        if (plat::existeFichier(lo_) &&
            !plat::renommerFichier(lo_, CheminLot(lots, lot, "lot"), false, &e)) {
          EcrireJournal("Lot non déverrouillé"_w, lot, e);
          ok = false;
        } else if (plat::existeFichier(CheminLot(lots, lot, "lot"))) {
          ItemUpdate_FSE(lot, "Envoi" + s, std::nullopt);
          ItemUpdate_FSE(lot, plat::chaine("Réémission"_w) + s, "O");
          EcrireDescripteur(
              d, lot,
              {{"Dans", std::nullopt},
               {"Envoi", std::nullopt},
               {plat::chaine("Réémission"_w), "O"},
               {"Info", AvecNote(info, plat::chaine("Lot sans ARL déverrouillé"_w))}});
        }
        NoterLot(lot, 'I', "sans ARL");
      }
    }
    RafraichirLot(lot);
  }
  return ok;
}

}  // namespace qv
