// serveur_web.cc - the module's HTTP server.
//
// Map: state; answers and their head; who may ask (Host, Origin, secret);
// pages; launches and their result page; exchange files; start and stop.
#include "remote/serveur_web.h"

#include <memory>
#include <optional>

#include "core/config.h"
#include "core/interaction.h"
#include "core/lancement.h"
#include "core/reglages.h"
#include "core/version.h"
#include "dialogs/capture.h"
#include "dialogs/modeles.h"
#include "dispatch/retour.h"
#include "logs/auxiliaire.h"
#include "logs/journal.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/sockets.h"
#include "platform/texte.h"
#include "remote/commandes_tcp.h"
#include "remote/fichiers_distants.h"
#include "remote/requete_web.h"
#include "remote/serveur_tcp.h"
#include "remote/soap_web.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// ---- State ---------------------------------------------------------------------------------

struct EtatServeurWeb {
  // Owned server; null while stopped. ReponseWebEnAttente and RepondreFinInteractionWeb test it
  // before touching the awaited request.
  std::unique_ptr<plat::ServeurHttp> serveur;  // the running server
  std::string adresse;                         // the address it listens on
  // Set only after a successful start. When true, Autorise also demands the Bearer secret.
  bool horsBoucle = false;                     // listening beyond the loopback: the secret counts
  // The id of the HTTP request whose answer is held back. 0 means none, and any nonzero value
  // makes LancerTexte refuse a new launch as busy.
  uint64_t attente = 0;                        // the launch waiting for its interaction's end
  // Read by PageResultat through RepondreFinInteractionWeb. Lancer sets them only after
  // LancerTexte has reset the state.
  std::string modele, modeleAlt, modeleErr;    // the templates that launch named
  // When true, the deferred answer is an SSV_Command envelope instead of an expanded page.
  bool soap = false;                           // that launch came as SSV_Command
};
// The one state shared by the request handler, the launch path and the end-of-interaction answer.
// It lives on the loop's thread like the server that calls them.
EtatServeurWeb g_web;

constexpr std::string_view kTypeHtml = "text/html; charset=UTF-8";
constexpr std::string_view kTypeXml = "text/xml; charset=\"UTF-8\"";
constexpr std::string_view kTypeTexte = "text/plain; charset=UTF-8";
constexpr std::string_view kFluxNonTrouve = "Erreur : flux non trouvé"_w;
constexpr std::string_view kConfigRefusee = "Configuration non modifiable à distance"_w;
constexpr std::string_view kHttpsRefuse =
    "Transfert HTTPS non disponible : le module ne relaie "
    "pas de requête vers un autre serveur"_w;
constexpr std::string_view kTitreDefaut = "Réponse du serveur WEB"_w;
constexpr std::string_view kReponseDefaut = "Réponse "_w;
constexpr std::string_view kA = " à "_w;
constexpr std::string_view kListeBeneficiaires = "Liste bénéficiares CV"_w;

// ASCII letters only: bytes above 127, such as cp1252 accented letters, pass unchanged. Target
// prefixes and the launch text compare reliably, and accents are left alone.
std::string Majuscules(std::string_view s) {
  std::string m;
  for (char x : s) m += (x >= 'a' && x <= 'z') ? static_cast<char>(x - 32) : x;
  return m;
}

// ASCII-only like Majuscules. Used for case-blind comparisons of header names, extensions and host
// names.
std::string Minuscules(std::string_view s) {
  std::string m;
  for (char x : s) m += (x >= 'A' && x <= 'Z') ? static_cast<char>(x + 32) : x;
  return m;
}

// Texts of this module are cp1252; every body sent is converted to UTF-8 to match the charset the
// content types declare.
std::string Utf8(std::string_view s) {
  return plat::cp1252VersUtf8(s);
}

// Escapes before converting, so the escaping works on the cp1252 bytes and the result is UTF-8
// markup.
std::string Html(std::string_view s) {
  return Utf8(EchapperHtml(s));
}

