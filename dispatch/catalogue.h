// catalogue.h - every command number of the module, described once.
//
// One row per number of the command table (and per number the front panel's
// lists post outside it): its IDM_ name for the trace, its kind, and for a
// chained step its rule: the flag bit it holds, the result letter that ends
// it, the steps that may follow it. The layers export only {number, handler}
// or {number, unit of work} (couche.h); the dispatcher reads everything else
// here, so a new command is one row here and one row in its layer.
//
// Guarantees:
// - NomCommande, CommandeConnue and EtapeEnchainee answer from the rows alone.
// - A number without a row is outside the table: the dispatcher does nothing
//   for it, and no layer may install it (the composition test checks).
#ifndef QUORVANE_DISPATCH_CATALOGUE_H_
#define QUORVANE_DISPATCH_CATALOGUE_H_

#include <cstdint>
#include <span>
#include <string_view>

namespace qv {

// Trace name of a number that has no IDM_ name.
inline constexpr std::string_view kNomCommandeInconnue = "IDM inconnu";

// ---- Bits of Mode_SSV held by the chained steps ---------------------------------------

inline constexpr uint32_t kBitCps = 0x00000002;
inline constexpr uint32_t kBitActes = 0x00000010;
inline constexpr uint32_t kBitSecuriser = 0x00000020;
inline constexpr uint32_t kBitFormater = 0x00000040;
inline constexpr uint32_t kBitLots = 0x00000080;
inline constexpr uint32_t kBitFichiers = 0x00000100;
inline constexpr uint32_t kBitEnvoyer = 0x00000200;
inline constexpr uint32_t kBitRecevoir = 0x00000400;
inline constexpr uint32_t kBitEmettreFond = 0x00000800;
inline constexpr uint32_t kBitRecevoirFond = 0x00001000;
inline constexpr uint32_t kBitEmRecevoirFond = 0x00002000;
inline constexpr uint32_t kBitQuittance = 0x00004000;
inline constexpr uint32_t kBitTla = 0x00008000;
inline constexpr uint32_t kBitArl = 0x00010000;
inline constexpr uint32_t kBitNoemie = 0x10000000;

// ---- The numbers the code names ----------------------------------------------------------

// The dispatcher's own.
inline constexpr int kCmdQuitter = 10;
inline constexpr int kCmdCommandes = 11;
inline constexpr int kCmdFonctions = 12;
inline constexpr int kCmdFormaterEtTransmettre = 96;
// The trace pane and the journal viewer.
inline constexpr int kCmdEffacerEcran = 20;  // "Effacer écran": empties the trace pane
inline constexpr int kCmdJournal = 110;      // "Journal de Télétransmission..."
// The SESAM-Vitale libraries.
inline constexpr int kCmdInit = 13;
inline constexpr int kCmdCasSimulation = 38;
// Readers and installation.
inline constexpr int kCmdMajInstall = 14;
inline constexpr int kCmdPortLecteur = 24;
inline constexpr int kCmdChercherPort = 25;
inline constexpr int kCmdLireConfig = 40;
inline constexpr int kCmdChargerLecteur = 41;
inline constexpr int kCmdMajDateLecteur = 89;
inline constexpr int kCmdChargerTla = 309;
inline constexpr int kCmdRessourcesLecteur = 924;
// CPS reads.
inline constexpr int kCmdLirePS = 42;
inline constexpr int kCmdLirePS2 = 942;
inline constexpr int kCmdLirePraticien = 43;
inline constexpr int kCmdLirePSAux = 44;
// Practitioner complements and card status.
inline constexpr int kCmdCentreSante = 125;
inline constexpr int kCmdPSCentreSante = 126;
inline constexpr int kCmdPSFournisseur = 9126;
inline constexpr int kCmdPSRemplacant = 36;
inline constexpr int kCmdPSExecutant = 35;
inline constexpr int kCmdContratTarifaire = 734;
inline constexpr int kCmdModeACS = 834;
inline constexpr int kCmdCaissePS = 113;
inline constexpr int kCmdEtatCartes = 88;
// Vitale reads.
inline constexpr int kCmdEffacerPatient = 21;
inline constexpr int kCmdLireVitale = 45;
inline constexpr int kCmdDefinirPatient = 46;
inline constexpr int kCmdLireEditerVitale = 47;
inline constexpr int kCmdCvAmc = 49;
inline constexpr int kCmdPatientFacture = 50;
// Patient complements and corrections.
inline constexpr int kCmdDonneesAMO = 48;
inline constexpr int kCmdServiceAMO = 948;
inline constexpr int kCmdDatamatrixDouchette = 949;
inline constexpr int kCmdDatamatrixScanner = 849;
inline constexpr int kCmdAdressePatient = 51;
inline constexpr int kCmdCorrigerNaissance = 52;
inline constexpr int kCmdAnonymiser = 952;
inline constexpr int kCmdRangVitale = 87;
inline constexpr int kCmdCarteVirtuelle = 931;
// The open invoice, its acts, formatting and securing.
inline constexpr int kCmdSupprimerDernierActe = 23;
inline constexpr int kCmdRedefinirAMO = 55;
inline constexpr int kCmdRedefinirAMC = 56;
inline constexpr int kCmdAssistanceSTS = 60;
inline constexpr int kCmdActes = 61;
inline constexpr int kCmdFormater = 64;
inline constexpr int kCmdSecuriser = 65;
inline constexpr int kCmdSecuriserLots = 66;
// The histories' maintenance after a reception.
inline constexpr int kCmdEpurerFactures = 103;
inline constexpr int kCmdCompacterFactures = 9108;
inline constexpr int kCmdCompacterLots = 8108;
inline constexpr int kCmdScorLots = 603;
inline constexpr int kCmdEpurerScor = 608;
// Lots, files, the kit and the returns.
inline constexpr int kCmdChoisirKit = 26;
inline constexpr int kCmdParametrerBal = 27;
inline constexpr int kCmdFormaterLot = 67;
inline constexpr int kCmdFormaterFichier = 68;
inline constexpr int kCmdTraduireArl = 69;
inline constexpr int kCmdVidageNoemie = 70;
inline constexpr int kCmdEmettre = 90;
inline constexpr int kCmdRecevoir = 91;
inline constexpr int kCmdRecevoirEmettre = 92;
inline constexpr int kCmdFinEmission = 93;
inline constexpr int kCmdFinReception = 94;
inline constexpr int kCmdFinEmissionReception = 95;
inline constexpr int kCmdExporterConfiguration = 149;
inline constexpr int kCmdPaiementHorsNoemie = 187;
inline constexpr int kCmdExporterCV = 311;
inline constexpr int kCmdExporterFacture = 312;
inline constexpr int kCmdExporterFSE = 313;
inline constexpr int kCmdExporterB2RSP = 314;
// The main window and the front panel.
inline constexpr int kCmdAide = 150;
inline constexpr int kCmdAuSujet = 151;
inline constexpr int kCmdPanneauPremiere = 160;         // the annotation overlay's own commands,
inline constexpr int kCmdPanneauDerniere = 169;         // handled by the front panel's window
inline constexpr int kCmdTypeFacture = 172;             // invoice type chosen, parameter "/C"
inline constexpr int kCmdTypeFactureH = 173;            // invoice type chosen, parameter "H"
inline constexpr int kCmdPraticienStocke = 176;         // stored practitioner chosen
inline constexpr int kCmdFactureSauvee = 182;           // saved invoice chosen
inline constexpr int kCmdFactureSauveeS = 183;          // saved invoice chosen (second letter S)
inline constexpr int kCmdSupprimerType = 175;           // invoice type deleted
inline constexpr int kCmdSupprimerPraticien = 178;      // stored practitioner deleted
inline constexpr int kCmdSupprimerPatient = 181;        // stored patient deleted
inline constexpr int kCmdSupprimerFactureSauvee = 184;  // saved invoice deleted
inline constexpr int kCmdEnregistrerActes = 185;        // acts in progress saved (zone 23)

// ---- The rows ------------------------------------------------------------------------------

enum class GenreCommande : uint8_t {
  Menu,          // an entry of the command table: menu, launch letter, front panel
  Etape,         // a chained step: a unit of work (InstallerTravail) and the rule of its row
  SousCommande,  // reached through a letter of command 11 and named by no menu
  HorsTable,     // posted by the front panel's lists, outside the command table: without
                 // a handler it does nothing
};

// When a chained step whose unit said "units remain" posts itself again.
enum class Repetition : uint8_t {
  Jamais,
  Toujours,
  TantQueBit,        // while its bit stays
  TantQueBitOuMenu,  // while its bit stays, or always outside a caller's interaction
};

// What a chained step does around its end besides the letter.
enum class ApresEtape : uint8_t {
  Rien,
  Reception,    // the acknowledgements received are translated (69, at once) before the end
  Maintenance,  // after the end, outside a caller's interaction: 149, 103, 9108 and 8108, 608,
                // then 70 posted, each when its setting is on
  Scor,         // after, outside a caller's interaction with SCOR automatic: 603 posted
  ExportB2RSP,  // after, outside a caller's interaction with Export_B2RSP: 314 posted
};

struct FicheCommande {
  int numero;
  std::string_view nom;  // the IDM_ name, empty when the table gives none
  GenreCommande genre = GenreCommande::Menu;
  // ---- A chained step's rule (GenreCommande::Etape only).
  uint32_t bit = 0;               // the flag bits it holds, cleared when it ends
  char lettre = 0;                // the result letter that ends it (0: it ends nothing)
  char lettreApresFormatage = 0;  // the letter instead when the interaction formatted first
  int suites[2] = {0, 0};         // posted instead of the end: the first whose bits are all set
  Repetition repetition = Repetition::Jamais;
  ApresEtape apres = ApresEtape::Rien;
  bool finSiBit = false;     // ends the interaction only when its bit was set
  uint32_t sansRegleSi = 0;  // with one of these bits set, the rule does nothing
};

// Every row, by increasing number.
std::span<const FicheCommande> Catalogue();

// The row of |commande|, or nullptr.
const FicheCommande* FicheDe(int commande);

// The IDM_ name of |commande| for the trace, or "IDM inconnu".
std::string_view NomCommande(int commande);

// True when |commande| is a number of the command table (menu entries, the
// numbers reached through commands 11 and 12, chaining and other windows).
bool CommandeConnue(int commande);

// True when |commande| is a chained step.
bool EtapeEnchainee(int commande);

}  // namespace qv

#endif  // QUORVANE_DISPATCH_CATALOGUE_H_
