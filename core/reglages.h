// reglages.h - the catalogue of settings: the section names of the
// configuration file and one entry per setting the module reads.
//
// An entry is the only place that gives a setting's kind, section, key,
// default and variant rule; call sites read it with Lire(entry) (config.h)
// and never spell a default of their own. Keys the code picks at run time
// (a simulation case of a genre, a library's trace keys) are entries too,
// chosen by a small function next to the code that needs them. The by-name
// catalogue (CatalogueCles, TrouverCle) is built from these same entries.
//
// Map: sections; application core; exchange files; servers; working
// directories; SESAM-Vitale libraries and cards; the practitioner and the
// patient context; invoicing; teletransmission; history and documents; other
// subsystems.
#ifndef QUORVANE_CORE_REGLAGES_H_
#define QUORVANE_CORE_REGLAGES_H_

#include <cstddef>
#include <string_view>

#include "core/interaction.h"
#include "core/sortes_reglages.h"
#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

// ---- Sections ------------------------------------------------------------------------

inline constexpr std::string_view kSectionParametres = "Paramètres"_w;
inline constexpr std::string_view kSectionTerminal = "Terminal";
inline constexpr std::string_view kSectionFenetre = "Fenêtre"_w;
inline constexpr std::string_view kSectionActions = "Actions";
inline constexpr std::string_view kSectionRepertoires = "Répertoires"_w;
inline constexpr std::string_view kSectionSesamVitale = "SESAM-Vitale";
inline constexpr std::string_view kSectionConfiguration = "Configuration";
// The SESAM-Vitale libraries' own sections, written into their "sesam.ini".
inline constexpr std::string_view kSectionCommun = "COMMUN";
inline constexpr std::string_view kSectionSsv = "SSV";
inline constexpr std::string_view kSectionSrt = "SRT";
inline constexpr std::string_view kSectionSts = "STS";
inline constexpr std::string_view kSectionMgc = "MGC";
// The practitioner, the executing professional and the subcontractor.
inline constexpr std::string_view kSectionPS = "PS";
inline constexpr std::string_view kSectionPSAux = "PS_Aux";
inline constexpr std::string_view kSectionPSSousTraitant = "PS_sous_traitant";
// The patient context kept between calls.
inline constexpr std::string_view kSectionBeneficiaire = "Bénéficiaire"_w;
inline constexpr std::string_view kSectionStandard = "Standard";
inline constexpr std::string_view kSectionFSE = "FSE";
inline constexpr std::string_view kSectionSCOR = "SCOR";
inline constexpr std::string_view kSectionSEFi = "SEFi";
// Teletransmission files and the complementary body.
inline constexpr std::string_view kSectionFichiers = "Fichiers";

// ---- Application core ---------------------------------------------------------------

// Start-up and instances.
inline constexpr ReglageTexte kInstanceIdentificateur{kSectionParametres, "Instance_identificateur",
                                                      "", kIdentifiantInstanceMax + 1};
// With switch 42: the running copy is stopped instead of reused.
inline constexpr ReglageOuiNon kStoppeInstanceEnCours{kSectionParametres,
                                                      "Stoppe_instance_en_cours", true};
// A text of 32: when set, replaced at start-up by the host and user names.
inline constexpr ReglageTexte kLockIdentificateur{kSectionParametres, "Lock_identificateur", "",
                                                  33};
inline constexpr ReglageOuiNon kModeAutoCPS{kSectionParametres, "Mode_auto_CPS", false};
inline constexpr ReglageOuiNon kModeAutoCV{kSectionParametres, "Mode_auto_CV", false};
// Switch 42 starts the one-second capture timer by default.
inline constexpr ReglageOuiNon kModeAutoCapture{kSectionParametres, "Mode_auto_Capture", false, 42};
inline constexpr ReglageOuiNon kNotification{kSectionParametres, "Notification", false};
inline constexpr ReglageTexte kAide{kSectionParametres, "Aide", "Quorvane.pdf", kCheminMax};

// Front panel.
inline constexpr ReglageTexte kPortail{kSectionParametres, "Portail", "", kCheminMax};
inline constexpr ReglageOuiNon kEnregistrePatients{kSectionParametres, "Enregistre_Patients",
                                                   false};
inline constexpr ReglageOuiNon kBoutonEnregistreFacturePatient{
    kSectionParametres, "Bouton_enregistre_facture_patient", true};
// "Actions"/"Bouton1" ... "Bouton12": the user buttons.
inline constexpr ReglageOuiNon kBoutonsActions[] = {
    {kSectionActions, "Bouton1", false},  {kSectionActions, "Bouton2", false},
    {kSectionActions, "Bouton3", false},  {kSectionActions, "Bouton4", false},
    {kSectionActions, "Bouton5", false},  {kSectionActions, "Bouton6", false},
    {kSectionActions, "Bouton7", false},  {kSectionActions, "Bouton8", false},
    {kSectionActions, "Bouton9", false},  {kSectionActions, "Bouton10", false},
    {kSectionActions, "Bouton11", false}, {kSectionActions, "Bouton12", false},
};

// End of an interaction.
// A text of 2048 characters.
inline constexpr ReglageTexte kApplicationRetour{kSectionParametres, "Application_retour", "",
                                                 2049};
inline constexpr ReglageEntier kVersionRetour{kSectionParametres, "VersionRetour", 0};
inline constexpr ReglageOuiNon kExportFlux{kSectionParametres, "Export_Flux", false};
// "After_" and a result code: "Hide..." or "Show..." the main window.
inline constexpr ReglageTexteParCode kActionApres{kSectionActions, "After_", "", 32};

// Inactivity limit and remote use.
inline constexpr ReglageOuiNon kConfigDistante{kSectionParametres, "Config_distante", false};
inline constexpr ReglageEntier kTimeout{kSectionParametres, "Timeout", 3600};
inline constexpr ReglageOuiNon kModeAPISV{kSectionParametres, "Mode_APISV", false};

