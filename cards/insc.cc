// insc.cc - the calculated national health identifier (INS-C).
#include "cards/insc.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstdio>

#include "core/config.h"
#include "core/reglages.h"
#include "exchange/echange.h"
#include "platform/texte.h"
#include "sesam/groupes.h"
#include "sesam/tampon.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// Groups and fields of the Vitale answer the identifier is made from.
constexpr int kChampNirAssure = 8;
constexpr int kChampPrenom = 3;
constexpr int kChampNirBeneficiaire = 9;
constexpr int kChampDateNaissance = 12;
constexpr int kChampQualite = 14;

// The base letter of an accented lower-case letter of code page 437/850 or
// Windows-1252 (both arrive from cards and callers); 0 for any other byte.
struct Accents {
  std::string_view octets;
  char base;
};
constexpr Accents kAccents[] = {
    {"\x81\x96\x97\xF9\xFB\xFC", 'U'}, {"\x82\x88\x89\x8A\xE8\xE9\xEA\xEB", 'E'},
    {"\x83\x84\x85\xE0\xE2\xE4", 'A'}, {"\x8B\x8C\xEE\xEF", 'I'},
    {"\x93\x94\xF4\xF6", 'O'},
};

char LettreDeBase(unsigned char c) {
  for (const Accents& a : kAccents)
    if (a.octets.find(static_cast<char>(c)) != std::string_view::npos) return a.base;
  return 0;
}

bool CaractereNom(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
}

// The field's data, or an empty view when it is absent.
std::string_view Champ(std::string_view carte, uint16_t groupe, int occurrence, int numero) {
  std::string_view d;
  if (!LireDonneesChamp(carte, groupe, occurrence, numero, &d)) return {};
  return d;
}

// Occurrence of group 101 holding the insured person of beneficiary |rang|:
// the same rank when the card carries one per beneficiary, else the only one.
int OccurrenceAssure(std::string_view carte, int rang) {
  return GroupeExiste(carte, kGroupeVitaleAssure, 2) ? rang : 1;
}

// The NIR used for beneficiary |rang|: its own, else the insured person's
// (only for an insured beneficiary, quality 0, unless |sansCondition|).
// False when there is none.
bool ChoisirNir(std::string_view carte, int rang, bool sansCondition, std::string_view* nir) {
  std::string_view propre = Champ(carte, kGroupeVitaleBeneficiaire, rang, kChampNirBeneficiaire);
  if (!propre.empty()) {
    *nir = propre;
    return true;
  }
  if (!sansCondition) {
    int64_t qualite = 0;
    LireChampNumerique(carte, kGroupeVitaleBeneficiaire, rang, kChampQualite, &qualite);
    if (qualite != 0) return false;
  }
  std::string_view assure;
  if (!LireDonneesChamp(carte, kGroupeVitaleAssure, OccurrenceAssure(carte, rang), kChampNirAssure,
                        &assure))
    return false;
  *nir = assure;
  return true;
}

// A C string's view of a field: up to its first NUL, at most |max| bytes.
std::string_view Prefixe(std::string_view d, std::size_t max) {
  std::size_t nul = d.find('\0');
  if (nul != std::string_view::npos) d = d.substr(0, nul);
  return d.substr(0, max);
}

int INSCDeRang(int rang, std::string_view carte, bool sansCondition, std::string* numero,
               std::string* cle) {
  numero->clear();
  cle->clear();
  std::string_view nir;
  if (rang < 1 || !ChoisirNir(carte, rang, sansCondition, &nir)) return 0;
  std::string_view prenom =
      Prefixe(Champ(carte, kGroupeVitaleBeneficiaire, rang, kChampPrenom), kPrenomCarteMax);
  std::string_view naissance = Champ(carte, kGroupeVitaleBeneficiaire, rang, kChampDateNaissance);
  std::string_view date =
      naissance.size() > 2 ? Prefixe(naissance.substr(2), kCaracteresDateINSC) : std::string_view{};
  return CalculerINSC(prenom, date, Prefixe(nir, kCaracteresNirINSC), numero, cle);
}

}  // namespace

bool NormaliserNom(char* nom, std::size_t n, std::string_view conserves) {
  bool propre = true;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(nom[i]);
    if (CaractereNom(c) || conserves.find(static_cast<char>(c)) != std::string_view::npos) continue;
    char base = LettreDeBase(c);
    c = base != 0 ? static_cast<unsigned char>(base) : static_cast<unsigned char>(c - 32);
    if (!CaractereNom(c)) {
      c = ' ';
      propre = false;
    }
    nom[i] = static_cast<char>(c);
  }
  return propre;
}

bool NormaliserNom(std::string* nom, std::string_view conserves) {
  return NormaliserNom(nom->data(), nom->size(), conserves);
}

