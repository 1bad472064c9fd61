# client_zeep.py - calls the module's SOAP service through its served WSDL
# with zeep, as a calling program written in Python would.
#   client_zeep.py <wsdl address> <result file> <flux> <launch text>
# The result file gets one repr() per line: SSV_Read(flux), then
# SSV_Command(0, launch text).
import sys

import zeep

wsdl, sortie, flux, lancement = sys.argv[1:5]
client = zeep.Client(wsdl)
lu = client.service.SSV_Read(szFlux=flux)
resultat = client.service.SSV_Command(cmdShow=0, szCommand=lancement)
with open(sortie, "w", encoding="utf-8") as f:
    f.write(repr(lu) + "\n" + repr(resultat) + "\n")