// Simulation cases of the card and library simulator.
inline constexpr ReglageEntier kCasPS{kSectionParametres, "Cas_PS", 0};
inline constexpr ReglageEntier kCasCV{kSectionParametres, "Cas_CV", 0};
inline constexpr ReglageEntier kCasFSE{kSectionParametres, "Cas_FSE", 0};
inline constexpr ReglageEntier kCasConfig{kSectionParametres, "Cas_Config", 0};

// YYYYMMDD, DD/MM/YY or DD/MM/YYYY: the date used instead of today's.
inline constexpr ReglageTexte kDateDuJour{kSectionParametres, "Date_du_jour", "", 16};

// Journals and incident report.
inline constexpr ReglageTexte kLog{kSectionParametres, "Log", "Quorvane.log", kCheminMax};
// The journal viewer reads the same key with its default spelled in capitals
// (the same file: names are found without regard to case).
inline constexpr ReglageTexte kLogVisionneuse{kSectionParametres, "Log", "QUORVANE.LOG",
                                              kCheminMax};
// Read for its first character: "D" daily, "E" extended, else normal.
inline constexpr ReglageTexte kTypeLog{kSectionParametres, "Type_log", "N", 2};
inline constexpr ReglageTexte kIncident{kSectionParametres, "Incident", "", kCheminMax};

// Terminal mode and the trace pane. "Fenetre" stands in for "Fenêtre" when set.
inline constexpr ReglageOuiNon kTerminalFenetreAccent{kSectionTerminal, "Fenêtre"_w, false};
inline constexpr ReglageOuiNon kTerminalFenetre{kSectionTerminal, "Fenetre", false, 0,
                                                &kTerminalFenetreAccent};
inline constexpr ReglageOuiNon kTerminalAnalyse{kSectionTerminal, "Analyse", false};
inline constexpr ReglageOuiNon kTerminalDebug{kSectionTerminal, "Debug", false};
// Buffer dumps with the field detail.
inline constexpr ReglageOuiNon kTerminalDetail{kSectionTerminal, "Detail", false};

// Window positions and sizes, written when the windows close.
inline constexpr ReglageTexte kFenetreType{kSectionFenetre, "Type", "N", 2};
inline constexpr ReglageEntier kFenetreX{kSectionFenetre, "x", 0};
inline constexpr ReglageEntier kFenetreY{kSectionFenetre, "y", 0};
inline constexpr ReglageEntier kFenetreXAffi{kSectionFenetre, "xAFFI", 0};
inline constexpr ReglageEntier kFenetreYAffi{kSectionFenetre, "yAFFI", 0};
inline constexpr ReglageEntier kFenetreCxAffi{kSectionFenetre, "cxAFFI", 0};
inline constexpr ReglageEntier kFenetreCyAffi{kSectionFenetre, "cyAFFI", 0};

// ---- Exchange files -----------------------------------------------------------------

inline constexpr ReglageOuiNon kSyntaxeStricte{kSectionParametres, "Syntaxe_stricte", true};
inline constexpr ReglageOuiNon kFluxXML{kSectionParametres, "FluxXML", false};
// Layout version of an exchange file: 0 is the accented spelling.
inline constexpr ReglageEntier kVersionPatientPar{kSectionParametres, "VersionPatient.par", 0};
inline constexpr ReglageEntier kVersionPraticienPar{kSectionParametres, "VersionPraticien.par", 0};
inline constexpr ReglageEntier kVersionNoemiePar{kSectionParametres, "VersionNoemie.par", 0};
inline constexpr ReglageOuiNon kCaptureErreurs{kSectionParametres, "Capture_Erreurs", false};
inline constexpr ReglageOuiNon kCaptureSignalements{kSectionParametres, "Capture_Signalements",
                                                    false};
inline constexpr ReglageOuiNon kCaptureDialogues{kSectionParametres, "Capture_Dialogues", false};
inline constexpr ReglageOuiNon kCaptureOutputs{kSectionParametres, "Capture_Outputs", false};
inline constexpr ReglageOuiNon kExportDialoguesHtml{kSectionParametres, "Export_Dialogues_html",
                                                    false};
inline constexpr ReglageOuiNon kDirFiles{kSectionParametres, "Dir_files", false};

// ---- Servers --------------------------------------------------------------------------

inline constexpr ReglageOuiNon kServeurTCP{kSectionParametres, "Serveur_TCP", false};
inline constexpr ReglageOuiNon kServeurTCPBackground{kSectionParametres, "Serveur_TCP_background",
                                                     false};
inline constexpr ReglageEntier kServeurPort{kSectionParametres, "Serveur_port", 50};
// Initial request buffer, in KiB.
inline constexpr ReglageEntier kServeurTaille{kSectionParametres, "Serveur_taille", 512};
inline constexpr ReglageOuiNon kServeurTCPAutoDeconnexion{kSectionParametres,
                                                          "Serveur_TCP_auto_deconnexion", false};
// The address the TCP server listens on; another than the loopback needs
// the list of peer addresses it serves (separated by ",", ";" or blanks).
inline constexpr ReglageTexte kServeurAdresse{kSectionParametres, "Serveur_adresse", "127.0.0.1",
                                              64};
inline constexpr ReglageTexte kServeurPairs{kSectionParametres, "Serveur_pairs", "", 1024};
// A shared secret a client gives in its first request ("SECRET://..."); empty: none.
inline constexpr ReglageTexte kServeurSecret{kSectionParametres, "Serveur_secret", "", 256};
// Seconds a connection has to give the secret before it is closed.
inline constexpr ReglageEntier kServeurDelaiSecret{kSectionParametres, "Serveur_delai_secret", 10};
// The largest request, in KiB, past which it is refused.
inline constexpr ReglageEntier kServeurRequeteMax{kSectionParametres, "Serveur_requete_max", 65536};
// The directory keys the file words may name (same separators); none by default.
inline constexpr ReglageTexte kServeurRepertoires{kSectionParametres, "Serveur_repertoires", "",
                                                  1024};