// Pads to two digits for the clock fields: 7 gives "07", 12 gives "12".
std::string Deux(int n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

// ---- Answers -------------------------------------------------------------------------------

// The header lines of "Entete_HTTP.par" of the module's folder, instead of
// a cross-origin line: never one that allows every origin.
void EntetesLocales(plat::EntetesHttp* e) {
  // A missing or unreadable file adds no header and is not an error.
  std::string texte;
  if (!plat::lireFichier(g_config.dossierModule + "/Entete_HTTP.par", &texte)) return;
  std::size_t pos = 0;
  // Splits on LF and strips a trailing CR, so both line endings work. A last line without LF is
  // still read.
  while (pos < texte.size()) {
    std::size_t fin = texte.find('\n', pos);
    if (fin == std::string::npos) fin = texte.size();
    std::string ligne = texte.substr(pos, fin - pos);
    pos = fin + 1;
    if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
    // Splits at the first colon, so a value may hold colons. A line with no colon, or starting
    // with one, has no name and is skipped.
    const std::size_t dp = ligne.find(':');
    if (dp == std::string::npos || dp == 0) continue;
    std::string nom = ligne.substr(0, dp);
    std::string valeur = ligne.substr(dp + 1);
    // Only leading spaces are trimmed: "X-Frame-Options:  DENY" gives the name "X-Frame-Options"
    // and the value "DENY".
    valeur.erase(0, valeur.find_first_not_of(' '));
    // The name is compared case-blind, so any spelling of a wildcard cross-origin line is dropped.
    // Reponse adds the admitted origin itself.
    if (Minuscules(nom) == "access-control-allow-origin" && valeur.find('*') != std::string::npos)
      continue;
    e->emplace_back(std::move(nom), std::move(valeur));
  }
}

// The origin of the request when it is one of those configured.
std::optional<std::string> OrigineAdmise(const plat::RequeteHttp& r) {
  const std::optional<std::string> o = r.entete("Origin");
  // An empty or "*" Origin is never echoed back, even if the list were to contain it.
  if (!o || o->empty() || *o == "*") return std::nullopt;
  // Only an exact member of the configured origins list is returned, and Reponse and PreVol echo
  // it.
  if (!DansListe(Lire(kWebServeurOrigines), *o)) return std::nullopt;
  return o;
}

// Every answer except the preflight goes through here, so each one carries the same server,
// security and cache headers.
plat::ReponseHttp Reponse(const plat::RequeteHttp& r, unsigned statut, std::string corps,
                          std::string_view type) {
  plat::ReponseHttp rep;
  rep.statut = statut;
  rep.entetes.emplace_back("Server", std::string(kNomModule) + " " + kVersionProduit);
  // The local header lines come before the generated ones, in file order.
  EntetesLocales(&rep.entetes);
  // The header names the requesting origin alone. Vary tells caches that the answer differs by
  // Origin.
  if (const std::optional<std::string> o = OrigineAdmise(r)) {
    rep.entetes.emplace_back("Access-Control-Allow-Origin", *o);
    rep.entetes.emplace_back("Vary", "Origin");
  }
  rep.entetes.emplace_back("Content-Type", std::string(type));
  rep.entetes.emplace_back("Cache-Control", "no-cache, must-revalidate");
  rep.entetes.emplace_back("X-Content-Type-Options", "nosniff");
  rep.corps = std::move(corps);
  // With keep-alive off in the settings, each answer closes its connection. Some callers force
  // closing afterwards anyway.
  rep.fermer = !Lire(kWebServeurKeepAlive);
  // Only the status line goes to the capture, not the headers or body.
  CapturerReponseWeb("HTTP/1.1 " + std::to_string(statut) + "\r\n\r\n");
  return rep;
}

plat::ReponseHttp Texte(const plat::RequeteHttp& r, unsigned statut, std::string_view texte) {
  return Reponse(r, statut, Utf8(texte), kTypeTexte);
}

// Takes the text from the last dot, lowercased: "Logo.PNG" gives ".png" and so image/png. A name
// without a dot, or an unknown extension, is served as text/html.
std::string_view TypeParExtension(std::string_view nom) {
  const std::size_t point = nom.rfind('.');
  const std::string ext = point == std::string_view::npos ? "" : Minuscules(nom.substr(point));
  if (ext == ".xml") return kTypeXml;
  if (ext == ".css") return "text/css";
  if (ext == ".js") return "text/javascript";
  if (ext == ".zip") return "application/zip";
  if (ext == ".pdf") return "application/pdf";
  if (ext == ".gif") return "image/gif";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".tif" || ext == ".tiff") return "image/tiff";
  return "text/html";
}

// ---- Who may ask ---------------------------------------------------------------------------

// Host names this server answers to: the loopback names, the address it
// listens on and the name the WSDL gives.
bool HoteAdmis(std::string_view hote) {
  // Host may carry a port, as "localhost:8080". The name part is compared after the port has been
  // checked and removed.
  std::string h(hote);
  // An IPv6 literal is refused outright, since the server listens on IPv4 only.
  if (!h.empty() && h[0] == '[') return false;  // no IPv6 listening
  const std::size_t dp = h.rfind(':');
  if (dp != std::string::npos) {
    // A port suffix must equal the listening port: "localhost:8080" passes only while the server
    // listens on 8080. With no server running, any suffix fails.
    if (g_web.serveur == nullptr || h.substr(dp + 1) != std::to_string(g_web.serveur->port()))
      return false;
    h.resize(dp);
  }
  // Case-blind, against the loopback names, the listening address and the configured name, which
  // is the one the WSDL publishes.
  h = Minuscules(h);
  return h == "127.0.0.1" || h == "localhost" || h == Minuscules(g_web.adresse) ||
         h == Minuscules(Lire(kWebServeurAdresse));
}

