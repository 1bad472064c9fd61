// config_catalogue.cc - the key catalogue by name and the variant switches.
//
// The catalogue lists the entries of core/reglages.h, whose defaults it takes
// as they are, then the keys known by name only, subsystem by subsystem. The
// variant switches are the compiled string table.
#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/installation.h"
#include "core/reglages.h"
#include "core/reglages_historique.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

// ---- Variant switches ----------------------------------------------------------

namespace {

// One entry of the compiled string table: a resource number paired with its text.
struct ChaineRessource {
  int numero;
  const char* texte;
};

// The strings of this build. String 1 is the agreement number: an 8-character
// identifier followed by a 4-character version; a value starting with "TEST"
// would make a test build.
constexpr std::array<ChaineRessource, 7> kChainesVariantes = {{
    {1, "QRVNLX010140"},
    {2, "O"},
    {8, "O"},
    {9, "O"},
    {11, "O"},
    {24, "O"},
    {44, "O"},
}};

}  // namespace

// Linear scan of the seven entries. The first entry with this number gives its text, and any other
// number gives an empty view; for example, ChaineVariante(5) is empty. The texts are string
// literals, so the returned view stays valid for the whole program.
std::string_view ChaineVariante(int numero) {
  for (const auto& c : kChainesVariantes)
    if (c.numero == numero) return c.texte;
  return {};
}

// A switch is on only when its number is in the table and its text is not empty. With this table,
// 1, 2, 8, 9, 11, 24 and 44 are on and every other number is off.
bool VarianteActive(int numero) {
  return !ChaineVariante(numero).empty();
}

// ---- Key catalogue -------------------------------------------------------------