// The remote words that act with the card or drive the program, each off by default.
inline constexpr ReglageOuiNon kServeurCommand{kSectionParametres, "Serveur_COMMAND", false};
inline constexpr ReglageOuiNon kServeurApisv{kSectionParametres, "Serveur_APISV", false};
inline constexpr ReglageOuiNon kServeurReader{kSectionParametres, "Serveur_READER", false};
// The hosts RETURN may test a connection to (same separators); none by default.
inline constexpr ReglageTexte kServeurReturnHotes{kSectionParametres, "Serveur_RETURN_hotes", "",
                                                  1024};
// Copies of the requests and answers into the request capture file.
inline constexpr ReglageOuiNon kRequest{kSectionParametres, "Request", false};
inline constexpr ReglageOuiNon kWebRequest{kSectionParametres, "Web_request", false};
inline constexpr ReglageOuiNon kWebResponse{kSectionParametres, "Web_response", false};
inline constexpr ReglageOuiNon kServeurWeb{kSectionParametres, "Serveur_Web", false};
inline constexpr ReglageEntier kWebServeurPort{kSectionParametres, "Web_serveur_port", 80};
inline constexpr ReglageOuiNon kWebServeurLimitation{kSectionParametres, "Web_serveur_limitation",
                                                     false};
inline constexpr ReglageOuiNon kWebServeurKeepAlive{kSectionParametres, "Web_serveur_keep_alive",
                                                    false};
// The host written in the WSDL's service address.
inline constexpr ReglageTexte kWebServeurAdresse{kSectionParametres, "Web_serveur_adresse",
                                                 "localhost", 128};
// The address the HTTP server listens on; another than the loopback needs
// Serveur_pairs and Serveur_secret.
inline constexpr ReglageTexte kWebServeurEcoute{kSectionParametres, "Web_serveur_ecoute",
                                                "127.0.0.1", 64};
// The web origins ("http://host:port") whose pages may drive the server;
// none by default, and never every origin.
inline constexpr ReglageTexte kWebServeurOrigines{kSectionParametres, "Web_serveur_origines", "",
                                                  1024};
// The largest request body, in KiB, past which it is answered 413.
inline constexpr ReglageEntier kWebServeurRequeteMax{kSectionParametres, "Web_serveur_requete_max",
                                                     16384};

// ---- Working directories ----------------------------------------------------------------

inline constexpr ReglageRepertoire kRepertoires[] = {
    {"Interface", ""},
    {"Paramètres"_w, "Params"},
    {"Tables", "Tables"},
    {"Simulateur", "Simu"},
    {"PS", "PS"},
    {"CV", "CV"},
    {"Types", "Types"},
    {"Mises_a_jour", "MAJ"},
    {"Mises_a_jour_ref", "Mises_a_jour_ref"},
    {"Pages", "Pages"},
    {"Certificats", "Certificats"},
    {"Rapports", "Rapports"},
    {"FSE", "FSE"},
    {"Lots", "Lots"},
    {"Fichiers", "B2"},
    {"ARL", "ARL"},
    {"PJ", "PJ"},
    {"Emission", "Emission"},
    {"Réception"_w, "Réception"_w},
    {"Fond", ""},
    {"Impressions", ""},
    {"Archive", "Archive"},
    {"API", ""},
    {"APIConf", ""},
};

// The entry of directory key |cle| (compared without case), or nullptr.
const ReglageRepertoire* TrouverRepertoire(std::string_view cle);

// ---- SESAM-Vitale libraries and cards ---------------------------------------------------

// Which libraries start; switch 42 leaves the two sub-sets off by default.
inline constexpr ReglageOuiNon kSsvLib{kSectionParametres, "SSV_lib", true};
inline constexpr ReglageOuiNon kMicaLib{kSectionParametres, "MICA_lib", true};
inline constexpr ReglageOuiNon kSrtLib{kSectionParametres, "SRT_lib", true, 42};
inline constexpr ReglageOuiNon kStsLib{kSectionParametres, "STS_lib", true, 42};
inline constexpr ReglageOuiNon kSts{kSectionParametres, "STS", true};
// The STS diagnostics shown: 0 none, 1 errors, 2 and warnings, 3 and remarks.
inline constexpr ReglageEntier kNivDiagSTS{kSectionParametres, "NivDiagSTS", 3};
// Each AMC formula checked by the STS library before pricing; an unknown one
// is erased unless the unused ones are to be kept.
inline constexpr ReglageOuiNon kVerifFormulesSTS{kSectionParametres, "Verif_formules_STS", false};
inline constexpr ReglageOuiNon kIgnoreFormulesInutiles{kSectionParametres,
                                                       "Ignore_formules_inutiles", false};
inline constexpr ReglageOuiNon kCcam{kSectionParametres, "CCAM", true};
inline constexpr ReglageOuiNon kCcamBis{kSectionParametres, "CCAM_bis", false};
inline constexpr ReglageOuiNon kFreeMica{kSectionParametres, "Free_MICA", true};

// Library traces: a level above 0 starts the library's trace.
inline constexpr ReglageTexte kTraceSSVFichier{kSectionParametres, "TraceSSVFichier", "",
                                               kCheminMax};
inline constexpr ReglageEntier kTraceSSVModule{kSectionParametres, "TraceSSVModule", 6};
inline constexpr ReglageEntier kTraceSSVNiveau{kSectionParametres, "TraceSSVNiveau", 0};
inline constexpr ReglageTexte kTraceSRTFichier{kSectionParametres, "TraceSRTFichier", "",
                                               kCheminMax};
inline constexpr ReglageEntier kTraceSRTModule{kSectionParametres, "TraceSRTModule", 6};
inline constexpr ReglageEntier kTraceSRTNiveau{kSectionParametres, "TraceSRTNiveau", 0};
inline constexpr ReglageTexte kTraceSTSFichier{kSectionParametres, "TraceSTSFichier", "",
                                               kCheminMax};
inline constexpr ReglageEntier kTraceSTSModule{kSectionParametres, "TraceSTSModule", 6};
inline constexpr ReglageEntier kTraceSTSNiveau{kSectionParametres, "TraceSTSNiveau", 0};

