/* copydata_public.h - the invoice context block a calling program receives
 * by WM_COPYDATA (plain C, for calling programs).
 *
 * Stands in for the in-memory invoice print record as the module copies it to
 * the notification window: after the answer to a TCP request, and from the
 * front panel each time the record changes. The message is WM_COPYDATA
 * (QV_WM_COPYDATA of qvclient.h) with dwData QV_CONTEXTE_DWDATA (4096) and a
 * block of QV_CONTEXTE_TAILLE (34,960) bytes: the six sub-records ps, benef,
 * assu, fse, mt and hon, in that order, with no padding between them.
 *
 * Conventions: integers are 32-bit little-endian; text fields are Windows-1252
 * bytes, NUL-terminated inside their fixed width (the width counts the NUL).
 * The insured (assu) is held in the same layout as the beneficiary; its
 * scheme, fund, centre and organisation are the last four fields of that
 * layout, which the beneficiary leaves empty. Per-act lists of fse hold one
 * value per act joined by "+".
 */
#ifndef QUORVANE_CORE_COPYDATA_PUBLIC_H_
#define QUORVANE_CORE_COPYDATA_PUBLIC_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QV_CONTEXTE_DWDATA 4096u
#define QV_CONTEXTE_TAILLE 34960u

/* Practitioner: 380 bytes. */
typedef struct qv_ctx_ps {
  uint32_t etat; /* 1 when a CPS (or a practitioner file) is read */
  char nom[32];
  char prenom[32];
  char civilite[24];
  char num[16];    /* billing number */
  char id_nat[32]; /* national identifier */
  char specialite[128];
  char codeConv[64];
  char codeZoneTarif[16];
  char codeZoneIK[32];
} qv_ctx_ps;

/* Beneficiary, and the insured in the same layout: 892 bytes. */
typedef struct qv_ctx_personne {
  uint32_t etat; /* beneficiary: 1 when a Vitale beneficiary is selected */
  char nom[32];
  char prenom[32];
  char adresse[160];
  char qualite[64];
  char num[16];       /* NIR of the insured with its key */
  char NIR_indiv[16]; /* the beneficiary's own NIR */
  char date_naissance[32];
  char droits[2];
  char ald[1];
  char situation[5];
  char situation_AMO[128];
  char mutuelle[64];
  char adherent[32];
  char idAMC[32];
  char adressage[64];
  char garanties[16];
  char formules[64];
  char regime[32];    /* insured only */
  char caisse[16];    /* insured only */
  char centre[16];    /* insured only */
  char organisme[64]; /* insured only */
} qv_ctx_personne;

/* Invoice: 32,680 bytes. */
typedef struct qv_ctx_fse {
  uint32_t etat;           /* 1 when an invoice is in progress */
  uint32_t premiere_ligne; /* first act line of the page being printed */
  char doss_num[16];
  char fact_num[10];
  char fact_date[9];
  char presc_date[11];
  char presc_num[10];
  char presc_spe[3];
  char code_TP_O[1];
  char code_TP_C[1];
  char code_assurance[1];
  char acc_date[9];
  char num[1400];
  char dates[4000];
  char actes[4000];
  char codes[8000];
  char type_num[1];
  char num_dent[1600];
  char rmo[1200];
  char ald[800];
  char qualif_d[1200];
  char renouvt[1600];
  char psexec_num[4000];
  char hono[2000];
  char taux[1600];
  char exo[1200];
} qv_ctx_fse;

/* Attending doctor: 68 bytes. */
typedef struct qv_ctx_mt {
  char top_MT[1];
  char code_PdS[3];
  char nom[32];
  char prenom[32];
} qv_ctx_mt;

/* Amounts, as text with two decimals: 48 bytes. */
typedef struct qv_ctx_hon {
  char montant[16];
  char remb_AMO[16];
  char paye_assu[16];
} qv_ctx_hon;

/* The whole block, in the order it travels: 34,960 bytes. */
typedef struct qv_contexte_facture {
  qv_ctx_ps ps;
  qv_ctx_personne benef;
  qv_ctx_personne assu;
  qv_ctx_fse fse;
  qv_ctx_mt mt;
  qv_ctx_hon hon;
} qv_contexte_facture;

#ifdef __cplusplus
static_assert(sizeof(qv_ctx_ps) == 380, "ps");
static_assert(sizeof(qv_ctx_personne) == 892, "benef, assu");
static_assert(sizeof(qv_ctx_fse) == 32680, "fse");
static_assert(sizeof(qv_ctx_mt) == 68, "mt");
static_assert(sizeof(qv_ctx_hon) == 48, "hon");
static_assert(sizeof(qv_contexte_facture) == QV_CONTEXTE_TAILLE, "block");
}
#else
_Static_assert(sizeof(qv_ctx_ps) == 380, "ps");
_Static_assert(sizeof(qv_ctx_personne) == 892, "benef, assu");
_Static_assert(sizeof(qv_ctx_fse) == 32680, "fse");
_Static_assert(sizeof(qv_ctx_mt) == 68, "mt");
_Static_assert(sizeof(qv_ctx_hon) == 48, "hon");
_Static_assert(sizeof(qv_contexte_facture) == QV_CONTEXTE_TAILLE, "block");
#endif

#endif /* QUORVANE_CORE_COPYDATA_PUBLIC_H_ */
