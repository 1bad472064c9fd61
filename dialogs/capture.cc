// capture.cc - export and import of captured dialogs.
//
// Map: file names and listing; the trace line; export (Dialog.par, its XML
// mirror, Dialog.html); import of an answer; SSVDlgBox_expimp; the end of an
// interaction.
#include "dialogs/capture.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/interaction.h"
#include "core/lancement.h"
#include "core/reglages.h"
#include "dialogs/dialogue.h"
#include "dialogs/modeles.h"
#include "dialogs/validation.h"
#include "exchange/echange.h"
#include "exchange/erreurs.h"
#include "exchange/xml.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"

namespace qv {

using namespace plat::litteraux;

// Shared between calls of SSVDlgBox_expimp: the identity of the recorded interaction (mode,
// letter, sub-command, cut parameter) and whether an answer is awaited. Each call compares the
// current interaction against it to choose between starting afresh and importing an answer.
EtatCapture g_capture;

// Value-initialising clears |enregistree|, so the next SSVDlgBox_expimp call treats its
// interaction as new and deletes the pending dialog files.
void ReinitialiserCapture() {
  g_capture = EtatCapture{};
}

namespace {

constexpr std::string_view kDialogPar = "Dialog.par";
constexpr std::string_view kDialogXml = "Dialog.xml";
// An XML answer that could not be read, set aside for inspection.
constexpr std::string_view kDialogXmlDeCote = "Dialog.xm_";
constexpr std::string_view kDialogHtml = "Dialog.html";
// Written as the first option only for a text whose list is not a list box (|boiteListe| false).
constexpr std::string_view kSelectionner = "> Sélectionner un item :"_w;

// snprintf truncates output longer than the 512-byte buffer and still ends it with a NUL, so a
// long trace is cut rather than overrun.
std::string Format(const char* modele, auto... valeurs) {
  char tampon[512];
  std::snprintf(tampon, sizeof tampon, modele, valeurs...);
  return tampon;
}

// Keeps at most |max| bytes: Couper("abcdef", 3) gives "abc", and a shorter string comes back
// whole.
std::string Couper(std::string_view s, std::size_t max) {
  return std::string(s.substr(0, std::min(s.size(), max)));
}

// Trims only spaces and tabs, at both ends. The result views the caller's storage, which must
// outlive it.
std::string_view SansBlancs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// ---- File names and listing ----------------------------------------------------------

std::string NomNumerote(int n) {
  // NomNumerote(3) gives "Dialog_3.par".
  return "Dialog_" + std::to_string(n) + ".par";
}

// The numbers of the "Dialog_%d.par" files present, in increasing order.
std::vector<int> NumerosDialogues() {
  std::vector<int> v;
  for (const std::string& nom : plat::listerFichiers(RepertoireInterface(), "Dialog_*.par")) {
    std::string_view s = nom;
    // Drops "Dialog_" (7 characters); the next line drops ".par" (4), leaving only the number part
    // of a listed name.
    s.remove_prefix(7);
    s.remove_suffix(4);
    // More than nine digits could overflow |n|, so such names are skipped.
    if (s.empty() || s.size() > 9) continue;
    int n = 0;
    bool chiffres = true;
    for (char c : s) {
      // A non-digit only marks the name for rejection; |n| keeps accumulating but is then
      // discarded.
      if (c < '0' || c > '9') chiffres = false;
      n = n * 10 + (c - '0');
    }
    // Zero is excluded, so "Dialog_0.par" is never counted.
    if (chiffres && n > 0) v.push_back(n);
  }
  std::sort(v.begin(), v.end());
  // Leading zeros make duplicates possible: "Dialog_7.par" and "Dialog_07.par" both give 7.
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

void SupprimerDialogues() {
  // Dialog.xml is removed only while the XML flow is on, just as it is only written then.
  for (int n : NumerosDialogues()) SupprimerInterface(NomNumerote(n));
  SupprimerInterface(kDialogPar);
  if (FluxXml()) SupprimerInterface(kDialogXml);
}

// Sets the last exported dialog aside as the first free numbered file.
void MettreDeCote() {
  // Nothing to set aside when no dialog was exported.
  if (!ExisteInterface(kDialogPar)) return;
  // Takes the lowest free number, not the highest plus one: with only Dialog_2.par present, the
  // file becomes Dialog_1.par.
  int n = 1;
  while (ExisteInterface(NomNumerote(n))) ++n;
  std::string err;
  // The third argument is false here, unlike in RefuserReponseXml, which passes true so an older
  // set-aside file is replaced.
  if (!plat::renommerFichier(CheminInterface(kDialogPar), CheminInterface(NomNumerote(n)), false,
                             &err))
    Tracer("-->Dialog.par : " + err);
}

// ---- Export -----------------------------------------------------------------------------

// Line breaks as "<br>", for the texts a page shows.
std::string AvecBr(std::string_view texte) {
  // CRLF, a lone CR and a lone LF each give one "<br>": "a\r\nb\nc" becomes "a<br>b<br>c".
  std::string s;
  for (std::size_t k = 0; k < texte.size(); ++k) {
    if (texte[k] == '\r') {
      // Skips the LF of a CRLF pair so that one break does not give two "<br>".
      if (k + 1 < texte.size() && texte[k + 1] == '\n') ++k;
      s += "<br>";
    } else if (texte[k] == '\n') {
      s += "<br>";
    } else {
      s += texte[k];
    }
  }
  return s;
}

// Escapes the value once and uses it both as the option's value attribute and as its visible text.
std::string Option(std::string_view valeur) {
  std::string e = EchapperHtml(valeur);
  return "<option value=\"" + e + "\">" + e + "</option>";
}

// |libelle| indexes g_dialogue.libelles; a negative or out-of-range index gives an empty legend
// instead of failing.
std::string Legende(int libelle) {
  const auto& l = g_dialogue.libelles;
  if (libelle < 0 || static_cast<std::size_t>(libelle) >= l.size()) return {};
  return AvecBr(l[static_cast<std::size_t>(libelle)].texte);
}

// The launch letter, the optional second character and the parameter.
std::string Commande() {
  // Letter 'V', no sub-command and parameter "123" give "V123", which is then cut to
  // kCommandeDialogueMax.
  std::string c(1, static_cast<char>(LettreDuMode(g_interaction.modeInitial)));
  if (g_interaction.sousCommande != 0) c += g_interaction.sousCommande;
  c += g_interaction.parametre;
  return Couper(c, kCommandeDialogueMax);
}

// Collects the keys of one export into a profile document, each value flattened by SurUneLigne.
// Only the first write error is kept, and later writes are still attempted, so ExporterDialogue
// reports the earliest failure.
class Ecrivain {
 public:
  void operator()(std::string_view section, std::string_view cle, std::string_view valeur) {
    std::string e;
    if (!doc_.ecrire(section, cle, SurUneLigne(valeur), &e) && err_.empty()) err_ = e;
  }
  plat::DocumentProfil doc_;
  std::string err_;
};

// Writes section "Control_<n>", where |n| is the 1-based export rank that Importer reads back.
// Texts return early with their own HTML keys, actions write nothing, and the other families fall
// through to the input/text/20 defaults, with |type| overridden for boxes.
void ExporterChamp(Ecrivain& w, int n, const RefChamp& r) {
  const auto& g = g_dialogue;
  std::size_t i = static_cast<std::size_t>(r.index);
  std::string s = "Control_" + std::to_string(n);
  w(s, "Rang", std::to_string(n));
  w(s, "Num", std::to_string(GroupeChamp(r)));
  w(s, "Id", std::to_string(IdChamp(r)));
  std::string controle = "input", type = "text", taille = "20";
  switch (r.famille) {
    case Famille::Texte: {
      const TexteDlg& t = g.textes[i];
      w(s, "Label", Legende(t.libelle));
      // A masked text is exported empty, so its value is never written to the file.
      w(s, "Valeur", t.masque ? std::string() : t.texte);
      if (t.avecListe) {
        std::vector<std::string> elements = ElementsTexte(t);
        std::string liste, html = t.boiteListe ? "" : Option(kSelectionner);
        for (const auto& e : elements) {
          // Items are joined with "+": items A and B give "A+B".
          if (!liste.empty()) liste += "+";
          liste += e;
          html += Option(e);
        }
        w(s, "Liste", liste);
        w(s, "Liste_HTML", html);
        controle = "select";
        taille = "1";
      }
      w(s, "Control_HTML", controle);
      w(s, "Type_HTML", type);
      // Only a list that is not a list box gets "combo".
      if (t.avecListe && !t.boiteListe) w(s, "Type_HTML2", "combo");
      w(s, "Size_HTML", taille);
      return;
    }
    case Famille::Case: {
      const CaseDlg& c = g.cases[i];
      w(s, "Label", AvecBr(c.texte));
      w(s, "Label2", Legende(c.libelle));
      // Importer reads any non-empty value other than "0" as ticked.
      w(s, "Valeur", c.etat ? "1" : "0");
      if (c.etat) w(s, "Etat_HTML", "checked");
      type = "checkbox";
      break;
    }
    case Famille::Entier: {
      const EntierDlg& e = g.entiers[i];
      w(s, "Label", Legende(e.libelle));
      w(s, "Valeur", e.masque ? std::string() : std::to_string(e.valeur));
      break;
    }
    case Famille::Reel: {
      const ReelDlg& f = g.reels[i];
      w(s, "Label", Legende(f.libelle));
      w(s, "Valeur", FormaterReel(f.valeur, f.decimales));
      break;
    }
    case Famille::Date: {
      const DateDlg& d = g.dates[i];
      w(s, "Label", Legende(d.libelle));
      // A date of zero or less is exported as an empty value.
      w(s, "Valeur", d.valeur > 0 ? DateUtilisateur(d.valeur) : std::string());
      break;
    }
    case Famille::Action:
      return;
  }
  w(s, "Control_HTML", controle);
  w(s, "Type_HTML", type);
  w(s, "Size_HTML", taille);
}

// The fields of the dialog in export order (action buttons are not fields).
std::vector<RefChamp> ChampsExportes() {
  // Export and import both number fields through this list, so Control_<n> refers to the same
  // field in both.
  std::vector<RefChamp> v = OrdreChamps();
  v.erase(std::remove_if(v.begin(), v.end(),
                         [](const RefChamp& r) { return r.famille == Famille::Action; }),
          v.end());
  return v;
}

// ---- Dialog.html ------------------------------------------------------------------------

void ExporterHtml() {
  // Nothing happens unless the kExportDialoguesHtml setting is on.
  if (!Lire(kExportDialoguesHtml)) return;
  const auto& l = g_dialogue.libelles;
  std::string nom = "Dialog0.htm";
  // The page template follows the first label's genre: kIconeQuestion gives Dialogq.htm, any other
  // positive genre gives Dialogm.htm, and anything else gives Dialog0.htm.
  if (!l.empty() && l[0].genre == kIconeQuestion)
    nom = "Dialogq.htm";
  else if (!l.empty() && l[0].genre > 0)
    nom = "Dialogm.htm";
  std::string modele, err;
  // A missing template is traced and no page is written; the export itself still counts as done.
  if (!plat::lireFichier(CheminTravail("Pages", nom), &modele)) {
    Tracer(plat::chaine("-->Pas de modèle "_w) + nom);
    return;
  }
  if (!plat::remplacerFichier(CheminInterface(kDialogHtml),
                              DevelopperModele(modele, ContexteModele{}), &err))
    Tracer("-->Dialog.html : " + err);
}

// ---- Import -------------------------------------------------------------------------------

const std::string* Valeur(const plat::DocumentProfil& doc, std::string_view section,
                          std::string_view cle) {
  return doc.valeur(section, cle);
}

// A button whose key is present but empty counts as not pressed.
bool NonVide(const std::string* v) {
  return v != nullptr && !v->empty();
}

// Export, "Saisie interrompue", and the answer 0.
int Interrompre(std::string_view titre, bool actualisation) {
  // The old Dialog.par (and Dialog.xml) go before a fresh export. |enAttente| keeps
  // FinInteractionDialogues from deleting them while the error is pending.
  SupprimerInterface(kDialogPar);
  if (FluxXml()) SupprimerInterface(kDialogXml);
  std::string err;
  if (!ExporterDialogue(titre, actualisation, &err)) Tracer("-->Dialog.par : " + err);
  g_capture.enAttente = true;
  SSV_Err_MessageBox('P', kSansNumero, "Saisie interrompue", "Dialogue à remplir"_w,
                     plat::MB_OK | plat::MB_ICONINFORMATION);
  return kDialogueRefuse;
}

// A caller's XML answer that cannot be read is never replaced by the
// dialog's own values: it is set aside for inspection (an older one
// replaced), the dialog is exported again for a new answer, and the
// interaction ends in error with the reason.
int RefuserReponseXml(std::string_view titre, std::string_view raison) {
  const std::string xml = CheminInterface(kDialogXml);
  const std::string deCote = CheminInterface(kDialogXmlDeCote);
  // Checked before the rename so the creation is recorded only when no earlier set-aside file
  // existed.
  const bool nouveau = !plat::existeFichier(deCote);
  std::string err;
  if (plat::renommerFichier(xml, deCote, true, &err)) {
    NoterSuppressionFichier(xml);
    if (nouveau) NoterCreationFichier(deCote);
  } else {
    Tracer("-->Dialog.xml : " + err);
  }
  SupprimerInterface(kDialogPar);
  // The dialog is re-exported without the refresh flag so the caller can write a new answer.
  if (!ExporterDialogue(titre, false, &err)) Tracer("-->Dialog.par : " + err);
  g_capture.enAttente = true;
  std::string message = plat::chaine("Réponse illisible, mise de côté dans "_w);
  message += kDialogXmlDeCote;
  message += " : ";
  message += raison;
  SSV_Err_MessageBox('P', kSansNumero, message, "Dialogue à remplir"_w,
                     plat::MB_OK | plat::MB_ICONERROR);
  return kDialogueRefuse;
}

// Refuses the answer in |chemin|: the error, then the file deleted.
int Refuser(const std::string& chemin, std::string_view message, std::string_view titre) {
  SSV_Err_MessageBox('P', kSansNumero, message, titre, plat::MB_OK | plat::MB_ICONERROR);
  if (plat::supprimerFichier(chemin)) NoterSuppressionFichier(chemin);
  return kDialogueRefuse;
}

// Reads the answer into the dialog's fields, runs the modification callbacks, then decides between
// refresh, cancel, refusal and acceptance, in that order.
int Importer(const std::string& chemin, std::string_view titre) {
  std::string octets;
  plat::lireFichier(chemin, &octets);
  plat::DocumentProfil doc = plat::DocumentProfil::analyser(octets);
  auto& g = g_dialogue;
  // Cleared first so that, when checked after the callbacks, it is true only if something during
  // this import asked for a refresh.
  g.actualiser = false;
  RevaliderTout();

  // Values, in export order; the changed fields are remembered.
  std::vector<RefChamp> champs = ChampsExportes();
  std::vector<int> changes;
  bool motDePasse = false;
  for (std::size_t n = 0; n < champs.size(); ++n) {
    const RefChamp& r = champs[n];
    const std::string* v = Valeur(doc, "Control_" + std::to_string(n + 1), "Valeur");
    // A field without a Valeur key keeps its value and does not count as changed.
    if (!v) continue;
    std::size_t i = static_cast<std::size_t>(r.index);
    bool change = false;
    switch (r.famille) {
      case Famille::Texte: {
        TexteDlg& t = g.textes[i];
        // The text is cut to the text buffer's size minus one. An external copy, when there is
        // one, gets the same value.
        std::string texte = Couper(*v, TailleTamponTexte() - 1);
        change = texte != t.texte;
        t.texte = texte;
        if (t.externe) *t.externe = t.texte;
        t.valide = TexteValide(t);
        if (t.masque && !v->empty()) motDePasse = true;
        break;
      }
      case Famille::Case: {
        // "0" is what the export writes for an unticked box.
        int etat = !v->empty() && *v != "0" ? 1 : 0;
        change = etat != g.cases[i].etat;
        g.cases[i].etat = etat;
        break;
      }
      case Famille::Entier: {
        EntierDlg& e = g.entiers[i];
        long avant = e.valeur;
        SaisirEntier(&e, *v);
        change = e.valeur != avant;
        if (e.masque && !v->empty()) motDePasse = true;
        break;
      }
      case Famille::Reel: {
        ReelDlg& f = g.reels[i];
        double avant = f.valeur;
        SaisirReel(&f, *v);
        change = f.valeur != avant;
        break;
      }
      case Famille::Date: {
        DateDlg& d = g.dates[i];
        long avant = d.valeur, aaaammjj = 0;
        // Blank after trimming clears the date. A readable user date is passed on as yyyymmdd
        // digits. An unreadable one only marks the field invalid, so its value and the change flag
        // stay as they were.
        if (SansBlancs(*v).empty())
          SaisirDate(&d, "");
        else if (LireDateUtilisateur(*v, &aaaammjj))
          SaisirDate(&d, std::to_string(aaaammjj));
        else
          d.valide = false;
        change = d.valeur != avant;
        break;
      }
      case Famille::Action:
        break;
    }
    if (change) changes.push_back(IdChamp(r));
  }
  // A password never stays on disk longer than it takes to read it.
  if (motDePasse && plat::supprimerFichier(chemin)) NoterSuppressionFichier(chemin);

  // Modification callbacks run only when the answer carries no non-empty Actualisation key.
  if (!NonVide(Valeur(doc, "Dialogue", "Actualisation")))
    for (int id : changes) ExecuterRappelModification(id, {}, {});

  bool modeAnnuler = g.boutonDefaut == kBoutonDefautAnnuler;
  bool ok = !modeAnnuler;
  if (NonVide(Valeur(doc, modeAnnuler ? "Bouton_2" : "Bouton_1", "Valeur"))) ok = true;
  if (NonVide(Valeur(doc, modeAnnuler ? "Bouton_1" : "Bouton_2", "Valeur"))) ok = false;

  // A refresh takes priority over the buttons: the answer file goes and the dialog is exported
  // again with Actualisation=1.
  if (g.actualiser) {
    if (plat::supprimerFichier(chemin)) NoterSuppressionFichier(chemin);
    return Interrompre(titre, true);
  }
  // A cancelled answer is refused without deleting the answer file.
  if (!ok) return kDialogueRefuse;

  // Stops at the first invalid field and names it by export rank: the third field gives "n° 3".
  for (std::size_t n = 0; n < champs.size(); ++n) {
    if (ChampValide(champs[n])) continue;
    std::string t = plat::chaine("Champ de donnée n° "_w) + std::to_string(n + 1) + " invalide";
    return Refuser(chemin, "Erreur de saisie", t);
  }
  int accepte = ExecuterRappelValidation();
  // A validation callback returning 0 refuses with the message it left in g.message.
  if (accepte == 0) return Refuser(chemin, g.message, "Champ de donnée invalide"_w);
  return kDialogueAccepte;
}

}  // namespace

// ---- Public -------------------------------------------------------------------------------

std::string EchapperHtml(std::string_view texte) {
  // Only &, <, > and " are replaced; each character is handled once, so "a<b" gives "a&lt;b" with
  // no double escaping.
  std::string s;
  s.reserve(texte.size());
  for (char c : texte) {
    switch (c) {
      case '&':
        s += "&amp;";
        break;
      case '<':
        s += "&lt;";
        break;
      case '>':
        s += "&gt;";
        break;
      case '"':
        s += "&quot;";
        break;
      default:
        s += c;
    }
  }
  return s;
}

bool ExporterDialogue(std::string_view titre, bool actualisation, std::string* err) {
  const auto& g = g_dialogue;
  Ecrivain w;
  w("Dialogue", "Commande", Commande());
  w("Dialogue", "Titre", titre);
  if (g.tailleFixee) {
    w("Dialogue", "Cx", std::to_string(g.cx));
    w("Dialogue", "Cy", std::to_string(g.cy));
  }
  if (actualisation) w("Dialogue", "Actualisation", "1");
  // Labels keep their own 1-based index, so non-text labels leave gaps in the Label_<n> numbering.
  for (std::size_t i = 0; i < g.libelles.size(); ++i) {
    if (g.libelles[i].genre != kLibelleTexte) continue;
    w("Label_" + std::to_string(i + 1), "Texte",
      Couper(AvecBr(g.libelles[i].texte), kTexteLabelExportMax));
  }
  std::vector<RefChamp> champs = ChampsExportes();
  for (std::size_t n = 0; n < champs.size(); ++n)
    ExporterChamp(w, static_cast<int>(n + 1), champs[n]);
  // In cancel-default mode the cancel text is written first, matching how Importer reads Bouton_1
  // and Bouton_2. An empty text omits its button.
  bool annulerPremier = g.boutonDefaut == kBoutonDefautAnnuler;
  const std::string& premier = annulerPremier ? g.texteAnnuler : g.texteOk;
  const std::string& second = annulerPremier ? g.texteOk : g.texteAnnuler;
  if (!premier.empty()) w("Bouton_1", "Texte", premier);
  if (!second.empty()) w("Bouton_2", "Texte", second);

  std::string chemin = CheminInterface(kDialogPar);
  std::string e = w.err_;
  bool nouveau = !plat::existeFichier(chemin);
  // The file is written only if no key failed. Its creation is recorded only when it did not exist
  // before.
  if (e.empty() && plat::remplacerFichier(chemin, w.doc_.serialiser(), &e)) {
    if (nouveau) NoterCreationFichier(chemin);
  } else {
    if (err) *err = e;
    return false;
  }
  // A failed XML mirror or HTML page is traced but does not make the export fail.
  if (FluxXml() && !ExporterXml(chemin, &e)) Tracer("-->Dialog.xml : " + e);
  ExporterHtml();
  return true;
}

int SSVDlgBox_expimp(std::string_view titre) {
  auto& e = g_interaction;
  // Without an interaction in progress, or with capture off, no file is touched and the dialog is
  // to be shown.
  if (!e.interactEnCours || !Lire(kCaptureDialogues)) return kDialogueAfficher;

  uint32_t mode = e.modeInitial;
  unsigned char lettre = LettreDuMode(mode);
  // The stored parameter is cut, so two parameters that differ only beyond kParametreCaptureMax
  // count as the same interaction.
  std::string parametre = Couper(e.parametre, kParametreCaptureMax);
  auto lettreTexte = [](unsigned char l) { return l ? std::string(1, static_cast<char>(l)) : ""; };
  Tracer(">> SSVDlgBox_expimp (" + std::string(titre) + ") " +
         Format("Mode_SSV=%lx, Param=", static_cast<unsigned long>(mode)) + lettreTexte(lettre) +
         e.parametre + Format(" (en cours : %lx, ", static_cast<unsigned long>(g_capture.mode)) +
         lettreTexte(g_capture.lettre) + g_capture.parametre + ")");

  // Another interaction: its pending files go; the same one: the last
  // export is set aside, after the caller's XML answer replaced it.
  bool meme = g_capture.enregistree && g_capture.mode == mode && g_capture.lettre == lettre &&
              g_capture.sousCommande == e.sousCommande && g_capture.parametre == parametre;
  if (!meme) {
    SupprimerDialogues();
    g_capture.enregistree = true;
    g_capture.mode = mode;
    g_capture.lettre = lettre;
    g_capture.sousCommande = e.sousCommande;
    g_capture.parametre = parametre;
  } else {
    // The caller's XML answer is imported first; once it is read, Dialog.xml is removed and the
    // refreshed Dialog.par is set aside as a numbered file that the search below can find.
    if (FluxXml() && ExisteInterface(kDialogXml)) {
      std::string err;
      if (!ImporterXml(CheminInterface(kDialogXml), &err)) return RefuserReponseXml(titre, err);
      SupprimerInterface(kDialogXml);
    }
    MettreDeCote();
  }
  // Cleared here so that only an Interrompre or a refusal in this call marks an answer as awaited.
  g_capture.enAttente = false;

  // The first answer with this title.
  std::string cible(SansBlancs(titre));
  // Dialog.par is tried first, then the numbered files in increasing order; the first one with a
  // matching title is imported.
  std::vector<std::string> candidats{std::string(kDialogPar)};
  for (int n : NumerosDialogues()) candidats.push_back(NomNumerote(n));
  for (const std::string& nom : candidats) {
    std::string chemin = CheminInterface(nom);
    std::optional<std::string> t = plat::chercherProfil(chemin, "Dialogue", "Titre");
    if (t && *t == cible) return Importer(chemin, titre);
  }
  // No answer yet.
  return Interrompre(titre, false);
}

void FinInteractionDialogues() {
  // While an error is pending and an answer is awaited, the files stay so that the caller can
  // still answer. Otherwise all are deleted and the next call starts a new interaction.
  if (g_interaction.erreurEnAttente && g_capture.enAttente) return;
  SupprimerDialogues();
  ReinitialiserCapture();
}

}  // namespace qv