// Simulation: the codes a missing case file answers (61441 is 0xF001), and
// the case a successful real read is recorded as ("Image_a_enregistrer",
// else "Cas_simu_a_enregistrer").
inline constexpr ReglageEntier kErreurLecteur{kSectionParametres, "Erreur_lecteur", 1024};
inline constexpr ReglageEntier kErreurCPS{kSectionParametres, "Erreur_CPS", 61441};
inline constexpr ReglageEntier kErreurCV{kSectionParametres, "Erreur_CV", 0};
inline constexpr ReglageEntier kCasSimuAEnregistrer{kSectionParametres, "Cas_simu_a_enregistrer",
                                                    0};
inline constexpr ReglageEntier kImageAEnregistrer{kSectionParametres, "Image_a_enregistrer", 0,
                                                  &kCasSimuAEnregistrer};

// Cards.
inline constexpr ReglageOuiNon kCpeFrCommeCps{kSectionParametres, "CPE_FR_comme_CPS", false};
inline constexpr ReglageOuiNon kCodeAuLecteur{kSectionParametres, "Code_au_lecteur", false};
inline constexpr ReglageOuiNon kEnregistrePraticiens{kSectionParametres, "Enregistre_Praticiens",
                                                     false};
inline constexpr ReglageOuiNon kCorrectionDateNaissance{kSectionParametres,
                                                        "Correction_date_naissance", false};
inline constexpr ReglageOuiNon kVerifPatient{kSectionParametres, "Verif_Patient", false};

// Section "SESAM-Vitale".
inline constexpr ReglageTexte kVersionSesam{kSectionSesamVitale, "Version", "1.40.13", 16};
// Text of 12 characters: overrides the agreement number of variant switch 1.
inline constexpr ReglageTexte kNumeroAgrement{kSectionSesamVitale, "Numéro_agrément"_w, "", 13};
// Remote library server, reader station and the remote card reads.
inline constexpr ReglageOuiNon kConnectAPISV{kSectionSesamVitale, "Connect_APISV", false};
inline constexpr ReglageOuiNon kAcceptAPISV{kSectionSesamVitale, "Accept_APISV", false};
// Seconds a whole remote library call may last, however the peer drips its
// reply (the waits for each piece are shorter and bound nothing alone).
inline constexpr ReglageEntier kDelaiTotalAPISV{kSectionSesamVitale, "Delai_total_APISV", 60};
inline constexpr ReglageOuiNon kAPICPS{kSectionSesamVitale, "APICPS", false};
inline constexpr ReglageOuiNon kAPILEC{kSectionSesamVitale, "APILEC", false};
inline constexpr ReglageOuiNon kServeurAPISV{kSectionSesamVitale, "Serveur_APISV", false};
// "host:port" of the remote library server; a host of 80 characters or more is refused.
inline constexpr ReglageTexte kAdresseServeurAPISV{kSectionSesamVitale, "Adresse_serveur_APISV",
                                                   "localhost:50", kCheminMax};
// The Vitale reading date is the fixed 20120601 while this is on.
inline constexpr ReglageOuiNon kDateLecFixe{kSectionSesamVitale, "Date_lec_fixe", true};
// The reader channel of "galss.ini", and its logical reader names.
inline constexpr ReglageEntier kNumCanal{kSectionSesamVitale, "NumCanal", 1};
inline constexpr ReglageTexte kNomRessourcePS{kSectionSesamVitale, "NomRessourcePS", "",
                                              kCheminMax};
inline constexpr ReglageTexte kNomRessourceLecteur{kSectionSesamVitale, "NomRessourceLecteur", "",
                                                   kCheminMax};

// ---- The practitioner and the patient context -------------------------------------------

// The practitioner's identity, written from the CPS; texts of kCheminMax.
inline constexpr ReglageTexte kPSNom{kSectionPS, "Nom", "", kCheminMax};
inline constexpr ReglageTexte kPSPrenom{kSectionPS, "Prénom"_w, "", kCheminMax};
inline constexpr ReglageTexte kPSNumeroSituation{kSectionPS, "Numéro_situation"_w, "", kCheminMax};
inline constexpr ReglageTexte kPSCodeCivilite{kSectionPS, "Code_civilité"_w, "", kCheminMax};
inline constexpr ReglageTexte kPSNumero{kSectionPS, "Numéro"_w, "", kCheminMax};
inline constexpr ReglageTexte kPSCle{kSectionPS, "Clé"_w, "", kCheminMax};
inline constexpr ReglageTexte kPSADELI{kSectionPS, "ADELI", "", kCheminMax};
inline constexpr ReglageTexte kPSModeExercice{kSectionPS, "Mode_exercice", "", kCheminMax};
inline constexpr ReglageTexte kPSSecteurActivite{kSectionPS, "Secteur_activité"_w, "", kCheminMax};
inline constexpr ReglageTexte kPSTypeIdentifStructure{kSectionPS, "Type_identif_structure", "",
                                                      kCheminMax};
inline constexpr ReglageTexte kPSNumeroIdentifStructure{kSectionPS, "Numéro_identif_structure"_w,
                                                        "", kCheminMax};
inline constexpr ReglageTexte kPSCleIdentifStructure{kSectionPS, "Clé_identif_structure"_w, "",
                                                     kCheminMax};
inline constexpr ReglageTexte kPSRaisonSocialeStructure{kSectionPS, "Raison_sociale_structure", "",
                                                        kCheminMax};
inline constexpr ReglageTexte kPSCodeConvention{kSectionPS, "Code_convention", "", kCheminMax};
inline constexpr ReglageTexte kPSCodeSpecialite{kSectionPS, "Code_spécialité"_w, "", kCheminMax};
inline constexpr ReglageTexte kPSCodeZoneTarifaire{kSectionPS, "Code_zone_tarifaire", "",
                                                   kCheminMax};
