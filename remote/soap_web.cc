// soap_web.cc - the SOAP service: envelopes read and written, the WSDL, the
// operations on files.
#include "remote/soap_web.h"

#include <pugixml.hpp>

#include <vector>

#include "dialogs/modeles.h"
#include "platform/texte.h"
#include "remote/fichiers_distants.h"

namespace qv {

using namespace plat::litteraux;

namespace {

constexpr std::string_view kEspace = "urn:Quorvane";
constexpr std::string_view kEspaceLiaison = "urn:Quorvane-IQuorvane";
constexpr std::string_view kFluxInexistant = "Erreur : flux inexistant ou inaccessible";

// The lengths the service keeps of each parameter.
std::size_t LongueurMax(std::string_view nom) {
  if (nom == "szContent") return std::string::npos;
  if (nom == "szDir" || nom == "szSection" || nom == "szEntry" || nom == "szFileNew") return 63;
  return 127;
}

std::string_view Local(std::string_view nom) {
  const std::size_t dp = nom.find(':');
  return dp == std::string_view::npos ? nom : nom.substr(dp + 1);
}

std::string Base64(std::string_view t) {
  std::string s;
  unsigned v = 0;
  int n = 0;
  for (char c : t) {
    int x;
    if (c >= 'A' && c <= 'Z')
      x = c - 'A';
    else if (c >= 'a' && c <= 'z')
      x = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      x = c - '0' + 52;
    else if (c == '+')
      x = 62;
    else if (c == '/')
      x = 63;
    else
      continue;
    v = (v << 6) | static_cast<unsigned>(x);
    n += 6;
    if (n >= 8) {
      n -= 8;
      s += static_cast<char>((v >> n) & 0xFF);
    }
  }
  return s;
}

std::string Enveloppe(std::string_view corps) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
         "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">" +
         std::string(corps) + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// ---- Operations ----------------------------------------------------------------------------

struct OperationSoap {
  std::string_view nom;
  std::vector<std::string_view> parametres;  // in the order of the WSDL
  bool retour;                               // its answer has a "return" part
  bool lecture;                              // SOAP action "#SSV_Read", else "#SSV_Write"
};

const std::vector<OperationSoap>& Operations() {
  static const std::vector<OperationSoap> v = {
      {"SSV_Command", {"cmdShow", "szCommand"}, true, false},
      {"SSV_Read", {"szFlux"}, true, true},
      {"SSV_Write", {"szFlux", "szContent"}, false, false},
      {"SSV_ReadFile", {"szDir", "szFile"}, true, true},
      {"SSV_WriteFile", {"szDir", "szFile", "szContent"}, false, false},
      {"SSV_ReadFileString", {"szDir", "szFile", "szSection", "szEntry"}, true, true},
      {"SSV_WriteFileString",
       {"szDir", "szFile", "szSection", "szEntry", "szContent"},
       false,
       false},
      {"SSV_ListFile", {"szDir", "szFile"}, true, true},
      {"SSV_DeleteFile", {"szDir", "szFile"}, false, false},
      {"SSV_RenameFile", {"szDir", "szFileOld", "szFileNew"}, false, false},
  };
  return v;
}

std::string Param(const AppelSoap& a, const char* nom) {
  auto it = a.parametres.find(nom);
  return it == a.parametres.end() ? std::string() : it->second;
}

// The folder of a call: the interface directory for the exchange files, the
// directory of szDir (a key that Serveur_repertoires lists) for the others.
bool Dossier(const AppelSoap& a, bool interface, unsigned droits, DossierDistant* d,
             std::string* raison) {
  std::string cle = interface ? std::string() : Param(a, "szDir");
  if (!cle.empty() && cle.back() == '\\') cle.pop_back();
  if (!interface && cle.empty()) {
    *raison = kFluxInexistant;
    return false;
  }
  return d->ouvrir({interface ? DossierMot::Interface : DossierMot::Cle, droits}, cle, raison);
}

IssueSoap Retour(std::string_view op, std::string_view texte) {
  return {ReponseSoap(op, true, texte)};
}

}  // namespace

AppelSoap LireAppelSoap(std::string_view enveloppe) {
  AppelSoap a;
  pugi::xml_document doc;
  if (!doc.load_buffer(enveloppe.data(), enveloppe.size(), pugi::parse_default,
                       pugi::encoding_utf8))
    return a;
  pugi::xml_node env = doc.document_element();
  if (Local(env.name()) != "Envelope") return a;
  pugi::xml_node corps;
  for (pugi::xml_node n : env.children())
    if (Local(n.name()) == "Body") corps = n;
  pugi::xml_node op;
  for (pugi::xml_node n : corps.children())
    if (n.type() == pugi::node_element) {
      op = n;
      break;
    }
  if (!op) return a;
  a.operation = std::string(Local(op.name()));
  for (pugi::xml_node p : op.children()) {
    if (p.type() != pugi::node_element) continue;
    const std::string nom(Local(p.name()));
    std::string valeur = p.text().get();
    bool b64 = false;
    for (pugi::xml_attribute t : p.attributes())
      if (Local(t.name()) == "type" && Local(t.value()) == "base64Binary") b64 = true;
    valeur = b64 ? Base64(valeur) : plat::utf8VersCp1252(valeur);
    const std::size_t max = LongueurMax(nom);
    if (valeur.size() > max) valeur.resize(max);
    a.parametres[nom] = std::move(valeur);
  }
  a.valide = true;
  return a;
}

std::string ReponseSoap(std::string_view operation, bool avecRetour, std::string_view retour) {
  std::string corps = "<NS1:" + std::string(operation) + "Response xmlns:NS1=\"" +
                      std::string(kEspaceLiaison) + "\">";
  if (avecRetour) {
    std::string_view r = retour;
    // A read file's own XML declaration is not repeated.
    if (r.starts_with("<?xml")) {
      const std::size_t fin = r.find("?>");
      if (fin != std::string_view::npos) r.remove_prefix(fin + 2);
    }
    const std::string utf8 = plat::utf8Valide(r) ? std::string(r) : plat::cp1252VersUtf8(r);
    corps += "<return xsi:type=\"xsd:string\">" + EchapperPourModele(utf8, GenreModele::Xml) +
             "</return>";
  }
  corps += "</NS1:" + std::string(operation) + "Response>";
  return Enveloppe(corps);
}

std::string FauteSoap(std::string_view texte) {
  return Enveloppe("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>" +
                   EchapperPourModele(plat::cp1252VersUtf8(texte), GenreModele::Xml) +
                   "</faultstring></SOAP-ENV:Fault>");
}

std::string WsdlQuorvane(std::string_view hote, uint16_t port) {
  std::string w =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\" "
      "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" name=\"IQuorvaneservice\" "
      "targetNamespace=\"http://tempuri.org/\" xmlns:tns=\"http://tempuri.org/\" "
      "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" "
      "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">\n";
  for (const OperationSoap& o : Operations()) {
    w += "  <message name=\"" + std::string(o.nom) + "Request\">\n";
    for (std::string_view p : o.parametres)
      w += "    <part name=\"" + std::string(p) +
           "\" type=\"xs:" + (p == "cmdShow" ? "int" : "string") + "\"/>\n";
    w += "  </message>\n  <message name=\"" + std::string(o.nom) + "Response\">\n";
    if (o.retour) w += "    <part name=\"return\" type=\"xs:string\"/>\n";
    w += "  </message>\n";
  }
  w += "  <portType name=\"IQuorvane\">\n";
  for (const OperationSoap& o : Operations())
    w += "    <operation name=\"" + std::string(o.nom) +
         "\">\n      <input message=\"tns:" + std::string(o.nom) +
         "Request\"/>\n      <output message=\"tns:" + std::string(o.nom) +
         "Response\"/>\n    </operation>\n";
  w += "  </portType>\n  <binding name=\"IQuorvanebinding\" type=\"tns:IQuorvane\">\n"
       "    <soap:binding style=\"rpc\" transport=\"http://schemas.xmlsoap.org/soap/http\"/>\n";
  const std::string corps =
      "<soap:body use=\"encoded\" "
      "encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
      "namespace=\"" +
      std::string(kEspaceLiaison) + "\"/>";
  for (const OperationSoap& o : Operations()) {
    const std::string action = o.nom == "SSV_Command" ? "SSV_Command"
                               : o.lecture            ? "SSV_Read"
                                                      : "SSV_Write";
    w += "    <operation name=\"" + std::string(o.nom) +
         "\">\n      <soap:operation soapAction=\"" + std::string(kEspaceLiaison) + "#" + action +
         "\" style=\"rpc\"/>\n      <input>" + corps + "</input>\n      <output>" + corps +
         "</output>\n    </operation>\n";
  }
  w += "  </binding>\n  <service name=\"IQuorvaneservice\">\n"
       "    <port name=\"IQuorvanePort\" binding=\"tns:IQuorvanebinding\">\n"
       "      <soap:address location=\"http://" +
       EchapperPourModele(hote, GenreModele::Xml) + ":" + std::to_string(port) +
       "/Quorvane.exe/soap/IQuorvane\"/>\n    </port>\n  </service>\n</definitions>\n";
  (void)kEspace;
  return w;
}

IssueSoap ExecuterSoap(const AppelSoap& a) {
  const std::string& op = a.operation;
  DossierDistant d;
  std::string raison, chemin, contenu, err;
  if (op == "SSV_Command") {
    IssueSoap i;
    i.lancement = true;
    i.texte = Param(a, "szCommand");
    const std::string etat = Param(a, "cmdShow");
    i.etat = etat.empty() ? 1 : std::atoi(etat.c_str());
    return i;
  }
  if (op == "SSV_Read" || op == "SSV_ReadFile") {
    const bool flux = op == "SSV_Read";
    std::string nom = Param(a, flux ? "szFlux" : "szFile");
    if (flux && nom.find('.') == std::string::npos) nom += ".par";
    if (!Dossier(a, flux, kLire, &d, &raison) || !d.fichier(nom, &chemin, &raison) ||
        d.lire(chemin, &contenu) != IssueLecture::Faite)
      return Retour(op, kFluxInexistant);
    return Retour(op, contenu);
  }
  if (op == "SSV_Write" || op == "SSV_WriteFile") {
    const bool flux = op == "SSV_Write";
    std::string nom = Param(a, flux ? "szFlux" : "szFile");
    if (flux && nom.find('.') == std::string::npos) nom += ".par";
    if (!Dossier(a, flux, kEcrire, &d, &raison) || !d.fichier(nom, &chemin, &raison))
      return {FauteSoap(raison)};
    if (!d.remplacer(chemin, Param(a, "szContent"), &err))
      return {FauteSoap("Ecriture de fichier impossible")};
    return {ReponseSoap(op, false, {})};
  }
  if (op == "SSV_ReadFileString") {
    std::string valeur;
    if (!Dossier(a, false, kLire, &d, &raison) ||
        !d.fichier(Param(a, "szFile"), &chemin, &raison) ||
        !d.lireCle(chemin, Param(a, "szSection"), Param(a, "szEntry"), 4095, &valeur, &raison))
      return Retour(op, kFluxInexistant);
    return Retour(op, valeur);
  }
  if (op == "SSV_WriteFileString") {
    if (!Dossier(a, false, kEcrire, &d, &raison) ||
        !d.fichier(Param(a, "szFile"), &chemin, &raison))
      return {FauteSoap(raison)};
    if (CleSecrete(Param(a, "szEntry")) ||
        !d.ecrireCle(chemin, Param(a, "szSection"), Param(a, "szEntry"), Param(a, "szContent"),
                     &err))
      return {FauteSoap("Ecriture de fichier impossible")};
    return {ReponseSoap(op, false, {})};
  }
  if (op == "SSV_ListFile") {
    if (!Dossier(a, false, kLister, &d, &raison)) return Retour(op, kFluxInexistant);
    std::string liste;
    for (const std::string& n : d.lister(Param(a, "szFile"))) liste += n + "\r";
    return Retour(op, liste);
  }
  if (op == "SSV_DeleteFile") {
    bool absent = false;
    if (!Dossier(a, false, kDeplacer, &d, &raison) ||
        !d.fichier(Param(a, "szFile"), &chemin, &raison) || !d.supprimer(chemin, &absent))
      return {FauteSoap(raison.empty() ? "Echec du remove" : raison)};
    return {ReponseSoap(op, false, {})};
  }
  if (op == "SSV_RenameFile") {
    std::string nouveau;
    if (!Dossier(a, false, kDeplacer, &d, &raison) ||
        !d.fichier(Param(a, "szFileOld"), &chemin, &raison) ||
        !d.fichier(Param(a, "szFileNew"), &nouveau, &raison) || !d.renommer(chemin, nouveau))
      return {FauteSoap(raison.empty() ? "Echec du rename" : raison)};
    return {ReponseSoap(op, false, {})};
  }
  return {ReponseSoap("SSV_Command", true, "EAction non reconnue")};
}

}  // namespace qv
