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
                               const char* codePorteur, std::size_t nombreEntrees,
                               void** entrees, std::size_t* taillesEntrees,
                               std::size_t* nombreSorties, std::size_t* taillesSorties,
                               void** sorties);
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
using FnStsTarification = uint16_t(char mode, void* entree, std::size_t tailleEntree,
                                   void** zone, std::size_t* taille);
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

// ---- Codes of the substitute SSV library --------------------------------------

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

}  // namespace qv

#endif  // QUORVANE_SESAM_SSV_API_H_