inline constexpr ReglageTexte kPSCodeZoneIK{kSectionPS, "Code_zone_IK", "", kCheminMax};
inline constexpr ReglageTexte kPSCodeAgrement1{kSectionPS, "Code_agrément_1"_w, "", kCheminMax};
inline constexpr ReglageTexte kPSCodeAgrement2{kSectionPS, "Code_agrément_2"_w, "", kCheminMax};
inline constexpr ReglageTexte kPSCodeAgrement3{kSectionPS, "Code_agrément_3"_w, "", kCheminMax};
// The rank of the situation in force on the card.
inline constexpr ReglageEntier kPSSituation{kSectionPS, "Situation", 1};
// The emitter of lots: its type ("TP" when unset) and, for a type other
// than "TP" and "TE", its number.
inline constexpr ReglageTexte kTypeEmetteur{kSectionPS, "Type_émetteur"_w, "", 3};
inline constexpr ReglageTexte kNumeroEmetteur{kSectionPS, "Numéro_émetteur"_w, "", 15};
// The replaced professional's identity, kept while a replacement is read.
inline constexpr ReglageTexte kPSNomOrigine{kSectionPS, "Nom_origine", "", kCheminMax};
inline constexpr ReglageTexte kPSPrenomOrigine{kSectionPS, "Prénom_origine"_w, "", kCheminMax};
// The practitioner's folder name: at most 8 characters, else the account
// identifier standing in for it.
inline constexpr ReglageTexte kPSIdentifiant{kSectionPS, "Identifiant", "", 9};
inline constexpr ReglageTexte kPSIdentifiantCompte{kSectionPS, "Identifiant_Compte", "", 64};
// Fund and installation.
inline constexpr ReglageTexte kPSCaisse{kSectionPS, "Caisse", "", kCheminMax};
inline constexpr ReglageTexte kPSDateInstallation{kSectionPS, "Date_installation", "", kCheminMax};
inline constexpr ReglageTexte kPSZone{kSectionPS, "Zone", "", kCheminMax};
// The executing professional.
inline constexpr ReglageTexte kPSAuxADELI{kSectionPSAux, "ADELI", "", kCheminMax};

// The patient context: the beneficiary chosen on the card and the reference
// date of the last read (DD/MM/YY).
inline constexpr ReglageEntier kBeneficiaireRang{kSectionBeneficiaire, "Rang", 1};
// The date the rights were read for (DD/MM/YY), written by the Vitale read.
inline constexpr ReglageTexte kBeneficiaireDateLecture{kSectionBeneficiaire, "Date_lecture", "",
                                                       11};
inline constexpr ReglageTexte kBeneficiaireDateReference{kSectionBeneficiaire, "Date_référence"_w,
                                                         "", kCheminMax};

// ---- Invoicing ----------------------------------------------------------------------------

// The invoice type: "S" secured, "D" desynchronised, "G" degraded, "I" IRIS
// B2, "M" without Vitale, "T" portable reader.
inline constexpr ReglageTexte kTypeFacture{kSectionFSE, "Type", "S", 2};
// The kind of invoice formatted: "F" an FSE, "D" a DRE, "2" both.
inline constexpr ReglageTexte kGenreFacture{"Facture", "Type", "F", 2};
// The program versions of the portable readers installed ("+"-joined): a
// reader of version 131 without 140 cannot take a DRE.
inline constexpr ReglageTexte kVersionsTLA{"TLA", "Versions", "", kCheminMax};
// The invoice being secured, from just before its files are replaced until
// just after: left behind, it tells the next securing of an interruption.
inline constexpr ReglageTexte kNumeroFSEEnCours{kSectionSesamVitale, "Numéro_FSE_encours"_w, "",
                                                11};
// The day (YYYYMMDD) the expired-certificate warning of a formatting was
// last shown: it is shown at most once a day.
inline constexpr ReglageTexte kAlerteCertificatsFacture{kSectionParametres,
                                                        "Alerte_certificats_facture", "", 9};
// Complementary aid handled as an ordinary complementary insurer.
inline constexpr ReglageOuiNon kACSAMCClassique{kSectionParametres, "ACS_AMC_classique", false};
// Seconds a folder lock held by another workstation is waited for.
inline constexpr ReglageEntier kDelaiVerrou{kSectionParametres, "Delai_verrou", 30};
// The invoice counter: its range (the unaccented keys win), its checks, and
// whether a number is saved when drawn rather than once its invoice is stored.
inline constexpr ReglageTexte kNumeroFSEDebutAccent{kSectionSesamVitale, "Numéro_FSE_début"_w,
                                                    "0000", 11};
inline constexpr ReglageTexte kNumeroFSEDebut{kSectionSesamVitale, "Numero_FSE_debut", "", 11};
inline constexpr ReglageTexte kNumeroFSEFinAccent{kSectionSesamVitale, "Numéro_FSE_fin"_w, "", 11};
inline constexpr ReglageTexte kNumeroFSEFin{kSectionSesamVitale, "Numero_FSE_fin", "", 11};
inline constexpr ReglageOuiNon kVerifCompteur{kSectionParametres, "Verif_compteur", true};
inline constexpr ReglageOuiNon kVerifCompteurFichier{kSectionParametres, "Verif_compteur_fichier",
                                                     false};
inline constexpr ReglageOuiNon kFastLock{kSectionParametres, "Fast_lock", false};
// The folder caches of ready-made history lines ("cache" in the invoice and
// lot folders).
inline constexpr ReglageOuiNon kCache{kSectionParametres, "Cache", true};
// Storing: the FSE file read back, invoices made at a caller's request held
// back from lots, one event line per stored part.
inline constexpr ReglageOuiNon kVerifFSE{kSectionParametres, "Verif_FSE", true};
// "Facture.par" with one section per act instead of "+"-joined lists.
inline constexpr ReglageOuiNon kFluxTranspose{kSectionParametres, "Flux_transpose", false};
inline constexpr ReglageOuiNon kValidation{kSectionParametres, "Validation", false};
inline constexpr ReglageOuiNon kExportFSE{kSectionParametres, "Export_FSE", false};
// Complementary-body mode: OCT on and Type_OCT "C" or "E".
inline constexpr ReglageOuiNon kOCT{kSectionFichiers, "OCT", false};
inline constexpr ReglageTexte kTypeOCT{kSectionFichiers, "Type_OCT", "", 2};
// The nature of operation of a new invoice (one character) and the act codes
// a professional may bill ("+"-joined; empty: from the specialty).
inline constexpr ReglageTexte kNatureOperation{kSectionFSE, "Nature_opération"_w, "", 2};
inline constexpr ReglageTexte kPSListeCode{kSectionPS, "Liste_code", "", kCheminMax};
// The act form's tooth numbers for every specialty, not only the dental ones.
inline constexpr ReglageOuiNon kAjouterContexteDentaire{kSectionParametres,
                                                        "Ajouter_contexte_dentaire", false};
