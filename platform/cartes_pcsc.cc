// cartes_pcsc.cc - pcsc-lite bound on first use.
//
// The types and values below are pcsc-lite's own on Linux (LONG is long,
// DWORD unsigned long), declared here so that building needs no header of it.
#include "platform/cartes_pcsc.h"

#include <cstdio>
#include <utility>

#include "platform/bibliotheque_dynamique.h"

namespace plat {

namespace {

using LONG = long;
using DWORD = unsigned long;
using SCARDCONTEXT = long;
using SCARDHANDLE = long;

constexpr LONG kSucces = 0;
constexpr LONG kDelaiEcoule = 0x8010000A;    // SCARD_E_TIMEOUT
constexpr LONG kSansLecteur = 0x8010002E;    // SCARD_E_NO_READERS_AVAILABLE
constexpr DWORD kPorteeSysteme = 2;          // SCARD_SCOPE_SYSTEM
constexpr DWORD kPartage = 2;                // SCARD_SHARE_SHARED
constexpr DWORD kProtocoles = 1 | 2;         // SCARD_PROTOCOL_T0 | T1
constexpr DWORD kLaisserCarte = 0;           // SCARD_LEAVE_CARD
constexpr DWORD kEtatInconnu = 0x0004;       // SCARD_STATE_UNKNOWN
constexpr DWORD kEtatIndisponible = 0x0008;  // SCARD_STATE_UNAVAILABLE
constexpr DWORD kEtatPresente = 0x0020;      // SCARD_STATE_PRESENT
constexpr DWORD kEtatMuette = 0x0200;        // SCARD_STATE_MUTE
constexpr DWORD kEtatChange = 0x0002;        // SCARD_STATE_CHANGED

struct EtatLecteur {  // SCARD_READERSTATE
  const char* szReader;
  void* pvUserData;
  DWORD dwCurrentState;
  DWORD dwEventState;
  DWORD cbAtr;
  unsigned char rgbAtr[33];
};

struct FonctionsPcsc {
  LONG (*SCardEstablishContext)(DWORD, const void*, const void*, SCARDCONTEXT*);
  LONG (*SCardReleaseContext)(SCARDCONTEXT);
  LONG (*SCardListReaders)(SCARDCONTEXT, const char*, char*, DWORD*);
  LONG (*SCardGetStatusChange)(SCARDCONTEXT, DWORD, EtatLecteur*, DWORD);
  LONG (*SCardConnect)(SCARDCONTEXT, const char*, DWORD, DWORD, SCARDHANDLE*, DWORD*);
  LONG (*SCardStatus)(SCARDHANDLE, char*, DWORD*, DWORD*, DWORD*, unsigned char*, DWORD*);
  LONG (*SCardDisconnect)(SCARDHANDLE, DWORD);
  const char* (*pcsc_stringify_error)(LONG);
};

bool Lier(const Bibliotheque& b, FonctionsPcsc* f, std::string* err) {
#define QV_LIER(nom) lier(b, #nom, &f->nom, err)
  return QV_LIER(SCardEstablishContext) && QV_LIER(SCardReleaseContext) &&
         QV_LIER(SCardListReaders) && QV_LIER(SCardGetStatusChange) && QV_LIER(SCardConnect) &&
         QV_LIER(SCardStatus) && QV_LIER(SCardDisconnect) && QV_LIER(pcsc_stringify_error);
#undef QV_LIER
}

BibliothequeParesseuse<FonctionsPcsc>& Pcsc() {
  static BibliothequeParesseuse<FonctionsPcsc> b("libpcsclite.so.1", "libpcsclite1", Lier);
  return b;
}

std::string Raison(const FonctionsPcsc* f, const char* appel, LONG code) {
  char texte[160];
  std::snprintf(texte, sizeof texte, "%s : %s (0x%lX)", appel, f->pcsc_stringify_error(code),
                static_cast<unsigned long>(code));
  return texte;
}

// A context with the daemon, released on every way out.
class Contexte {
 public:
  explicit Contexte(const FonctionsPcsc* f) : f_(f) {}
  ~Contexte() {
    if (ouvert_) f_->SCardReleaseContext(ctx_);
  }
  Contexte(const Contexte&) = delete;
  Contexte& operator=(const Contexte&) = delete;
  bool ouvrir(std::string* err) {
    LONG r = f_->SCardEstablishContext(kPorteeSysteme, nullptr, nullptr, &ctx_);
    if (r != kSucces) {
      if (err) *err = Raison(f_, "SCardEstablishContext", r);
      return false;
    }
    ouvert_ = true;
    return true;
  }
  SCARDCONTEXT ctx() const { return ctx_; }