// Compares without stopping at the first difference.
bool EgalConstant(std::string_view a, std::string_view b) {
  // Only a length mismatch ends the comparison early. An empty expected value never matches, so an
  // unset secret admits nobody.
  if (a.size() != b.size() || b.empty()) return false;
  // Every byte pair is XORed into d whatever came before, so the running time depends on the
  // length alone.
  unsigned d = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    d |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return d == 0;
}

// A request that reads or changes anything: from this server's own pages, a
// configured origin or a program (no Origin), to this server by name, and,
// beyond the loopback, with the secret. False with the status and *raison.
bool Autorise(const plat::RequeteHttp& r, unsigned* statut, std::string* raison) {
  *statut = 403;
  // A request without Host passes this test; one with Host must name this server.
  if (const std::optional<std::string> h = r.entete("Host"); h && !HoteAdmis(*h)) {
    *raison = plat::chaine("Hôte non admis : "_w) + *h;
    return false;
  }
  // Origin is checked only when present; programs that send none go on to the next tests.
  const std::optional<std::string> o = r.entete("Origin");
  if (o && !OrigineAdmise(r)) {
    // Its own pages: the origin is this server's address.
    std::string_view v = *o;
    const bool propre = v.starts_with("http://") && HoteAdmis(v.substr(7));
    if (!propre) {
      *raison = plat::chaine("Origine non admise : "_w) + *o;
      return false;
    }
  }
  // A browser's request from another site that sends no Origin (a link, an
  // image) says so in Sec-Fetch-Site.
  if (const std::optional<std::string> s = r.entete("Sec-Fetch-Site");
      s && (*s == "cross-site" || *s == "same-site") && !OrigineAdmise(r)) {
    *raison = "Origine non admise : " + *s;
    return false;
  }
  // The secret is required only when listening beyond the loopback. The 401 replaces the 403
  // preset at the top.
  if (g_web.horsBoucle) {
    const std::optional<std::string> a = r.entete("Authorization");
    const std::string secret = Lire(kServeurSecret);
    // Exactly "Bearer " followed by the secret. The comparison runs on the text after those 7
    // characters.
    if (!a || !a->starts_with("Bearer ") || !EgalConstant(a->substr(7), secret)) {
      *statut = 401;
      *raison = "Secret absent ou incorrect";
      return false;
    }
  }
  return true;
}

// ---- Pages ---------------------------------------------------------------------------------

// The bytes of file |nom| of the pages directory, when it is there and may
// be served.
bool LirePage(std::string_view nom, std::string* octets) {
  // All path rules go through DossierDistant: the name is resolved inside the pages folder, and a
  // refused name yields false like a missing file.
  DossierDistant d;
  std::string raison, chemin;
  if (!d.ouvrir({DossierMot::Pages, kLire}, {}, &raison)) return false;
  if (!d.fichier(nom, &chemin, &raison) || !plat::existeFichier(chemin)) return false;
  // Only a completed read counts; any other outcome means the page is absent.
  return d.lire(chemin, octets) == IssueLecture::Faite;
}

std::string PageParDefaut() {
  // Builds day/month/year and h:m:s, e.g. "05/03/2024 à 09:07:02", with Deux padding each field.
  const plat::DateHeure d = plat::horloge().maintenant();
  const std::string texte = std::string(kReponseDefaut) + "serveur Web Talvenor depuis " +
                            plat::nomHote() + ", le " + Deux(d.jour) + "/" + Deux(d.mois) + "/" +
                            std::to_string(d.annee) + std::string(kA) + Deux(d.heure) + ":" +
                            Deux(d.minute) + ":" + Deux(d.seconde);
  return "<html><head><title>" + Html(kTitreDefaut) +
         "</title></head><body bgcolor=\"#CCDDFF\"><center>" + Html(texte) +
         "</center></body></html>";
}

std::string PageAccueil() {
  return "<html><head><title>Commentaire</title></head><body><p>" + std::string(kNomModule) +
         " : service SOAP IQuorvane, WSDL sous /Quorvane.exe/wsdl/IQuorvane</p></body></html>";
}

// ---- Launches ------------------------------------------------------------------------------

bool ResultatErreur(std::string_view r) {
  // An error result starts with E, RE or 2E. PageResultat uses the text after the first E as the
  // message.
  return r.starts_with("E") || r.starts_with("RE") || r.starts_with("2E");
}

std::string PageErreur(std::string_view message) {
  return "<html><head><title>Erreur</title></head><body><p><img src=\"stop.gif\"></p>"
         "<p><font size=\"6\" color=\"red\"><b>" +
         Html(message) +
         "</b></font></p><form action=\"Quorvane.htm\"><input type=\"submit\" "
         "value=\"OK\"></form></body></html>";
}