namespace {

using G = GenreCle;
using Catalogue = std::vector<CleCatalogue>;

// The default of a yes/no entry with its fallback and variant switch applied.
bool defautOuiNon(const ReglageOuiNon& r) {
  // A fallback entry replaces this entry's default entirely, and the rule applies again down the
  // chain. The result is therefore the default of the last entry reached, with that entry's own
  // variant switch, never this entry's.
  if (r.repli) return defautOuiNon(*r.repli);
  // An active variant switch inverts the stored default. For example, defaut false with variante 8
  // on gives true, catalogued as "O". A variante of 0 means no switch, and the lookup is skipped.
  return r.variante != 0 && VarianteActive(r.variante) ? !r.defaut : r.defaut;
}

int defautEntier(const ReglageEntier& r) {
  // Integers follow the fallback chain the same way but have no variant switch; the default of the
  // last entry reached is returned unchanged.
  return r.repli ? defautEntier(*r.repli) : r.defaut;
}

void ajouter(Catalogue* v, const ReglageOuiNon& r) {
  // Yes/no defaults are catalogued as the text "O" or "N". The size is 0 because only text kinds
  // carry one.
  v->push_back({r.section, r.cle, G::OuiNon, defautOuiNon(r) ? "O" : "N", 0});
}
void ajouter(Catalogue* v, const ReglageOuiNonDemander& r) {
  // The three-way kind is always catalogued with the literal "R"; no field of the entry is read
  // for its default.
  v->push_back({r.section, r.cle, G::OuiNonDemander, "R", 0});
}
void ajouter(Catalogue* v, const ReglageEntier& r) {
  // The integer default becomes decimal text after the fallback is resolved; for example, 3600
  // becomes "3600".
  v->push_back({r.section, r.cle, G::Entier, std::to_string(defautEntier(r)), 0});
}
void ajouter(Catalogue* v, const ReglageTexte& r) {
  // Text entries keep their own default as text and their size N.
  v->push_back({r.section, r.cle, G::Texte, std::string(r.defaut), r.taille});
}
void ajouter(Catalogue* v, const ReglageTexteParCode& r) {
  // A family is catalogued under its prefix; nomme then accepts the prefix followed by exactly one
  // character.
  v->push_back({r.section, r.prefixe, G::TexteParCode, std::string(r.defaut), r.taille});
}

// The fold expression calls the matching ajouter overload for each argument, left to right, so
// catalogue order is argument order.
template <typename... R>
void ajouterTous(Catalogue* v, const R&... r) {
  (ajouter(v, r), ...);
}

// Keys of one kind without a default of their own.
void lister(Catalogue* v, std::string_view section, GenreCle genre,
            std::initializer_list<std::string_view> cles) {
  // Each listed key gets no default and a size of 0, whatever its kind.
  for (std::string_view c : cles) v->push_back({section, c, genre, std::nullopt, 0});
}

// Keys known by name only.
void nommer(Catalogue* v, std::string_view section, std::initializer_list<std::string_view> cles) {
  // Keys whose kind and default belong to the subsystem that reads them are all entered with the
  // kind Nommee.
  lister(v, section, G::Nommee, cles);
}

// The same keys in each of |sections|.
void nommerDans(Catalogue* v, std::initializer_list<std::string_view> sections,
                std::initializer_list<std::string_view> cles) {
  // Sections form the outer loop, so the whole key list is repeated section after section.
  for (std::string_view s : sections) nommer(v, s, cles);
}

// Application core ("Paramètres" and the sections of the main window).
void cataloguerNoyau(Catalogue* v) {
  // These are the core settings of core/reglages.h, with their defaults taken through the ajouter
  // overloads above.
  ajouterTous(v, kInstanceIdentificateur, kStoppeInstanceEnCours, kLockIdentificateur, kModeAutoCPS,
              kModeAutoCV, kModeAutoCapture, kNotification, kAide, kPortail, kEnregistrePatients,
              kBoutonEnregistreFacturePatient, kApplicationRetour, kVersionRetour, kExportFlux,
              kConfigDistante, kTimeout, kModeAPISV, kCasPS, kCasCV, kCasFSE, kCasConfig,
              kDateDuJour, kLog, kTypeLog, kIncident);
  // "Hwnd" and "Pid" are catalogued as written keys, with no default and no size.
  lister(v, kSectionParametres, G::Ecrite, {"Hwnd", "Pid"});
  ajouterTous(v, kTerminalFenetreAccent, kTerminalFenetre, kTerminalAnalyse, kTerminalDebug,
              kTerminalDetail);
  // "Niv_trace" is a name-only key of the terminal section.
  nommer(v, kSectionTerminal, {"Niv_trace"});
  // These are the main window's entries with their integer or text defaults.
  ajouterTous(v, kFenetreType, kFenetreX, kFenetreY, kFenetreXAffi, kFenetreYAffi, kFenetreCxAffi,
              kFenetreCyAffi);
  // Positions of the other windows: each window reads its own.
  lister(v, kSectionFenetre, G::Entier,
         {"xEDIT",  "yEDIT",  "cxEDIT", "cyEDIT", "xHIST",  "yHIST", "cxHIST",
          "cyHIST", "xHISP",  "yHISP",  "lxHISP", "lyHISP", "xETAT", "yETAT",
          "lxETAT", "lyETAT", "xCV",    "yCV",    "xFORM",  "yFORM"});
  // "DétailFactHIST" and "DétailLotHIST" hold accented bytes, so they are written with _w to match
  // the file's Windows-1252 names.
  nommer(v, kSectionFenetre, {"TLA", "DétailFactHIST"_w, "DétailLotHIST"_w});
  // Each entry of the action button table is added as a yes/no setting, in table order.
  for (const ReglageOuiNon& b : kBoutonsActions) ajouter(v, b);
  ajouter(v, kActionApres);
  // This adds twelve button sections times thirteen keys, which gives 156 name-only entries,
  // Bouton1's thirteen first.
  nommerDans(
      v,
      {"Bouton1", "Bouton2", "Bouton3", "Bouton4", "Bouton5", "Bouton6", "Bouton7", "Bouton8",
       "Bouton9", "Bouton10", "Bouton11", "Bouton12"},
      {"x", "y", "cx", "l", "cy", "h", "r", "v", "b", "cs", "Texte", "Texte_aide", "Commande"});
}

// Exchange files.
void cataloguerEchanges(Catalogue* v) {
  // These are the exchange-file settings, including kDirFiles, the switch for the directory index.
  ajouterTous(v, kSyntaxeStricte, kFluxXML, kVersionPatientPar, kVersionPraticienPar,
              kVersionNoemiePar, kCaptureErreurs, kCaptureSignalements, kCaptureDialogues,
              kCaptureOutputs, kExportDialoguesHtml, kDirFiles);
}

// TCP command server and HTTP server.
void cataloguerServeurs(Catalogue* v) {
  // These are the settings of the TCP command server and the HTTP server, added in one call.
  ajouterTous(v, kServeurTCP, kServeurTCPBackground, kServeurPort, kServeurTaille,
              kServeurTCPAutoDeconnexion, kRequest, kServeurWeb, kWebServeurPort, kWebRequest,
              kWebResponse, kServeurAdresse, kServeurPairs, kServeurSecret, kServeurDelaiSecret,
              kServeurRequeteMax, kServeurRepertoires, kServeurCommand, kServeurApisv,
              kServeurReader, kServeurReturnHotes, kWebServeurLimitation, kWebServeurKeepAlive,
              kWebServeurAdresse, kWebServeurEcoute, kWebServeurOrigines, kWebServeurRequeteMax);
}

// Working directories, with their default sub-folders.
void cataloguerRepertoires(Catalogue* v) {
  // Each working directory is catalogued with its sub-folder as the default and kCheminMax as the
  // size.
  for (const ReglageRepertoire& r : kRepertoires)
    v->push_back(
        {kSectionRepertoires, r.cle, G::Repertoire, std::string(r.sousDossier), kCheminMax});
}

// SESAM-Vitale libraries and cards.
void cataloguerSesam(Catalogue* v) {
  // "AppelSSV_encours" is a key the module writes, not a setting it reads back.
  lister(v, kSectionSesamVitale, G::Ecrite, {"AppelSSV_encours"});
  ajouterTous(v, kVersionSesam, kNumeroAgrement, kConnectAPISV, kAcceptAPISV, kDelaiTotalAPISV,
              kAPICPS, kAPILEC, kServeurAPISV, kAdresseServeurAPISV, kDateLecFixe, kNumCanal,
              kNomRessourcePS, kNomRessourceLecteur, kLibrairieSSV, kLibrairieSRT, kLibrairieSTS,
              kLibrairieGALSS, kLibrairieCPS, kLibrairieLEC, kLibrairieMICA);
  // These are name-only SESAM-Vitale keys; "Numéro_GIE" carries an accent and so uses _w.
  nommer(v, kSectionSesamVitale,
         {"Assertion_CPS_date",
          "Assertion_CPS_num",
          "Assertion_CPS2_date",
          "Assertion_CPS2_num",
          "Assertion_CPS3_date",
          "Assertion_CPS3_num",
          "Assertion_CPS4_date",
          "Assertion_CPS4_num",
          "Assertion_CPS_Timeout",
          "Assertion_Vitale_date",
          "Assertion_Vitale_num",
          "Automatise_PCSC",
          "DRE",
          "ECV_date",
          "ECV_date_Timeout",
          "Fichier_RSP",
          "Garder_pendant",
          "NomRessourceVitale",
          "Norme_2A",
          "Norme_2M",
          "Norme_2S",
          "Norme_4S",
          "Norme_CP",
          "Numéro_GIE"_w,
          "Numero_B2",
          "Numero_CV_debut",
          "Numero_FSE",
          "Numero_Lots",
          "Type_3"});
  // These are the remaining SESAM-Vitale entries of core/reglages.h, in their own sections.
  ajouterTous(v, kSsvLib, kMicaLib, kSrtLib, kStsLib, kSts, kNivDiagSTS, kVerifFormulesSTS,
              kIgnoreFormulesInutiles, kCcam, kCcamBis, kFreeMica, kTraceSSVFichier,
              kTraceSSVModule, kTraceSSVNiveau, kTraceSRTFichier, kTraceSRTModule, kTraceSRTNiveau,
              kTraceSTSFichier, kTraceSTSModule, kTraceSTSNiveau, kErreurLecteur, kErreurCPS,
              kErreurCV, kCasSimuAEnregistrer, kImageAEnregistrer, kCpeFrCommeCps, kCodeAuLecteur,
              kEnregistrePraticiens, kCorrectionDateNaissance, kVerifPatient);
  // These four "Paramètres" keys belong to this subsystem and are known by name only.
  nommer(v, kSectionParametres,
         {"MICA_version", "Cabinet_groupe", "Driver_hide", "Mode_auto_Recherche"});
  // The same seven keys are entered in five sections, which gives 35 entries.
  nommerDans(v, {kSectionCommun, kSectionSsv, kSectionSrt, kSectionSts, kSectionMgc},
             {"RepertoireTable", "RepertoireTravail", "RepertoireModification", "tempoexclusivite",
              "repetitionexclusivite", "RepertoireConfigTrace", "Outrepasse"});
  // These are name-only keys of the configuration section.
  nommer(v, kSectionConfiguration,
         {"BAL", "CCAM", "CCAM_titre", "CdC", "Conventions", "Correspondances", "GALSS", "MAJ",
          "Organismes_destinataires", "PSS", "Qrv", "Regroupements", "SRT", "SSV"});
}

// The practitioner, the executing professional, the subcontractor and the
// patient context.
void cataloguerPraticien(Catalogue* v) {
  // These are the practitioner's entries and the sender identity.
  ajouterTous(v, kPSIdentifiant, kPSIdentifiantCompte, kPSNom, kPSPrenom, kPSNumeroSituation,
              kPSCodeCivilite, kPSNumero, kPSCle, kPSADELI, kPSModeExercice, kPSSecteurActivite,
              kPSTypeIdentifStructure, kPSNumeroIdentifStructure, kPSCleIdentifStructure,
              kPSRaisonSocialeStructure, kPSCodeConvention, kPSCodeSpecialite, kPSCodeZoneTarifaire,
              kPSCodeZoneIK, kPSCodeAgrement1, kPSCodeAgrement2, kPSCodeAgrement3, kPSSituation,
              kPSNomOrigine, kPSPrenomOrigine, kPSCaisse, kPSDateInstallation, kPSZone, kPSAuxADELI,
              kTypeEmetteur, kNumeroEmetteur);
  // These extra practitioner keys are known by name only; the accented ones use _w.
  nommer(v, kSectionPS, {"Numéro_RPPS"_w, "Clé_RPPS"_w, "Structure", "Type_carte"});
  // The same sixteen keys are entered for the executing professional and for the subcontractor,
  // which gives 32 entries.
  nommerDans(
      v, {kSectionPSAux, kSectionPSSousTraitant},
      {"Identifiant", "Identifiant_Compte", "Nom", "Prénom"_w, "Numéro"_w, "Clé"_w, "Numéro_RPPS"_w,
       "Clé_RPPS"_w, "Code_spécialité"_w, "Code_convention", "Code_zone_tarifaire", "Code_zone_IK",
       "Mode_exercice", "Structure", "Situation", "Type_carte"});
  // These are the three patient-context entries.
  ajouterTous(v, kBeneficiaireRang, kBeneficiaireDateReference, kBeneficiaireDateLecture);
}

// Invoicing.
void cataloguerFacturation(Catalogue* v) {
  // These are the invoicing settings; several counters appear in an accented and an unaccented
  // form as separate entries.
  ajouterTous(v, kTypeFacture, kACSAMCClassique, kDelaiVerrou, kNumeroFSEDebutAccent,
              kNumeroFSEDebut, kNumeroFSEFinAccent, kNumeroFSEFin, kVerifCompteur,
              kVerifCompteurFichier, kFastLock, kVerifFSE, kValidation, kExportFSE, kOCT, kTypeOCT,
              kTraceDestructions, kCache, kNatureOperation, kPSListeCode, kFluxTranspose,
              kGenreFacture, kNumeroFSEEnCours, kAlerteCertificatsFacture, kVersionsTLA,
              kTablesAlternatives, kReglesFSE, kForcagePrestation, kTarifsPAV, kTarifsTauxUNCAM,
              kTarifsPMSS, kDate1TPG);
  // A single entry goes through ajouterTous, like every other call.
  ajouterTous(v, kAjouterContexteDentaire);
  nommer(v, kSectionParametres,
         {"AMC_rattraper", "AVP_rattraper", "Alerte_TPAMO", "DMT_MT_Incr_examen", "Dec_virgule",
          "Export_Formules_AMC", "Extension_paiements", "Securisation_fse_taille",
          "VersionCCAM.tab", "Editeur_compact"});
  // The sections "Tarifs", "Taux_UNCAM", "Impayés", "Impayes" and "TPE" are named by literal here
  // rather than by a section constant.
  nommer(v, "Tarifs", {"FJ", "DA", "DM"});
  nommer(v, "Taux_UNCAM", {"Taux_UNCAM"});
  // "Impayés" and "Impayes" are entered as two separate sections with the same key; TrouverCle
  // returns whichever entry matches the section name it is given.
  nommer(v, "Impayés"_w, {"Seuil"});
  nommer(v, "Impayes", {"Seuil"});
  nommer(v, "TPE", {"Modes"});
}

// Teletransmission and returns.
void cataloguerTeletransmission(Catalogue* v) {
  // These are the teletransmission and returns entries, including the lot and B2 counters in both
  // spellings.
  ajouterTous(
      v, kModuleInternet, kModuleCegetel, kModuleWanadoo, kRecyclage, kApplicationTeletransmission,
      kAdresseCOM, kEnvoiDirectSCOR, kDomaineReseau, kToujoursFermer, kPortPOPKit, kPortSMTPKit,
      kSSLKit, kNumeroKit, kServeurSMTPKit, kServeurPOPKit, kAdresseB2, kTypeB2, kApplicationB2,
      kAdresseRSP, kTypeRSP, kLoginESMTP, kMotDePasseESMTP, kContactInterne, kContactSupport,
      kDomaineEditeur, kExportConfiguration, kEpuration, kEpureAcquitte, kNoemie, kExportB2RSP,
      kNoemieHIP, kNoemieFSE, kNoemieFSEHorsCache, kInvalideDossiers, kFenetreARL, kFenetreRSP,
      kNumeroLotsFSEDebut, kNumeroLotsFSEDebutAccent, kNumeroLotsFSEFin, kNumeroLotsFSEFinAccent,
      kNumeroLotsDREDebut, kNumeroLotsDREDebutAccent, kNumeroLotsDREFin, kNumeroLotsDREFinAccent,
      kNumeroB2Debut, kNumeroB2DebutAccent, kNumeroB2Fin, kNumeroB2FinAccent, kFichierB2,
      kNbMaxFSELot, kNbMaxLots, kFormatageLotsTaille, kVerificationDossierLots, kVerifSHA256,
      kEliminerBlocages, kExportLots, kDescripteurGlobal, kMarqueAcquitte, kGarderB2, kCompression,
      kChiffrement, kTypeDestinataire, kOrganismeDestinataire, kNumeroDestinataire,
      kNumeroDestinataireAccent, kApplicationFichiers, kMessageFichiers, kTypeFichierFSE,
      kTypeFichierDRE, kAdresseAMC, kTypeCOM);
  // These are name-only keys of "Paramètres" read by the teletransmission code.
  nommer(v, kSectionParametres, {"Epurer_sans_retour", "Export_Facture", "Teste_version_TLA"});
  nommer(v, "Fichiers", {"Message_OCT1", "Message_OCT2", "SMTP_Subject_champ_1", "Type_carte"});
  nommer(v, "COM", {"Adresse_retour"});
}

// History and documents.
void cataloguerHistoriques(Catalogue* v) {
  // These are the history window's font, XML and upkeep entries.
  ajouterTous(v, kFontnameHIST, kFontheightHIST, kXMLBaliseBoucle, kXMLBaliseBoucleItem,
              kCompactage, kAutoriseSuppression, kCodeMaintenance);
  // These are the report and claim entries.
  ajouterTous(v, kNomPSRapport, kPrenomPSRapport, kTelephonePSRapport, kEmailPSRapport,
              kObjetReclamation, kAMORapport, kAMCRapport, kDate1Rapport, kDate2Rapport,
              kAdresseChiffrementCESI, kAdresseCESI, kTypeCESI, kApplicationCESI, kSMTPSubjectCESI,
              kPSRegion, kNumeroRapport);
  // These printing and duplicate keys are known by name only.
  nommer(v, kSectionParametres,
         {"Bordereaux_Lots", "Bordereaux_Lots_dégradés"_w, "Bordereaux_Ordonnances", "Browser",
          "Print_auto", "Print_def", "Print_pdf", "Imprimante", "Impression_FSE",
          "DuplicataMention", "DuplicataPS", "DuplicataFSETitres", "Date2_TPG"});
}

// Subsystems not described further: remote synchronisation, scanner, updates,
// online insurer services. "Application_Ardelrevoc" is also spelled in lower
// case; names compare without case, so it is this same key.
void cataloguerAutres(Catalogue* v) {
  // These are the entries of remote synchronisation, the scanner, updates and the online insurer
  // services.
  ajouterTous(v, kSynchroDistante, kSynchroDistanteFSE, kSynchroDistanteLots, kCanalDistant,
              kArdelClientHost, kArdelClientPort, kArdelClientPeriod, kArdelClientDetect,
              kArdelClientSecret, kApplicationArdelClient, kArdelClientTimeout, kScannerHost,
              kScannerPort, kScannerTimeout, kMAJPort, kEpurationSCOR, kSCORAutomatique, kSEFiTop);
  nommer(v, kSectionParametres,
         {"Synchro_distante_Actes", "Application_ArdelClient_2", "Application_ArdelRevoc",
          "ArdelClient_Host_2", "ArdelClient_Port_2", "Export_PJ", "MAJ_Host", "MAJ_Login",
          "MAJ_Password", "MAJ_Ressource", "MAJ_SSL", "Voir_table"});
  // These are name-only keys of the SCOR section.
  nommer(v, kSectionSCOR,
         {"ARL_absent", "Adapte_version_PDF", "Automatique_complet", "Controle_visuel",
          "Envoyer_sans_ARL", "Formatage_lots_taille", "Garder_pendant", "TailleMaxCDROM",
          "TailleMaxLotPJ", "TailleMaxPJ", "Teste_version_PDF", "TypePJ"});
  // The same five keys are entered in 19 sections, which gives 95 entries.
  nommerDans(v,
             {"AATi", "ADRi", "ALDi", "CLC", "DMTi", "ECV", "HRi", "IDB", "IMTi", "INSi", "SELAMC",
              "DMP", "DMP_A", "DMP_C", "DMP_E", "DMP_F", "DMP_R", "Host", "Requete"},
             {"Host", "URL", "Rootcert", "Envelope", "Body"});
  nommer(v, kSectionSEFi, {"Host", "URL", "Rootcert", "Envelope", "Body"});
  // These are the same eight keys for each of the two sections.
  nommerDans(v, {"Noctrel", "Lunmar"},
             {"Host", "Host_2", "Port", "Port_2", "Rootcert", "Login", "Password", "Ressource"});
}

// Subsystems are appended in a fixed order, and TrouverCle returns the first match. If a section
// and key were catalogued twice, the entry from the earlier subsystem would be the one found.
Catalogue construireCatalogue() {
  Catalogue v;
  cataloguerNoyau(&v);
  cataloguerEchanges(&v);
  cataloguerServeurs(&v);
  cataloguerRepertoires(&v);
  cataloguerSesam(&v);
  cataloguerPraticien(&v);
  cataloguerFacturation(&v);
  cataloguerTeletransmission(&v);
  cataloguerHistoriques(&v);
  cataloguerAutres(&v);
  return v;
}

// |c| names |cle|: the same name, or for a family its prefix and one character.
bool nomme(const CleCatalogue& c, std::string_view cle) {
  // Any kind other than a family is matched by its whole name, without case.
  if (c.genre != G::TexteParCode) return plat::egalSansCasse(c.cle, cle);
  // For a family, the key must be exactly one character longer than the prefix, and that prefix
  // must match without case. For example, prefix "ABC" matches "abcZ" but not "ABC" or "ABCde".
  return cle.size() == c.cle.size() + 1 && plat::egalSansCasse(c.cle, cle.substr(0, c.cle.size()));
}

}  // namespace

// The catalogue is built on the first call, with C++ static initialisation guaranteeing a single
// build, and is never changed afterwards. The returned reference and entry pointers therefore stay
// valid for the program.
const std::vector<CleCatalogue>& CatalogueCles() {
  static const Catalogue catalogue = construireCatalogue();
  return catalogue;
}

// Linear scan in catalogue order, comparing the section without case and the key through nomme;
// nullptr when nothing matches.
const CleCatalogue* TrouverCle(std::string_view section, std::string_view cle) {
  for (const CleCatalogue& c : CatalogueCles())
    if (plat::egalSansCasse(c.section, section) && nomme(c, cle)) return &c;
  return nullptr;
}

// Only the working-directory table is searched, not the catalogue, comparing key names without
// case; nullptr when the key is not a directory.
const ReglageRepertoire* TrouverRepertoire(std::string_view cle) {
  for (const ReglageRepertoire& r : kRepertoires)
    if (plat::egalSansCasse(r.cle, cle)) return &r;
  return nullptr;
}

}  // namespace qv