long CleModulo97(std::string_view chiffres) {
  // Each weight 10^p is taken modulo 97 (100 = 3 mod 97), and so is the sum,
  // so no length of input can overflow.
  const std::size_t n = chiffres.size();
  long somme = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t p = n - 1 - i;
    long chiffre = static_cast<long>(static_cast<unsigned char>(chiffres[i])) - '0';
    std::size_t puissance = p;
    if (p == 7 && i + 1 < n && chiffres[i] == '2') {
      char lettre = chiffres[i + 1];
      if (lettre == 'A' || lettre == 'a' || lettre == 'B' || lettre == 'b') {
        // Corsica: "2A" is department 19 and "2B" 18, at the weight 10^6.
        chiffre = (lettre == 'A' || lettre == 'a') ? 19 : 18;
        puissance = 6;
        ++i;
      }
    }
    long poids = 1;
    for (; puissance > 2; puissance -= 2) poids = poids * 3 % 97;
    for (; puissance > 0; --puissance) poids = poids * 10 % 97;
    somme = (somme + chiffre * poids) % 97;
  }
  somme = (somme % 97 + 97) % 97;
  return 97 - somme;
}

int CalculerINSC(std::string_view prenom, std::string_view date6, std::string_view nir13,
                 std::string* numero, std::string* cle) {
  numero->clear();
  cle->clear();
  if (date6.size() != kCaracteresDateINSC || nir13.size() != kCaracteresNirINSC) return 0;

  std::string nom(Prefixe(prenom, kPrenomCopieMax));
  NormaliserNom(&nom);
  std::string travail;
  for (char c : nom)
    if (c != ' ') travail += c;
  travail.resize(kLettresPrenomINSC, ' ');
  travail.append(date6);
  travail.append(nir13);

  unsigned char empreinte[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(travail.data()), travail.size(), empreinte);
  char hexa[17];
  for (int i = 0; i < 8; ++i) std::snprintf(hexa + 2 * i, 3, "%02x", empreinte[i]);

  BIGNUM* bn = nullptr;
  if (BN_hex2bn(&bn, hexa) == 0) return 0;
  char* decimal = BN_bn2dec(bn);
  BN_free(bn);
  if (decimal == nullptr) return 0;
  std::string chiffres(decimal);
  OPENSSL_free(decimal);
  if (chiffres.size() > kChiffresINSC) return 0;  // 8 bytes never exceed 20 digits

  numero->assign(kChiffresINSC - chiffres.size(), '0');
  numero->append(chiffres);
  char texteCle[8];
  std::snprintf(texteCle, sizeof texteCle, "%2.2ld", CleModulo97(*numero));
  cle->assign(texteCle);
  return 1;
}

int INSCBeneficiaire(int rang, std::string_view carte, std::string* numero, std::string* cle) {
  return INSCDeRang(rang, carte, false, numero, cle);
}

int EcrireINSCBeneficiaire(int rang, int section, bool nomsSimples, std::string_view fichier,
                           std::string_view carte, std::string* err) {
  std::string numero, cle;
  if (!INSCBeneficiaire(rang, carte, &numero, &cle)) return 0;
  std::string nomSection =
      nomsSimples ? plat::chaine("Beneficiaire") : plat::chaine("Bénéficiaire"_w);
  if (section > 0) nomSection = SectionNumerotee(nomSection, section);
  std::string_view cleNumero = nomsSimples ? "Numero_INSC" : "Numéro_INSC"_w;
  std::string_view cleCle = nomsSimples ? "Cle_INSC" : "Clé_INSC"_w;
  if (!EcrireValeurEchange(fichier, nomSection, cleNumero, numero, err)) return 0;
  if (!EcrireValeurEchange(fichier, nomSection, cleCle, cle, err)) return 0;
  return 1;
}

int LireINSCPatient(std::string_view carte, std::size_t taille, std::string* sortie) {
  sortie->clear();
  if (taille <= kChiffresINSC) return 0;
  int rang = Lire(kBeneficiaireRang);
  std::string numero, cle;
  if (!INSCDeRang(rang, carte, true, &numero, &cle)) return 0;
  *sortie = numero;
  return static_cast<int>(kChiffresINSC);
}

int EcrireCleINSCPatient(bool nomsSimples, std::string_view fichier, std::string_view carte,
                         std::string* err) {
  std::string numero;
  if (!LireINSCPatient(carte, kChiffresINSC + 1, &numero)) return 0;
  std::string_view section = nomsSimples ? "Beneficiaire" : "Bénéficiaire"_w;
  std::string_view cle = nomsSimples ? "Cle_patient_INSC" : "Clé_patient_INSC"_w;
  return EcrireValeurEchange(fichier, section, cle, numero, err) ? 1 : 0;
}

}  // namespace qv