// Its form goes back to quorvanehide with field W, which launches the next step hidden.
std::string PageBeneficiaires(std::string_view message) {
  return "<html><head><title>" + Html(kListeBeneficiaires) +
         "</title></head><body><form action=\"quorvanehide\" method=\"get\"><p>" + Html(message) +
         "</p><input type=\"text\" name=\"W\"><input type=\"submit\" value=\"OK\"></form>"
         "</body></html>";
}

// The refresh meta returns the browser to Quorvane.htm at once; the link is there for a page that
// does not follow it.
std::string PageRedirection(std::string_view message) {
  return "<html><head><meta http-equiv=\"refresh\" content=\"0; url=Quorvane.htm\"></head>"
         "<body><a href=\"Quorvane.htm\">" +
         Html(message) + "</a></body></html>";
}

// The template |nom| of the pages directory expanded for |resultat|; the
// exchange files it took whole are added to *lus.
bool Developper(std::string_view nom, std::string_view resultat, std::string* page,
                std::vector<std::string>* lus) {
  // An unnamed template fails, so PageResultat moves on to its next choice.
  if (nom.empty()) return false;
  std::string modele;
  if (!LirePage(nom, &modele)) return false;
  ContexteModele c;
  // How values are escaped inside the template follows from its file name.
  c.genre = GenreDuModele(nom);
  c.resultat = resultat;
  // Collects the exchange files the expansion consumed whole. The caller deletes them only after
  // sending.
  c.fichiersLus = lus;
  *page = DevelopperModele(modele, c);
  return true;
}

// Records the "flux" pairs of a launch (the exchange file to fill) as one
// whole new file; "config" is refused before anything is written.
bool EcrireFlux(const PairesWeb& p, std::string* raison) {
  const std::string flux = ValeurWeb(p, "flux");
  // No flux pair means nothing to write, which is success.
  if (flux.empty()) return true;
  std::string nom = flux;
  // A bare name gets the ".par" extension: "caisse" is written as "caisse.par".
  if (nom.find('.') == std::string::npos) nom += ".par";
  DossierDistant d;
  std::string chemin;
  // The name is resolved inside the interface folder with write rights, so a name outside it fails
  // with the folder's reason.
  if (!d.ouvrir({DossierMot::Interface, kEcrire}, {}, raison) || !d.fichier(nom, &chemin, raison))
    return false;
  std::string section = ValeurWeb(p, "section");
  if (section.empty()) section = "Standard";
  // One section only, "[Standard]" unless the request names another. CRLF line ends as the INI
  // files use.
  std::string texte = "[" + section + "]\r\n";
  static const char* const kReserves[] = {"id",          "dir",         "flux",        "template",
                                          "templatealt", "templateerr", "xsl",         "xsd",
                                          "section",     "config",      "code_porteur"};
  // The walk starts at the second pair; the first one is never written.
  for (std::size_t i = 1; i < p.size(); ++i) {
    const auto& [cle, valeur] = p[i];
    bool reserve = false;
    // Control keys are compared lowercased, so "Flux" and "FLUX" are both kept out of the file.
    for (const char* x : kReserves) reserve = reserve || Minuscules(cle) == x;
    // Keys with brackets, '=' or line breaks and values with line breaks are dropped, as they
    // would make other sections or lines. Secret keys are never written from a request.
    if (reserve || cle.empty() || cle.find_first_of("[]=\r\n") != std::string::npos ||
        valeur.find_first_of("\r\n") != std::string::npos || CleSecrete(cle))
      continue;
    // Values arrive as UTF-8 and are stored as cp1252, the files' encoding.
    texte += cle + "=" + plat::utf8VersCp1252(valeur) + "\r\n";
  }
  std::string err;
  // The file is replaced whole, so keys of an earlier flux do not survive.
  if (!d.remplacer(chemin, texte, &err)) {
    *raison = "Ecriture de fichier impossible";
    return false;
  }
  return true;
}