// The tarification rules: "N" lets every act through (its messages still
// shown); the answer for every forcible rule ("O" forces, "N" refuses), read
// in the configuration and then the act file.
inline constexpr ReglageOuiNon kReglesFSE{kSectionFSE, "Règles"_w, true};
inline constexpr ReglageTexte kForcagePrestation{"Prestation", "Forcage", "", 2};
// Pricing: the "PAV" amount and the out-of-pathway deduction rate
// (overriding table "Tarifs"), and the first day of the generalised
// tiers payant (empty: always).
inline constexpr ReglageTexte kTarifsPAV{"Tarifs", "PAV", "", 32};
inline constexpr ReglageTexte kTarifsTauxUNCAM{"Tarifs", "Taux_UNCAM", "", 32};
// The social security ceiling given to the STS pricing (else table "Tarifs").
inline constexpr ReglageTexte kTarifsPMSS{"Tarifs", "PMSS", "", 32};
inline constexpr ReglageTexte kDate1TPG{kSectionParametres, "Date1_TPG", "", 16};
// A folder of reference tables named without extension, read instead of
// the tables directory when set.
inline constexpr ReglageTexte kTablesAlternatives{kSectionRepertoires, "Tables_alternatives", "",
                                                  kCheminMax};
// The file that lists the invoices deleted from the history.
inline constexpr ReglageTexte kTraceDestructions{kSectionTerminal, "Trace", "", kCheminMax};

// ---- Teletransmission and returns ---------------------------------------------------------

inline constexpr ReglageTexte kModuleInternet{kSectionParametres, "Module_Internet", "Orvik.exe",
                                              kCheminMax};
inline constexpr ReglageTexte kModuleCegetel{kSectionParametres, "Module_Cegetel", "Sablin.exe",
                                             kCheminMax};
inline constexpr ReglageTexte kModuleWanadoo{kSectionParametres, "Module_Wanadoo", "Dorquil.exe",
                                             kCheminMax};
inline constexpr ReglageOuiNonDemander kRecyclage{kSectionParametres, "Recyclage"};
// The active kit (empty: the program folder + Module_Internet).
inline constexpr ReglageTexte kApplicationTeletransmission{
    kSectionParametres, "Application_télétransmission"_w, "", kCheminMax};
// Destination addresses: one for every file, unless a prescription file goes
// straight to its destination; otherwise built on the health network's mail
// domain (a setting: the network's real domain is not the module's to fix).
inline constexpr ReglageTexte kAdresseCOM{"COM", "Adresse", "", kCheminMax};
inline constexpr ReglageOuiNon kEnvoiDirectSCOR{kSectionSCOR, "Envoi_direct", false};
inline constexpr ReglageTexte kDomaineReseau{"COM", "Domaine_reseau", "reseau-sante.invalid", 128};
// Read in the kit's own settings file: its failure message is also boxed.
inline constexpr ReglageOuiNon kToujoursFermer{kSectionParametres, "Toujours_fermer", false};
// Read in the kit's own settings file: the mailbox ports (0: the protocol's
// own), the secured channel, and the number of the kit's last file.
inline constexpr ReglageEntier kPortPOPKit{kSectionParametres, "POP_port", 0};
inline constexpr ReglageEntier kPortSMTPKit{kSectionParametres, "SMTP_port", 0};
inline constexpr ReglageOuiNon kSSLKit{kSectionParametres, "SSL", false};
inline constexpr ReglageTexte kNumeroKit{kSectionFichiers, "Numéro"_w, "0", 4};
// The mail servers: the module's own SMTP client first, and the servers an
// Orange kit keeps in its settings file.
inline constexpr ReglageTexte kServeurSMTPKit{kSectionParametres, "SMTP_server", "", 256};
inline constexpr ReglageTexte kServeurPOPKit{kSectionParametres, "POP_server", "", 256};
// Annex files handed to the kit: kept copies of transmission files and
// processed payment files, each kind to its own address.
inline constexpr ReglageTexte kAdresseB2{"COM", "Adresse_B2", "", kCheminMax};
inline constexpr ReglageTexte kTypeB2{"COM", "Type_B2", "ECHANGE/B2DRE_ALLER", 64};
inline constexpr ReglageTexte kApplicationB2{"COM", "Application_B2", "Application/B2DRE", 64};
inline constexpr ReglageTexte kAdresseRSP{"COM", "Adresse_RSP", "", kCheminMax};
inline constexpr ReglageTexte kTypeRSP{"COM", "Type_RSP", "ECHANGE/NOEMIE_RETOUR", 64};
// The module's own mail client: the account (else the current kit's), the
// recipient of the exports (else the caller's parameter), the support's
// address and the mail domain of the senders. No real company's address is
// built in: the defaults are reserved names.
inline constexpr ReglageTexte kLoginESMTP{kSectionParametres, "ESMTP_Login", "", 256};
inline constexpr ReglageTexte kMotDePasseESMTP{kSectionParametres, "ESMTP_Password", "", 256};
inline constexpr ReglageTexte kContactInterne{kSectionParametres, "Contact_interne", "", 256};
inline constexpr ReglageTexte kContactSupport{kSectionParametres, "Contact_support",
                                              "support@editeur.invalid", 256};
inline constexpr ReglageTexte kDomaineEditeur{kSectionParametres, "Domaine_editeur",
                                              "editeur.invalid", 128};
