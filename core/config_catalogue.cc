// config_catalogue.cc - the key catalogue and the variant switches.
//
// The catalogue is data: one table per subsystem, the keys of the application
// core, the exchange files and the TCP server with their kinds and defaults,
// the other keys by name. The variant switches are the compiled string table.
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "platform/text.h"

namespace qv {

using namespace plat::litteraux;

// ---- Variant switches ----------------------------------------------------------

namespace {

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

std::string_view ChaineVariante(int numero) {
  for (const auto& c : kChainesVariantes)
    if (c.numero == numero) return c.texte;
  return {};
}

bool VarianteActive(int numero) {
  return !ChaineVariante(numero).empty();
}

// ---- Key catalogue -------------------------------------------------------------

namespace {

struct Rangee {
  const char* cle;
  GenreCle genre;
  const char* defaut;
  std::size_t taille;
};

using G = GenreCle;

void ajouter(std::vector<CleCatalogue>* v, std::string_view section,
             std::initializer_list<Rangee> rangees) {
  for (const Rangee& r : rangees)
    v->push_back({section.data(), r.cle, r.genre, r.defaut, r.taille});
}

// Keys known by name only.
void nommer(std::vector<CleCatalogue>* v, std::string_view section,
            std::initializer_list<const char*> cles) {
  for (const char* c : cles) v->push_back({section.data(), c, G::Nommee, nullptr, 0});
}

// The same keys in each of |sections|.
void nommerDans(std::vector<CleCatalogue>* v, std::initializer_list<std::string_view> sections,
                std::initializer_list<const char*> cles) {
  for (std::string_view s : sections) nommer(v, s, cles);
}

// Application core, exchange files and TCP server ("Paramètres" and the
// sections of the main window).
void cataloguerNoyau(std::vector<CleCatalogue>* v) {
  // Switch 42 turns the capture timer on and the library sub-sets off by default.
  const char* capture = VarianteActive(42) ? "O" : "N";
  ajouter(v, "Paramètres"_w,
          {
              {"Instance_identificateur", G::Texte, "", 32},
              {"Stoppe_instance_en_cours", G::OuiNon, "O", 0},
              {"Hwnd", G::Ecrite, nullptr, 0},
              {"Pid", G::Ecrite, nullptr, 0},
              {"Lock_identificateur", G::Texte, "", 32},
              {"Mode_auto_CPS", G::OuiNon, "N", 0},
              {"Mode_auto_CV", G::OuiNon, "N", 0},
              {"Mode_auto_Capture", G::OuiNon, capture, 0},
              {"Notification", G::OuiNon, "N", 0},
              {"Aide", G::Texte, "Quorvane.pdf", kCheminMax},
              {"Portail", G::Texte, "", kCheminMax},
              {"Enregistre_Patients", G::OuiNon, "N", 0},
              {"Bouton_enregistre_facture_patient", G::OuiNon, "O", 0},
              {"Application_retour", G::Texte, "", 2048},
              {"VersionRetour", G::Entier, "0", 0},
              {"Export_Flux", G::OuiNon, "N", 0},
              {"Web_response", G::OuiNon, "N", 0},
              {"Config_distante", G::OuiNon, "N", 0},
              {"Timeout", G::Entier, "3600", 0},
              {"Mode_APISV", G::OuiNon, "N", 0},
              {"Cas_PS", G::Entier, "0", 0},
              {"Cas_CV", G::Entier, "0", 0},
              {"Cas_FSE", G::Entier, "0", 0},
              {"Cas_Config", G::Entier, "0", 0},
              {"Date_du_jour", G::Texte, "", 16},
              {"Log", G::Nommee, nullptr, 0},
              {"Type_log", G::Nommee, nullptr, 0},
          });
  ajouter(v, "Terminal",
          {
              {"Fenêtre"_w.data(), G::OuiNon, "N", 0},
              {"Fenetre", G::OuiNon, "N", 0},
              {"Analyse", G::OuiNon, "N", 0},
              {"Debug", G::OuiNon, "N", 0},
              {"Detail", G::Nommee, nullptr, 0},
              {"Niv_trace", G::Nommee, nullptr, 0},
              {"Trace", G::Nommee, nullptr, 0},
          });
  ajouter(v, "Fenêtre"_w,
          {
              {"Type", G::Texte, "N", 2},
              {"x", G::Entier, nullptr, 0},
              {"y", G::Entier, "0", 0},
              {"xAFFI", G::Entier, nullptr, 0},
              {"yAFFI", G::Entier, "0", 0},
              {"cxAFFI", G::Entier, nullptr, 0},
              {"cyAFFI", G::Entier, "0", 0},
              {"xEDIT", G::Entier, nullptr, 0},
              {"yEDIT", G::Entier, nullptr, 0},
              {"cxEDIT", G::Entier, nullptr, 0},
              {"cyEDIT", G::Entier, nullptr, 0},
              {"xHIST", G::Entier, nullptr, 0},
              {"yHIST", G::Entier, nullptr, 0},
              {"cxHIST", G::Entier, nullptr, 0},
              {"cyHIST", G::Entier, nullptr, 0},
              {"xHISP", G::Entier, nullptr, 0},
              {"yHISP", G::Entier, nullptr, 0},
              {"lxHISP", G::Entier, nullptr, 0},
              {"lyHISP", G::Entier, nullptr, 0},
              {"xETAT", G::Entier, nullptr, 0},
              {"yETAT", G::Entier, nullptr, 0},
              {"lxETAT", G::Entier, nullptr, 0},
              {"lyETAT", G::Entier, nullptr, 0},
              {"xCV", G::Entier, nullptr, 0},
              {"yCV", G::Entier, nullptr, 0},
              {"xFORM", G::Entier, nullptr, 0},
              {"yFORM", G::Entier, nullptr, 0},
              {"ARL", G::Nommee, nullptr, 0},
              {"RSP", G::Nommee, nullptr, 0},
              {"TLA", G::Nommee, nullptr, 0},
              {"DétailFactHIST"_w.data(), G::Nommee, nullptr, 0},
              {"DétailLotHIST"_w.data(), G::Nommee, nullptr, 0},
          });
  ajouter(v, "Actions",
          {
              {"Bouton1", G::OuiNon, "N", 0},
              {"Bouton2", G::OuiNon, "N", 0},
              {"Bouton3", G::OuiNon, "N", 0},
              {"Bouton4", G::OuiNon, "N", 0},
              {"Bouton5", G::OuiNon, "N", 0},
              {"Bouton6", G::OuiNon, "N", 0},
              {"Bouton7", G::OuiNon, "N", 0},
              {"Bouton8", G::OuiNon, "N", 0},
              {"Bouton9", G::OuiNon, "N", 0},
              {"Bouton10", G::OuiNon, "N", 0},
              {"Bouton11", G::OuiNon, "N", 0},
              {"Bouton12", G::OuiNon, "N", 0},
          });
  nommerDans(
      v,
      {"Bouton1", "Bouton2", "Bouton3", "Bouton4", "Bouton5", "Bouton6", "Bouton7", "Bouton8",
       "Bouton9", "Bouton10", "Bouton11", "Bouton12"},
      {"x", "y", "cx", "l", "cy", "h", "r", "v", "b", "cs", "Texte", "Texte_aide", "Commande"});
}

// Exchange files.
void cataloguerEchanges(std::vector<CleCatalogue>* v) {
  ajouter(v, "Paramètres"_w,
          {
              {"Syntaxe_stricte", G::OuiNon, "O", 0},
              {"FluxXML", G::OuiNon, "N", 0},
              {"VersionPatient.par", G::Entier, "0", 0},
              {"VersionPraticien.par", G::Entier, "0", 0},
              {"VersionNoemie.par", G::Entier, "0", 0},
              {"Capture_Erreurs", G::OuiNon, "N", 0},
              {"Capture_Signalements", G::OuiNon, "N", 0},
              {"Capture_Dialogues", G::OuiNon, "N", 0},
              {"Capture_Outputs", G::OuiNon, "N", 0},
              {"Export_Dialogues_html", G::OuiNon, "N", 0},
              {"Dir_files", G::OuiNon, "N", 0},
          });
}

// TCP command server and HTTP server.
void cataloguerServeurs(std::vector<CleCatalogue>* v) {
  ajouter(v, "Paramètres"_w,
          {
              {"Serveur_TCP", G::OuiNon, "N", 0},
              {"Serveur_TCP_background", G::OuiNon, "N", 0},
              {"Serveur_port", G::Entier, "50", 0},
              {"Serveur_taille", G::Entier, "512", 0},
              {"Serveur_TCP_auto_deconnexion", G::OuiNon, "N", 0},
              {"Request", G::OuiNon, "N", 0},
              {"Serveur_Web", G::OuiNon, "N", 0},
              {"Web_serveur_port", G::Entier, "80", 0},
              {"Web_serveur_limitation", G::Nommee, nullptr, 0},
              {"Web_serveur_keep_alive", G::Nommee, nullptr, 0},
              {"Web_serveur_adresse", G::Nommee, nullptr, 0},
              {"Web_request", G::Nommee, nullptr, 0},
          });
}

// Working directories: the default is the module's folder followed by the
// sub-folder given here ("" for the module's folder itself); API, APIConf and
// Archive have rules of their own.
void cataloguerRepertoires(std::vector<CleCatalogue>* v) {
  ajouter(v, "Répertoires"_w,
          {
              {"Interface", G::Repertoire, "", kCheminMax},
              {"Paramètres"_w.data(), G::Repertoire, "Params", kCheminMax},
              {"Tables", G::Repertoire, "Tables", kCheminMax},
              {"Simulateur", G::Repertoire, "Simu", kCheminMax},
              {"PS", G::Repertoire, "PS", kCheminMax},
              {"CV", G::Repertoire, "CV", kCheminMax},
              {"Types", G::Repertoire, "Types", kCheminMax},
              {"Mises_a_jour", G::Repertoire, "MAJ", kCheminMax},
              {"Mises_a_jour_ref", G::Repertoire, "Mises_a_jour_ref", kCheminMax},
              {"Pages", G::Repertoire, "Pages", kCheminMax},
              {"Certificats", G::Repertoire, "Certificats", kCheminMax},
              {"Rapports", G::Repertoire, "Rapports", kCheminMax},
              {"FSE", G::Repertoire, "FSE", kCheminMax},
              {"Lots", G::Repertoire, "Lots", kCheminMax},
              {"Fichiers", G::Repertoire, "B2", kCheminMax},
              {"ARL", G::Repertoire, "ARL", kCheminMax},
              {"PJ", G::Repertoire, "PJ", kCheminMax},
              {"Emission", G::Repertoire, "Emission", kCheminMax},
              {"Réception"_w.data(), G::Repertoire, "Réception"_w.data(), kCheminMax},
              {"Fond", G::Repertoire, "", kCheminMax},
              {"Impressions", G::Repertoire, "", kCheminMax},
              {"Archive", G::Repertoire, nullptr, kCheminMax},
              {"API", G::Repertoire, nullptr, kCheminMax},
              {"APIConf", G::Repertoire, nullptr, kCheminMax},
          });
}

// SESAM-Vitale libraries and cards.
void cataloguerSesam(std::vector<CleCatalogue>* v) {
  const char* sousEnsemble = VarianteActive(42) ? "N" : "O";
  ajouter(v, "SESAM-Vitale",
          {
              {"AppelSSV_encours", G::Ecrite, nullptr, 0},
              {"Version", G::Texte, "1.40.13", 16},
              {"Numéro_agrément"_w.data(), G::Texte, "", 13},
          });
  nommer(v, "SESAM-Vitale",
         {"APICPS",
          "APILEC",
          "Accept_APISV",
          "Adresse_serveur_APISV",
          "Assertion_CPS_date",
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
          "Connect_APISV",
          "DRE",
          "Date_lec_fixe",
          "ECV_date",
          "ECV_date_Timeout",
          "Fichier_B2",
          "Fichier_RSP",
          "Garder_pendant",
          "NBMAX_FSE_LOT",
          "NBMAX_LOTS",
          "NomRessourceLecteur",
          "NomRessourcePS",
          "NomRessourceVitale",
          "Norme_2A",
          "Norme_2M",
          "Norme_2S",
          "Norme_4S",
          "Norme_CP",
          "NumCanal",
          "Numéro_FSE_encours"_w.data(),
          "Numéro_FSE_fin"_w.data(),
          "Numéro_GIE"_w.data(),
          "Numero_B2",
          "Numero_B2_fin",
          "Numero_CV_debut",
          "Numero_FSE",
          "Numero_FSE_debut",
          "Numero_FSE_fin",
          "Numero_Lots",
          "Serveur_APISV",
          "Type_3"});
  ajouter(v, "Paramètres"_w,
          {
              {"SSV_lib", G::OuiNon, "O", 0},
              {"MICA_lib", G::OuiNon, "O", 0},
              {"SRT_lib", G::OuiNon, sousEnsemble, 0},
              {"STS_lib", G::OuiNon, sousEnsemble, 0},
              {"STS", G::OuiNon, "O", 0},
              {"CCAM", G::OuiNon, "O", 0},
              {"CCAM_bis", G::OuiNon, "N", 0},
              {"Free_MICA", G::OuiNon, "O", 0},
          });
  nommer(v, "Paramètres"_w,
         {"CPE_FR_comme_CPS",
          "Code_au_lecteur",
          "Erreur_CPS",
          "Erreur_CV",
          "Erreur_lecteur",
          "Image_a_enregistrer",
          "Cas_simu_a_enregistrer",
          "MICA_version",
          "NivDiagSTS",
          "Verif_formules_STS",
          "Ignore_formules_inutiles",
          "Enregistre_Praticiens",
          "Cabinet_groupe",
          "Driver_hide",
          "Mode_auto_Recherche",
          "Correction_date_naissance",
          "Verif_Patient",
          "TraceSSVFichier",
          "TraceSSVModule",
          "TraceSSVNiveau",
          "TraceSRTFichier",
          "TraceSRTModule",
          "TraceSRTNiveau",
          "TraceSTSFichier",
          "TraceSTSModule",
          "TraceSTSNiveau"});
  nommerDans(v, {"COMMUN", "SSV", "SRT", "STS", "MGC"},
             {"RepertoireTable", "RepertoireTravail", "RepertoireModification", "tempoexclusivite",
              "repetitionexclusivite", "RepertoireConfigTrace", "Outrepasse"});
  nommer(v, "Configuration",
         {"BAL", "CCAM", "CCAM_titre", "CdC", "Conventions", "Correspondances", "GALSS", "MAJ",
          "Organismes_destinataires", "PSS", "Qrv", "Regroupements", "SRT", "SSV"});
  nommerDans(v, {"PS", "PS_Aux", "PS_sous_traitant"},
             {"Identifiant", "Identifiant_Compte", "Nom", "Prénom"_w.data(), "Numéro"_w.data(),
              "Clé"_w.data(), "Numéro_RPPS"_w.data(), "Clé_RPPS"_w.data(),
              "Code_spécialité"_w.data(), "Code_convention", "Code_zone_tarifaire", "Code_zone_IK",
              "Mode_exercice", "Structure", "Situation", "Type_carte"});
}

// Invoicing.
void cataloguerFacturation(std::vector<CleCatalogue>* v) {
  nommer(v, "Paramètres"_w,
         {"ACS_AMC_classique", "AMC_rattraper", "AVP_rattraper", "Alerte_TPAMO",
          "Alerte_certificats_facture", "Cache", "DMT_MT_Incr_examen", "Dec_virgule",
          "Eliminer_blocages", "Export_Formules_AMC", "Extension_paiements", "Fast_lock",
          "Securisation_fse_taille", "Validation", "Verif_FSE", "Verif_SHA256", "VersionCCAM.tab",
          "Editeur_compact"});
  nommer(v, "Tarifs", {"FJ", "PAV", "PMSS", "DA", "DM"});
  nommer(v, "Taux_UNCAM", {"Taux_UNCAM"});
  nommer(v, "Impayés"_w, {"Seuil"});
  nommer(v, "Impayes", {"Seuil"});
  nommer(v, "TPE", {"Modes"});
  nommer(v, "TLA", {"Versions"});
}

// Teletransmission and returns.
void cataloguerTeletransmission(std::vector<CleCatalogue>* v) {
  ajouter(v, "Paramètres"_w,
          {
              {"Module_Internet", G::Texte, "Orvik.exe", kCheminMax},
              {"Module_Cegetel", G::Texte, "Sablin.exe", kCheminMax},
              {"Module_Wanadoo", G::Texte, "Dorquil.exe", kCheminMax},
          });
  nommer(v, "Paramètres"_w,
         {"Application_télétransmission"_w.data(),
          "SMTP_port",
          "POP_port",
          "Descripteur_global",
          "Formatage_lots_taille",
          "Verification_Dossier_Lots",
          "Epuration",
          "Epure_acquitte",
          "Epurer_sans_retour",
          "Marque_acquitte",
          "Recyclage",
          "Noemie",
          "NOEMIE_FSE",
          "NOEMIE_FSE_hors_cache",
          "NOEMIE_HIP",
          "Invalide_dossiers",
          "Export_FSE",
          "Export_Lots",
          "Export_B2_RSP",
          "Export_Facture",
          "Export_Configuration",
          "Teste_version_TLA"});
  nommer(v, "Fichiers",
         {"Adresse_AMC", "Application", "Chiffrement", "Compression", "Garder_B2", "Message",
          "Message_OCT1", "Message_OCT2", "Numero_destinataire", "Numéro_destinataire"_w.data(),
          "OCT", "Organisme_destinataire", "SMTP_Subject_champ_1", "TypeDRE", "TypeFSE", "Type_OCT",
          "Type_carte", "Type_destinataire"});
  nommer(v, "COM", {"Adresse", "Adresse_chiffrement_CESI", "Adresse_retour", "Type"});
}

// History and documents.
void cataloguerHistoriques(std::vector<CleCatalogue>* v) {
  ajouter(v, "Paramètres"_w,
          {
              {"FontnameHIST", G::Texte, "Arial", 64},
              {"FontheightHIST", G::Entier, "60", 0},
              {"XML_balise_boucle", G::Texte, "table", 64},
              {"XML_balise_boucle_item", G::Texte, "tr", 64},
          });
  nommer(v, "Paramètres"_w,
         {"Bordereaux_Lots", "Bordereaux_Lots_dégradés"_w.data(), "Bordereaux_Ordonnances",
          "Compactage", "Autorise_suppression", "Browser", "Print_auto", "Print_def", "Print_pdf",
          "Impression_FSE", "DuplicataMention", "DuplicataPS", "DuplicataFSETitres",
          "Date1_Rapport", "Date2_Rapport", "Date1_TPG", "Date2_TPG"});
}

// Subsystems not described further: remote synchronisation, scanner, updates,
// online insurer services. "Application_Ardelrevoc" is also spelled in lower
// case; names compare without case, so it is this same key.
void cataloguerAutres(std::vector<CleCatalogue>* v) {
  ajouter(v, "Paramètres"_w,
          {
              {"ArdelClient_Host", G::Texte, "localhost", kCheminMax},
              {"ArdelClient_Port", G::Entier, "80", 0},
              {"ArdelClient_Period", G::Entier, "10", 0},
              {"Scanner_Port", G::Entier, "8080", 0},
              {"Scanner_Timeout", G::Entier, "10", 0},
              {"MAJ_Port", G::Entier, "80", 0},
          });
  nommer(v, "Paramètres"_w,
         {"Synchro_distante",
          "Synchro_distante_FSE",
          "Synchro_distante_Lots",
          "Synchro_distante_Actes",
          "Canal_distant",
          "Application_ArdelClient",
          "Application_ArdelClient_2",
          "Application_ArdelRevoc",
          "ArdelClient_Detect",
          "ArdelClient_Host_2",
          "ArdelClient_Port_2",
          "ArdelClient_Timeout",
          "Scanner_Host",
          "Export_PJ",
          "Epuration_SCOR",
          "MAJ_Host",
          "MAJ_Login",
          "MAJ_Password",
          "MAJ_Ressource",
          "MAJ_SSL",
          "Incident",
          "Voir_table"});
  nommer(v, "SCOR",
         {"ARL_absent", "Adapte_version_PDF", "Automatique", "Automatique_complet",
          "Controle_visuel", "Envoyer_sans_ARL", "Formatage_lots_taille", "Garder_pendant",
          "TailleMaxCDROM", "TailleMaxLotPJ", "TailleMaxPJ", "Teste_version_PDF", "TypePJ"});
  nommerDans(
      v, {"AATi", "ADRi",   "ALDi", "CLC",   "DMTi",  "ECV",   "HRi",   "IDB",   "IMTi", "INSi",
          "SEFi", "SELAMC", "DMP",  "DMP_A", "DMP_C", "DMP_E", "DMP_F", "DMP_R", "Host", "Requete"},
      {"Host", "URL", "Rootcert", "Envelope", "Body"});
  nommerDans(v, {"Noctrel", "Lunmar"},
             {"Host", "Host_2", "Port", "Port_2", "Rootcert", "Login", "Password", "Ressource"});
}

std::vector<CleCatalogue> construireCatalogue() {
  std::vector<CleCatalogue> v;
  cataloguerNoyau(&v);
  cataloguerEchanges(&v);
  cataloguerServeurs(&v);
  cataloguerRepertoires(&v);
  cataloguerSesam(&v);
  cataloguerFacturation(&v);
  cataloguerTeletransmission(&v);
  cataloguerHistoriques(&v);
  cataloguerAutres(&v);
  return v;
}

}  // namespace

const std::vector<CleCatalogue>& CatalogueCles() {
  static const std::vector<CleCatalogue> catalogue = construireCatalogue();
  return catalogue;
}

const CleCatalogue* TrouverCle(std::string_view section, std::string_view cle) {
  for (const CleCatalogue& c : CatalogueCles())
    if (plat::egalSansCasse(c.section, section) && plat::egalSansCasse(c.cle, cle)) return &c;
  return nullptr;
}

}  // namespace qv
