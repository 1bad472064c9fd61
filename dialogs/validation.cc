/*
 * Parses the text typed in dialog fields and keeps each field's valid flag in step with its value.
 * The standard integer, real and AAAAMMJJ date controls sit beneath the Saisir functions, which
 * handle blank input and let a field's own control replace the standard one. RevaliderTout,
 * RevaliderChamp and ViderChamp work on the shared g_dialogue by passing the stored value back
 * through the same Saisir path, so a typed value and a stored one are judged alike. The callback
 * runners copy the callback before calling it and apply the reloads or clears it asks for only
 * after it returns.
 */
#include "dialogs/validation.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>

namespace qv {

namespace {

// Only spaces and tabs are trimmed; a newline or other whitespace stays and makes the number
// unreadable.
std::string_view SansBlancs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The whole of |texte| (blanks around it allowed) as a long.
bool LireLong(std::string_view texte, long* v) {
  texte = SansBlancs(texte);
  // std::from_chars refuses a leading '+', so it is removed here; a '-' is left for from_chars to
  // read.
  if (!texte.empty() && texte.front() == '+') texte.remove_prefix(1);
  if (texte.empty()) return false;
  auto [fin, ec] = std::from_chars(texte.data(), texte.data() + texte.size(), *v);
  // The end check rejects trailing text ("12a"), and a value too large for a long gives an error
  // code, so both answer false.
  return ec == std::errc() && fin == texte.data() + texte.size();
}

// Any kind other than positive or strict accepts every value.
bool DansGenre(double v, int genre) {
  if (genre == kGenrePositif) return v >= 0;
  if (genre == kGenreStrict) return v > 0;
  return true;
}

}  // namespace

int ControleEntierStandard(std::string_view texte, long* valeur, int genre) {
  long v = 0;
  if (!LireLong(texte, &v) || !DansGenre(static_cast<double>(v), genre)) return 1;
  if (valeur) *valeur = v;
  return 0;
}

int ControleReelStandard(std::string_view texte, double* valeur, int genre) {
  // A copy is needed to turn every comma into a point: "1,5" becomes "1.5".
  std::string s(SansBlancs(texte));
  for (char& c : s)
    if (c == ',') c = '.';
  std::string_view v = s;
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return 1;
  double d = 0;
  // The fixed format reads no exponent, so "1e3" stops after "1" and fails the end check.
  auto [fin, ec] = std::from_chars(v.data(), v.data() + v.size(), d, std::chars_format::fixed);
  if (ec != std::errc() || fin != v.data() + v.size() || !DansGenre(d, genre)) return 1;
  if (valeur) *valeur = d;
  return 0;
}

int ControleDateStandard(std::string_view texte, long* valeur, int genre) {
  long v = 0;
  // A negative or unreadable value is refused whatever the kind; kind 0 then accepts any other
  // integer, even 5.
  if (!LireLong(texte, &v) || v < 0) return kDateHorsPlage;
  // Only the positive kind checks the calendar: 20240230 answers kDateIrreelle.
  if (genre == kGenrePositif && !DateReelle(v)) return kDateIrreelle;
  if (valeur) *valeur = v;
  return kDateValide;
}

int JoursDansMois(int annee, int mois) {
  static constexpr int kJours[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mois < 1 || mois > 12) return 0;
  // 1900 is not a leap year, since it is divisible by 100 but not 400, while 2000 is.
  bool bissextile = (annee % 4 == 0 && annee % 100 != 0) || annee % 400 == 0;
  return mois == 2 && bissextile ? 29 : kJours[mois - 1];
}

bool DateReelle(long aaaammjj) {
  // For 20240229 this gives year 2024, month 2 and day 29, and February 2024 has 29 days, so the
  // date is real. Month 13 has 0 days, so no day passes.
  long annee = aaaammjj / 10000;
  int mois = static_cast<int>(aaaammjj / 100 % 100);
  int jour = static_cast<int>(aaaammjj % 100);
  if (annee < kAnneeMin || annee > kAnneeMax) return false;
  return jour >= 1 && jour <= JoursDansMois(static_cast<int>(annee), mois);
}

std::string DateUtilisateur(long aaaammjj) {
  char tampon[32];
  // The parts are reordered: 20240315 is shown as "15/03/2024".
  std::snprintf(tampon, sizeof tampon, "%02ld/%02ld/%04ld", aaaammjj % 100, aaaammjj / 100 % 100,
                aaaammjj / 10000);
  return tampon;
}

bool LireDateUtilisateur(std::string_view texte, long* aaaammjj) {
  texte = SansBlancs(texte);
  // Both lengths put the slashes at 2 and 5; the year is whatever follows, 4 or 2 characters.
  if ((texte.size() != 10 && texte.size() != 8) || texte[2] != '/' || texte[5] != '/') return false;
  long j = 0, m = 0, a = 0;
  // Each character must be a digit, so the sign that LireLong would accept is refused here.
  auto chiffres = [](std::string_view p, long* v) {
    for (char c : p)
      if (c < '0' || c > '9') return false;
    return LireLong(p, v);
  };
  if (!chiffres(texte.substr(0, 2), &j) || !chiffres(texte.substr(3, 2), &m) ||
      !chiffres(texte.substr(6), &a))
    return false;
  // "01/02/49" reads as 2049 and "01/02/50" as 1950.
  if (texte.size() == 8) a += a < 50 ? 2000 : 1900;
  *aaaammjj = a * 10000 + m * 100 + j;
  return true;
}

std::string FormaterReel(double valeur, int decimales) {
  char tampon[64];
  // A negative count of decimals is treated as 0.
  std::snprintf(tampon, sizeof tampon, "%.*f", decimales < 0 ? 0 : decimales, valeur);
  return tampon;
}

// ---- Field rules ------------------------------------------------------------------

bool TexteValide(const TexteDlg& t) {
  return !(t.obligatoire && t.texte.empty()) && t.texte.size() <= t.max;
}

bool SaisirEntier(EntierDlg* e, std::string_view texte) {
  // Blank-only text counts as empty. A required field becomes invalid and keeps its old value; an
  // optional one becomes valid with value 0.
  if (SansBlancs(texte).empty()) {
    e->valide = !e->obligatoire;
    if (e->valide) e->valeur = 0;
    return e->valide;
  }
  long v = 0;
  // The field's own control replaces the standard one when it is set; 0 means valid. An invalid
  // result leaves the value untouched.
  int r =
      e->controle ? e->controle(texte, &v, e->genre) : ControleEntierStandard(texte, &v, e->genre);
  e->valide = r == 0;
  if (e->valide) e->valeur = v;
  return e->valide;
}

bool SaisirReel(ReelDlg* r, std::string_view texte) {
  if (SansBlancs(texte).empty()) {
    r->valide = !r->obligatoire;
    if (r->valide) r->valeur = 0;
    return r->valide;
  }
  double v = 0;
  int c =
      r->controle ? r->controle(texte, &v, r->genre) : ControleReelStandard(texte, &v, r->genre);
  r->valide = c == 0;
  if (r->valide) r->valeur = v;
  return r->valide;
}

bool SaisirDate(DateDlg* d, std::string_view texte) {
  if (SansBlancs(texte).empty()) {
    d->valide = !d->obligatoire;
    if (d->valide) d->valeur = 0;
    return d->valide;
  }
  long v = 0;
  int c =
      d->controle ? d->controle(texte, &v, d->genre) : ControleDateStandard(texte, &v, d->genre);
  d->valide = c == 0;
  if (d->valide) d->valeur = v;
  return d->valide;
}

bool SaisirDateParties(DateDlg* d, std::string_view jour, std::string_view mois,
                       std::string_view annee) {
  if (SansBlancs(jour).empty() && SansBlancs(mois).empty() && SansBlancs(annee).empty())
    return SaisirDate(d, "");
  long j = 0, m = 0, a = 0;
  // Every part must be an integer at least 1, but no upper range is checked here.
  if (!LireLong(jour, &j) || !LireLong(mois, &m) || !LireLong(annee, &a) || j < 1 || m < 1 ||
      a < 1) {
    d->valide = false;
    return false;
  }
  // Day 5, month 3 and year 2024 give "20240305", which the date control then judges.
  return SaisirDate(d, std::to_string(a * 10000 + m * 100 + j));
}

bool RevaliderTout() {
  bool tout = true;
  auto& g = g_dialogue;
  // &= does not short-circuit, so every field's flag is recomputed even after one fails.
  for (auto& t : g.textes) tout &= (t.valide = TexteValide(t));
  for (auto& e : g.entiers) {
    long v = e.valeur;
    tout &= SaisirEntier(&e, std::to_string(v));
  }
  for (auto& r : g.reels) {
    // Judged as shown, but the value keeps its precision.
    double v = r.valeur;
    tout &= SaisirReel(&r, FormaterReel(v, r.decimales));
    r.valeur = v;
  }
  for (auto& d : g.dates) {
    long v = d.valeur;
    // A value of 0 or less is judged as an empty date: it is invalid only when the field is
    // required.
    tout &= SaisirDate(&d, v > 0 ? std::to_string(v) : std::string());
  }
  return tout;
}

bool RevaliderChamp(const RefChamp& r) {
  auto& g = g_dialogue;
  // The index is used without a bound check, so |r| must name an existing field.
  std::size_t i = static_cast<std::size_t>(r.index);
  switch (r.famille) {
    case Famille::Texte:
      return g.textes[i].valide = TexteValide(g.textes[i]);
    case Famille::Entier:
      return SaisirEntier(&g.entiers[i], std::to_string(g.entiers[i].valeur));
    case Famille::Reel: {
      double v = g.reels[i].valeur;
      bool ok = SaisirReel(&g.reels[i], FormaterReel(v, g.reels[i].decimales));
      g.reels[i].valeur = v;
      return ok;
    }
    case Famille::Date: {
      long v = g.dates[i].valeur;
      return SaisirDate(&g.dates[i], v > 0 ? std::to_string(v) : std::string());
    }
    case Famille::Case:
    case Famille::Action:
      return true;
  }
  return true;
}

void ViderChamp(const RefChamp& r) {
  auto& g = g_dialogue;
  std::size_t i = static_cast<std::size_t>(r.index);
  switch (r.famille) {
    case Famille::Texte:
      g.textes[i].texte.clear();
      // The linked external text is emptied too, so it agrees with the field.
      if (g.textes[i].externe) g.textes[i].externe->clear();
      g.textes[i].valide = TexteValide(g.textes[i]);
      break;
    case Famille::Case:
      g.cases[i].etat = 0;
      break;
    case Famille::Entier:
      // Judged as typed empty, a required field becomes invalid.
      SaisirEntier(&g.entiers[i], "");
      break;
    case Famille::Reel:
      SaisirReel(&g.reels[i], "");
      break;
    case Famille::Date:
      SaisirDate(&g.dates[i], "");
      break;
    case Famille::Action:
      break;
  }
}

bool ChampValide(const RefChamp& r) {
  const auto& g = g_dialogue;
  std::size_t i = static_cast<std::size_t>(r.index);
  switch (r.famille) {
    case Famille::Texte:
      return g.textes[i].valide;
    case Famille::Entier:
      return g.entiers[i].valide;
    case Famille::Reel:
      return g.reels[i].valide;
    case Famille::Date:
      return g.dates[i].valide;
    case Famille::Case:
    case Famille::Action:
      return true;
  }
  return true;
}

bool TousValides() {
  // The first invalid field in OrdreChamps order ends the check.
  for (const auto& r : OrdreChamps())
    if (!ChampValide(r)) return false;
  return true;
}

void ExecuterRappelModification(int id, const std::function<void(const RefChamp&)>& recharge,
                                const std::function<void(const RefChamp&)>& vide) {
  // The callback fills this list inside the protected call; the fields are reloaded or cleared
  // only after it returns.
  std::vector<int> controles;
  RappelProtege([&] {
    // A copy: the callback may start another description and replace it.
    RappelModification f = g_dialogue.rappelModification;
    if (f) f(id, &controles);
  });
  for (int c : controles) {
    RefChamp r;
    // The sign of an id chooses the action: 7 reloads control 7, -7 clears it. Zero or an unknown
    // control is skipped.
    if (c == 0 || !TrouverChamp(c < 0 ? -c : c, &r)) continue;
    if (c > 0) {
      RevaliderChamp(r);
      if (recharge) recharge(r);
    } else {
      ViderChamp(r);
      if (vide) vide(r);
    }
  }
}

int ExecuterRappelValidation() {
  // A copy: the callback may start another description and replace it.
  RappelValidation f = g_dialogue.rappelValidation;
  // The old message is cleared first so it cannot outlast this run; accepte starts at 1, so a
  // missing callback accepts.
  g_dialogue.message.clear();
  int accepte = 1;
  std::string message;
  RappelProtege([&] {
    if (f) accepte = f(&message);
  });
  g_dialogue.message = message.substr(0, std::min(message.size(), kMessageValidationMax));
  return accepte;
}

}  // namespace qv
