// assureur_demo - the network's side of the kit's mailbox folder, with demo
// data only: it acknowledges the lots of each transmission file deposited and
// pays their invoices.
//
//   assureur_demo --depot DIR --retrait DIR --cle KEY.pem [options]
//
// For each message "*.eml" of the deposit folder (one transmission file
// "*.b2" attached): the message is first claimed (renamed "*.eml.traite", so
// it is never answered twice; a crash after the claim loses the answer, which
// the module then treats as a lot without acknowledgement); the attachment is
// decrypted with the demo key (CMS EnvelopedData), inflated when it is gzip,
// and read: the file's header and trailer, each lot ("L" ... "Y") and the
// invoices in it ("A" ... "Z"). The answer is one message in the pick-up
// folder with an acknowledgement "<file>_<lot>.arl" per lot and, for the
// accepted invoices, a NOEMIE file "RSP_<nnn>.rsp" (nnn: the insurer's own
// count of the NOEMIE files it sent, 001 to 999 then again, kept in the
// deposit folder's "assureur_demo.numero"), so two answers never share a name.
//
// Acknowledgement (128-byte records): "000" 4-17 emitter, 18-31 destination,
// 32-43 date; "200" per lot: 4 kind ("2" FSE), 5-7 lot, 8-19 lot date, 20-29
// code (blank: accepted), 30-128 text; "999" 4-8 count of "200" records.
//
// NOEMIE file (one message, reference 531): header "000" (4-5 "CP", 6-11
// "000000", 12-13 régime, 14-16 fund, 17-19 centre, 62-64 reference); then
// variable records "TTTSS<data>@" whose positions below are line positions
// (the raw position + 2): 010/01 professional (8-15), 070/02 payment date
// DDMMYY (8-13), 080/03 lot (14-16) per lot, per invoice 102/01 number (8-16)
// and date (33-38), 198/02 compulsory part (16 status, 17-24 cents, 25
// sign), 199/03 complementary part (16, 17-24, 25, 26-35 body), 290/03
// rejection (10-19 code, 20-99 label) instead of the payment, 990/04 paid
// amount (36-46); a closing 095/01; trailer "999" (86-96 total in cents).
//
// Options: --date YYYYMMDD (the date of the answers, default today),
// --rejeter-lot LOT:CODE (the lot's acknowledgement carries CODE),
// --rejeter-facture NUMBER:CODE (its lot's acknowledgement carries CODE with
// the text "NUMBER : ..."; the lot is not paid), --refuser-paiement
// NUMBER:CODE (a 290 rejection instead of its payment), --non-remis (each
// message comes back as a notice of non-delivery instead of an answer: a
// delivery report "multipart/report; report-type=delivery-status" whose
// status is "Action: failed", returning the message's headers),
// --service CLASS:CODE (each message is answered by a service message of the
// network instead: Subject "SV/<file>/<CLASS>", headers X-Service-In-Reply-To
// (the subject of the message answered), X-Service-Code-Rejet CODE and
// X-Service-Lib-Rejet), --help.
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "core/aide_programme.h"
#include "platform/fichiers.h"
#include "platform/processus.h"

