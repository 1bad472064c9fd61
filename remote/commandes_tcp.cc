#include "remote/commandes_tcp.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "core/config.h"
#include "core/interaction.h"
#include "core/lancement.h"
#include "core/logs/trace.h"
#include "core/reglages.h"
#include "core/version.h"
#include "dispatch/commandes.h"
#include "dispatch/retour.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/profil.h"
#include "platform/sockets.h"
#include "remote/groupe_fichiers.h"
#include "sesam/apisv.h"
#include "teletrans/choix_kit.h"

namespace qv {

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

bool Dans(const std::vector<std::string>& v, std::string_view x) {
  for (const std::string& s : v)
    if (s == x) return true;
  return false;
}

// The file-name rule of exchange files: letters, digits, "-", "_" and ".".
bool NomAdmis(std::string_view nom) {
  if (nom.empty() || nom == "." || nom == "..") return false;
  for (unsigned char c : nom)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_' || c == '.'))
      return false;
  return true;
}

// Key names that hold a secret, whatever the file.
bool CleSecrete(std::string_view cle) {
  std::string c;
  for (char x : cle) c += static_cast<char>(plat::minuscule1252(static_cast<unsigned char>(x)));
  for (std::string_view m :
       {"secret", "passe", "password", "pwd", "pin", "cle", "key", "code_porteur"})
    if (c.find(m) != std::string::npos) return true;
  return false;
}

// The narrower test for whole files, whose ordinary keys ("Article",
// "Cycle") must not pass for secrets: passwords, secrets, the PIN.
bool CleSecreteFichier(std::string_view cle) {
  std::string c;
  for (char x : cle) c += static_cast<char>(plat::minuscule1252(static_cast<unsigned char>(x)));
  for (std::string_view m : {"secret", "passe", "password", "pwd"})
    if (c.find(m) != std::string::npos) return true;
  return c == "pin" || c == "code_porteur" || c == "codeporteur";
}

bool EstConfiguration(const std::string& chemin) {
  if (g_config.fichierConfig.empty()) return false;
  return plat::resoudreChemin(chemin) == plat::resoudreChemin(g_config.fichierConfig);
}

bool FinitPar(std::string_view nom, std::string_view fin) {
  return nom.size() >= fin.size() && nom.substr(nom.size() - fin.size()) == fin;
}

// Names of programs, libraries and settings, wherever they lie: the module's
// and the kits' settings and the libraries' own are all ".ini" files.
bool NomDeProgramme(std::string_view nom) {
  std::string m;
  for (char x : nom) m += static_cast<char>(plat::minuscule1252(static_cast<unsigned char>(x)));
  return FinitPar(m, ".ini") || FinitPar(m, ".exe") || FinitPar(m, ".dll") || FinitPar(m, ".so") ||
         m.find(".so.") != std::string::npos || FinitPar(m, ".sh");
}

// The file words work on data files only: never on a program, a library, a
// settings file or a kit's file (which a replacement would let a client run
// as the module's user), nor on anything that is not a regular file.
bool FichierDeDonnees(const std::string& chemin, std::string_view nom, std::string* raison) {
  switch (plat::natureFichier(chemin)) {
    case plat::NatureFichier::Executable:
      *raison = plat::chaine("Programme inaccessible à distance : "_w) + std::string(nom);
      return false;
    case plat::NatureFichier::Autre:
      *raison = "Fichier non ordinaire : " + std::string(nom);
      return false;
    default:
      break;
  }
  bool kit = NomDeProgramme(nom);
  for (const std::string& f : FichiersDesKits()) kit = kit || plat::egalSansCasse(f, chemin);
  if (kit) {
    *raison =
        plat::chaine("Programme ou paramétrage inaccessible à distance : "_w) + std::string(nom);
    return false;
  }
  return true;
}

// True when |contenu| holds a key that names a secret with a value: such a
// file is never handed out whole, as its key is never read alone.
bool ContientSecret(std::string_view contenu) {
  std::size_t pos = 0;
  while (pos < contenu.size()) {
    std::size_t fin = contenu.find('\n', pos);
    if (fin == std::string_view::npos) fin = contenu.size();
    std::string_view ligne = contenu.substr(pos, fin - pos);
    pos = fin + 1;
    const std::size_t egal = ligne.find('=');
    if (egal == std::string_view::npos) continue;
    std::string_view cle = ligne.substr(0, egal);
    while (!cle.empty() && (cle.front() == ' ' || cle.front() == '\t')) cle.remove_prefix(1);
    while (!cle.empty() && (cle.back() == ' ' || cle.back() == '\t')) cle.remove_suffix(1);
    std::string_view valeur = ligne.substr(egal + 1);
    while (!valeur.empty() && (valeur.back() == '\r' || valeur.back() == ' '))
      valeur.remove_suffix(1);
    if (!valeur.empty() && CleSecreteFichier(cle)) return true;
  }
  return false;
}

// Resolves |nom| in the directory of key |cle| (empty: the interface
// directory). On refusal *raison is the answer's text.
bool ResoudreDossier(std::string_view cle, std::string* dossierOut, std::string* raison) {
  std::string& dossier = *dossierOut;
  if (cle.empty()) {
    dossier = RepertoireInterface();
  } else {
    if (!Dans(ListeReglage(Lire(kServeurRepertoires)), cle)) {
      *raison = plat::chaine("Répertoire non autorisé : "_w) + std::string(cle);
      return false;
    }
    // A key neither set nor given a sub-folder of its own would fall back on
    // the module's folder, which holds the configuration: an error instead.
    const std::optional<std::string> valeur =
        plat::chercherProfil(g_config.fichierConfig, kSectionRepertoires, cle);
    const CleCatalogue* c = TrouverCle(kSectionRepertoires, cle);
    const bool sousDossier =
        c != nullptr && c->genre == GenreCle::Repertoire && c->defaut && !c->defaut->empty();
    if ((!valeur || valeur->empty()) && !sousDossier) {
      *raison = plat::chaine("Répertoire non défini : "_w) + std::string(cle);
      return false;
    }
    dossier = RepertoireTravail(cle);
  }
  if (dossier.empty() || dossier == "/" || dossier[0] != '/' || !plat::existeDossier(dossier)) {
    *raison = plat::chaine("Répertoire inconnu : "_w) + std::string(cle);
    return false;
  }
  return true;
}

bool Resoudre(std::string_view cle, std::string_view nom, std::string* chemin,
              std::string* raison) {
  std::string dossier;
  if (!ResoudreDossier(cle, &dossier, raison)) return false;
  std::string err;
  if (!NomAdmis(nom) || !plat::cheminConfine(dossier, nom, chemin, &err)) {
    *raison = plat::chaine("Nom de fichier refusé : "_w) + std::string(nom);
    return false;
  }
  if (EstConfiguration(*chemin)) {
    *raison = plat::chaine("Fichier de configuration inaccessible à distance"_w);
    return false;
  }
  return FichierDeDonnees(*chemin, nom, raison);
}

// Reads a data file for a client; a file holding a secret is refused.
bool LireDonnees(const std::string& chemin, std::string* contenu, std::string* raison) {
  if (!plat::lireFichier(chemin, contenu)) {
    *raison = kKoOuverture;
    return false;
  }
  if (ContientSecret(*contenu)) {
    contenu->clear();
    *raison = plat::chaine("Fichier contenant un secret non lisible à distance"_w);
    return false;
  }
  return true;
}

std::string Deux(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

ReponseTcp Test() {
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

ReponseTcp Exec(const std::string& mot, std::string_view reste) {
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
  int etat = mot == "EXECSHOW"          ? 9
             : mot == "EXECHIDE"        ? 0
             : g_contexte.lireAffichage ? g_contexte.lireAffichage()
                                        : 1;
  if (g_contexte.memoriserAffichage) g_contexte.memoriserAffichage(etat);
  const uint32_t mode = t.bits | kModeAppelant;
  const std::string parametre = requete.substr(1, kParametreMax);
  if (!g_contexte.lancer(mode, parametre)) {
    const char enCours = static_cast<char>(LettreDuMode(g_interaction.modeInitial));
    return Ko(std::string("EInteraction en cours (") + enCours + ")");
  }
  if (mode == kModeAppelant) return Ok("");
  return {{}, true};
}

ReponseTcp EcrireChaine(std::string_view cle, std::string_view reste, std::size_t n) {
  std::vector<std::string_view> a;
  if (!Arguments(reste, n, &a)) return Ko(kKoSyntaxe);
  const std::size_t i = n == 5 ? 1 : 0;
  std::string chemin, raison;
  if (!Resoudre(n == 5 ? a[0] : cle, a[i], &chemin, &raison)) return Ko(raison);
  std::string err;
  if (!plat::ecrireProfil(chemin, a[i + 1], a[i + 2], a[i + 3], &err)) return Ko(kKoEcriture);
  return Ok(a[i + 3]);
}

ReponseTcp LireChaine(std::string_view reste, std::size_t n) {
  std::vector<std::string_view> a;
  if (!Arguments(reste, n, &a)) return Ko(kKoSyntaxe);
  const std::size_t i = n == 4 ? 1 : 0;
  std::string chemin, raison;
  if (!Resoudre(n == 4 ? a[0] : std::string_view(), a[i], &chemin, &raison)) return Ko(raison);
  const std::string_view cle = Coupe(a[i + 2]);
  if (CleSecrete(cle)) return Ko(plat::chaine("Clé secrète non lisible à distance"_w));
  return Ok(plat::lireProfil(chemin, a[i + 1], cle, "", kValeurMax));
}

ReponseTcp EcrireFichier(std::string_view reste, bool avecRepertoire) {
  std::vector<std::string_view> a;
  if (!Arguments(reste, avecRepertoire ? 3 : 2, &a)) return Ko(kKoSyntaxe);
  const std::size_t i = avecRepertoire ? 1 : 0;
  std::string chemin, raison;
  if (!Resoudre(avecRepertoire ? a[0] : std::string_view(), a[i], &chemin, &raison))
    return Ko(raison);
  std::string err;
  if (!plat::remplacerFichier(chemin, a[i + 1], &err)) return Ko(kKoEcriture);
  return Ok(chemin);
}

ReponseTcp LireFichier(std::string_view reste, bool avecRepertoire) {
  std::vector<std::string_view> a;
  if (!Arguments(reste, avecRepertoire ? 2 : 1, &a)) return Ko(kKoSyntaxe);
  const std::size_t i = avecRepertoire ? 1 : 0;
  std::string chemin, raison;
  if (!Resoudre(avecRepertoire ? a[0] : std::string_view(), Coupe(a[i]), &chemin, &raison))
    return Ko(raison);
  std::string contenu;
  if (!LireDonnees(chemin, &contenu, &raison)) return Ko(raison);
  return Ok(contenu);
}

ReponseTcp Supprimer(std::string_view reste) {
  std::vector<std::string_view> a;
  if (!Arguments(reste, 2, &a)) return Ko(kKoSyntaxe);
  std::string chemin, raison;
  if (!Resoudre(a[0], Coupe(a[1]), &chemin, &raison)) return Ko(raison);
  bool absent = false;
  if (!plat::supprimerFichier(chemin, nullptr, &absent))
    return Ko(absent ? kKoOuverture : "Echec du remove");
  return Ok();
}

ReponseTcp Renommer(std::string_view reste) {
  std::vector<std::string_view> a;
  if (!Arguments(reste, 3, &a)) return Ko(kKoSyntaxe);
  std::string ancien, nouveau, raison;
  if (!Resoudre(a[0], a[1], &ancien, &raison)) return Ko(raison);
  if (!Resoudre(a[0], Coupe(a[2]), &nouveau, &raison)) return Ko(raison);
  if (!plat::existeFichier(ancien)) return Ko(kKoOuverture);
  // Never over another file: a rename that would replace one is refused.
  if (!plat::renommerFichier(ancien, nouveau, false)) return Ko("Echec du rename");
  return Ok();
}

// The names followed each by a carriage return; a name the frame cannot
// carry makes the whole answer a refusal.
ReponseTcp Lister(std::string_view reste) {
  std::vector<std::string_view> a;
  if (!Arguments(reste, 2, &a)) return Ko(kKoSyntaxe);
  std::string dossier, raison;
  if (!ResoudreDossier(a[0], &dossier, &raison)) return Ko(raison);
  std::string liste;
  for (const std::string& nom : plat::listerFichiers(dossier, Coupe(a[1]))) liste += nom + "\r";
  return Ok(liste);
}

// Moves the file into the directory's backup folder ("<directory>bak"),
// never over a file already kept there.
ReponseTcp Sauvegarder(std::string_view reste) {
  std::vector<std::string_view> a;
  if (!Arguments(reste, 2, &a)) return Ko(kKoSyntaxe);
  std::string chemin, dossier, raison;
  const std::string_view nom = Coupe(a[1]);
  if (!Resoudre(a[0], nom, &chemin, &raison) || !ResoudreDossier(a[0], &dossier, &raison))
    return Ko(raison);
  if (!plat::existeFichier(chemin)) return Ko(kKoOuverture);
  const std::string bak = dossier + "bak";
  if (!plat::creerDossier(bak) ||
      !plat::renommerFichier(chemin, bak + "/" + std::string(nom), false))
    return Ko("Echec du rename");
  return Ok(chemin);
}

ReponseTcp Param(std::string_view reste) {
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

ReponseTcp Retour(std::string_view reste) {
  std::vector<std::string_view> a;
  if (!Arguments(reste, 2, &a)) return Ko(kKoSyntaxe);
  const std::string_view hote = a[0];
  const std::string_view port = Coupe(a[1]);
  if (hote.size() >= 80) return Ko(kKoSyntaxe);
  if (!Dans(ListeReglage(Lire(kServeurReturnHotes)), hote))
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
ReponseTcp DeballerFichiers(std::string_view reste) {
  std::vector<std::string_view> a;
  if (!Arguments(reste, 2, &a)) return Ko(kKoSyntaxe);
  std::string dossier, raison;
  if (!ResoudreDossier(a[0], &dossier, &raison)) return Ko(raison);
  const std::size_t cap = std::min(kGroupeMax, a[1].size() * kFacteurInflation);
  std::vector<MembreGroupe> membres;
  std::string err;
  if (!DeballerGroupe(a[1], cap, &membres, &err)) {
    Tracer("\nWRITELISTFILES : " + err);
    return Ko(kKoEcritureFichiers);
  }
  std::vector<std::string> chemins;
  for (const MembreGroupe& m : membres) {
    std::string chemin;
    if (!Resoudre(a[0], m.first, &chemin, &raison)) {
      Tracer("\nWRITELISTFILES : " + raison);
      return Ko(kKoEcritureFichiers);
    }
    chemins.push_back(chemin);
  }
  for (std::size_t i = 0; i < membres.size(); ++i)
    if (!plat::remplacerFichier(chemins[i], membres[i].second, &err)) {
      Tracer("\nWRITELISTFILES : " + err);
      return Ko(kKoEcritureFichiers);
    }
  return Ok(dossier + "/*");
}

// The names to pack: those matching the pattern or, with extensions, their
// companions of the same base name (and the match itself when a companion
// was found, or always when the first extension is empty).
std::vector<std::string> NomsAEmballer(const std::string& dossier, std::string_view motif,
                                       const std::vector<std::string_view>& extensions) {
  const std::vector<std::string> tous = plat::listerFichiers(dossier, "*");
  auto existe = [&](const std::string& nom) {
    for (const std::string& t : tous)
      if (plat::egalSansCasse(t, nom)) return true;
    return false;
  };
  std::vector<std::string> noms;
  for (const std::string& f : plat::listerFichiers(dossier, motif)) {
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
ReponseTcp EmballerFichiers(std::string_view reste, bool sauvegarder) {
  std::vector<std::string_view> a;
  if (!Arguments(reste, 2, &a)) return Ko(kKoSyntaxe);
  std::string dossier, raison;
  if (!ResoudreDossier(a[0], &dossier, &raison)) return Ko(raison);
  std::vector<std::string_view> parties;
  std::string_view r = a[1];
  for (std::size_t barre; (barre = r.find('/')) != std::string_view::npos;) {
    parties.push_back(r.substr(0, barre));
    r.remove_prefix(barre + 1);
  }
  parties.push_back(r);
  const std::vector<std::string_view> extensions(parties.begin() + 1, parties.end());
  std::vector<MembreGroupe> membres;
  std::vector<std::string> chemins;
  for (const std::string& nom : NomsAEmballer(dossier, parties[0], extensions)) {
    std::string chemin, contenu;
    // A name the rule refuses, a link out of the folder or the configuration
    // file is never packed.
    if (!Resoudre(a[0], nom, &chemin, &raison)) {
      Tracer("\nREADLISTFILES : " + raison);
      continue;
    }
    if (!plat::lireFichier(chemin, &contenu)) return Ko(kKoAccesRepertoire);
    if (ContientSecret(contenu)) {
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
  const std::string bak = dossier + "bak";
  if (!plat::creerDossier(bak)) return Ko(kKoTechnique);
  for (std::size_t i = 0; i < chemins.size(); ++i)
    if (!plat::renommerFichier(chemins[i], bak + "/" + membres[i].first, false)) {
      Tracer("\nREADBACKUPLISTFILES : " + chemins[i]);
      return Ko(kKoTechnique);
    }
  return reponse;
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
ReponseTcp Commande(std::string_view reste) {
  if (!Lire(kServeurCommand)) return Ko(kKoNonAutorisee);
  int n = 0;
  if (!Nombre(Coupe(reste), &n)) return Ko(kKoSyntaxe);
  if (n > 0xFFFF || !CommandeConnue(n) || MenuGrise(n)) return Ko(kKoCode);
  if (!g_contexte.posterCommande) return Ko(kKoNonDisponible);
  if (g_contexte.memoriserAffichage) g_contexte.memoriserAffichage(9);
  g_contexte.posterCommande(n);
  return Ok();
}

// The pointer on the front panel; a module without one says so.
ReponseTcp Pointeur(bool clic, std::string_view reste) {
  std::vector<std::string_view> a;
  int x = 0, y = 0;
  if (!Arguments(reste, 2, &a) || !Nombre(a[0], &x) || !Nombre(Coupe(a[1]), &y))
    return Ko(kKoSyntaxe);
  if (g_contexte.memoriserAffichage) g_contexte.memoriserAffichage(9);
  if (!g_contexte.pointeur) return Ko(kKoNonDisponible);
  g_contexte.pointeur(clic, x, y);
  return Ok();
}

// A library call on the client's behalf; the reply carries the library's
// code and output, framed by its own lengths.
ReponseTcp Apisv(std::string_view reste) {
  if (!Lire(kServeurApisv)) return Ko(kKoNonAutorisee);
  if (g_contexte.memoriserAffichage) g_contexte.memoriserAffichage(9);
  return {ServirRequeteApisv(reste), false};
}

// The client registers as the reader station: no answer. With an instance
// identifier, Instances.par of the module's folder says which instance the
// station serves.
ReponseTcp Lecteur(std::string_view reste) {
  if (!Lire(kServeurReader)) return Ko(kKoNonAutorisee);
  const std::string_view nom = reste;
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

}  // namespace

std::vector<std::string> ListeReglage(std::string_view texte) {
  std::vector<std::string> v;
  std::string mot;
  for (char c : texte) {
    if (c == ',' || c == ';' || c == ' ' || c == '\t') {
      if (!mot.empty()) v.push_back(mot);
      mot.clear();
    } else {
      mot += c;
    }
  }
  if (!mot.empty()) v.push_back(mot);
  return v;
}

void InstallerContexteTcp(ContexteTcp contexte) {
  g_contexte = std::move(contexte);
}

std::string RequeteMasquee(std::string_view requete) {
  const RequeteAnalysee r = AnalyserRequeteTcp(requete);
  if (r.syntaxe && (r.mot == "EXEC" || r.mot == "EXECSHOW" || r.mot == "EXECHIDE") &&
      r.reste.size() > 1)
    return r.mot + "://" + std::string(r.reste.substr(0, 1)) + "****";
  if (r.syntaxe && r.mot == kMotApisv) {
    // Operations 1 to 5 carry the cardholder's code first; a request that
    // cannot be read is not shown at all, since it may hold one anywhere.
    RequeteApisv a;
    if (!LireRequeteApisv(r.reste, &a)) return r.mot + "://****";
    if (a.code >= kApisvLireCartePS && a.code <= kApisvFormaterLot && !a.parametres.empty())
      a.parametres[0] = "****";
    std::string t = TrameRequeteApisv(a);
    if (t.size() >= kFinTrame.size()) t.resize(t.size() - kFinTrame.size());
    return t;
  }
  return std::string(requete);
}

ReponseTcp InterpreterRequeteTcp(std::string_view requete) {
  const RequeteAnalysee r = AnalyserRequeteTcp(requete);
  if (!r.syntaxe) return Ko(kKoSyntaxe);
  const std::string& m = r.mot;
  if (m == "TEST") return Test();
  if (m == "ECHO") return Ok(r.reste);
  if (m == "EXEC" || m == "EXECSHOW" || m == "EXECHIDE") return Exec(m, r.reste);
  if (m == "WRITESTRING") return EcrireChaine({}, r.reste, 4);
  if (m == "WRITEFILESTRING") return EcrireChaine({}, r.reste, 5);
  if (m == "READSTRING") return LireChaine(r.reste, 3);
  if (m == "READFILESTRING") return LireChaine(r.reste, 4);
  if (m == "WRITE") return EcrireFichier(r.reste, false);
  if (m == "WRITEFILE") return EcrireFichier(r.reste, true);
  if (m == "READ") return LireFichier(r.reste, false);
  if (m == "READFILE") return LireFichier(r.reste, true);
  if (m == "DELETEFILE") return Supprimer(r.reste);
  if (m == "RENAMEFILE") return Renommer(r.reste);
  if (m == "PARAM") return Param(r.reste);
  if (m == "RETURN") return Retour(r.reste);
  if (m == "COMMAND") return Commande(r.reste);
  if (m == "APISV") return Apisv(r.reste);
  if (m == "READER") return Lecteur(r.reste);
  if (m == "LISTFILE") return Lister(r.reste);
  if (m == "BACKUPFILE") return Sauvegarder(r.reste);
  if (m == "MOUSE" || m == "LDOWN") return Pointeur(m == "LDOWN", r.reste);
  if (m == "WRITELISTFILES") return DeballerFichiers(r.reste);
  if (m == "READLISTFILES") return EmballerFichiers(r.reste, false);
  if (m == "READBACKUPLISTFILES") return EmballerFichiers(r.reste, true);
  return Ko(kKoInconnue);
}

}  // namespace qv
