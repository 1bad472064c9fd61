// ssv_api.h - the SSV card and reader entry points beyond those of
// bibliotheques.h, and the codes the project's substitute SSV library gives.
//
// Stands in for the SSV library's published header for the calls the module
// makes on cards and readers. Guarantees: these signatures are the binary
// contract that the substitute exports with C linkage (the allocator, free,
// configuration and CPS read are FnAllouerZone, FnLibererZone, FnLireConfig
// and FnLireCartePS of bibliotheques.h); every call returns a 16-bit code, 0
// for success; an output zone is the library's and is freed with
// SSV_LibererZoneMem.
#ifndef QUORVANE_SESAM_SSV_API_H_
#define QUORVANE_SESAM_SSV_API_H_

#include <cstddef>
#include <cstdint>

namespace qv {

// SSV_InitLIB2(configuration file, may be null or empty): starts the library.
using FnSsvInitLib2 = uint16_t(const char* fichierConfig);
// SSV_InitLIB(): starts the library with its own configuration.
using FnSsvInitLib = uint16_t();
// SSV_LireDroitsVitale(R1, R2, PIN, reading date "YYYYMMDD", out): the Vitale
// answer (groups 101, 104 to 108, 110).
using FnLireDroitsVitale = uint16_t(const char* ressourcePS, const char* ressourceLecteur,
                                    const char* codePorteur, const char* dateLecture, void** zone,
                                    std::size_t* taille);
// SSV_LireDateLecteur(R2, date out): writes "YYYYMMDDhhmm" and a NUL into
// |date|, which holds at least kTailleDateLecteur bytes.
using FnLireDateLecteur = uint16_t(const char* ressourceLecteur, char* date);
// SSV_MajDateLecteur(R2, "YYYYMMDDhhmm"): sets the reader's date and time.
using FnMajDateLecteur = uint16_t(const char* ressourceLecteur, const char* dateHeure);
// SSV_FormaterFactures(R1, R2, PIN, invoice-to-create flag, securing mode,
// input, input size, out): the invoice buffer formatted as FSE/DRE groups.
using FnFormaterFactures = uint16_t(const char* ressourcePS, const char* ressourceLecteur,
                                    const char* codePorteur, char factureACreer,
                                    char modeSecurisation, void* entree, std::size_t tailleEntree,
                                    void** zone, std::size_t* taille);
// SSV_SecuriserFacture(R1, R2, PIN, situation number (one binary byte),
// invoice number, input, input size, out): the secured invoice.
using FnSecuriserFacture = uint16_t(const char* ressourcePS, const char* ressourceLecteur,
                                    const char* codePorteur, char numeroSituation,
                                    const char* numeroFacture, void* entree,
                                    std::size_t tailleEntree, void** zone, std::size_t* taille);
// SSV_FormaterLot(R1, R2, PIN, input count, inputs, input sizes, output count
// (in: capacity, out: count), output sizes, outputs).
using FnFormaterLot = uint16_t(const char* ressourcePS, const char* ressourceLecteur,
                               const char* codePorteur, std::size_t nombreEntrees, void** entrees,
                               std::size_t* taillesEntrees, std::size_t* nombreSorties,
                               std::size_t* taillesSorties, void** sorties);
// SSV_FormaterFichier(input, input size, out).
using FnFormaterFichier = uint16_t(void* entree, std::size_t tailleEntree, void** zone,
                                   std::size_t* taille);
// SSV_TraduireARL(zone count, zones, sizes, out).
using FnTraduireARL = uint16_t(std::size_t nombreZones, void** zones, std::size_t* tailles,
                               void** zone, std::size_t* taille);
// SSV_ChargerLecteur / SSV_ChargerAppli(R2, zone count, zones, sizes).
using FnChargerLecteur = uint16_t(const char* ressourceLecteur, std::size_t nombreZones,
                                  void** zones, std::size_t* tailles);

// Room for the output zones of SSV_FormaterLot.
inline constexpr std::size_t kSortiesLotMax = 4;

// ---- SRT and STS ---------------------------------------------------------------

// SRT_LireVersion / STS_LireVersion(out): the version buffer.
using FnLireVersion = uint16_t(void** zone, std::size_t* taille);
// SRT_AppliquerRegle(rule name, input, input size, out).
using FnAppliquerRegle = uint16_t(const char* regle, void* entree, std::size_t tailleEntree,
                                  void** zone, std::size_t* taille);
// SRT_ConsulterDonnee(table name, key, out).
using FnConsulterDonnee = uint16_t(const char* table, const char* cle, void** zone,
                                   std::size_t* taille);
// SRT_RechercherParMotCle(text, length, out).
using FnRechercherParMotCle = uint16_t(const char* texte, std::size_t longueur, void** zone,
                                       std::size_t* taille);
// STS_Tarification(mode, input, input size, out).
using FnStsTarification = uint16_t(char mode, void* entree, std::size_t tailleEntree, void** zone,
                                   std::size_t* taille);
// STS_Assistance(call reason, selection, input, input size, out).
using FnStsAssistance = uint16_t(char motif, const char* selection, void* entree,
                                 std::size_t tailleEntree, void** zone, std::size_t* taille);

// ---- The CPS and reading interfaces ----------------------------------------------

// CPS_LireCartePS of "CPSW32.DLL": same arguments as SSV_LireCartePS; its
// output zone is freed with CPS_LibererZone.
inline constexpr const char* kPointCpsLire = "CPS_LireCartePS";
inline constexpr const char* kPointCpsLiberer = "CPS_LibererZone";
// LEC_LireDroitsVitale of "API_LEC.DLL": same arguments as
// SSV_LireDroitsVitale; output freed with LEC_LibererZone.
inline constexpr const char* kPointLecLire = "LEC_LireDroitsVitale";
inline constexpr const char* kPointLecLiberer = "LEC_LibererZone";

// QV_Substitut(): present only in the project's substitutes; the version text
// ("SIMULATION ..."), so the module can show that no real library runs.
using FnQvSubstitut = const char*();
// QV_ZonesVivantes(): substitutes only; zones handed out and not yet freed.
using FnQvZonesVivantes = int();

// Room the caller gives SSV_LireDateLecteur: 12 digits and a NUL.
inline constexpr std::size_t kTailleDateLecteur = 13;

// ---- Codes of the SSV library the module acts on ------------------------------
// One name per code: the card reads, their fallbacks and the case files use
// these.

// The call answered without data (a configuration or card zone left empty).
inline constexpr uint16_t kSsvSansDonnees = 0x800C;

// No card in the CPS reader (SSV_LireCartePS).
inline constexpr uint16_t kSsvPasDeCartePS = 0xF001;
// No card in the Vitale reader (SSV_LireDroitsVitale).
inline constexpr uint16_t kSsvPasDeCarteVitale = 0xF011;
// The reader resource names no simulated reader.
inline constexpr uint16_t kSsvLecteurInconnu = 0xF101;
// Wrong cardholder code; one try fewer, the caller may ask again.
inline constexpr uint16_t kSsvCodePorteurFaux = 0xFF21;
// No try left: the card is blocked whatever the code.
inline constexpr uint16_t kSsvCarteBloquee = 0xFF24;
// An argument is missing or malformed (resource, date, zone pointers).
inline constexpr uint16_t kSsvParametreInvalide = 0xF0F0;
// The simulated card's data file does not read as a buffer.
inline constexpr uint16_t kSsvCarteIllisible = 0xF0F1;
// A zone could not be allocated.
inline constexpr uint16_t kSsvMemoireInsuffisante = 0xF0F2;

// A formatted invoice, lot input or reader software that is not in the
// substitute's record layout (128-byte records, see ssvw32/enregistrements.h).
inline constexpr uint16_t kSsvFormatIllisible = 0xF0F3;
// The invoicing number given for securing is not the card situation's, or
// not the invoice's professional.
inline constexpr uint16_t kSsvNumeroFacturationIncoherent = 0xF0F4;
// A lot holds an invoice formatted without securing (mode "4").
inline constexpr uint16_t kSsvFactureNonSecurisee = 0xF0F5;
// Reader software or application version incorrect, identical or not
// recognised; version "0000" forces the load.
inline constexpr uint16_t kSsvVersionLogicielle = 0xF033;
// The acknowledgement is not one this library reads (offered to other
// handlers); and an acknowledgement that is cut or damaged.
inline constexpr uint16_t kSsvArlInconnu = 0xFD01;
inline constexpr uint16_t kSsvArlEndommage = 0xFD02;
// Base of the codes naming a field of the input buffer (0x9000 + its rank in
// the whole buffer, from 1), a missing group (0xB000 + its identifier) and a
// faulty act (0xE000 + its act number).
inline constexpr uint16_t kSsvBaseChamp = 0x9000;
inline constexpr uint16_t kSsvBaseGroupe = 0xB000;
inline constexpr uint16_t kSsvBasePrestation = 0xE000;

// ---- Codes of the substitute SRT and STS libraries ------------------------------

// The table, rule, mode or call reason has no data file.
inline constexpr uint16_t kSrtTableInconnue = 0x7001;
inline constexpr uint16_t kSrtDonneeAbsente = 0x7002;
inline constexpr uint16_t kSrtRegleInconnue = 0x7003;
inline constexpr uint16_t kStsModeInconnu = 0x7101;
inline constexpr uint16_t kStsMotifInconnu = 0x7102;
// An argument is missing or the input is not a buffer; a data file does not
// read as a buffer.
inline constexpr uint16_t kSrtParametreInvalide = 0x70F0;
inline constexpr uint16_t kSrtDonneesIllisibles = 0x70F1;

// ---- The GALSS client ("galclw32.dll"): raw exchange with the payment terminal

// OuvrirSession(application name, reader resource, session number out,
// logical address out).
using FnGalssOuvrirSession = uint16_t(const char* application, const char* ressource,
                                      int32_t* session, uint32_t* adresseLogique);
// DebutExclusivite(session as "%d:1", application name, resource,
// exclusivity number out).
using FnGalssDebutExclusivite = uint16_t(const char* session, const char* application,
                                         const char* ressource, int32_t* exclusivite);
// Echange(session, channel 0, request, request length, reply, reply length):
// *longueurReponse is the reply room on entry and the reply length on return.
using FnGalssEchange = uint16_t(int32_t session, int32_t canal, const uint8_t* requete,
                                std::size_t longueurRequete, uint8_t* reponse,
                                std::size_t* longueurReponse);
// FinExclusivite(exclusivity number).
using FnGalssFinExclusivite = uint16_t(int32_t exclusivite);
// FermerSession(session, exclusivity number out: the one still held, 0 if none).
using FnGalssFermerSession = uint16_t(int32_t session, int32_t* exclusivite);

// Codes of the substitute GALSS client.
inline constexpr uint16_t kGalssRessourceInconnue = 0x0011;
inline constexpr uint16_t kGalssSessionInconnue = 0x0012;
inline constexpr uint16_t kGalssSansExclusivite = 0x0013;
inline constexpr uint16_t kGalssRequeteInvalide = 0x0014;
inline constexpr uint16_t kGalssReponseTropLongue = 0x0015;
inline constexpr uint16_t kGalssParametreInvalide = 0x0016;

// ---- The card agent ("Mica.dll") -------------------------------------------------

using FnMicaInit = uint16_t();
using FnMicaTerminer = uint16_t();
// MICA_LireVersion(text out, room): a NUL-terminated version text.
using FnMicaLireVersion = uint16_t(char* version, std::size_t taille);
// MICA_ControlePresenceCarteCPS / ...Vitale(serial out, room, state out):
// state kEtatCarteAbsente, kEtatCartePresente or kEtatCarteBloquee.
using FnMicaControlePresence = uint16_t(char* numeroSerie, std::size_t taille, uint8_t* etat);
// MICA_GenererAssertionSigneeCPS / MICA_GenererAssertionVitale(request,
// assertion length out) and MICA_RecupererAssertionSigneeCPS /
// MICA_RecupererAssertionVitale(assertion out, room).
using FnMicaGenererAssertion = uint16_t(const char* demande, int32_t* longueur);
using FnMicaRecupererAssertion = uint16_t(char* assertion, std::size_t taille);

inline constexpr uint8_t kEtatCarteAbsente = 0x00;
inline constexpr uint8_t kEtatCartePresente = 0x01;
inline constexpr uint8_t kEtatCarteBloquee = 0x02;
// Codes of the substitute card agent.
inline constexpr uint16_t kMicaNonInitialise = 0x0021;
inline constexpr uint16_t kMicaTropPetit = 0x0022;
inline constexpr uint16_t kMicaSansAssertion = 0x0023;

}  // namespace qv

#endif  // QUORVANE_SESAM_SSV_API_H_