 private:
  const FonctionsPcsc* f_;
  SCARDCONTEXT ctx_ = 0;
  bool ouvert_ = false;
};

// Fills *etat from the reader's event state; with a card, reads its answer
// to reset through a shared connection.
bool Remplir(const FonctionsPcsc* f, const Contexte& c, const std::string& nom,
             const EtatLecteur& e, EtatLecteurPcsc* etat, std::string* err) {
  *etat = EtatLecteurPcsc{};
  if (e.dwEventState & (kEtatInconnu | kEtatIndisponible)) {
    if (err) *err = "Lecteur PCSC " + nom + " inconnu ou indisponible";
    return false;
  }
  etat->connu = true;
  if (!(e.dwEventState & kEtatPresente)) return true;
  if (e.dwEventState & kEtatMuette) {
    etat->muette = true;
    return true;
  }
  SCARDHANDLE carte = 0;
  DWORD protocole = 0;
  LONG r = f->SCardConnect(c.ctx(), nom.c_str(), kPartage, kProtocoles, &carte, &protocole);
  if (r != kSucces) {
    // Taken out meanwhile, or it does not answer: no card to read.
    etat->muette = true;
    return true;
  }
  unsigned char atr[33];
  DWORD tailleAtr = sizeof atr;
  DWORD etatCarte = 0;
  DWORD tailleNom = 0;
  r = f->SCardStatus(carte, nullptr, &tailleNom, &etatCarte, &protocole, atr, &tailleAtr);
  f->SCardDisconnect(carte, kLaisserCarte);
  if (r != kSucces) {
    etat->muette = true;
    return true;
  }
  etat->carte = true;
  etat->atr.assign(reinterpret_cast<const char*>(atr), tailleAtr);
  return true;
}

}  // namespace

bool ListerLecteursPcsc(std::vector<std::string>* noms, std::string* err) {
  noms->clear();
  const FonctionsPcsc* f = Pcsc().table(err);
  if (!f) return false;
  Contexte c(f);
  if (!c.ouvrir(err)) return false;
  DWORD taille = 0;
  LONG r = f->SCardListReaders(c.ctx(), nullptr, nullptr, &taille);
  if (r == kSansLecteur) return true;
  std::string multi;
  if (r == kSucces) {
    multi.resize(taille);
    r = f->SCardListReaders(c.ctx(), nullptr, multi.data(), &taille);
    if (r == kSansLecteur) return true;
  }
  if (r != kSucces) {
    if (err) *err = Raison(f, "SCardListReaders", r);
    return false;
  }
  // A list of names each ended by a nul, the whole ended by an empty one.
  multi.resize(taille < multi.size() ? taille : multi.size());
  size_t debut = 0;
  while (debut < multi.size()) {
    size_t fin = multi.find('\0', debut);
    if (fin == std::string::npos) fin = multi.size();
    if (fin == debut) break;
    noms->push_back(multi.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return true;
}

bool LireLecteurPcsc(std::string_view nom, EtatLecteurPcsc* etat, std::string* err) {
  return AttendreChangementPcsc(nom, false, 0, etat, err) >= 0;
}

int AttendreChangementPcsc(std::string_view nom, bool carteConnue, int delaiMs,
                           EtatLecteurPcsc* etat, std::string* err) {
  *etat = EtatLecteurPcsc{};
  const FonctionsPcsc* f = Pcsc().table(err);
  if (!f) return -1;
  Contexte c(f);
  if (!c.ouvrir(err)) return -1;
  const std::string lecteur(nom);
  EtatLecteur e{};
  e.szReader = lecteur.c_str();
  // Asked with nothing known, the daemon answers at once with the state.
  LONG r = f->SCardGetStatusChange(c.ctx(), 0, &e, 1);
  if (r != kSucces && r != kDelaiEcoule) {
    if (err) *err = Raison(f, "SCardGetStatusChange", r);
    return -1;
  }
  const bool presente = (e.dwEventState & kEtatPresente) != 0;
  if (presente != carteConnue || delaiMs <= 0) {
    if (!Remplir(f, c, lecteur, e, etat, err)) return -1;
    return presente != carteConnue ? 1 : 0;
  }
  e.dwCurrentState = e.dwEventState & ~kEtatChange;
  r = f->SCardGetStatusChange(c.ctx(), static_cast<DWORD>(delaiMs), &e, 1);
  if (r == kDelaiEcoule) {
    // The state as it is now, not as the wait left it.
    e.dwCurrentState = 0;
    r = f->SCardGetStatusChange(c.ctx(), 0, &e, 1);
  }
  if (r != kSucces && r != kDelaiEcoule) {
    if (err) *err = Raison(f, "SCardGetStatusChange", r);
    return -1;
  }
  if (!Remplir(f, c, lecteur, e, etat, err)) return -1;
  return ((e.dwEventState & kEtatPresente) != 0) != carteConnue ? 1 : 0;
}

std::string AtrHexa(std::string_view atr) {
  static constexpr char kChiffres[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned char o : atr) {
    if (!s.empty()) s += ' ';
    s += kChiffres[o >> 4];
    s += kChiffres[o & 15];
  }
  return s;
}

void fixerNomLibPcsc(std::string nom) {
  Pcsc().fixerNom(std::move(nom));
}

}  // namespace plat