// Launches |texte| (a letter and its parameter) with show state |etat|:
// false when the answer comes at the interaction's end; otherwise *rep is the
// refusal (raw text, or an SSV_Command envelope for |soap|).
bool LancerTexte(const plat::RequeteHttp& r, std::string texte, int etat, bool soap,
                 plat::ReponseHttp* rep) {
  // A refusal is an immediate answer (true) and always closes the connection. SSV_Command callers
  // receive it inside an envelope.
  auto refus = [&](unsigned statut, const std::string& t) {
    if (soap)
      *rep = Reponse(r, statut, ReponseSoap("SSV_Command", true, t), kTypeXml);
    else
      *rep = Texte(r, statut, t);
    rep->fermer = true;
    return true;
  };
  // The whole text is uppercased, parameter included: "hxyz" becomes letter 'H' and parameter
  // "XYZ".
  texte = Majuscules(texte);
  const unsigned char lettre = texte.empty() ? 0 : static_cast<unsigned char>(texte[0]);
  const ContexteTcp& ctx = ContexteTcpInstalle();
  // An empty text, an unknown letter or no installed launcher is refused with status 200 and an E
  // result, not an HTTP error.
  if (lettre == 0 || TraduireLettre(lettre).issue == IssueLettre::Inconnue || !ctx.lancer)
    return refus(200, "EInteraction non reconnue");
  const CanauxRetour& canaux = CanauxRetourInstalles();
  // Busy when a web launch still awaits its end, or when the TCP side holds a request awaiting an
  // answer. Only one interaction runs at a time.
  const bool occupe =
      g_web.attente != 0 || (canaux.requeteTcpEnAttente && canaux.requeteTcpEnAttente());
  const std::string enCours = std::string("EInteraction en cours (") +
                              static_cast<char>(LettreDuMode(g_interaction.modeInitial)) + ")";
  if (occupe) return refus(500, enCours);
  // The show state is stored before launching, so the interaction opens with it.
  if (ctx.memoriserAffichage) ctx.memoriserAffichage(etat);
  const uint32_t mode = TraduireLettre(lettre).bits | kModeAppelant;
  // Whatever follows the letter, cut to kParametreMax bytes, is the parameter. A launcher refusal
  // reads as busy too.
  if (!ctx.lancer(mode, texte.substr(1, kParametreMax))) return refus(500, enCours);
  // When the letter's bits add nothing to kModeAppelant, no interaction end is awaited: the caller
  // receives an empty 200 at once.
  if (mode == kModeAppelant) {
    *rep = soap ? Reponse(r, 200, ReponseSoap("SSV_Command", true, ""), kTypeXml)
                : Reponse(r, 200, {}, kTypeHtml);
    return true;
  }
  // Keeps the server, address and scope, records this request as awaited and the envelope form,
  // and clears the previous templates. Lancer sets the new ones after this returns.
  g_web = {std::move(g_web.serveur), g_web.adresse, g_web.horsBoucle, r.id, {}, {}, {}, soap};
  return false;
}

bool Lancer(const plat::RequeteHttp& r, const CibleWeb& c, int etat, plat::ReponseHttp* rep) {
  // Query pairs first, so a form field with the same name comes later and ValeurWeb, as used here,
  // may see either.
  PairesWeb p = PairesWebDe(c.requete);
  std::string lancement = plat::utf8VersCp1252(TexteLancement(c.requete));
  // A form's fields, the cardholder's code with them.
  if (r.methode == "POST" && !r.corps.starts_with("<?")) {
    const PairesWeb f = PairesWebDe(r.corps);
    const std::string code = ValeurWeb(f, "code_porteur");
    // Added as "=" and the code, then read like a query's "name=value":
    // the letter followed by the code.
    if (!code.empty()) lancement += plat::utf8VersCp1252(code);
    // Form fields join the query pairs, so flux, config and templates may come from either.
    p.insert(p.end(), f.begin(), f.end());
  }
  // Refused before EcrireFlux, so a request naming config writes nothing.
  if (!ValeurWeb(p, "config").empty()) {
    *rep = Texte(r, 403, kConfigRefusee);
    return true;
  }
  std::string raison;
  if (!EcrireFlux(p, &raison)) {
    *rep = Texte(r, 403, raison);
    return true;
  }
  // Templates are stored only for a deferred answer, after LancerTexte's state reset, so the
  // end-of-interaction page uses this launch's names.
  if (!LancerTexte(r, lancement, etat, false, rep)) {
    g_web.modele = ValeurWeb(p, "Template");
    g_web.modeleAlt = ValeurWeb(p, "Templatealt");
    g_web.modeleErr = ValeurWeb(p, "Templateerr");
    return false;
  }
  return true;
}

// ---- Exchange files ------------------------------------------------------------------------

