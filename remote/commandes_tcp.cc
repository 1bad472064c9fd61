#include "remote/commandes_tcp.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "core/config.h"
#include "core/interaction.h"
#include "core/lancement.h"
#include "core/reglages.h"
#include "core/version.h"
#include "dispatch/commandes.h"
#include "dispatch/retour.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/profil.h"
#include "platform/sockets.h"
#include "remote/groupe_fichiers.h"
#include "sesam/apisv.h"

namespace qv {

// One request as its word's handler gets it.
struct AppelTcp {
  const MotTcp* mot = nullptr;
  std::string_view reste;           // everything after "://"
  std::vector<std::string_view> a;  // the row's arguments, the last cut when the row says so
  DossierDistant dossier;           // the folder of the row's rule, resolved

  // The first argument after the directory key.
  std::size_t premier() const { return mot->acces.dossier == DossierMot::Cle ? 1 : 0; }
};

namespace {

ContexteTcp g_contexte;

// READSTRING and READFILESTRING values are limited as the profile reader's
// buffer was.
constexpr std::size_t kValeurMax = 4096;
// RETURN's connection test waits at most this long on the loop's thread.
constexpr int kDelaiConnexionMs = 2000;
constexpr std::string_view kKoEcritureFichiers = "Ecriture des fichiers impossible";
constexpr std::string_view kKoAccesRepertoire = "Accès au répertoire impossible"_w;
constexpr std::string_view kKoTechnique = "Erreur technique interne au serveur";
// A reader station's name.
constexpr std::size_t kNomLecteurMax = 79;

ReponseTcp Ok() {
  return {ReponseOk(), false};
}
ReponseTcp Ok(std::string_view donnees) {
  // Data the frame cannot carry is refused whole, never cut.
  if (!PeutEncadrer(donnees))
    return {ReponseKo(plat::chaine("Contenu non transmissible (fin de trame dans les données)"_w)),
            false};
  return {ReponseOk(donnees), false};
}
ReponseTcp Ko(std::string_view raison) {
  return {ReponseKo(raison), false};
}

std::string Deux(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

ReponseTcp Test(const AppelTcp&) {
  const plat::DateHeure d = plat::horloge().maintenant();
  std::time_t t = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char iso[32];
  std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string texte = plat::chaine("Réponse serveur "_w) + kNomModule + " " + kVersionProduit +
                      " depuis " + plat::nomHote() + " le " + Deux(d.jour) + "/" + Deux(d.mois) +
                      "/" + std::to_string(d.annee) + plat::chaine(" à "_w) + Deux(d.heure) + ":" +
                      Deux(d.minute) + ":" + Deux(d.seconde) + " ( ISO8601 " + iso + " )";
  return Ok(texte);
}

ReponseTcp Echo(const AppelTcp& a) {
  return Ok(a.reste);
}

// A launch request; |etat| the show state, or none for the remembered one.
ReponseTcp Lancer(std::string_view reste, std::optional<int> etat) {
  std::string requete(reste);
  for (char& c : requete)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (requete.empty()) return Ko("EInteraction non reconnue");
  const unsigned char lettre = static_cast<unsigned char>(requete[0]);
  const TraductionLettre t = TraduireLettre(lettre);
  if (t.issue == IssueLettre::Inconnue) return Ko("EInteraction non reconnue");
  if (!g_contexte.lancer) return Ko(kKoNonDisponible);
  // One answer awaited at a time: a background letter the module would
  // accept meanwhile must not take the pending answer over.
  const CanauxRetour& canaux = CanauxRetourInstalles();
  if (canaux.requeteTcpEnAttente && canaux.requeteTcpEnAttente())
    return Ko(std::string("EInteraction en cours (") +
              static_cast<char>(LettreDuMode(g_interaction.modeInitial)) + ")");
  if (!etat) etat = g_contexte.lireAffichage ? g_contexte.lireAffichage() : 1;
  if (g_contexte.memoriserAffichage) g_contexte.memoriserAffichage(*etat);
  const uint32_t mode = t.bits | kModeAppelant;
  const std::string parametre = requete.substr(1, kParametreMax);
  if (!g_contexte.lancer(mode, parametre)) {
    const char enCours = static_cast<char>(LettreDuMode(g_interaction.modeInitial));
    return Ko(std::string("EInteraction en cours (") + enCours + ")");
  }
  if (mode == kModeAppelant) return Ok("");
  return {{}, true};
}

ReponseTcp Exec(const AppelTcp& a) {
  return Lancer(a.reste, std::nullopt);
}
ReponseTcp ExecShow(const AppelTcp& a) {
  return Lancer(a.reste, 9);
}
ReponseTcp ExecHide(const AppelTcp& a) {
  return Lancer(a.reste, 0);
}

// [<dir> /] file / section / key / value
ReponseTcp EcrireChaine(const AppelTcp& a) {
  const std::size_t i = a.premier();
  std::string chemin, raison, err;
  if (!a.dossier.fichier(a.a[i], &chemin, &raison)) return Ko(raison);
  if (!a.dossier.ecrireCle(chemin, a.a[i + 1], a.a[i + 2], a.a[i + 3], &err))
    return Ko(kKoEcriture);
  return Ok(a.a[i + 3]);
}

// [<dir> /] file / section / key (cut)
ReponseTcp LireChaine(const AppelTcp& a) {
  const std::size_t i = a.premier();
  std::string chemin, raison, valeur;
  if (!a.dossier.fichier(a.a[i], &chemin, &raison) ||
      !a.dossier.lireCle(chemin, a.a[i + 1], a.a[i + 2], kValeurMax, &valeur, &raison))
    return Ko(raison);
  return Ok(valeur);
}

// [<dir> /] file / data
ReponseTcp EcrireFichier(const AppelTcp& a) {
  const std::size_t i = a.premier();
  std::string chemin, raison, err;
  if (!a.dossier.fichier(a.a[i], &chemin, &raison)) return Ko(raison);
  if (!a.dossier.remplacer(chemin, a.a[i + 1], &err)) return Ko(kKoEcriture);
  return Ok(chemin);
}

// [<dir> /] file (cut)
ReponseTcp LireFichier(const AppelTcp& a) {
  std::string chemin, raison, contenu;
  if (!a.dossier.fichier(a.a[a.premier()], &chemin, &raison)) return Ko(raison);
  switch (a.dossier.lire(chemin, &contenu)) {
    case IssueLecture::Impossible:
      return Ko(kKoOuverture);
    case IssueLecture::Secret:
      return Ko(plat::chaine("Fichier contenant un secret non lisible à distance"_w));
    case IssueLecture::Faite:
      break;
  }
  return Ok(contenu);
}

ReponseTcp Supprimer(const AppelTcp& a) {
  std::string chemin, raison;
  if (!a.dossier.fichier(a.a[1], &chemin, &raison)) return Ko(raison);
  bool absent = false;
  if (!a.dossier.supprimer(chemin, &absent)) return Ko(absent ? kKoOuverture : "Echec du remove");
  return Ok();
}

ReponseTcp Renommer(const AppelTcp& a) {
  std::string ancien, nouveau, raison;
  if (!a.dossier.fichier(a.a[1], &ancien, &raison)) return Ko(raison);
  if (!a.dossier.fichier(a.a[2], &nouveau, &raison)) return Ko(raison);
  if (!plat::existeFichier(ancien)) return Ko(kKoOuverture);
  // Never over another file: a rename that would replace one is refused.
  if (!a.dossier.renommer(ancien, nouveau)) return Ko("Echec du rename");
  return Ok();
}

// The names followed each by a carriage return; a name the frame cannot
// carry makes the whole answer a refusal.
ReponseTcp Lister(const AppelTcp& a) {
  std::string liste;
  for (const std::string& nom : a.dossier.lister(a.a[1])) liste += nom + "\r";
  return Ok(liste);
}

// Moves the file into the directory's backup folder ("<directory>bak"),
// never over a file already kept there.
ReponseTcp Sauvegarder(const AppelTcp& a) {
  std::string chemin, raison, bak;
  if (!a.dossier.fichier(a.a[1], &chemin, &raison)) return Ko(raison);
  if (!plat::existeFichier(chemin)) return Ko(kKoOuverture);
  if (!a.dossier.dossierDeCote(&bak) || !a.dossier.mettreDeCote(chemin, a.a[1]))
    return Ko("Echec du rename");
  return Ok(chemin);
}

ReponseTcp Param(const AppelTcp& a) {
  const std::string_view reste = a.reste;
  const std::size_t egal = reste.find('=');
  if (egal == std::string_view::npos || reste.substr(0, egal) != "HWNDEXPORT")
    return Ko(plat::chaine("Syntaxe de la commande incorrecte (type de paramètre)"_w));
  const std::string_view v = reste.substr(egal + 1);
  long long n = 0;
  if (v.empty() || v.size() > 10)
    return Ko(plat::chaine("Syntaxe de la commande incorrecte (valeur du paramètre)"_w));
  for (char c : v) {
    if (c < '0' || c > '9')
      return Ko(plat::chaine("Syntaxe de la commande incorrecte (valeur du paramètre)"_w));
    n = n * 10 + (c - '0');
  }
  g_interaction.hwndNotification = static_cast<plat::HWND>(n);
  return Ok();
}

// host / port (cut)
ReponseTcp Retour(const AppelTcp& a) {
  const std::string_view hote = a.a[0];
  const std::string_view port = a.a[1];
  if (hote.size() >= 80) return Ko(kKoSyntaxe);
  if (!DansListe(Lire(kServeurReturnHotes), hote))
    return Ko(plat::chaine("Hôte non autorisé : "_w) + std::string(hote));
  int p = 0;
  for (char c : port) {
    if (c < '0' || c > '9' || p > 65535) return Ko(kKoSyntaxe);
    p = p * 10 + (c - '0');
  }
  if (port.empty() || p > 65535) return Ko(kKoSyntaxe);
  std::string err;
  const int fd = plat::prises().connecter(hote, static_cast<uint16_t>(p), kDelaiConnexionMs, &err);
  const std::string ou = std::string(hote) + ":" + std::string(port);
  if (fd >= 0) {
    plat::prises().fermer(fd);
    Tracer("\nConnexion serveur OK sur " + ou);
  } else {
    Tracer("\nConnexion serveur KO sur " + ou);
  }
  return Ok();
}

// Unpacks the tar.gz that ends the request into the directory: every member
// is checked and read within the cap before the first file is written.
ReponseTcp DeballerFichiers(const AppelTcp& a) {
  const std::size_t cap = std::min(kGroupeMax, a.a[1].size() * kFacteurInflation);
  std::vector<MembreGroupe> membres;
  std::string err, raison;
  if (!DeballerGroupe(a.a[1], cap, &membres, &err)) {
    Tracer("\nWRITELISTFILES : " + err);
    return Ko(kKoEcritureFichiers);
  }
  std::vector<std::string> chemins;
  for (const MembreGroupe& m : membres) {
    std::string chemin;
    if (!a.dossier.fichier(m.first, &chemin, &raison)) {
      Tracer("\nWRITELISTFILES : " + raison);
      return Ko(kKoEcritureFichiers);
    }
    chemins.push_back(chemin);
  }
  for (std::size_t i = 0; i < membres.size(); ++i)
    if (!a.dossier.remplacer(chemins[i], membres[i].second, &err)) {
      Tracer("\nWRITELISTFILES : " + err);
      return Ko(kKoEcritureFichiers);
    }
  return Ok(a.dossier.chemin() + "/*");
}

// The names to pack: those matching the pattern or, with extensions, their
// companions of the same base name (and the match itself when a companion
// was found, or always when the first extension is empty).
std::vector<std::string> NomsAEmballer(const DossierDistant& dossier, std::string_view motif,
                                       const std::vector<std::string_view>& extensions) {
  const std::vector<std::string> tous = dossier.lister("*");
  auto existe = [&](const std::string& nom) {
    for (const std::string& t : tous)
      if (plat::egalSansCasse(t, nom)) return true;
    return false;
  };
  std::vector<std::string> noms;
  for (const std::string& f : dossier.lister(motif)) {
    if (extensions.empty()) {
      noms.push_back(f);
      continue;
    }
    const std::string base = f.substr(0, f.rfind('.'));
    std::vector<std::string> compagnons;
    for (std::string_view ext : extensions) {
      if (ext.empty()) continue;
      const std::string nom = base + (ext[0] == '.' ? "" : ".") + std::string(ext);
      if (!plat::egalSansCasse(nom, f) && existe(nom)) compagnons.push_back(nom);
    }
    if (!compagnons.empty() || extensions[0].empty()) noms.push_back(f);
    for (std::string& c : compagnons) noms.push_back(std::move(c));
  }
  return noms;
}

// Packs the matching files (and companions) of the directory; with
// |sauvegarder| each packed file then moves into the backup folder.
ReponseTcp EmballerFichiers(const AppelTcp& a, bool sauvegarder) {
  std::vector<std::string_view> parties;
  std::string_view r = a.a[1];
  for (std::size_t barre; (barre = r.find('/')) != std::string_view::npos;) {
    parties.push_back(r.substr(0, barre));
    r.remove_prefix(barre + 1);
  }
  parties.push_back(r);
  const std::vector<std::string_view> extensions(parties.begin() + 1, parties.end());
  std::vector<MembreGroupe> membres;
  std::vector<std::string> chemins;
  std::string raison;
  for (const std::string& nom : NomsAEmballer(a.dossier, parties[0], extensions)) {
    std::string chemin, contenu;
    // A name the rule refuses, a link out of the folder or the configuration
    // file is never packed.
    if (!a.dossier.fichier(nom, &chemin, &raison)) {
      Tracer("\nREADLISTFILES : " + raison);
      continue;
    }
    const IssueLecture lu = a.dossier.lire(chemin, &contenu);
    if (lu == IssueLecture::Impossible) return Ko(kKoAccesRepertoire);
    if (lu == IssueLecture::Secret) {
      Tracer(plat::chaine("\nREADLISTFILES : fichier contenant un secret écarté : "_w) + nom);
      continue;
    }
    membres.emplace_back(nom, std::move(contenu));
    chemins.push_back(chemin);
  }
  std::string archive, err;
  if (!EmballerGroupe(membres, &archive, &err)) {
    Tracer("\nREADLISTFILES : " + err);
    return Ko(kKoTechnique);
  }
  ReponseTcp reponse = Ok(archive);
  if (!sauvegarder || reponse.trame.rfind("OK/", 0) != 0) return reponse;
  std::string bak;
  if (!a.dossier.dossierDeCote(&bak)) return Ko(kKoTechnique);
  for (std::size_t i = 0; i < chemins.size(); ++i)
    if (!a.dossier.mettreDeCote(chemins[i], membres[i].first)) {
      Tracer("\nREADBACKUPLISTFILES : " + chemins[i]);
      return Ko(kKoTechnique);
    }
  return reponse;
}

ReponseTcp Emballer(const AppelTcp& a) {
  return EmballerFichiers(a, false);
}
ReponseTcp EmballerEtMettreDeCote(const AppelTcp& a) {
  return EmballerFichiers(a, true);
}

// A decimal number of at most 9 digits.
bool Nombre(std::string_view s, int* n) {
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *n = v;
  return true;
}

// A menu command posted to the command window, when the entry is one and is
// not disabled.
ReponseTcp Commande(const AppelTcp& a) {
  int n = 0;
  if (!Nombre(a.a[0], &n)) return Ko(kKoSyntaxe);
  if (n > 0xFFFF || !CommandeConnue(n) || MenuGrise(n)) return Ko(kKoCode);
  if (!g_contexte.posterCommande) return Ko(kKoNonDisponible);
  if (g_contexte.memoriserAffichage) g_contexte.memoriserAffichage(9);
  g_contexte.posterCommande(n);
  return Ok();
}

// The pointer on the front panel; a module without one says so.
ReponseTcp Pointeur(const AppelTcp& a, bool clic) {
  int x = 0, y = 0;
  if (!Nombre(a.a[0], &x) || !Nombre(a.a[1], &y)) return Ko(kKoSyntaxe);
  if (g_contexte.memoriserAffichage) g_contexte.memoriserAffichage(9);
  if (!g_contexte.pointeur) return Ko(kKoNonDisponible);
  g_contexte.pointeur(clic, x, y);
  return Ok();
}

ReponseTcp Deplacer(const AppelTcp& a) {
  return Pointeur(a, false);
}
ReponseTcp Cliquer(const AppelTcp& a) {
  return Pointeur(a, true);
}

// A library call on the client's behalf; the reply carries the library's
// code and output, framed by its own lengths.
ReponseTcp AppelApisv(const AppelTcp& a) {
  if (g_contexte.memoriserAffichage) g_contexte.memoriserAffichage(9);
  return {ServirRequeteApisv(a.reste), false};
}

// The client registers as the reader station: no answer. With an instance
// identifier, Instances.par of the module's folder says which instance the
// station serves.
ReponseTcp Lecteur(const AppelTcp& a) {
  const std::string_view nom = a.reste;
  bool admis = !nom.empty() && nom.size() <= kNomLecteurMax;
  for (unsigned char c : nom) admis = admis && c >= 0x20 && c != '/' && c != '=' && c != ']';
  if (!admis) return Ko(kKoSyntaxe);
  if (!g_config.identifiantInstance.empty() && !g_config.dossierModule.empty()) {
    std::string err;
    if (!plat::ecrireProfil(g_config.dossierModule + "/Instances.par", "Readers", nom,
                            g_config.identifiantInstance, &err))
      Tracer("\nInstances.par : " + err);
  }
  ReponseTcp r;
  r.lecteur = std::string(nom);
  return r;
}

// The secret given again once the connection counts: the server has nothing
// more to do with it.
ReponseTcp SecretDejaDonne(const AppelTcp&) {
  return Ko(kKoInconnue);
}

using M = MasqueTcp;
constexpr AccesFichiers kSansFichier{};
constexpr AccesFichiers Interface(unsigned droits) {
  return {DossierMot::Interface, droits};
}
constexpr AccesFichiers Repertoire(unsigned droits) {
  return {DossierMot::Cle, droits};
}

// The words. A word that names files gets its folder from its rule, and the
// folder refuses what the rule does not grant.
// clang-format off
constexpr MotTcp kMots[] = {
    // word                 handler                 setting           masked        args cut    files
    {"TEST",                Test,                   nullptr,          M::Aucun,     0, false, kSansFichier},
    {"ECHO",                Echo,                   nullptr,          M::Aucun,     0, false, kSansFichier},
    {"EXEC",                Exec,                   nullptr,          M::Parametre, 0, false, kSansFichier},
    {"EXECSHOW",            ExecShow,               nullptr,          M::Parametre, 0, false, kSansFichier},
    {"EXECHIDE",            ExecHide,               nullptr,          M::Parametre, 0, false, kSansFichier},
    {"WRITESTRING",         EcrireChaine,           nullptr,          M::Valeur,    4, false, Interface(kEcrire)},
    {"WRITEFILESTRING",     EcrireChaine,           nullptr,          M::Valeur,    5, false, Repertoire(kEcrire)},
    {"READSTRING",          LireChaine,             nullptr,          M::Aucun,     3, true,  Interface(kLire)},
    {"READFILESTRING",      LireChaine,             nullptr,          M::Aucun,     4, true,  Repertoire(kLire)},
    {"WRITE",               EcrireFichier,          nullptr,          M::Donnees,   2, false, Interface(kEcrire)},
    {"WRITEFILE",           EcrireFichier,          nullptr,          M::Donnees,   3, false, Repertoire(kEcrire)},
    {"READ",                LireFichier,            nullptr,          M::Aucun,     1, true,  Interface(kLire)},
    {"READFILE",            LireFichier,            nullptr,          M::Aucun,     2, true,  Repertoire(kLire)},
    {"DELETEFILE",          Supprimer,              nullptr,          M::Aucun,     2, true,  Repertoire(kDeplacer)},
    {"RENAMEFILE",          Renommer,               nullptr,          M::Aucun,     3, true,  Repertoire(kDeplacer)},
    {"BACKUPFILE",          Sauvegarder,            nullptr,          M::Aucun,     2, true,  Repertoire(kDeplacer)},
    {"LISTFILE",            Lister,                 nullptr,          M::Aucun,     2, true,  Repertoire(kLister)},
    {"WRITELISTFILES",      DeballerFichiers,       nullptr,          M::Aucun,     2, false, Repertoire(kEcrire)},
    {"READLISTFILES",       Emballer,               nullptr,          M::Aucun,     2, false, Repertoire(kLister | kLire)},
    {"READBACKUPLISTFILES", EmballerEtMettreDeCote, nullptr,          M::Aucun,     2, false, Repertoire(kLister | kLire | kDeplacer)},
    {"PARAM",               Param,                  nullptr,          M::Aucun,     0, false, kSansFichier},
    {"RETURN",              Retour,                 nullptr,          M::Aucun,     2, true,  kSansFichier},
    {"COMMAND",             Commande,               &kServeurCommand, M::Aucun,     1, true,  kSansFichier},
    {kMotApisv,             AppelApisv,             &kServeurApisv,   M::Apisv,     0, false, kSansFichier},
    {kMotLecteur,           Lecteur,                &kServeurReader,  M::Aucun,     0, false, kSansFichier},
    {"MOUSE",               Deplacer,               nullptr,          M::Aucun,     2, true,  kSansFichier},
    {"LDOWN",               Cliquer,                nullptr,          M::Aucun,     2, true,  kSansFichier},
    {kMotSecret,            SecretDejaDonne,        nullptr,          M::Tout,      0, false, kSansFichier},
};
// clang-format on

}  // namespace

std::span<const MotTcp> MotsTcp() {
  return kMots;
}

const MotTcp* TrouverMotTcp(std::string_view nom) {
  for (const MotTcp& m : kMots)
    if (m.nom == nom) return &m;
  return nullptr;
}

void InstallerContexteTcp(ContexteTcp contexte) {
  g_contexte = std::move(contexte);
}

const ContexteTcp& ContexteTcpInstalle() {
  return g_contexte;
}

std::string RequeteMasquee(std::string_view requete) {
  const RequeteAnalysee r = AnalyserRequeteTcp(requete);
  const MotTcp* mot = r.syntaxe ? TrouverMotTcp(r.mot) : nullptr;
  if (mot == nullptr) return std::string(requete);
  const std::string debut = r.mot + "://";
  // The request up to its last argument, which is masked.
  auto sansDernier = [&](const std::vector<std::string_view>& a) {
    return debut + std::string(r.reste.substr(0, a.back().data() - r.reste.data())) + "****";
  };
  std::vector<std::string_view> a;
  switch (mot->masque) {
    case MasqueTcp::Aucun:
      break;
    case MasqueTcp::Parametre:
      if (r.reste.size() > 1) return debut + std::string(r.reste.substr(0, 1)) + "****";
      break;
    case MasqueTcp::Apisv: {
      // The calls the library catalogue marks carry the cardholder's code
      // first; a request that cannot be read is not shown at all, since it
      // may hold one anywhere.
      RequeteApisv q;
      if (!LireRequeteApisv(r.reste, &q)) return debut + "****";
      if (ApisvAvecPorteur(q.code) && !q.parametres.empty()) q.parametres[0] = "****";
      std::string t = TrameRequeteApisv(q);
      if (t.size() >= kFinTrame.size()) t.resize(t.size() - kFinTrame.size());
      return t;
    }
    case MasqueTcp::Valeur:
      if (Arguments(r.reste, mot->arguments, &a) && CleSecrete(a[a.size() - 2]))
        return sansDernier(a);
      break;
    case MasqueTcp::Donnees:
      if (Arguments(r.reste, mot->arguments, &a) && ContientSecret(a.back())) return sansDernier(a);
      break;
    case MasqueTcp::Tout:
      return debut + "****";
  }
  return std::string(requete);
}

ReponseTcp InterpreterRequeteTcp(std::string_view requete) {
  const RequeteAnalysee r = AnalyserRequeteTcp(requete);
  if (!r.syntaxe) return Ko(kKoSyntaxe);
  const MotTcp* mot = TrouverMotTcp(r.mot);
  if (mot == nullptr) return Ko(kKoInconnue);
  if (mot->reglage != nullptr && !Lire(*mot->reglage)) return Ko(kKoNonAutorisee);
  AppelTcp appel;
  appel.mot = mot;
  appel.reste = r.reste;
  if (mot->arguments > 0) {
    if (!Arguments(r.reste, mot->arguments, &appel.a)) return Ko(kKoSyntaxe);
    if (mot->coupe) appel.a.back() = Coupe(appel.a.back());
  }
  if (mot->acces.dossier != DossierMot::Aucun) {
    const std::string_view cle = mot->acces.dossier == DossierMot::Cle ? appel.a[0] : "";
    std::string raison;
    if (!appel.dossier.ouvrir(mot->acces, cle, &raison)) return Ko(raison);
  }
  return mot->traiter(appel);
}

}  // namespace qv