namespace {

constexpr std::size_t kEnr = 128;

constexpr const char* kAide =
    "Usage: assureur_demo --depot DIR --retrait DIR --cle KEY.pem [options]\n"
    "The demo insurer: the health network's side of the kit's mailbox folder, with demo data "
    "only.\n"
    "\n"
    "Answers each message the kit deposited: an acknowledgement per lot and, for the\n"
    "accepted invoices, a NOEMIE payment file, in one message in the pick-up folder.\n"
    "\n"
    "  --depot DIR               the kit's deposit folder (messages *.eml sent)\n"
    "  --retrait DIR             the kit's pick-up folder (answers written there)\n"
    "  --cle FILE                the demo recipient's private key (PEM)\n"
    "  --date YYYYMMDD           the date of the answers (default: today)\n"
    "  --rejeter-lot LOT:CODE    acknowledge lot LOT with error CODE\n"
    "  --rejeter-facture N:CODE  acknowledge the lot of invoice N with CODE, naming N\n"
    "  --refuser-paiement N:CODE reject the payment of invoice N with CODE (NOEMIE 290)\n"
    "  --non-remis               send each message back as a notice of non-delivery\n"
    "  --service CLASS:CODE      answer each message with a service message instead\n"
    "Each deposit message is renamed *.eml.traite once claimed.\n"
    "\n"
    "Exit status:\n"
    "  0  every message was answered\n"
    "  1  a message could not be answered\n"
    "  2  usage error\n";

constexpr qv::FicheProgramme kFiche{"assureur_demo", kAide, 1};

struct Options {
  std::string depot, retrait, cle, date;
  bool nonRemis = false;
  std::string serviceClasse, serviceCode;
  std::map<std::string, std::string> lotsRejetes, facturesRejetees, paiementsRefuses;
};

std::string Champ(const std::string& r, std::size_t pos, std::size_t largeur) {
  if (r.size() < pos - 1) return {};
  std::string v = r.substr(pos - 1, largeur);
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

std::string Cadre(std::string v, std::size_t largeur) {
  v = v.substr(0, largeur);
  v.append(largeur - v.size(), ' ');
  return v;
}

std::string Zeros(long long v, std::size_t largeur) {
  std::string s = std::to_string(v < 0 ? -v : v);
  if (s.size() < largeur) s.insert(0, largeur - s.size(), '0');
  return s.substr(s.size() - largeur);
}

// A record of fixed width: the fields at their 1-based positions.
struct Fixe {
  std::string o = std::string(kEnr, ' ');
  Fixe& a(std::size_t pos, const std::string& v) {
    o.replace(pos - 1, v.size(), v);
    return *this;
  }
};

// A variable record: |champs| at their line positions (raw = line - 2).
std::string Variable(const std::string& type, int sequence,
                     const std::map<std::size_t, std::string>& champs) {
  std::string donnees;
  for (const auto& [ligne, v] : champs) {
    const std::size_t brut = ligne - 2;      // 1-based in the raw record
    const std::size_t debut = brut - 1 - 5;  // offset in the data after type and sequence
    if (donnees.size() < debut + v.size()) donnees.resize(debut + v.size(), ' ');
    donnees.replace(debut, v.size(), v);
  }
  return type + Zeros(sequence, 2) + donnees + "@";
}

std::string Base64(const std::string& o) {
  std::string r(4 * ((o.size() + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(r.data()),
                      reinterpret_cast<const unsigned char*>(o.data()), static_cast<int>(o.size()));
  r.resize(static_cast<std::size_t>(n));
  std::string lignes;
  for (std::size_t p = 0; p < r.size(); p += 76) lignes += r.substr(p, 76) + "\r\n";
  return lignes;
}

std::string DepuisBase64(const std::string& texte) {
  std::string propre;
  for (char c : texte)
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') propre += c;
  std::string r(propre.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(r.data()),
                                reinterpret_cast<const unsigned char*>(propre.data()),
                                static_cast<int>(propre.size()));
  if (n < 0) return {};
  std::size_t taille = static_cast<std::size_t>(n);
  if (!propre.empty() && propre.back() == '=') --taille;
  if (propre.size() > 1 && propre[propre.size() - 2] == '=') --taille;
  r.resize(taille);
  return r;
}

// The attachments (name, bytes) of a multipart message.
std::vector<std::pair<std::string, std::string>> PiecesJointes(const std::string& eml) {
  std::vector<std::pair<std::string, std::string>> r;
  const std::size_t b = eml.find("boundary=\"");
  if (b == std::string::npos) return r;
  const std::size_t fin = eml.find('"', b + 10);
  const std::string borne = "--" + eml.substr(b + 10, fin - b - 10);
  std::size_t p = eml.find(borne, fin);
  while (p != std::string::npos) {
    const std::size_t suivant = eml.find(borne, p + borne.size());
    if (suivant == std::string::npos) break;
    const std::string partie = eml.substr(p + borne.size(), suivant - p - borne.size());
    const std::size_t corps = partie.find("\r\n\r\n");
    const std::size_t nom = partie.find("filename=\"");
    if (corps != std::string::npos && nom != std::string::npos && nom < corps) {
      const std::size_t nomFin = partie.find('"', nom + 10);
      r.emplace_back(partie.substr(nom + 10, nomFin - nom - 10),
                     DepuisBase64(partie.substr(corps + 4)));
    }
    p = suivant;
  }
  return r;
}

bool Dechiffrer(const std::string& octets, const std::string& cle, std::string* clair) {
  BIO* in = BIO_new_mem_buf(octets.data(), static_cast<int>(octets.size()));
  CMS_ContentInfo* cms = d2i_CMS_bio(in, nullptr);
  BIO_free(in);
  if (!cms) return false;
  FILE* f = std::fopen(cle.c_str(), "rb");
  EVP_PKEY* k = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
  if (f) std::fclose(f);
  BIO* out = BIO_new(BIO_s_mem());
  const bool ok = k && CMS_decrypt(cms, k, nullptr, nullptr, out, CMS_BINARY) == 1;
  if (ok) {
    char* d = nullptr;
    const long n = BIO_get_mem_data(out, &d);
    clair->assign(d, static_cast<std::size_t>(n));
  }
  BIO_free(out);
  EVP_PKEY_free(k);
  CMS_ContentInfo_free(cms);
  return ok;
}

bool Inflater(const std::string& gz, std::string* r) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 32) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  char morceau[16384];
  int rc = Z_OK;
  r->clear();
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(morceau);
    z.avail_out = sizeof morceau;
    rc = inflate(&z, Z_NO_FLUSH);
    r->append(morceau, sizeof morceau - z.avail_out);
    if (r->size() > (64u << 20)) rc = Z_MEM_ERROR;  // a demo file is never this big
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

struct Facture {
  std::string numero, regime, caisse;
  long long amo = 0, amc = 0;
};
struct Lot {
  std::string numero, date, emetteur, genre;
  std::vector<Facture> factures;
};
struct Fichier {
  std::string nom, destination, emetteur;
  std::vector<Lot> lots;
};

bool LireFichier(const std::string& o, Fichier* f, std::string* err) {
  if (o.size() % kEnr != 0 || o.size() < 2 * kEnr || o.compare(0, 3, "000") != 0) {
    *err = "not a transmission file";
    return false;
  }
  const std::string e = o.substr(0, kEnr);
  f->nom = Champ(e, 4, 8);
  f->destination = Champ(e, 41, 14);
  f->emetteur = Champ(e, 57, 14);
  for (std::size_t p = kEnr; p + kEnr <= o.size(); p += kEnr) {
    const std::string r = o.substr(p, kEnr);
    if (r[0] == 'L') {
      f->lots.push_back({Champ(r, 2, 3), Champ(r, 5, 12), Champ(r, 19, 14), Champ(r, 49, 3), {}});
    } else if (r[0] == 'A' && !f->lots.empty()) {
      f->lots.back().factures.push_back({Champ(r, 2, 9), "", "", 0, 0});
    } else if (r[0] == 'C' && !f->lots.empty() && !f->lots.back().factures.empty()) {
      f->lots.back().factures.back().regime = Champ(r, 2, 2);
      f->lots.back().factures.back().caisse = Champ(r, 4, 3);
    } else if (r[0] == 'E' && !f->lots.empty() && !f->lots.back().factures.empty()) {
      f->lots.back().factures.back().amo = std::atoll(Champ(r, 15, 10).c_str());
      f->lots.back().factures.back().amc = std::atoll(Champ(r, 35, 10).c_str());
    }
  }
  return true;
}

std::string Separer(const std::string& v, std::string* code) {
  const std::size_t p = v.find(':');
  *code = p == std::string::npos ? "" : v.substr(p + 1);
  return v.substr(0, p);
}

std::string Aujourdhui() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char b[16];
  std::strftime(b, sizeof b, "%Y%m%d", &tm);
  return b;
}

// A header of a message ("Subject"), "" when absent.
std::string Entete(const std::string& eml, const std::string& nom) {
  const std::size_t fin = eml.find("\r\n\r\n");
  const std::string tete = "\r\n" + eml.substr(0, fin);
  const std::size_t p = tete.find("\r\n" + nom + ": ");
  if (p == std::string::npos) return {};
  const std::size_t debut = p + nom.size() + 4;
  return tete.substr(debut, tete.find("\r\n", debut) - debut);
}

// A unique message name and its Date header.
std::string NouvelIdentifiant(std::string* date) {
  static int n = 0;
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char horodatage[32], jour[64];
  std::strftime(horodatage, sizeof horodatage, "%Y%m%d%H%M%S", &tm);
  std::strftime(jour, sizeof jour, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  *date = jour;
  return std::string(horodatage) + "-" + std::to_string(plat::pidCourant()) + "-" +
         std::to_string(++n);
}

// The notice of non-delivery of deposited message |eml|.
bool EcrireAvisNonRemise(const std::string& dossier, const std::string& eml, std::string* err) {
  std::string date;
  const std::string id = NouvelIdentifiant(&date);
  const std::string borne = "=_assureur_demo_avis_" + id;
  const std::string a = Entete(eml, "To");
  std::string m =
      "From: Mail Delivery System <postmaster@demo.invalid>\r\nTo: " + Entete(eml, "From") +
      "\r\nSubject: Undelivered Mail Returned to Sender\r\nDate: " + date + "\r\nMessage-ID: <" +
      id +
      "@assureur.demo.invalid>\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/report; report-type=delivery-status; boundary=\"" +
      borne + "\"\r\n\r\n";
  m += "--" + borne + "\r\nContent-Type: text/plain\r\n\r\nBoite aux lettres inconnue : " + a +
       "\r\n";
  m += "--" + borne +
       "\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; "
       "assureur.demo.invalid\r\n\r\nFinal-Recipient: rfc822; " +
       a + "\r\nAction: failed\r\nStatus: 5.1.1\r\n";
  m += "--" + borne + "\r\nContent-Type: text/rfc822-headers\r\n\r\nFrom: " + Entete(eml, "From") +
       "\r\nTo: " + a + "\r\nSubject: " + Entete(eml, "Subject") +
       "\r\nMessage-ID: " + Entete(eml, "Message-ID") + "\r\n";
  m += "--" + borne + "--\r\n";
  return plat::creerFichierExclusif(dossier + "/" + id + ".eml", m, err);
}

// The service message answering deposited message |eml| (file |fichier|).
bool EcrireMessageService(const Options& opt, const std::string& eml, const std::string& fichier,
                          std::string* err) {
  std::string date;
  const std::string id = NouvelIdentifiant(&date);
  const std::string m =
      "From: <service@demo.invalid>\r\nTo: " + Entete(eml, "From") + "\r\nSubject: SV/" + fichier +
      "/" + opt.serviceClasse + "\r\nDate: " + date + "\r\nMessage-ID: <" + id +
      "@assureur.demo.invalid>\r\nX-Service-In-Reply-To: " + Entete(eml, "Subject") +
      "\r\nX-Service-Code-Rejet: " + opt.serviceCode +
      "\r\nX-Service-Lib-Rejet: Fichier rejete par le service"
      "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n"
      "Message de service du reseau de demonstration.\r\n";
  return plat::creerFichierExclusif(opt.retrait + "/" + id + ".eml", m, err);
}

// One answer message, written aside and renamed to a unique name.
bool EcrireMessage(const std::string& dossier, const std::string& sujet,
                   const std::vector<std::pair<std::string, std::string>>& pieces,
                   std::string* err) {
  std::string date;
  const std::string id = NouvelIdentifiant(&date);
  const std::string borne = "=_assureur_demo_" + id;
  std::string m = "From: <assureur@demo.invalid>\r\nTo: <ps@demo.invalid>\r\nSubject: " + sujet +
                  "\r\nDate: " + date + "\r\nMessage-ID: <" + id +
                  "@assureur.demo.invalid>\r\nMIME-Version: 1.0\r\n"
                  "Content-Type: multipart/mixed; boundary=\"" +
                  borne + "\"\r\n\r\n";
  for (const auto& [nom, octets] : pieces)
    m += "--" + borne + "\r\nContent-Type: application/octet-stream; name=\"" + nom +
         "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
         "filename=\"" +
         nom + "\"\r\n\r\n" + Base64(octets);
  m += "--" + borne + "--\r\n";
  return plat::creerFichierExclusif(dossier + "/" + id + ".eml", m, err);
}

// The next number of the insurer's NOEMIE files.
std::string NumeroRsp(const Options& opt) {
  const std::string c = opt.depot + "/assureur_demo.numero";
  std::string t;
  (void)plat::lireFichier(c, &t);
  const long n = std::strtol(t.c_str(), nullptr, 10) % 999 + 1;
  char b[8];
  std::snprintf(b, sizeof b, "%03ld", n);
  std::string err;
  if (!plat::remplacerFichier(c, b, &err))
    std::fprintf(stderr, "assureur_demo: %s: %s\n", c.c_str(), err.c_str());
  return b;
}

bool Repondre(const Options& opt, const std::string& octetsB2, std::string* err) {
  std::string clair, brut;
  if (!Dechiffrer(octetsB2, opt.cle, &clair)) clair = octetsB2;  // sent in the clear
  if (clair.size() >= 2 && static_cast<unsigned char>(clair[0]) == 0x1F &&
      static_cast<unsigned char>(clair[1]) == 0x8B) {
    if (!Inflater(clair, &brut)) {
      *err = "cannot inflate the file";
      return false;
    }
  } else {
    brut = clair;
  }
  Fichier f;
  if (!LireFichier(brut, &f, err)) return false;
  const std::string date = opt.date.empty() ? Aujourdhui() : opt.date;
  const std::string jjmmaa = date.substr(6, 2) + date.substr(4, 2) + date.substr(2, 2);
  std::vector<std::pair<std::string, std::string>> pieces;
  std::vector<const Lot*> payes;
  for (const Lot& l : f.lots) {
    std::string code, texte = "Lot accepte";
    if (auto it = opt.lotsRejetes.find(l.numero); it != opt.lotsRejetes.end()) {
      code = it->second;
      texte = "Lot rejete";
    }
    for (const Facture& fa : l.factures)
      if (auto it = opt.facturesRejetees.find(fa.numero); it != opt.facturesRejetees.end()) {
        code = it->second;
        texte = fa.numero + " : facture rejetee";
      }
    std::string arl = Fixe()
                          .a(1, "000")
                          .a(4, Cadre(l.emetteur, 14))
                          .a(18, Cadre(f.destination, 14))
                          .a(32, date + "1200")
                          .o;
    arl += Fixe()
               .a(1, "200")
               .a(4, l.genre == "DRE" ? "1" : "2")
               .a(5, l.numero)
               .a(8, l.date)
               .a(20, Cadre(code, 10))
               .a(30, Cadre(texte, 99))
               .o;
    arl += Fixe().a(1, "999").a(4, "00001").o;
    pieces.emplace_back(f.nom + "_" + l.numero + ".arl", arl);
    if (code.empty() && l.genre != "DRE") payes.push_back(&l);
  }
  if (!payes.empty()) {
    const Facture& premiere = payes.front()->factures.front();
    std::string rsp = Fixe()
                          .a(1, "000")
                          .a(4, "CP")
                          .a(6, "000000")
                          .a(12, Cadre(premiere.regime, 2))
                          .a(14, Cadre(premiere.caisse, 3))
                          .a(17, "001")
                          .a(62, "531")
                          .o;
    const std::string emetteur = payes.front()->emetteur;
    rsp += Variable(
        "010", 1,
        {{8, Cadre(emetteur.size() >= 9 ? emetteur.substr(emetteur.size() - 9, 8) : emetteur, 8)}});
    rsp += Variable("070", 2, {{8, jjmmaa}});
    for (const Lot* l : payes) rsp += Variable("080", 3, {{14, l->numero}});
    long long total = 0;
    for (const Lot* l : payes)
      for (const Facture& fa : l->factures) {
        rsp += Variable("102", 1, {{8, fa.numero}, {33, jjmmaa}});
        std::string code;
        if (auto it = opt.paiementsRefuses.find(fa.numero); it != opt.paiementsRefuses.end()) {
          rsp +=
              Variable("290", 3, {{10, Cadre(it->second, 10)}, {20, Cadre("Paiement refuse", 80)}});
          rsp += Variable("990", 4, {{36, Zeros(0, 11)}});
          continue;
        }
        rsp += Variable("198", 2, {{16, "P"}, {17, Zeros(fa.amo, 8)}, {25, " "}});
        rsp +=
            Variable("199", 3, {{16, "P"}, {17, Zeros(fa.amc, 8)}, {25, " "}, {26, Cadre("", 10)}});
        rsp += Variable("990", 4, {{36, Zeros(fa.amo + fa.amc, 11)}});
        total += fa.amo + fa.amc;
      }
    rsp += Variable("095", 1, {{8, Zeros(static_cast<long long>(payes.size()), 3)}});
    rsp += Fixe().a(1, "999").a(86, Zeros(total, 11)).o;
    pieces.emplace_back("RSP_" + NumeroRsp(opt) + ".rsp", rsp);
  }
  return EcrireMessage(opt.retrait, "Retours " + f.nom, pieces, err);
}

}  // namespace

int main(int argc, char** argv) {
  int codeAide = 0;
  if (qv::RepondreAideOuVersion(kFiche, argc, argv, &codeAide)) return codeAide;
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto suivant = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    std::string code;
    if (a == "--depot") {
      opt.depot = suivant();
    } else if (a == "--retrait") {
      opt.retrait = suivant();
    } else if (a == "--cle") {
      opt.cle = suivant();
    } else if (a == "--date") {
      opt.date = suivant();
    } else if (a == "--rejeter-lot") {
      const std::string l = Separer(suivant(), &code);
      opt.lotsRejetes[l] = code;
    } else if (a == "--rejeter-facture") {
      const std::string n = Separer(suivant(), &code);
      opt.facturesRejetees[n] = code;
    } else if (a == "--non-remis") {
      opt.nonRemis = true;
    } else if (a == "--service") {
      opt.serviceClasse = Separer(suivant(), &opt.serviceCode);
    } else if (a == "--refuser-paiement") {
      const std::string n = Separer(suivant(), &code);
      opt.paiementsRefuses[n] = code;
    } else {
      std::fprintf(stderr, "assureur_demo: unknown argument %s\n%s", a.c_str(), kAide);
      return 2;
    }
  }
  if (opt.depot.empty() || opt.retrait.empty() || opt.cle.empty() ||
      (!opt.date.empty() && opt.date.size() != 8)) {
    std::fputs(kAide, stderr);
    return 2;
  }
  int code = 0;
  for (const std::string& nom : plat::listerFichiers(opt.depot, "*.eml")) {
    const std::string chemin = opt.depot + "/" + nom, pris = chemin + ".traite";
    std::string eml, err;
    if (!plat::renommerFichier(chemin, pris, false, &err) || !plat::lireFichier(pris, &eml, &err)) {
      std::fprintf(stderr, "assureur_demo: %s: %s\n", nom.c_str(), err.c_str());
      code = 1;
      continue;
    }
    if (opt.nonRemis) {
      if (!EcrireAvisNonRemise(opt.retrait, eml, &err)) {
        std::fprintf(stderr, "assureur_demo: %s: %s\n", nom.c_str(), err.c_str());
        code = 1;
        continue;
      }
      std::printf("%s: returned as not delivered\n", nom.c_str());
      continue;
    }
    for (const auto& [piece, octets] : PiecesJointes(eml)) {
      if (piece.size() < 3 || piece.substr(piece.size() - 3) != ".b2") continue;
      if (!opt.serviceClasse.empty()) {
        if (!EcrireMessageService(opt, eml, piece.substr(0, piece.size() - 3), &err)) {
          std::fprintf(stderr, "assureur_demo: %s: %s\n", piece.c_str(), err.c_str());
          code = 1;
        } else {
          std::printf("%s: answered by a service message\n", piece.c_str());
        }
        continue;
      }
      if (!Repondre(opt, octets, &err)) {
        std::fprintf(stderr, "assureur_demo: %s: %s\n", piece.c_str(), err.c_str());
        code = 1;
        continue;
      }
      std::printf("%s: answered\n", piece.c_str());
    }
  }
  return code;
}