plat::ReponseHttp LireFlux(const plat::RequeteHttp& r, const CibleWeb& c) {
  const PairesWeb p = PairesWebDe(c.requete);
  std::string nom = ValeurWeb(p, "Flux");
  const std::string dir = ValeurWeb(p, "Dir");
  DossierDistant d;
  std::string raison, chemin, contenu;
  // Without Dir the file is read from the interface folder; with Dir, from the key folder named by
  // it. The folder's reason becomes a 403.
  if (!d.ouvrir({dir.empty() ? DossierMot::Interface : DossierMot::Cle, kLire}, dir, &raison))
    return Texte(r, 403, raison);
  if (!d.fichier(nom, &chemin, &raison)) return Texte(r, 403, raison);
  const IssueLecture i = d.lire(chemin, &contenu);
  // A secret file is refused with 403, unlike a missing one, which gives 404.
  if (i == IssueLecture::Secret)
    return Texte(r, 403, plat::chaine("Fichier secret non lisible à distance"_w));
  if (i != IssueLecture::Faite) return Texte(r, 404, kFluxNonTrouve);
  std::string_view v = contenu;
  // Leading spaces and line breaks are skipped before testing for markup.
  while (!v.empty() && (v.front() == ' ' || v.front() == '\r' || v.front() == '\n'))
    v.remove_prefix(1);
  if (v.starts_with("<")) {
    // Text already valid UTF-8 is kept; anything else is taken as cp1252 and converted, so the
    // declaration below is true.
    std::string corps = plat::utf8Valide(v) ? std::string(v) : Utf8(v);
    if (corps.starts_with("<?xml")) corps.erase(0, corps.find("?>") + 2);
    // Any declaration of the file is replaced by one stating UTF-8, with an optional stylesheet
    // line whose href is escaped for XML.
    std::string tete = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::string xsl = ValeurWeb(p, "XSL");
    if (!xsl.empty())
      tete += "\n<?xml-stylesheet type=\"text/xsl\" href=\"" +
              EchapperPourModele(xsl, GenreModele::Xml) + "\"?>";
    return Reponse(r, 200, tete + corps, kTypeXml);
  }
  // Non-XML content is escaped and shown as text inside an HTML answer, not as markup.
  return Reponse(r, 200, Html(contenu), kTypeHtml);
}

// ---- The request ---------------------------------------------------------------------------

plat::ReponseHttp PreVol(const plat::RequeteHttp& r) {
  // Answers a preflight without Autorise or local header lines: it reveals nothing and changes
  // nothing, and the real request is checked afterwards.
  plat::ReponseHttp rep;
  rep.statut = 200;
  rep.entetes.emplace_back("Server", std::string(kNomModule) + " " + kVersionProduit);
  if (const std::optional<std::string> o = OrigineAdmise(r)) {
    rep.entetes.emplace_back("Access-Control-Allow-Origin", *o);
    rep.entetes.emplace_back("Vary", "Origin");
  }
  rep.entetes.emplace_back("Access-Control-Allow-Methods", "GET, PUT, OPTIONS");
  rep.entetes.emplace_back("Access-Control-Allow-Headers", "Content-Type");
  rep.entetes.emplace_back("Access-Control-Expose-Headers", "Content-Length");
  rep.entetes.emplace_back("Cache-Control", "max-age=604800");
  return rep;
}

// True with *rep set for an immediate answer; false when LancerTexte defers it to the
// interaction's end.
bool Soap(const plat::RequeteHttp& r, plat::ReponseHttp* rep) {
  const AppelSoap a = LireAppelSoap(r.corps);
  if (!a.valide) {
    *rep = Reponse(r, 500, FauteSoap("Enveloppe SOAP illisible"), kTypeXml);
    return true;
  }
  std::string vue = plat::chaine("\nDécodage SOAP :\n  "_w);
  vue += a.operation;
  for (const auto& [n, v] : a.parametres)
    vue += "\n    " + n + " = " +
           (n == "szContent" || CleSecrete(n) ? "(" + std::to_string(v.size()) + ")" : v);
  Tracer(vue);
  IssueSoap i = ExecuterSoap(a);
  // An operation that launches nothing answers with its envelope. A SOAP fault inside it makes the
  // status 500.
  if (!i.lancement) {
    const bool faute = i.enveloppe.find("<SOAP-ENV:Fault>") != std::string::npos;
    *rep = Reponse(r, faute ? 500 : 200, std::move(i.enveloppe), kTypeXml);
    return true;
  }
  return LancerTexte(r, i.texte, i.etat, true, rep);
}

void TracerRequete(const plat::RequeteHttp& r) {
  // The traced and captured head hides the Authorization value; target and body go through their
  // masking functions.
  std::string tete = r.methode + " " + CibleMasquee(r.cible) + " HTTP/1.1\r\n";
  for (const auto& [n, v] : r.entetes)
    tete += n + ": " + (Minuscules(n) == "authorization" ? std::string("****") : v) + "\r\n";
  tete += "\r\n";
  Tracer("\nMessage received :\n" + tete + CorpsMasque(r.corps));
  CapturerRequeteWeb(tete);
}

}  // namespace

