// Universal HART variables: identity, revisions, status bytes, texts and their code tables.
#include <array>

#include "model/variables/manufacturers.h"
#include "model/variables/variables.h"

namespace dd {

namespace {

// Codes 0, 1, 2, 3 and 6, with the table's bound 6 taken from the largest; only code 3 has a help
// text as its third member, and kSignalingCodes later leaves out 3 and 6.
constexpr EnumEntry kPhysicalSignalingCodes[] = {
    {0, L"Bell 202 current|fr|Courant Bell 202|de|Bell 202 Strom|kt|.b.Bell 202 .e.dennryuu"},
    {1, L"Bell 202 voltage|fr|Tension Bell 202|de|Bell 202 Spannung|kt|.b.Bell 202 .e.dennatu"},
    {2, L"RS-485|fr|RS 485|kt|.b.RS-485.e."},
    {3, L"RS-232|fr|RS 232|de|RS-232|kt|.b.RS-232.e.",
     L"Standards designation.|fr|Désignation standard.|de|Standard Schnittstelle.|kt|hyouzyunn "
     L"meisyou"},
    {6, L"Spcl|fr|Spécial|de|Sonder|kt|supesyaru"},
};

// Each value is a single-bit mask (1, 2, 4), so flag_assignment has bound 4, and device_flags can
// take these entries as bits through kFlagCopy.
constexpr EnumEntry kFlagAssignment[] = {
    {1, L"Multisnsr dev|fr|App multicapteur|de|Mehrsensorengerät|kt|marutisennsa- debaisu",
     L"Multi Sensor Field Device|fr|Instrument multicapteur|de|Mehrfachsensor "
     L"Feldgerät|kt|marutisennsa- fwi-rudodebaisu"},
    {2,
     L"Command #39, EEPROM cntrl, required|fr|Cde 39, EEPROM req|de|Befehl #39, EEPROM Steuerung "
     L"benöt.|kt|komanndo #39, .b.EEPROM .e.konntoro-ru, rikuesuto"},
    {4,
     L"Protocol bridge dev|fr|Conv protocole|de|Ger.z.Protokollums.|kt|purotokoru buriltuzi "
     L"debaisu"},
};

// Codes 0 and 1 have their own texts, while 250 to 253 reuse the shared kNotUsedText, kNoneText,
// kUnknownText and kSpecialText constants; kWriteProtectCodes below lists all six codes.
constexpr EnumEntry kWriteProtectCode[] = {
    {0, L"No|fr|Non|de|Nein|kt|.b.No.e.",
     L"Not Write Protected|fr|Non protégé en écriture|de|Nicht schreibgesch.|kt|kakikomikinnsini "
     L"naltuteimasenn"},
    {1, L"Yes|fr|Oui|de|Ja|kt|.b.Yes.e.",
     L"Write Protected|fr|Protégé en écriture|de|Schreibgeschützt|kt|kakikomikinnsi desu"},
    {250, kNotUsedText},
    {251, kNoneText},
    {252, kUnknownText},
    {253, kSpecialText},
};

// Codes 0, 1 and 253; transfer_function declares bound 253, the largest.
constexpr EnumEntry kTransferFunction[] = {
    {0, L"Linear|fr|Linéaire|de|Linear|kt|rinia"},
    {1, L"Sq root|fr|Racine carrée|de|Radiziert|kt|sukuwhea ru-to"},
    {253, L"Spcl|fr|Spécial|de|Sonder|kt|supesyaru"},
};

// The single code 0, matching response_code's bound 0.
constexpr EnumEntry kResponseCode[] = {
    {0, L"Success|fr|Succès|de|Erfolg|kt|seikou"},
};

// The single code 17, which manufacturer_id also uses as its bound.
constexpr EnumEntry kManufacturerId[] = {
    {17, L"Halvern|kt|.b.Halvern.e."},
};

// The single code 70, also device_type's bound; the text starts with the |en| marker and has no
// leading unmarked part.
constexpr EnumEntry kDeviceType[] = {
    {70, L"|en|SORVANE23"},
};

// Flags 0 and 9, shared by all five comm_status bits, so changing this set changes each of them.
constexpr uint16_t kCommStatusFlags = Flags({0, 9});

// Masks 2, 8, 16, 32 and 64; 1 and 4 have no entry, and comm_status takes bound 64 from the
// highest mask.
constexpr BitEntry kCommStatus[] = {
    {2, L"Buffer overflow|fr|Débordement tampon|de|Pufferüberlauf|kt|baltufwa- o-ba-huro-",
     kCommStatusFlags},
    {8, L"Longitudinal parity error|fr|Erreur parité longitudinale|de|Längsparitätsfehler",
     kCommStatusFlags},
    {16, L"Framing error|fr|Erreur trame|de|Formfehler|kt|hure-mu era-", kCommStatusFlags},
    {32, L"Overrun error|fr|Erreur cadence|de|Ueberlauffehler|kt|o-ba-rann era-", kCommStatusFlags},
    {64, L"Vertical parity error|fr|Erreur parité verticale|de|Vertikalparitätsfehl",
     kCommStatusFlags},
};

// Used by both status bits 1 and 2.
constexpr OutputClassDef kPrimaryOutside[] = {{0, false, true}};
// Differs from kAnalogFixed only in its two booleans, which are swapped.
constexpr OutputClassDef kAnalogSaturated[] = {{2, false, true}};
// Bit 8's output class, with the booleans opposite to kAnalogSaturated.
constexpr OutputClassDef kAnalogFixed[] = {{2, true, false}};

// Eight single-bit masks from 1 to 128, so device_status has bound 128; the first four entries
// carry a flag set of 0 and an output class array, while 16 to 128 carry a Flags set and no array.
constexpr BitEntry kDeviceStatus[] = {
    {1,
     L"Process applied to the primary variable is outside the operating limits of the field "
     L"device|fr|Variable primaire hors limites|de|Prozeß der Hauptvariablen ist außerhalb des "
     L"Arbeitsbereiches des Feldgeräts|kt|purosesuno itizinyuuryokuga fwi-rudodebaisuno "
     L"opere-thinngurimiltutowo koeteimasu",
     0, kPrimaryOutside},
    {2,
     L"Process applied to the non-primary variable is outside the operating limits of the field "
     L"device|fr|Variable non primaire hors lim.|de|Prozeß der Nebenvariablen ist außerhalb des "
     L"Arbeitsbereiches des Feldgeräts|kt|purosesuno itiziigainonyuuryokuga fwi-rudodebaisuno "
     L"opere-thinngurimiltutowo koeteimasu",
     0, kPrimaryOutside},
    {4,
     L"Analog output 1 and its digital representation are outside the operating range limits, and "
     L"not responding to input|fr|Var prim & sortie analog 1 sat|de|Analogausgang 1 und der "
     L"digitale Wert sind außerhalb Meßbereich, keine Reaktion auf "
     L"Eingangswert|kt|anarogusyuturyoku1to dezitaruhyouziga opere-thinngurennzirimiltutowo "
     L"koeteimasu, nyuuryokuni outousimasenn",
     0, kAnalogSaturated},
    {8,
     L"Analog output 1 and its digital representation are in fixed mode, and not responsive to "
     L"input changes|fr|Var prim & sortie analog 1 const|de|Analogausgang 1 und der digitale Wert "
     L"sind auf Festwert, keine Uebereinstimmung mit Eingangswert|kt|anarogusyuturyoku1to "
     L"dezitaruhyouziga koteimo-doni naltuteimasu, nyuuryokuga hennkasitemo outousimasenn",
     0, kAnalogFixed},
    {16,
     L"Field device has more status available|fr|Il y a d'autres infos d'état|de|Feldgerät hat "
     L"mehr Statusinformationen|kt|fwi-rudodebaisuniha madasute-tasuga nokoltuteimasu",
     Flags({13})},
    {32,
     L"A reset or self test of the field device has occurred, or power has been removed and "
     L"reapplied|fr|Démarrage initial|de|Feldgerät Kaltstart oder Selbsttest erfolgt, "
     L"bzw.Energiezufuhr war unterbrochen|kt|fwi-rudodebaisuwo riseltutomataha seruhutesutosuruka, "
     L"denngennwo irenaositekudasai",
     Flags({5})},
    {64,
     L"A modification has been made to the configuration of the field device|fr|La configuration a "
     L"changé|de|Feldgerät Konfiguration wurde verändert",
     Flags({5, 15})},
    {128,
     L"Field device has malfunctioned due to a hardware error or failure|fr|Mauvais fonctionnement "
     L"instr.|de|Fehlfunktion Feldgerät: Gerätefehler oder Ausfall|kt|fwi-rudodebaisuha "
     L"ha-dowheaera- mataha kosyounotame seizyounidousasimasenn",
     Flags({13})},
};

// The only actions list in this table; it registers header_status_update under
// ActionList::PostRead for device_status.
constexpr Action kDeviceStatusActions[] = {{ActionList::PostRead, L"header_status_update"}};

// The codes kSignalingCopy takes from physical_signaling_codes; 3 and 6 are not among them, so
// physical_signaling_code declares bound 2.
constexpr int32_t kSignalingCodes[] = {0, 1, 2};
// Every mask of kFlagAssignment: 1, 2 and 4.
constexpr int32_t kFlagMasks[] = {1, 2, 4};
// All six codes of kWriteProtectCode, so write_protect offers the full table.
constexpr int32_t kWriteProtectCodes[] = {0, 1, 250, 251, 252, 253};
// Distributors: codes 1 to 74, 100 and 250 to 253 of the company table.
constexpr auto kDistributorCodes = [] {
  // Size 79 is 74 + 1 + 4; changing the ranges without changing this size either writes past the
  // end, which fails constant evaluation, or leaves trailing zero codes.
  std::array<int32_t, 79> codes{};
  // Counts the filled slots and is the index of the next one.
  size_t n = 0;
  // Fills indexes 0 to 73 with codes 1 to 74.
  for (int32_t c = 1; c <= 74; ++c) codes[n++] = c;
  // Index 74 gets code 100.
  codes[n++] = 100;
  // Indexes 75 to 78 get codes 250 to 253, ending exactly at n = 79.
  for (int32_t c = 250; c <= 253; ++c) codes[n++] = c;
  // The lambda is called at once, so kDistributorCodes is the resulting array, computed at compile
  // time.
  return codes;
}();

// Names physical_signaling_codes as the source for physical_signaling_code.
constexpr EnumCopy kSignalingCopy{L"physical_signaling_codes", kSignalingCodes};
// Names write_protect_code as the source for write_protect.
constexpr EnumCopy kWriteProtectCopy{L"write_protect_code", kWriteProtectCodes};
// Names company_identification_code, whose entries are kCompanyEntries; private_label_distributor
// uses it with bound 253, the highest listed code.
constexpr EnumCopy kDistributorCopy{L"company_identification_code", kDistributorCodes};
// A BitCopy rather than an EnumCopy, matching device_flags, which is BitEnumerated.
constexpr BitCopy kFlagCopy{L"flag_assignment", kFlagMasks};

}  // namespace

// Returns a span over the function-local static array, valid for the whole program and identical
// on every call.
std::span<const VarDef> UniversalVariables() {
  // Designated initializers must follow VarDef's member declaration order, so a field added to an
  // entry goes in its declared position, not anywhere. The first four entries have no label, carry
  // Flags({12}), and serve as sources for the later copies. For enumerations, bound matches the
  // largest listed code; request_preambles allows 2 to 20, polling_address up to 15, and
  // final_assembly_number up to 16777215, which is 2^24 − 1. Entries without handling take the
  // default.
  static constexpr VarDef kDefs[] = {
      {.name = L"company_identification_code",
       .style = Style::Universal,
       .classFlags = Flags({12}),
       .type = TypeCode::Enumerated,
       .size = 1,
       .bound = 253,
       .entries = kCompanyEntries},
      {.name = L"physical_signaling_codes",
       .style = Style::Universal,
       .classFlags = Flags({12}),
       .type = TypeCode::Enumerated,
       .size = 1,
       .bound = 6,
       .entries = kPhysicalSignalingCodes},
      {.name = L"flag_assignment",
       .style = Style::Universal,
       .classFlags = Flags({12}),
       .type = TypeCode::Enumerated,
       .size = 1,
       .bound = 4,
       .entries = kFlagAssignment},
      {.name = L"write_protect_code",
       .style = Style::Universal,
       .classFlags = Flags({12}),
       .type = TypeCode::Enumerated,
       .size = 1,
       .bound = 253,
       .entries = kWriteProtectCode},
      {.name = L"transfer_function",
       .style = Style::Universal,
       .classFlags = Flags({4}),
       .label = L"Xfer fnctn|fr|Fonct tr|de|Uebertr.funkt.|kt|dennsou taipu",
       .help = L"Transfer Function- Defines the transformation function that will be applied from "
               L"the Field Device Variable to the Analog Output, and Percent Range. The Transfer "
               L"Function does not affect the Digital Value representation.|fr|Fonction de "
               L"transfert- Relation entre la variable d'instrument et la sortie analogique ou le "
               L"pourcentage de l'échelle. La fonction de transfert est sans effet sur la "
               L"représentation numérique.|de|Uebertragungsfunktion- bestimmt die "
               L"Umrechnungsfunktion im Feldgerät zum analogen Ausgang und Prozentwert der "
               L"Meßspanne. Die Uebertragungsfunktion beeinflußt den digitalen Wert "
               L"nicht.|kt|dennsou taipu - fwi-rudodebaisuno anarogusyuturyokuto pa-senntorennzino "
               L"dennsou taipuwo teigisimasu. koreha dezitaruti hyouziniha eikyousimasenn.",
       .handling = Handling::R,
       .type = TypeCode::Enumerated,
       .size = 1,
       .bound = 253,
       .entries = kTransferFunction},
      {.name = L"flow_percent_range",
       .style = Style::Universal,
       .classFlags = Flags({2, 9}),
       .label = L"PV % rnge|fr|% échelle VP|de|PV % Meßspanne|kt|.b.PV %.e.rennzi",
       .help =
           L"Percent of Range- Variable that tracks the Digital Value representation with respect "
           L"to the range defined by the Lower Range Value and Upper Range Value, for normal "
           L"operating modes. The units of this variable are always in percent.|fr|Pourcentage "
           L"d'échelle- Variable qui, dans les modes de fonctionnement normaux, suit la "
           L"représentation numérique sur l'étendue de mesure définie par les valeurs haute et "
           L"basse de l'échelle. Cette variable est toujours exprimée en pourcentage.|de|Prozent "
           L"Meßspanne- Variable, die den dig. Wert darstellt mit Bezug zur Meßspanne, die durch "
           L"Meßanfang und Meßende bestimmt ist. Für normale Betriebsbedinungen. Die Einheit ist "
           L"immer Prozent.|kt|%rennzi - no-maru opere-thinngu mo-dodeno .b.Lower/Upper "
           L".e.rennzitiniyoru dezitaruti hyouzidesu. tanniha tuneni pa-senntodesu.",
       .unit = L"%|kt|%",
       .type = TypeCode::Float,
       .displayFormat = L".2f",
       .editFormat = L".2f"},
      {.name = L"response_code",
       .style = Style::Universal,
       .classFlags = Flags({7, 10}),
       .label = L"|en|Response code",
       .help = L"Command Specific Response Code- Data that is returned in the Field Device "
               L"response, that indicates the relative success of the Command sent in the Host "
               L"request. This information may relate to the Data of the Host request or to the "
               L"command itself.|fr|Code de réponse propre à la commande- Information contenue "
               L"dans la réponse de l'instrument indiquant le succès relatif de la commande "
               L"contenue dans la requête de l'hôte. Cette information peut se rapporter aux "
               L"données de la requête de l'hôte ou à la commande elle-même.|de|Befehlspezifischer "
               L"Antwortcode- Daten, die in der Antwort des Feldgerätes enthalten sind. Dies zeigt "
               L"den Erfolg der vom Abfragemedium gestellten Anforderung. Die Daten können sich "
               L"auf die Anforderung beziehen, oder auf den Befehl selbst.",
       .type = TypeCode::Enumerated,
       .size = 1,
       .bound = 0,
       .entries = kResponseCode},
      {.name = L"comm_status",
       .style = Style::Universal,
       .classFlags = Flags({7, 9, 10}),
       .label = L"|en|Comm status",
       .help =
           L"Communications Error Summary- The Field Device has detected the following error "
           L"condition while attempting to receive the Host request. Therefore the Command was not "
           L"accepted, and the Host request caused no change to occur in the Field "
           L"Device.|fr|Compte rendu d'erreur de communication- L'instrument a détecté l'erreur "
           L"suivante en tentant de recevoir la requête de l'hôte. La commande n'a donc pas été "
           L"prise en compte et la requête de l'hôte n'a eu aucun effet sur l'instrument.|de|Summe "
           L"Kommunikationsfehler- Das Feldgerät hat die folgenden Fehlerzustände festgestellt "
           L"während des Versuchs die Anforderungen vom Abfragemedium zu empfangen. Deshalb wurden "
           L"die Befehle nicht durchgeführt und die Daten im Feldgerät blieben "
           L"unverändert.|kt|tuusinn era- naiyou - hosutonoyoukyuunitaisi fwi-rudodebaisuga "
           L"tuginoyouna zyoutainotoki era-ninarimasu. komanndowo uketorenaitoki, hosutono "
           L"youkyuunitasi fwi-rudodebaisuga hennkoudekinairibaaai.",
       .type = TypeCode::BitEnumerated,
       .size = 1,
       .bound = 64,
       .bits = kCommStatus},
      {.name = L"device_status",
       .style = Style::Universal,
       .classFlags = Flags({7, 9, 10}),
       .label = L"|en|Device status",
       .help = L"Field Device Status- Data indicating that the Field Device has detected "
               L"condition(s) in the Field Device relating to: its hardware / the validity of a "
               L"variable / its operating status / an internal process.|fr|Etat d'instrument- "
               L"Données indiquant que l'instrument a détecté, à son niveau, une ou plusieurs "
               L"conditions relatives à son module électronique / à la validité d'une variable / à "
               L"son état de fonctionnement / à un processus interne.|de|Status Feldgerät- Daten "
               L"die anzeigen, daß das Feldgerät Zustandsveränderungen festgestellt hat in "
               L"Verbindung mit: seinen Bauteilen /die Zulässigkeit von Variablen /seiner "
               L"Arbeitsweise /ein interner Prozeß.|kt|fwi-rudodebaisu sute-tasu - "
               L"fwi-rudodebaisuno ha-dowhea / bariaburuno zyoutai / opere-thinngu sute-tasu / "
               L"naibusyorinitaisite kennsyutusareta konndhisyonnwo hyouzisimasu.",
       .handling = Handling::R,
       .actions = kDeviceStatusActions,
       .type = TypeCode::BitEnumerated,
       .size = 1,
       .bound = 128,
       .bits = kDeviceStatus},
      {.name = L"manufacturer_id",
       .style = Style::Universal,
       .classFlags = Flags({7}),
       .label = L"Manufacturer|fr|Fabricant|de|Hersteller|kt|me-ka-",
       .help = L"Manufacturer Identification Code- References a specific manufacturer, which is "
               L"usually a company name, that is responsible for the manufacture of this Field "
               L"Device.|fr|Code d'identification de fabricant- Désigne un fabricant particulier. "
               L"C'est généralement le nom de l'entreprise responsable de la fabrication de "
               L"l'instrument.|de|Herstellerkennzeichen- kennzeichnet eindeutig den Hersteller des "
               L"Feldgerätes. Ueblicherweise der Name der Firma, die das entsprechende Feldgerät "
               L"herstellt.|kt|me-ka- sikibetu ko-do - tuuzyou kaisyameiwo siyousi, "
               L"fwi-rudodebaisuno seizouzyouno sekininnsyawo meikakunisimasu.",
       .handling = Handling::R,
       .type = TypeCode::Enumerated,
       .size = 1,
       .bound = 17,
       .entries = kManufacturerId},
      {.name = L"device_type",
       .style = Style::Universal,
       .classFlags = Flags({7}),
       .label = L"Model|fr|Type d'instrument|de|Gerätetyp|kt|moderu",
       .help =
           L"Model- References the type of Field Device, usually an advertised model number, that "
           L"is unique to a single manufacturer.|fr|Modèle- Désigne le type d'instrument. C'est "
           L"généralement une désignation de modèle propre à un fabricant.|de|Gerätetyp- Typ des "
           L"Feldgerätes, üblicherweise eine bekannte Typenbezeichnung, die von einem Hersteller "
           L"allein verwendet wird.|kt|moderu - fwi-rudodebaisuno taipuwo arawasi, me-ka-gotoni "
           L"dokuzinikimerareta nannba-de tuuzyou debaisuno syoukaini siyousimasu.",
       .handling = Handling::R,
       .type = TypeCode::Enumerated,
       .size = 1,
       .bound = 70,
       .entries = kDeviceType},
      {.name = L"request_preambles",
       .style = Style::Universal,
       .classFlags = Flags({7}),
       .label = L"Num req preams|fr|Nbr préamb requis|de|Anz.ben.Einleit.|kt|puriannburusuu",
       .help = L"Number of Request Preambles- Number of Preambles required from the Host request "
               L"by the Field Device.|fr|Nombre de préambules de requête- Nombre de préambules que "
               L"l'instrument s'attend à recevoir dans la requête de l'hôte.|de|Anzahl der ben. "
               L"Einleitungen- Vom Abfragemedium verlangte Anzahl der Einleitungen vom "
               L"Feldgerät.|kt|puriannburusuu - hosutono youkyuunitaisi fwi-rudodebaisuga "
               L"taioudekiru puriannburuno kazudesu.",
       .handling = Handling::R,
       .type = TypeCode::Unsigned,
       .size = 1,
       .min = IntLimit(2),
       .max = IntLimit(20)},
      {.name = L"universal_revision",
       .style = Style::Universal,
       .classFlags = Flags({7}),
       .label = L"Universal rev|fr|Indice universel|de|Universal Rev.|kt|yuniba-saru rebizyonn",
       .help = L"Universal Revision- Revision of the Universal Device Description, that the Field "
               L"Device conforms to.|fr|Indice universel- Indice de révision de la description "
               L"d'appareil universelle de l'instrument.|de|Universal Revision- Revisionsstand der "
               L"allgemeinen Gerätebeschreibung, der das Feldgerät entspricht.|kt|yuniba-saru "
               L"rebizyonn - fwi-rudodebaisuwo tekigousaseru yuniba-saru debaisu "
               L"dhisukuripusyonnno rebizyonndesu.",
       .handling = Handling::R,
       .type = TypeCode::Unsigned,
       .size = 1,
       .max = IntLimit(253)},
      {.name = L"transmitter_revision",
       .style = Style::Universal,
       .classFlags = Flags({7}),
       .label = L"Fld dev rev|fr|Indice instrument|de|Feldgeräte Rev.|kt|fwi-rudodebaisu rebizyonn",
       .help = L"Field Device Revision- Revision of the Field Device Specific Device Description, "
               L"that the Field Device conforms to.|fr|Indice d'instrument- Indice de révision de "
               L"la description d'appareil spécifique de l'instrument.|de|Felgerät Revision- "
               L"Revisionsstand der Feldgeräte- spezifischen Beschreibung, der das Feldgerät "
               L"entspricht.|kt|fwi-rudodebaisu rebizyonn - fwi-rudodebaisuwo tekigousaseru "
               L"fwi-rudodebaisu supesifwiltuku debaisu dhisukuripusyonnno rebizyonndesu.",
       .handling = Handling::R,
       .type = TypeCode::Unsigned,
       .size = 1,
       .max = IntLimit(253)},
      {.name = L"software_revision",
       .style = Style::Universal,
       .classFlags = Flags({8}),
       .label = L"Software rev|fr|Indice logiciel|de|Software Rev.|kt|sohutowhea rebizyonn",
       .help = L"Field Device Software Revision- This revision corresponds to the software or "
               L"firmware, that is embedded in the Field Device.|fr|Indice logiciel- Indice de "
               L"révision du logiciel ou du micrologiciel interne à l'instrument.|de|Software "
               L"Revision Feldgerät- Revisionsstand der Software oder Firmware, die im Feldgerät "
               L"vorhanden ist.|kt|fwi-rudodebaisu sohutowhea rebizyonn - koreha sohutowheamataha "
               L"fwa-muwheano rebizyonnnokotode, fwi-rudodebaisuni kakikomareteimasu.",
       .handling = Handling::R,
       .type = TypeCode::Unsigned,
       .size = 1,
       .max = IntLimit(253)},
      {.name = L"hardware_revision",
       .style = Style::Universal,
       .classFlags = Flags({8}),
       .label = L"Hardware rev|fr|Indice matériel|de|Hardware Rev.|kt|ha-dowhea rebizyonn",
       .help = L"Hardware Revision- Revision that corresponds to the electronics hardware of the "
               L"Field Device.|fr|Indice matériel- Indice de révision du module électronique de "
               L"l'instrument.|de|Hardware Revision- Revisionsstand der Elektronikbauteile des "
               L"Feldgerätes.|kt|ha-dowhea rebizyonn - fwi-rudodebaisuno erekutoronikusu "
               L"ha-dowheano rebizyonndesu.",
       .handling = Handling::R,
       .type = TypeCode::Unsigned,
       .size = 1},
      {.name = L"physical_signaling_code",
       .style = Style::Universal,
       .classFlags = Flags({8}),
       .label =
           L"Physicl signl code|fr|Code signal phys|de|Code phys.Sign.|kt|fwizikaru sigunaru ko-do",
       .help = L"Physical Signaling Code- The Physical Signaling Code describes the type of "
               L"Physical Layer that has been implemented in the hardware that is responsible for "
               L"the HART Communication port.|fr|Code de signalisation physique- Le code de "
               L"signalisation physique décrit le type de couche physique mis en oeuvre pour le "
               L"port de communication HART.|de|Code physikal.Signal- dieser Code beschreibt den "
               L"Typ der im Gerät vorgesehenen phys. Uebertragungsschicht f. HART Kommunikations- "
               L"Anschluß.|kt|fwizikaru sigunaruko-do - fwizikaru sigunaru ko-doha .b.HART "
               L".e.komyunike-syonn po-tono ha-dowheani taisite ataerareteiru fwizikaru reiya-no "
               L"taipuwo hyouzisiteimasu.",
       .handling = Handling::R,
       .type = TypeCode::Enumerated,
       .size = 1,
       .bound = 2,
       .enumCopy = &kSignalingCopy},
      {.name = L"device_flags",
       .style = Style::Universal,
       .classFlags = Flags({7}),
       .label = L"Dev flags|fr|Fanions instrument|de|Gerätekennzeichen|kt|debaisu sirusi",
       .help =
           L"Field Device Flags- Describes special features of the Field Device that affect the "
           L"Data Link Layer.|fr|Fanions d'instrument- Décrivent des particularités de "
           L"l'instrument touchant à la couche liaison de données.|de|Gerätekennzeichen- "
           L"beschreibt spezielle Bauart des Feldgerätes, die die Datenübertrag.schicht betrifft.",
       .handling = Handling::R,
       .type = TypeCode::BitEnumerated,
       .size = 1,
       .bound = 4,
       .bitCopy = &kFlagCopy},
      {.name = L"device_id",
       .style = Style::Universal,
       .classFlags = Flags({7}),
       .label = L"Dev id|fr|Id instrument|de|Gerätebezeichnung|kt|debaisu .b.ID.e.",
       .help = L"Field Device Identification- Uniquely identifies the Field Device when combined "
               L"with the Manufacturer Identification and Device Type. Therefore, this variable "
               L"cannot be modified by the Host user.|fr|Code d'identification d'instrument- "
               L"Associé au code d'identification du fabricant et au type d'instrument, identifie "
               L"de façon unique l'instrument. Cette variable ne peut donc pas être modifiée par "
               L"l'utilisateur.|de|Gerätebezeichnung- eindeutige Identifizierung des Feldgerätes "
               L"in Kombination mit dem Herstellernamen und Gerätetyp. Daher vom Anwender des "
               L"Abfragemediums nicht veränderbar.|kt|debaisu .b.ID .e.- "
               L"fwi-rudodebaisunosikibetuniha me-ka-meisyou oyobi debaisu taipuno kumiawasede "
               L"okonaimasu. koreha yu-za-de hennkousurukotohadekimasenn.",
       .handling = Handling::R,
       .type = TypeCode::Unsigned,
       .size = 3},
      {.name = L"polling_address",
       .style = Style::Universal,
       .classFlags = Flags({7}),
       .label = L"Poll addr|fr|Adresse|de|Aufrufadresse|kt|po-ru adoresu",
       .help =
           L"Polling Address- Address used by the Host to identify a Field Device, and changeable "
           L"by the User to control: the Multidrop Mode for Analog Output 1), and the Analog "
           L"Output Fixed Mode of Analog Output 1).|fr|Adresse- Adresse utilisée par l'hôte pour "
           L"identifier un instrument et modifiable par l'utilisateur pour mettre la sortie "
           L"analogique 1 en mode multipoint avec courant constant.|de|Aufrufadresse- durch das "
           L"Abfragemedium verwendete Adresse zur eindeutigen Identifizierung des Feldgerätes, vom "
           L"Anwender änderbar: Betriebsart Multikommunikation für Analogausgang 1, und "
           L"Analogausgang 1 auf Festwert.|kt|po-ru adoresu - adoresuha hosutoniyoru "
           L"fwi-rudodebaisuno sikibetuya, marutidoroltupumo-do oyobi anarogusyuturyoku "
           L"koteimo-dono anarogusyuturyoku1no konntoro-runi siyousaremasu.",
       .handling = Handling::W,
       .type = TypeCode::Unsigned,
       .size = 1,
       .max = IntLimit(15)},
      {.name = L"tag",
       .style = Style::Universal,
       .classFlags = Flags({8}),
       .label = L"Tag|fr|Référence|de|Instr.kennzeichen|kt|tagu",
       .help =
           L"Tag- Text that is associated with the Field Device installation. This text can be "
           L"used by the user in any way. A recommended use is as a unique label to a plant that "
           L"correlates to a Field Device label: a plant drawing, or on a Control System. This "
           L"variable is also used as a type of data link layer address handle.|fr|Référence- "
           L"Texte associé à l'instrument. L'utilisateur peut se servir de ce texte comme il "
           L"l'entend. Il est recommandé de l'utiliser pour faire référence à un plan "
           L"d'installation ou à un système de régulation. Cette variable est également utilisée "
           L"comme pointeur de type d'adresse au niveau de la couche liaison de "
           L"données.|de|Instrumentenkennz.- Text in Verbindung mit der Installation des "
           L"Feldgerätes. Die Verwendung ist frei. Eine empfohlene Verwendung ist die für die "
           L"eindeutige Kennzeichnung als Instrumentkennzeichen für das Feldgerät: in Zeichnungen "
           L"oder im Prozeßleitsystem Diese Variable wird auch verwendet als Adresse zur "
           L"Datenverknüpfung.|kt|tagu - fwi-rudodebaisuno seltutini riyousareru "
           L"tekisutonokotodesu. konotekisutoha yu-za-no ziyuuni tukaukotogadekimasu. tuuzyouha "
           L"fwi-rudodebaisuni kannrennsita puranntode yuiitunoraberuwo siyousimasu: purannto "
           L"dumennmataha konntoro-rusisutemuni siyousareteiruraberu. mata konohyouziha "
           L"de-tarinnkureiya-no adoresukannrinimo siyousiteimasu.",
       .type = TypeCode::PackedAscii,
       .size = 8},
      {.name = L"message",
       .style = Style::Universal,
       .classFlags = Flags({8}),
       .label = L"Message|fr|Message|de|Nachricht|kt|meltuse-zi",
       .help =
           L"Message- Text that is associated with the Field Device. This text can be used by the "
           L"user in any way. There is no recommended use.|fr|Message- Texte associé à "
           L"l'instrument. L'utilisateur peut se servir de ce texte comme il l'entend. Il n'y a "
           L"pas d'utilisation particulière recommandée.|de|Nachricht- freier Text gespeichert im "
           L"Feldgerät. Die Verwendung ist frei. Es gibt keine Anwendungsempfehlung.|kt|meltuse-zi "
           L"- fwi-rudodebaisuni kannsuru tekisutowo kirokudekimasu. konotekisutoha ziyuuni "
           L"tukaukotogadekimasu. koreha supeltukuniha eikyousimasenn.",
       .type = TypeCode::PackedAscii,
       .size = 32},
      {.name = L"descriptor",
       .style = Style::Universal,
       .classFlags = Flags({8}),
       .label = L"Descriptor|fr|Descripteur|de|Beschreibung|kt|kizyutu",
       .help = L"Descriptor- Text that is associated with the Field Device. This text can be used "
               L"by the user in any way. There is no specific recommended use.|fr|Descripteur- "
               L"Texte associé à l'instrument. L'utilisateur peut se servir de ce texte comme il "
               L"l'entend. Il n'y a pas d'utilisation particulière recommandée.|de|Beschreibung- "
               L"freier Text gespeichert im Feldgerät. Die Verwendung ist frei. Es gibt keine "
               L"Anwendungsempfehlung.|kt|kizyutu - fwi-rudodebaisuni kannsuru tekisutowo "
               L"kirokudekimasu. konotekisutoha ziyuuni tukaukotogadekimasu. koreha supeltukuniha "
               L"eikyousimasenn.",
       .type = TypeCode::PackedAscii,
       .size = 16},
      {.name = L"date",
       .style = Style::Universal,
       .classFlags = Flags({8}),
       .label = L"Date|fr|Date|de|Datum|kt|hiduke",
       .help = L"Date- Gregorian calendar date that is stored in the Field Device. This date can "
               L"be used by the user in any way. There is no specific recommended use.|fr|Date- "
               L"Date du calendrier grégorien enregistrée dans la mémoire de l'instrument. "
               L"L'utilisateur peut se servir de cette date comme il l'entend. Il n'y a pas "
               L"d'utilisation particulière recommandée.|de|Datum- ein Datum im Format des "
               L"gregorianischen Kalenders kann im Feldgerät gespeichert werden. Die Verwendung "
               L"ist frei. Es gibt keine Anwendungsempfehlung.|kt|hiduke - fwi-rudodebaisuni "
               L"guregoriann karennda- nohidukewo kirokudekimasu. konohidukeha ziyuuni "
               L"tukaukotogadekimasu. koreha supeltukuniha eikyousimasenn.",
       .type = TypeCode::Date,
       .size = 3},
      {.name = L"write_protect",
       .style = Style::Universal,
       .classFlags = Flags({8}),
       .label = L"Write protect|fr|Protect en écrit|de|Schreibgeschützt|kt|kakikomikinnsi",
       .help =
           L"Write Protect Mode- Indicates whether variables can be written to the Field Device, "
           L"or whether commands that cause actions, to be performed in the Field Device, can or "
           L"cannot occur. Depending on the Field Device, this is a mode that is controllable by "
           L"the user, either via the Field Device hardware or the HART Protocol.|fr|Mode de "
           L"protection en écriture- Indique si des variables ou des commandes peuvent être "
           L"transmises à l'instrument. Selon l'instrument, la protection en écriture peut être "
           L"activée ou désactivée par l'utilisateur au niveau de l'électronique de l'instrument "
           L"ou à l'aide du protocole HART.|de|Schreibschutz- bei aktiviertem Schreibschutz "
           L"akzeptiert das Feldgerät keine Aenderung seiner Konfiguration, bzw. beschränkt die "
           L"Durchführung von Befehlen. Abhängig vom entsprechenden Feldgerät kann der "
           L"Schreibschutz vom Anwender kontrolliert werden, entweder über das Gerät selbst bzw. "
           L"HART Protokoll.|kt|kakikomikinnsi mo-do - fwi-rudodebaisuni kakikomiwo okonaltutabaai "
           L"mataha akusyonnkomanndowo okonaltutabaaini kanouka hukanouwo hyouzisimasu. koreha "
           L"komyunike-ta mataha debaisuha-dowheade kanntannni seltuteisurukotogadekimasu.",
       .handling = Handling::R,
       .type = TypeCode::Enumerated,
       .size = 1,
       .bound = 253,
       .enumCopy = &kWriteProtectCopy},
      {.name = L"private_label_distributor",
       .style = Style::Universal,
       .classFlags = Flags({8}),
       .label = L"Distributor|fr|Distributeur|de|Vertreiber|kt|dhisutoribyu-ta-",
       .help = L"Private Label Distributor- References the company that is responsible for the "
               L"distribution of this Field Device to customers.|fr|Distributeur- Référence de la "
               L"société responsable de la distribution de l'instrument.|de|Vertreiberkennzeichen- "
               L"kennzeichnet die Firma, die kundenseitig für das betreffende Feldgerät zuständig "
               L"ist.|kt|puraibe-to raberu dhisutoribyu-ta- - fwi-rudodebaisunitaisuru sekininnwo "
               L"akirakanisurutameno me-ka-meiwo yu-za-ni sirasemasu.",
       .handling = Handling::R,
       .type = TypeCode::Enumerated,
       .size = 1,
       .bound = 253,
       .enumCopy = &kDistributorCopy},
      {.name = L"final_assembly_number",
       .style = Style::Universal,
       .classFlags = Flags({8}),
       .label = L"Final asmbly num|fr|Numéro ens final|de|Werknummer|kt|seizoubanngou",
       .help = L"Final Assembly Number- Number that is used for identification purposes, and is "
               L"associated with the overall Field Device.|fr|Numéro d'ensemble final- Numéro "
               L"d'identification associé à l'ensemble de l'instrument.|de|Werknummer- Nummer die "
               L"eindeutig das komplette Feldgerät identifiziert.|kt|seizoubanngou - "
               L"fwi-rudodebaisuwo kakuninnya syougousurutokini siyousuru nannba-desu.",
       .type = TypeCode::Unsigned,
       .size = 3,
       .editFormat = L"8u",
       .max = LongLimit(16777215)},
  };
  // The static array converts to a span of its full length.
  return kDefs;
}

}  // namespace dd