// Maintenance after the returns are received, outside a caller's interaction.
inline constexpr ReglageOuiNon kExportConfiguration{kSectionParametres, "Export_Configuration",
                                                    false};
inline constexpr ReglageOuiNon kEpuration{kSectionParametres, "Epuration", false};
// After a reception: invoices and lots in final state move to the "bak" folders.
inline constexpr ReglageOuiNon kEpureAcquitte{kSectionParametres, "Epure_acquitte", false};
inline constexpr ReglageOuiNon kNoemie{kSectionParametres, "Noemie", false};
inline constexpr ReglageOuiNon kExportB2RSP{kSectionParametres, "Export_B2_RSP", false};
// NOEMIE returns: the payment history, the invoice descriptors (and their
// cache), the dossier index.
inline constexpr ReglageOuiNon kNoemieHIP{kSectionParametres, "NOEMIE_HIP", true};
inline constexpr ReglageOuiNon kNoemieFSE{kSectionParametres, "NOEMIE_FSE", true};
inline constexpr ReglageOuiNon kNoemieFSEHorsCache{kSectionParametres, "NOEMIE_FSE_hors_cache",
                                                   false};
inline constexpr ReglageOuiNon kInvalideDossiers{kSectionParametres, "Invalide_dossiers", false};
// The returns' message window: "S" shows it, anything else writes Output.par.
inline constexpr ReglageTexte kFenetreARL{kSectionFenetre, "ARL", "S", 2};
inline constexpr ReglageTexte kFenetreRSP{kSectionFenetre, "RSP", "S", 2};
// Lots and transmission files: the number ranges (the unaccented keys win),
// the sizes of a lot and of a file, the checks, and the files' options.
inline constexpr ReglageTexte kNumeroLotsFSEDebut{kSectionSesamVitale, "Numero_Lots_FSE_debut", "",
                                                  4};
inline constexpr ReglageTexte kNumeroLotsFSEDebutAccent{kSectionSesamVitale,
                                                        "Numéro_Lots_FSE_début"_w, "", 4};
inline constexpr ReglageTexte kNumeroLotsFSEFin{kSectionSesamVitale, "Numero_Lots_FSE_fin", "", 4};
inline constexpr ReglageTexte kNumeroLotsFSEFinAccent{kSectionSesamVitale, "Numéro_Lots_FSE_fin"_w,
                                                      "", 4};
inline constexpr ReglageTexte kNumeroLotsDREDebut{kSectionSesamVitale, "Numero_Lots_DRE_debut", "",
                                                  4};
inline constexpr ReglageTexte kNumeroLotsDREDebutAccent{kSectionSesamVitale,
                                                        "Numéro_Lots_DRE_début"_w, "", 4};
inline constexpr ReglageTexte kNumeroLotsDREFin{kSectionSesamVitale, "Numero_Lots_DRE_fin", "", 4};
inline constexpr ReglageTexte kNumeroLotsDREFinAccent{kSectionSesamVitale, "Numéro_Lots_DRE_fin"_w,
                                                      "", 4};
inline constexpr ReglageTexte kNumeroB2Debut{kSectionSesamVitale, "Numero_B2_debut", "", 4};
inline constexpr ReglageTexte kNumeroB2DebutAccent{kSectionSesamVitale, "Numéro_B2_début"_w, "", 4};
inline constexpr ReglageTexte kNumeroB2Fin{kSectionSesamVitale, "Numero_B2_fin", "", 4};
inline constexpr ReglageTexte kNumeroB2FinAccent{kSectionSesamVitale, "Numéro_B2_fin"_w, "", 4};
// The name of the last transmission file made (written, not read back).
inline constexpr ReglageTexte kFichierB2{kSectionSesamVitale, "Fichier_B2", "", 9};
inline constexpr ReglageEntier kNbMaxFSELot{kSectionSesamVitale, "NBMAX_FSE_LOT", 999};
inline constexpr ReglageEntier kNbMaxLots{kSectionSesamVitale, "NBMAX_LOTS", 999};
inline constexpr ReglageEntier kFormatageLotsTaille{kSectionParametres, "Formatage_lots_taille",
                                                    4096};
inline constexpr ReglageOuiNon kVerificationDossierLots{kSectionParametres,
                                                        "Verification_Dossier_Lots", false};
inline constexpr ReglageOuiNon kVerifSHA256{kSectionParametres, "Verif_SHA256", true};
inline constexpr ReglageOuiNon kEliminerBlocages{kSectionParametres, "Eliminer_blocages", true};
inline constexpr ReglageOuiNon kExportLots{kSectionParametres, "Export_Lots", false};
inline constexpr ReglageOuiNon kDescripteurGlobal{kSectionParametres, "Descripteur_global", false};
inline constexpr ReglageOuiNon kMarqueAcquitte{kSectionParametres, "Marque_acquitte", false};
inline constexpr ReglageOuiNon kGarderB2{kSectionFichiers, "Garder_B2", false};
inline constexpr ReglageOuiNon kCompression{kSectionFichiers, "Compression", false};
inline constexpr ReglageOuiNon kChiffrement{kSectionFichiers, "Chiffrement", true};
inline constexpr ReglageTexte kTypeDestinataire{kSectionFichiers, "Type_destinataire", "", 3};
inline constexpr ReglageTexte kOrganismeDestinataire{kSectionFichiers, "Organisme_destinataire", "",
                                                     4};
inline constexpr ReglageTexte kNumeroDestinataire{kSectionFichiers, "Numero_destinataire", "", 15};
inline constexpr ReglageTexte kNumeroDestinataireAccent{kSectionFichiers, "Numéro_destinataire"_w,
                                                        "", 15};