// True with *rep filled for an immediate answer; false when a launch holds the request until
// RepondreFinInteractionWeb answers it.
bool TraiterRequeteWeb(const plat::RequeteHttp& r, plat::ReponseHttp* rep) {
  TracerRequete(r);
  const CibleWeb c = DecomposerCible(r.cible);
  if (!c.valide) {
    *rep = Texte(r, 400, "Bad Request");
    return true;
  }
  // Preflights are answered before any authorization check.
  if (r.methode == "OPTIONS") {
    *rep = PreVol(r);
    return true;
  }
  // A page of the pages directory, as it is.
  std::string octets;
  // A request without a query that names an existing page is served as it is, before any
  // authorization: pages are public, actions are not.
  if ((r.methode == "GET" || r.methode == "HEAD" || r.methode == "POST" || r.methode == "PUT") &&
      c.requete.empty() && LirePage(c.chemin, &octets)) {
    *rep = Reponse(r, 200, std::move(octets), TypeParExtension(c.chemin));
    return true;
  }
  const std::string& m = c.majuscules;
  const bool action = m.starts_with("HTTPS://") || m.starts_with("QUORVANEHIDE?") ||
                      m.starts_with("QUORVANESHOW?") || m.starts_with("READ?") ||
                      m.starts_with("READBINARY?") || m.starts_with("WRITEBINARY?") ||
                      m.starts_with("QUORVANE.EXE/");
  // Unknown targets, and every action while the limitation setting is on, get the neutral default
  // page.
  if (!action || Lire(kWebServeurLimitation)) {
    *rep = Reponse(r, 200, PageParDefaut(), kTypeHtml);
    return true;
  }
  unsigned statut = 403;
  std::string raison;
  // Every action below is checked here first; a refusal is traced, logged and sent as plain text
  // with 403 or 401.
  if (!Autorise(r, &statut, &raison)) {
    Tracer("\n" + raison);
    Journaliser('@', "Serveur Web", raison);
    *rep = Texte(r, statut, raison);
    return true;
  }
  if (m.starts_with("HTTPS://")) {
    *rep = Texte(r, 501, kHttpsRefuse);
    return true;
  }
  // The same launch path for both; only the show state differs, 0 for QUORVANEHIDE and 9 for
  // QUORVANESHOW.
  if (m.starts_with("QUORVANEHIDE?")) return Lancer(r, c, 0, rep);
  if (m.starts_with("QUORVANESHOW?")) return Lancer(r, c, 9, rep);
  if (m.starts_with("READ?")) {
    *rep = LireFlux(r, c);
    // An exchange file read always closes its connection after sending.
    rep->fermer = true;
    return true;
  }
  if (m.starts_with("QUORVANE.EXE/WSDL")) {
    Tracer("\nPublication WSDL :\n");
    *rep = Reponse(r, 200, WsdlQuorvane(Lire(kWebServeurAdresse), g_web.serveur->port()), kTypeXml);
    return true;
  }
  if (m.starts_with("QUORVANE.EXE/SOAP")) return Soap(r, rep);
  if (m.starts_with("READBINARY?") || m.starts_with("WRITEBINARY?")) {
    *rep = Texte(r, 501, "Commande non disponible");
    return true;
  }
  // Any other QUORVANE.EXE/ target gets the service's home page.
  Tracer("\nAccueil WS :\n");
  *rep = Reponse(r, 200, PageAccueil(), kTypeHtml);
  return true;
}

// Tries templates in order: the error template for E, RE and 2E results, the alternate one for W
// results, the named one, then two derived names. Built-in pages are the last resort.
std::string PageResultat(std::string_view resultat, std::string_view modele,
                         std::string_view modeleAlt, std::string_view modeleErr, std::string* type,
                         std::vector<std::string>* lus) {
  *type = std::string(kTypeHtml);
  std::string page;
  bool fait = false;
  if (ResultatErreur(resultat) && !modeleErr.empty()) {
    // The message is what follows the first E: "RE123" gives "123", "2Ecarte" gives "carte".
    const std::size_t e = resultat.find('E');
    fait = Developper(modeleErr, resultat.substr(e + 1), &page, lus);
  } else if (resultat.starts_with("W") && !modeleAlt.empty()) {
    fait = Developper(modeleAlt, resultat, &page, lus);
  }
  if (!fait && !modele.empty()) fait = Developper(modele, resultat, &page, lus);
  if (!fait) fait = Developper(NomModeleResultat(resultat, false), resultat, &page, lus);
  if (!fait) fait = Developper(NomModeleResultat(resultat, true), resultat, &page, lus);
  if (fait) {
    std::string_view v = page;
    while (!v.empty() && (v.front() == ' ' || v.front() == '\r' || v.front() == '\n'))
      v.remove_prefix(1);
    // The page loses its leading blanks. It is sent as is when already UTF-8, otherwise converted
    // from cp1252.
    std::string utf8 = plat::utf8Valide(v) ? std::string(v) : Utf8(v);
    // A page opening with an XML declaration is sent as XML; any other stays HTML.
    if (v.starts_with("<?xml")) *type = std::string(kTypeXml);
    return utf8;
  }
  if (ResultatErreur(resultat)) return PageErreur(resultat.substr(resultat.find('E') + 1));
  if (resultat.starts_with("W")) return PageBeneficiaires(resultat.substr(1));
  return PageRedirection(resultat);
}