inline constexpr ReglageTexte kApplicationFichiers{kSectionFichiers, "Application", "TR", 3};
inline constexpr ReglageTexte kMessageFichiers{kSectionFichiers, "Message", "", 38};
inline constexpr ReglageTexte kTypeFichierFSE{kSectionFichiers, "TypeFSE", "", 16};
inline constexpr ReglageTexte kTypeFichierDRE{kSectionFichiers, "TypeDRE", "", 16};
// A relay of the complementary bodies: the mailbox domain put on every DRE address.
inline constexpr ReglageTexte kAdresseAMC{kSectionFichiers, "Adresse_AMC", "", 128};
// "X": transmission files carry no addressing keys and no subject.
inline constexpr ReglageTexte kTypeCOM{"COM", "Type", "", 2};

// ---- History and documents ----------------------------------------------------------------

inline constexpr ReglageTexte kFontnameHIST{kSectionParametres, "FontnameHIST", "Arial", 64};
inline constexpr ReglageEntier kFontheightHIST{kSectionParametres, "FontheightHIST", 60};
inline constexpr ReglageTexte kXMLBaliseBoucle{kSectionParametres, "XML_balise_boucle", "table",
                                               64};
inline constexpr ReglageTexte kXMLBaliseBoucleItem{kSectionParametres, "XML_balise_boucle_item",
                                                   "tr", 64};
inline constexpr ReglageOuiNon kCompactage{kSectionParametres, "Compactage", false};
// Claim reports: the form's values kept for the next claim, the first days a
// claim may concern each part (DD/MM/YY), the CESI's identity and addresses,
// and the practitioner's region the default addresses are built on.
inline constexpr ReglageTexte kNomPSRapport{kSectionStandard, "NomPS", "", 64};
inline constexpr ReglageTexte kPrenomPSRapport{kSectionStandard, "PrenomPS", "", 64};
inline constexpr ReglageTexte kTelephonePSRapport{kSectionStandard, "TelephonePS", "", 32};
inline constexpr ReglageTexte kEmailPSRapport{kSectionStandard, "EmailPS", "", 128};
inline constexpr ReglageTexte kObjetReclamation{kSectionStandard, "ObjetReclamation", "", 1024};
inline constexpr ReglageOuiNon kAMORapport{kSectionStandard, "AMO", false};
inline constexpr ReglageOuiNon kAMCRapport{kSectionStandard, "AMC", false};
inline constexpr ReglageTexte kDate1Rapport{kSectionParametres, "Date1_Rapport", "", 16};
inline constexpr ReglageTexte kDate2Rapport{kSectionParametres, "Date2_Rapport", "", 16};
inline constexpr ReglageTexte kAdresseChiffrementCESI{"COM", "Adresse_chiffrement_CESI", "",
                                                      kCheminMax};
inline constexpr ReglageTexte kAdresseCESI{"COM", "Adresse_CESI", "", kCheminMax};
// Empty: "CESI/XML/ZK", or "CESITEST/XML/ZK" in a test edition.
inline constexpr ReglageTexte kTypeCESI{"COM", "Type_CESI", "", 64};
inline constexpr ReglageTexte kApplicationCESI{"COM", "Application_CESI", "Application/EDI-consent",
                                               64};
// Empty: "RR140700/" and the parts of the report's name.
inline constexpr ReglageTexte kSMTPSubjectCESI{"COM", "SMTP_Subject_CESI", "", 128};
inline constexpr ReglageTexte kPSRegion{kSectionPS, "Region", "", 3};
// Read in the reports folder's counter file "Numero.rpr".
inline constexpr ReglageTexte kNumeroRapport{kSectionSesamVitale, "Numero_Rapport", "", 16};

// ---- Other subsystems ---------------------------------------------------------------------

// Remote synchronisation.
inline constexpr ReglageOuiNon kSynchroDistante{kSectionParametres, "Synchro_distante", false};
inline constexpr ReglageOuiNon kSynchroDistanteFSE{kSectionParametres, "Synchro_distante_FSE",
                                                   false};
inline constexpr ReglageOuiNon kSynchroDistanteLots{kSectionParametres, "Synchro_distante_Lots",
                                                    false};
inline constexpr ReglageOuiNon kCanalDistant{kSectionParametres, "Canal_distant", false};
inline constexpr ReglageTexte kArdelClientHost{kSectionParametres, "ArdelClient_Host", "localhost",
                                               kCheminMax};
inline constexpr ReglageEntier kArdelClientPort{kSectionParametres, "ArdelClient_Port", 80};
inline constexpr ReglageEntier kArdelClientPeriod{kSectionParametres, "ArdelClient_Period", 10};
// The reader station stops lending its reader once the CPS is taken out.
inline constexpr ReglageOuiNon kArdelClientDetect{kSectionParametres, "ArdelClient_Detect", true};
// The served module's shared secret (its Serveur_secret), given before READER.
inline constexpr ReglageTexte kArdelClientSecret{kSectionParametres, "ArdelClient_Secret", "", 256};
// The reader station's channel: "none" is plain TCP, the only one built.
inline constexpr ReglageTexte kApplicationArdelClient{kSectionParametres, "Application_ArdelClient",
                                                      "none", kCheminMax};
// Seconds the reader station keeps trying to reach the module it serves.
inline constexpr ReglageEntier kArdelClientTimeout{kSectionParametres, "ArdelClient_Timeout", 30};
// Scanner, updates and the attachments' transmission.
inline constexpr ReglageTexte kScannerHost{kSectionParametres, "Scanner_Host", "", kCheminMax};
inline constexpr ReglageEntier kScannerPort{kSectionParametres, "Scanner_Port", 8080};
inline constexpr ReglageEntier kScannerTimeout{kSectionParametres, "Scanner_Timeout", 10};
inline constexpr ReglageEntier kMAJPort{kSectionParametres, "MAJ_Port", 80};
inline constexpr ReglageOuiNon kEpurationSCOR{kSectionParametres, "Epuration_SCOR", false};
inline constexpr ReglageOuiNon kSCORAutomatique{kSectionSCOR, "Automatique", false};
// Online insurer services: a patient definition sets the rights service to
// automatic.
inline constexpr ReglageOuiNon kSEFiTop{kSectionSEFi, "Top", false};

}  // namespace qv

#endif  // QUORVANE_CORE_REGLAGES_H_