bool ReponseWebEnAttente() {
  // True only while the server still holds the awaited request open.
  return g_web.serveur != nullptr && g_web.attente != 0 && g_web.serveur->enAttente(g_web.attente);
}

void RepondreFinInteractionWeb(std::string_view resultat) {
  // Nothing to answer when the server stopped or no launch waits.
  if (g_web.serveur == nullptr || g_web.attente == 0) return;
  std::string type = std::string(kTypeXml);
  std::vector<std::string> lus;
  // A SOAP launch is answered with its result in an envelope; the type stays XML in that case.
  const std::string page = g_web.soap ? ReponseSoap("SSV_Command", true, resultat)
                                      : PageResultat(resultat, g_web.modele, g_web.modeleAlt,
                                                     g_web.modeleErr, &type, &lus);
  plat::RequeteHttp r;
  // Built from a default request, not the one that asked.
  plat::ReponseHttp rep = Reponse(r, 200, page, type);
  // The exchange files the page took whole go once it has left, not before.
  if (!lus.empty())
    rep.apresEnvoi = [lus] {
      for (const std::string& f : lus) (void)plat::supprimerFichier(f);
    };
  const uint64_t id = g_web.attente;
  // Cleared before sending, so a failed send still frees the server for the next launch.
  g_web.attente = 0;
  if (g_web.serveur->repondre(id, std::move(rep)))
    Tracer("Response file sent!\n");
  else
    Tracer("\nError : error sending response to client.");
}

bool DemarrerServeurWeb(uint32_t message) {
  // Stops any running server first, so calling it again restarts with the current settings.
  ArreterServeurWeb();
  // A disabled web server is not a failure.
  if (!Lire(kServeurWeb)) return true;
  plat::OptionsServeurHttp o;
  std::string note;
  o.adresse = AdresseEcoute(Lire(kWebServeurEcoute), &note);
  const int port = Lire(kWebServeurPort);
  // A port outside 0..65535 falls back to 80: -1 or 70000 both give 80.
  o.port = static_cast<uint16_t>(port >= 0 && port <= 65535 ? port : 80);
  o.message = message;
  const int max = Lire(kWebServeurRequeteMax);
  // The setting counts KiB. 0 or less means 16384 KiB; 100 gives 102400 bytes.
  o.corpsMax = static_cast<std::size_t>(max > 0 ? max : 16384) * 1024u;
  const bool horsBoucle = !plat::adresseBoucleLocale(o.adresse);
  const std::string pairs = Lire(kServeurPairs);
  Tracer("\nSERVER READY on " + plat::nomHote() + " at PORT No. " + std::to_string(o.port));
  // Listening beyond the loopback requires both the peer list and the secret. Without either, the
  // server does not start.
  if (horsBoucle && (ListeReglage(pairs).empty() || Lire(kServeurSecret).empty())) {
    const std::string err = plat::chaine("Error : could not bind server socket. L'écoute sur "_w) +
                            o.adresse +
                            plat::chaine(
                                " demande la liste des adresses admises "_w
                                "(Serveur_pairs) et le secret (Serveur_secret)."_w);
    Tracer("\n" + err + "\n");
    Journaliser('@', "Serveur Web", err);
    return false;
  }
  // Loopback peers are always accepted; others only when named in the peer list captured at start.
  o.admettre = [pairs](std::string_view pair) {
    return plat::adresseBoucleLocale(pair) || DansListe(pairs, pair);
  };
  std::string err;
  plat::IssueEcoute issue = plat::IssueEcoute::Echec;
  g_web.serveur = plat::ServeurHttp::demarrer(o, TraiterRequeteWeb, &err, &issue);
  if (!g_web.serveur) {
    // Specific refusals such as port in use or a privileged port get the clear message naming the
    // port setting; a plain failure keeps the server's own text.
    if (issue != plat::IssueEcoute::Ok && issue != plat::IssueEcoute::Echec)
      err = MessageEcouteServeur(issue, o.adresse, o.port, "Web_serveur_port", err);
    Tracer("\n" + err + "\n");
    Journaliser('@', "Serveur Web", err);
    return false;
  }
  // Recorded only once listening succeeded; HoteAdmis and Autorise read them.
  g_web.adresse = o.adresse;
  g_web.horsBoucle = horsBoucle;
  Tracer("Server socket initialized -- waiting for connections.\n\n");
  return true;
}

void ArreterServeurWeb() {
  // The server is destroyed first, then the whole state, pending launch included, returns to its
  // defaults.
  g_web.serveur.reset();
  g_web = EtatServeurWeb();
}

plat::ServeurHttp* ServeurWebEnCours() {
  // Not owning: null while stopped, and invalid after the next stop or restart.
  return g_web.serveur.get();
}

}  // namespace qv
