// Master data of the demo installation that qnbdemo writes: a mixed trading
// company in Kecskemét with food, hardware and household goods, three
// warehouses, a handful of services, operators and rights.
//
// Every text here is UTF-8; the installer converts it to code page 852 and
// refuses a character the code page lacks. Only header-level constants live
// here; the installer (tools/qnbdemo.cpp) turns them into records.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

namespace qnb::tools::demo {

// ---- Movement codes (MNEM) ----------------------------------------------------

struct MovementCode {
  // Four digits. The 25 rows use 25 different codes, listed in ascending order.
  const char* mnem;     // 4 characters; last "2" outgoing, "1" incoming
  const char* name;     // MEGNEVEZES, at most 30
  // Every code starting with 1 has class "1", the cash sale 2222 has "2", and the 23xx and 29xx
  // codes have "3". The remaining codes use "4" or "5".
  const char* gyujt_j;  // movement class "1".."5"
  const char* lis_jel;  // list mark, at most 10
  // Eight rows carry "3": 2321, 2322, 2332, 2901, 2902, 5552, 7770 and 8882. All other rows use
  // "1", "2", "4" or "5".
  const char* val_cs;   // selection group; "3" = offered by the invoice program
  // Several codes may share one pad. For example, 1111, 1112 and 1601 all use "01", the transfer
  // pair 1921 and 1922 use "12", and the four codes from 3181 to 4112 use "08".
  const char* biz_tj;   // document type of the pad
};

// Returns a function-local static vector. It is built on the first call, with thread-safe
// initialisation as C++ guarantees, and handed out by const reference, so every caller reads the
// same vector in place. Every list accessor of this header works the same way.
inline const std::vector<MovementCode>& MovementCodes() {
  // Each row gives, in declaration order, the code, name, class, list mark, selection group and
  // pad type.
  static const std::vector<MovementCode> v = {
      {"1111", "Beszerzés szállítótól", "1", "BESZERZES", "1", "01"},
      {"1112", "Beszerzés sztornó", "1", "BESZERZES", "1", "01"},
      {"1601", "Beszerzés alapanyag", "1", "BESZERZES", "1", "01"},
      {"1701", "Bizományi átvétel", "1", "BIZOMANY", "1", "10"},
      {"1702", "Bizományi visszaadás", "1", "BIZOMANY", "1", "10"},
      {"1911", "Leltári többlet", "1", "LELTAR", "5", "11"},
      {"1921", "Raktárközi átvét", "1", "ATVEZETES", "5", "12"},
      {"1922", "Raktárközi átadás", "1", "ATVEZETES", "5", "12"},
      {"2222", "Pénztári eladás", "2", "PENZTAR", "2", "02"},
      {"2321", "Számla sztornó", "3", "SZTORNO", "3", "04"},
      {"2322", "Értékesítés számlával", "3", "SZAMLA", "3", "03"},
      {"2332", "Értékesítés viszonteladónak", "3", "SZAMLA", "3", "07"},
      {"2901", "Visszáru vevőtől", "3", "VISSZARU", "3", "05"},
      {"2902", "Visszáru sztornó", "3", "VISSZARU", "3", "06"},
      {"3181", "Anyagfelhasználás sztornó", "4", "FELHASZN", "4", "08"},
      {"3182", "Anyagfelhasználás szolg.", "4", "FELHASZN", "4", "08"},
      {"4111", "Termelésbe adás", "4", "FELHASZN", "4", "08"},
      {"4112", "Termelésből vissza", "4", "FELHASZN", "4", "08"},
      {"5552", "Selejtezés", "5", "SELEJT", "3", "13"},
      {"6801", "Szolgáltatás ellentétel", "5", "SZOLG", "5", "09"},
      {"6802", "Szolgáltatás ellentétel szt.", "5", "SZOLG", "5", "09"},
      {"7770", "Próbakönyvelés", "5", "PROBA", "3", "14"},
      {"8882", "Belső felhasználás", "4", "BELSO", "3", "15"},
      {"9021", "Átértékelés növekedés", "5", "ARVALTOZ", "5", "16"},
      {"9022", "Átértékelés csökkenés", "5", "ARVALTOZ", "5", "16"},
  };
  return v;
}

// ---- Code dictionary (KOD) --------------------------------------------------

struct DictionaryRow {
  // The rows use dictionaries "02", "05", "07", "10", "16" and "31". The report-settings test
  // walks "02" as payment modes and "16" as units.
  const char* szotarkod;  // dictionary
  // The prefix pads the dictionary's own code to four characters, so warehouse "01" is stored as
  // "0001" and payment mode "3" as "0003". Unit rows store the bare unit instead, which can be
  // shorter, e.g. "db".
  const char* kod;        // stored code, 4 characters (prefix + code)
  // Payment modes are written in capitals; the other dictionaries use mixed case.
  const char* name;
};

// Same static-list pattern as MovementCodes.
inline const std::vector<DictionaryRow>& DictionaryRows() {
  // Rows are grouped by dictionary in ascending order. Codes within a dictionary need not be
  // contiguous: the article classes are 1, 2, 5, 7 and 8, i.e. the four MIN_KOD values of
  // ArticleKind plus "2", which no kind uses.
  static const std::vector<DictionaryRow> v = {
      // Payment modes: "000" + mode. Mode 1 exists but the invoice refuses it.
      {"02", "0001", "PÉNZTÁRI KÉSZPÉNZ"},
      {"02", "0002", "KÉSZPÉNZ"},
      {"02", "0003", "ÁTUTALÁS"},
      {"02", "0004", "UTÁNVÉT"},
      {"02", "0005", "BANKKÁRTYA"},
      {"02", "0006", "KOMPENZÁCIÓ"},
      // Return reasons: "00" + 2 digits.
      {"05", "0001", "Minőségi kifogás"},
      {"05", "0002", "Szállítási sérülés"},
      {"05", "0003", "Téves szállítás"},
      {"05", "0004", "Lejárt szavatosság"},
      {"05", "0005", "Vevői elállás"},
      // Warehouses: "00" + 2 digits.
      {"07", "0001", "Központi raktár"},
      {"07", "0002", "Műszaki raktár"},
      {"07", "0003", "Bolt, Kecskemét Rákóczi út"},
      // Article classes (MIN_KOD): "000" + 1 character.
      {"10", "0001", "Kereskedelmi áru"},
      {"10", "0002", "Anyag"},
      {"10", "0005", "Betétdíjas göngyöleg"},
      {"10", "0007", "Szolgáltatás"},
      {"10", "0008", "Nem készletezett tétel"},
      // Units of measure: the unit itself, as ARUTOR's ME holds it.
      {"16", "db", "darab"},
      {"16", "kg", "kilogramm"},
      {"16", "l", "liter"},
      {"16", "m", "méter"},
      {"16", "csom", "csomag"},
      {"16", "pár", "pár"},
      {"16", "óra", "munkaóra"},
      {"16", "alk", "alkalom"},
      // Price kinds: "000" + 1 character.
      {"31", "0001", "Nagykereskedelmi ár"},
      {"31", "0002", "Viszonteladói ár"},
      {"31", "0003", "Akciós ár"},
      {"31", "0004", "Törzsvásárlói ár"},
  };
  return v;
}

// Warehouses that hold stock (codes of dictionary "07").
inline constexpr const char* kWarehouses[] = {"01", "02", "03"};

// ---- Currencies (DEVIZA) ----------------------------------------------------

struct Currency {
  // Three-letter code, unique in the list.
  const char* code;
  const char* name;
  // Paired with rate. JPY is the only row with 100; the other seven rows use 1.
  int unit;
  // Given with at most two decimals, e.g. 395.25 for EUR.
  double rate;
};

// Same static-list pattern as MovementCodes.
inline const std::vector<Currency>& Currencies() {
  // Eight currencies, not sorted by code.
  static const std::vector<Currency> v = {
      {"EUR", "Euró", 1, 395.25},         {"USD", "Amerikai dollár", 1, 361.80},
      {"CHF", "Svájci frank", 1, 412.50}, {"GBP", "Angol font", 1, 462.10},
      {"CZK", "Cseh korona", 1, 15.72},   {"PLN", "Lengyel zloty", 1, 91.45},
      {"RON", "Román lej", 1, 79.30},     {"JPY", "Japán jen", 100, 241.60},
  };
  return v;
}

// ---- Postal codes (IRANYIT) -------------------------------------------------

struct Town {
  // Four digits, unique within the list, which is in ascending order, so a partner's IR_SZAM
  // matches exactly one town.
  const char* postal;
  // One name may appear under several postal codes, as Budapest does three times.
  const char* name;
  // One or two digits without any prefix. Towns may share an area code; for example, 4024 and 4200
  // both use 52.
  const char* phone_area;  // for the partners' telephone numbers
};

// Same static-list pattern as MovementCodes.
inline const std::vector<Town>& Towns() {
  // 42 rows. They include every postal code that Partners uses.
  static const std::vector<Town> v = {
      {"1051", "Budapest", "1"},
      {"1111", "Budapest", "1"},
      {"1137", "Budapest", "1"},
      {"2000", "Szentendre", "26"},
      {"2100", "Gödöllő", "28"},
      {"2400", "Dunaújváros", "25"},
      {"2500", "Esztergom", "33"},
      {"2600", "Vác", "27"},
      {"2700", "Cegléd", "53"},
      {"2800", "Tatabánya", "34"},
      {"3100", "Salgótarján", "32"},
      {"3200", "Gyöngyös", "37"},
      {"3300", "Eger", "36"},
      {"3525", "Miskolc", "46"},
      {"3700", "Kazincbarcika", "48"},
      {"3980", "Sátoraljaújhely", "47"},
      {"4024", "Debrecen", "52"},
      {"4200", "Hajdúszoboszló", "52"},
      {"4400", "Nyíregyháza", "42"},
      {"5000", "Szolnok", "56"},
      {"5600", "Békéscsaba", "66"},
      {"5700", "Gyula", "66"},
      {"6000", "Kecskemét", "76"},
      {"6100", "Kiskunfélegyháza", "76"},
      {"6400", "Kiskunhalas", "77"},
      {"6500", "Baja", "79"},
      {"6600", "Szentes", "63"},
      {"6720", "Szeged", "62"},
      {"6800", "Hódmezővásárhely", "62"},
      {"7100", "Szekszárd", "74"},
      {"7400", "Kaposvár", "82"},
      {"7621", "Pécs", "72"},
      {"8000", "Székesfehérvár", "22"},
      {"8100", "Várpalota", "88"},
      {"8200", "Veszprém", "88"},
      {"8360", "Keszthely", "83"},
      {"8600", "Siófok", "84"},
      {"8900", "Zalaegerszeg", "92"},
      {"9021", "Győr", "96"},
      {"9400", "Sopron", "99"},
      {"9700", "Szombathely", "94"},
      {"9941", "Őriszentpéter", "94"},
  };
  return v;
}

// ---- Partners (PARTNER) -----------------------------------------------------

struct Partner {
  // Four characters: the numbered codes 0001 to 0038, followed by "****" and "xxxx" for the
  // one-off buyers.
  const char* code;        // PARTKOD
  const char* name;        // PARTNEV
  // Empty when there is no second line; nine partners set it. The names test expects partner
  // 0003's value in PARTNEV1 of record 3, in capitals.
  const char* name1;       // PARTNEV1 (second name line)
  // Every numbered partner uses a code listed in Towns. The two one-off buyers leave this, like
  // the street, empty.
  const char* postal;      // IR_SZAM, one of Towns()
  const char* street;      // UTCA_HSZ
  // Buyer and supplier flags are independent. Six partners are both, four are suppliers only
  // (0004, 0030, 0032 and 0036), and the rest, the one-off buyers included, are buyers only.
  bool buyer;              // VESZ
  bool supplier;           // SZALL
  // A percentage, 0 for most partners. Fractions are allowed, as 2.5 for 0009 shows.
  double discount;         // ENG_SZAZ
  // A single character naming a price kind of dictionary "31", whose stored codes are "000" plus
  // that character, so "2" means row "0002". The values used run from "0" to "4".
  const char* price_kind;  // FOGY_AR_T, "0" none
  // Defaults to true, so only a row that supplies a tenth value changes it; partner 0037 alone
  // sets false.
  bool business = true;    // has a tax number and a bank account
};

// Same static-list pattern as MovementCodes.
inline const std::vector<Partner>& Partners() {
  // The tests expect PARTNER records 1 and 3 to carry the names of 0001 and 0003, so records
  // follow this order.
  static const std::vector<Partner> v = {
      {"0001", "Gyümölcsös Kft.", "", "6000", "Szegedi út 12.", true, true, 0, "0"},
      {"0002", "Kovács és Társa Bt.", "", "9021", "Árpád út 5.", true, false, 0, "1"},
      {"0003", "Őrség Vegyesbolt", "Kiss Ferenc egyéni vállalkozó", "9941", "Városszer 7.", true,
       false, 5, "0"},
      {"0004", "Alföldi Pékség Zrt.", "", "6720", "Kárász utca 3.", false, true, 0, "0"},
      {"0005", "Tiszamenti Építőanyag Kft.", "", "5000", "Ady Endre út 21.", true, false, 0, "2"},
      {"0006", "Bakonyi Barkácsbolt Bt.", "", "8200", "Kossuth Lajos utca 14.", true, false, 10,
       "0"},
      {"0007", "Mátrai Vendéglő Kft.", "", "3200", "Fő tér 2.", true, false, 0, "1"},
      {"0008", "Zempléni Borház Kft.", "", "3980", "Dózsa György utca 40.", true, true, 0, "0"},
      {"0009", "Balatoni Szálloda Zrt.", "Gazdasági osztály", "8600", "Petőfi sétány 9.", true,
       false, 2.5, "0"},
      {"0010", "Duna Áruház Kft.", "", "1051", "Nádor utca 8.", true, false, 0, "2"},
      {"0011", "Szabó Kereskedelmi Bt.", "", "6100", "Kossuth utca 33.", true, false, 0, "0"},
      {"0012", "Nagy Imre", "egyéni vállalkozó", "6500", "Szent János tér 4.", true, false, 0, "0"},
      {"0013", "Debreceni Élelmiszer Kft.", "", "4024", "Piac utca 51.", true, false, 3, "1"},
      {"0014", "Pécsi Vasudvar Kft.", "", "7621", "Király utca 17.", true, true, 0, "0"},
      {"0015", "Miskolci Háztartási Bolt", "Fehér Anikó egyéni vállalkozó", "3525",
       "Széchenyi István út 60.", true, false, 0, "0"},
      {"0016", "Soproni Kertészet Bt.", "", "9400", "Ógabona tér 11.", true, false, 0, "4"},
      {"0017", "Egri Borkereskedés Kft.", "", "3300", "Dobó István tér 6.", true, true, 0, "0"},
      {"0018", "Nyírségi Zöldség-Gyümölcs", "Termelői Szövetkezet", "4400", "Bocskai utca 2.", true,
       true, 0, "0"},
      {"0019", "Székesfehérvári Festékbolt", "", "8000", "Palotai út 45.", true, false, 5, "2"},
      {"0020", "Kaposvári Általános Iskola", "Gazdasági hivatal", "7400", "Toldi lakótelep 1.",
       true, false, 0, "0"},
      {"0021", "Szentendrei Kávéház Kft.", "", "2000", "Fő tér 18.", true, false, 0, "1"},
      {"0022", "Gödöllői Menza Kft.", "", "2100", "Páter Károly utca 1.", true, false, 0, "4"},
      {"0023", "Bajai Halászcsárda Bt.", "", "6500", "Petőfi-sziget 5.", true, false, 0, "0"},
      {"0024", "Fazekasház Kft.", "", "6800", "Rákóczi utca 102.", true, false, 0, "0"},
      {"0025", "Esztergomi Papírbolt Kft.", "", "2500", "Bajcsy-Zsilinszky út 8.", true, false, 0,
       "0"},
      {"0026", "Tatabányai Kórház", "Gazdasági Igazgatóság", "2800", "Dózsakert utca 42.", true,
       false, 0, "0"},
      {"0027", "Zalaegerszegi Sportcentrum", "", "8900", "Stadion utca 3.", true, false, 0, "0"},
      {"0028", "Szekszárdi Pincészet Kft.", "", "7100", "Bartina utca 1.", true, true, 0, "0"},
      {"0029", "Gyulai Ajándékbolt", "Varga Éva egyéni vállalkozó", "5700", "Kossuth utca 8.", true,
       false, 0, "0"},
      {"0030", "Ceglédi Mezőgép Kft.", "", "2700", "Törteli út 15.", false, true, 0, "0"},
      {"0031", "Kiskunhalasi Csipkeház", "", "6400", "Kossuth utca 37/A.", true, false, 0, "0"},
      {"0032", "Salgótarjáni Üveggyár Zrt.", "", "3100", "Rákóczi út 192.", false, true, 0, "0"},
      {"0033", "Váci Nyomda Kft.", "", "2600", "Csányi körút 45.", true, false, 0, "0"},
      {"0034", "Helikon Könyvesbolt", "", "8360", "Kossuth Lajos utca 22.", true, false, 0, "0"},
      {"0035", "Hajdúszoboszlói Fürdő Zrt.", "", "4200", "Szent István park 1-3.", true, false, 0,
       "1"},
      {"0036", "Dunaújvárosi Acél Kft.", "", "2400", "Vasmű tér 1.", false, true, 0, "0"},
      {"0037", "Őszi Szabolcs", "magánszemély", "1111", "Bartók Béla út 15.", true, false, 0, "0",
       false},
      {"0038", "Ürmös Ügynökség Kft.", "", "1137", "Szent István park 22.", true, false, 0, "0"},
      // One-off buyers: name and address are asked for at posting.
      {"****", "Egyszeri vevő", "", "", "", true, false, 0, "0"},
      {"xxxx", "Készpénzes vevő", "", "", "", true, false, 0, "0"},
  };
  return v;
}

// ---- Article groups and the words generated articles are named from ---------

enum class ArticleKind {
  // MIN_KOD is the single character that dictionary "10" stores as "000" plus that character, e.g.
  // "0001" for "1".
  kGoods,       // MIN_KOD "1", kept in stock
  // Used only by group 401, whose hand-made articles have equal registered and selling prices.
  kDeposit,     // MIN_KOD "5" (V_BETET), deposit packaging, BETET true
  // Used only by group 901. Its articles 90100001 and 90100002 are the ones ServiceComponents
  // lists materials for.
  kService,     // MIN_KOD "7"
  // Used only by group 902, which has hand-made articles only.
  kNotStocked,  // MIN_KOD "8"
};

struct Word {
  // The start of each generated article name; variant and pack texts are appended after it.
  const char* hu;
  const char* en;         // foreign name (IDNEV)
  // Whole forints in every row of the list.
  double price;           // net registered price of the plain article, forints
  // Bits({0, 1, 2, 4}) is 23 and admits variants 0, 1, 2 and 4. The default 0 does not mean none:
  // it admits every variant of the group.
  unsigned variants = 0;  // bit i: the group's variant i fits this word; 0 = every one
  // The peach word of group 101 leaves variants at 0, so all six fit, but limits packs to Bits({0,
  // 1, 2}) = 7: loose, 1 kg tálca and 2 kg láda.
  unsigned packs = 0;     // bit i: the group's pack i fits this word; 0 = every one
};

struct Pack {
  // An empty text marks a pack that adds nothing to the name.
  const char* text;  // appended to the name ("" none)
  // Set per pack. In group 101, for example, "5 kg láda" has 4.8 and "500 g" has 0.55.
  double factor;     // price factor
  // Chosen per pack, so one word can yield articles sold loose in kg and packed in db. Every unit
  // the packs use (kg, db, csom) is in dictionary "16".
  const char* unit;  // unit of measure of the article
};

struct Variant {
  // Index 0 is the plain variant, with an empty text and factor 1, in every group that has
  // variants.
  const char* text;  // appended to the name ("" none)
  double factor;
};

struct ArticleGroup {
  // Three characters whose first two always equal main: 101 to 107 under 10, 201 to 204 under 20,
  // 301 and 302 under 30, 401 under 40, and 901 and 902 under 90.
  const char* code;  // CSOPKOD and the first 3 characters of article codes
  const char* main;  // main group, the first 2 characters of KKOD
  const char* name;
  // Sets the MIN_KOD of every article in the group. Only the last three groups use a kind other
  // than kGoods.
  ArticleKind kind;
  // A percentage: 27 for most groups, 18 for 103, 5 for 104 and 0 for the packaging group 401.
  double vat;           // AFA_SZAZ
  // Empty for the service group and the non-stock group.
  const char* vtsz;     // customs tariff number (first 4 digits)
  // 2611 for every goods group; each of the last three groups has its own account.
  const char* fokonyv;  // ledger account
  // Three per-group percentages, kept as given. All three are 0 in the three groups that have no
  // generated articles.
  double nyar_szaz, far_szaz, cel_arres;
  std::vector<Word> words;  // empty: the group has hand-made articles only
  // Indexed by position. A Word's variant mask refers to these indexes, so reordering the list
  // changes which variants each word admits.
  std::vector<Variant> variants;
  // Indexed by position, like variants. Where a group has a comment above it, that comment names
  // the packs by index.
  std::vector<Pack> packs;
};

// Bit masks of variant and pack indexes, for the Word lists below.
constexpr unsigned Bits(std::initializer_list<int> indexes) {
  // Each index sets its own bit, so order and repeats do not matter: Bits({5, 2}) and Bits({2, 5})
  // are both 36, and Bits({0, 4}) is 17. Being constexpr, it is evaluated inside the static
  // initialisers. Each index must stay below the bit width of unsigned.
  unsigned m = 0;
  for (int i : indexes) m |= 1u << i;
  return m;
}

// Same static-list pattern as MovementCodes.
inline const std::vector<ArticleGroup>& ArticleGroups() {
  // Sixteen groups in ascending code order. The last three carry empty word, variant and pack
  // lists.
  static const std::vector<ArticleGroup> v = {
      // Packs: 0 loose (kg), 1 "1 kg tálca", 2 "2 kg láda", 3 "5 kg láda", 4 "500 g".
      {"101",
       "10",
       "Gyümölcs",
       ArticleKind::kGoods,
       27,
       "0808",
       "2611",
       10,
       15,
       28,
       {{"Alma Jonatán", "Apple Jonathan", 180},
        {"Alma Golden", "Apple Golden", 210},
        {"Alma Idared", "Apple Idared", 190},
        {"Körte Vilmos", "Pear Williams", 320},
        {"Szilva Besztercei", "Plum", 290},
        {"Őszibarack", "Peach", 520, 0, Bits({0, 1, 2})},
        {"Kajszibarack", "Apricot", 690, 0, Bits({0, 1, 2})},
        {"Cseresznye", "Cherry", 990, 0, Bits({0, 4})},
        {"Meggy Újfehértói", "Sour cherry", 780, 0, Bits({0, 4})},
        {"Szőlő csemege", "Table grape", 610, 0, Bits({0, 4})},
        {"Görögdinnye", "Watermelon", 120, Bits({0, 1, 2, 4}), Bits({0})},
        {"Sárgadinnye", "Melon", 350, Bits({0, 1, 2, 4}), Bits({0})},
        {"Banán", "Banana", 390, Bits({0, 1, 2, 3, 5}), Bits({0, 1})},
        {"Narancs", "Orange", 420, Bits({0, 1, 2, 3, 5})},
        {"Citrom", "Lemon", 560, Bits({0, 1, 3, 5}), Bits({0, 4})},
        {"Birsalma", "Quince", 380, Bits({0, 1, 2, 4}), Bits({0, 2})}},
       {{"", 1},
        {"I. osztály", 1.1},
        {"II. osztály", 0.8},
        {"bio", 1.5},
        {"hazai", 1.05},
        {"import", 1.2}},
       {{"", 1, "kg"},
        {"1 kg tálca", 1.05, "db"},
        {"2 kg láda", 2, "db"},
        {"5 kg láda", 4.8, "db"},
        {"500 g", 0.55, "db"}}},
      // Packs: 0 loose (kg), 1 "1 kg háló", 2 "2 kg háló", 3 "5 kg zsák", 4 "500 g tálca".
      {"102",
       "10",
       "Zöldség",
       ArticleKind::kGoods,
       27,
       "0709",
       "2611",
       10,
       15,
       30,
       {{"Burgonya étkezési", "Potatoes", 160, 0, Bits({0, 2, 3})},
        {"Vöröshagyma", "Onion", 190, 0, Bits({0, 1, 2})},
        {"Fokhagyma", "Garlic", 1400, 0, Bits({0, 4})},
        {"Paprika TV", "Pepper", 690, 0, Bits({0, 4})},
        {"Paradicsom", "Tomato", 740, 0, Bits({0, 4})},
        {"Uborka kígyó", "Cucumber", 520, 0, Bits({0})},
        {"Sárgarépa", "Carrot", 210, 0, Bits({0, 1, 2})},
        {"Petrezselyemgyökér", "Parsley root", 980, 0, Bits({0, 4})},
        {"Karalábé", "Kohlrabi", 190, 0, Bits({0})},
        {"Fejes káposzta", "Cabbage", 170, 0, Bits({0})},
        {"Kelkáposzta", "Savoy cabbage", 340, 0, Bits({0})},
        {"Cukkini", "Zucchini", 450, 0, Bits({0, 4})},
        {"Padlizsán", "Eggplant", 690, 0, Bits({0, 4})},
        {"Zeller", "Celery", 420, 0, Bits({0})},
        {"Cékla", "Beetroot", 260, 0, Bits({0, 1})},
        {"Fejes saláta", "Lettuce", 290, 0, Bits({0})}},
       {{"", 1}, {"I. osztály", 1.1}, {"bio", 1.6}, {"hazai", 1.05}, {"mosott", 1.15}},
       {{"", 1, "kg"},
        {"1 kg háló", 1.05, "db"},
        {"2 kg háló", 2, "db"},
        {"5 kg zsák", 4.7, "db"},
        {"500 g tálca", 0.55, "db"}}},
      {"103",
       "10",
       "Tejtermék",
       ArticleKind::kGoods,
       18,
       "0406",
       "2611",
       8,
       12,
       22,
       {{"Trappista sajt", "Trappist cheese", 3200},
        {"Gouda sajt", "Gouda cheese", 3600},
        {"Pannónia sajt", "Pannonia cheese", 4200},
        {"Tehéntúró", "Curd cheese", 1900},
        {"Tejföl 20%", "Sour cream 20%", 1300, Bits({0, 2}), Bits({2, 3})},
        {"Tejföl 12%", "Sour cream 12%", 1100, Bits({0, 2}), Bits({2, 3})},
        {"Joghurt natúr", "Plain yoghurt", 900, 0, Bits({0, 2, 5})},
        {"Kefir", "Kefir", 850, Bits({0, 2}), Bits({2, 5})},
        {"Vaj", "Butter", 4400, Bits({0, 3}), Bits({0, 2})},
        {"Főzőtejszín", "Cooking cream", 1500, Bits({0, 2}), Bits({2, 5})},
        {"Juhtúró", "Sheep curd", 5200, Bits({0, 3}), Bits({0, 2})},
        {"Krémsajt", "Cream cheese", 3800, 0, Bits({0, 1, 2})}},
       {{"", 1}, {"zsírszegény", 1.05}, {"laktózmentes", 1.3}, {"házi", 1.2}},
       {{"100 g", 0.1, "db"},
        {"200 g", 0.2, "db"},
        {"250 g", 0.25, "db"},
        {"330 g", 0.33, "db"},
        {"450 g", 0.45, "db"},
        {"1 kg", 1, "db"}}},
      // Packs: 0 one piece, 1 "500 g", 2 "1 kg", 3 "6 db", 4 "10 db".
      {"104",
       "10",
       "Pékáru",
       ArticleKind::kGoods,
       5,
       "1905",
       "2611",
       8,
       12,
       25,
       {{"Fehér kenyér", "White bread", 420, Bits({0, 2}), Bits({1, 2})},
        {"Félbarna kenyér", "Brown bread", 460, Bits({0, 2}), Bits({1, 2})},
        {"Rozskenyér", "Rye bread", 560, 0, Bits({1, 2})},
        {"Zsemle", "Bread roll", 45, Bits({0, 1}), Bits({0, 3, 4})},
        {"Kifli", "Crescent roll", 40, Bits({0, 1}), Bits({0, 3, 4})},
        {"Kakaós csiga", "Cocoa roll", 190, Bits({0}), Bits({0, 3})},
        {"Túrós táska", "Curd pastry", 230, Bits({0}), Bits({0, 3})},
        {"Sajtos pogácsa", "Cheese scone", 90, Bits({0, 1}), Bits({0, 4})},
        {"Kalács", "Brioche", 690, Bits({0, 2}), Bits({1})},
        {"Bagett", "Baguette", 290, Bits({0, 1}), Bits({0})},
        {"Perec", "Pretzel", 150, Bits({0, 1}), Bits({0, 3})}},
       {{"", 1}, {"teljes kiőrlésű", 1.2}, {"szeletelt", 1.05}, {"gluténmentes", 1.8}},
       {{"", 1, "db"},
        {"500 g", 0.55, "db"},
        {"1 kg", 1, "db"},
        {"6 db", 5.5, "csom"},
        {"10 db", 9, "csom"}}},
      // Packs: 0 "100 g", 1 "250 g", 2 "500 g", 3 "1 kg", 4 "20 filter", 5 "10 db".
      {"105",
       "10",
       "Kávé, tea",
       ArticleKind::kGoods,
       27,
       "0901",
       "2611",
       10,
       15,
       30,
       {{"Kávé őrölt", "Ground coffee", 4400, 0, Bits({1, 2, 3})},
        {"Kávé szemes", "Coffee beans", 4800, Bits({0, 1, 2, 4}), Bits({1, 2, 3})},
        {"Instant kávé", "Instant coffee", 9800, Bits({0, 1, 3}), Bits({0})},
        {"Kávékapszula", "Coffee capsules", 9000, Bits({0, 1, 2, 3}), Bits({5})},
        {"Fekete tea", "Black tea", 6400, Bits({0, 1, 2, 4}), Bits({0, 4})},
        {"Zöld tea", "Green tea", 7600, Bits({0, 2, 4}), Bits({0, 4})},
        {"Gyümölcstea", "Fruit tea", 5200, Bits({0, 4}), Bits({0, 4})},
        {"Kamillatea", "Camomile tea", 4400, Bits({0, 4}), Bits({4})},
        {"Kakaópor", "Cocoa powder", 3600, Bits({0, 2, 4}), Bits({0, 1})}},
       {{"", 1}, {"classic", 1}, {"prémium", 1.4}, {"koffeinmentes", 1.2}, {"bio", 1.5}},
       {{"100 g", 0.1, "db"},
        {"250 g", 0.25, "db"},
        {"500 g", 0.5, "db"},
        {"1 kg", 1, "db"},
        {"20 filter", 0.04, "db"},
        {"10 db", 0.06, "db"}}},
      // Variants: 0 plain, 1 "mogyorós", 2 "mazsolás", 3 "kakaós", 4 "cukormentes".
      {"106",
       "10",
       "Édesség",
       ArticleKind::kGoods,
       27,
       "1806",
       "2611",
       10,
       15,
       32,
       {{"Tejcsokoládé", "Milk chocolate", 4200, Bits({0, 1, 2, 4}), Bits({0, 1})},
        {"Étcsokoládé", "Dark chocolate", 5200, Bits({0, 1, 4}), Bits({0, 1})},
        {"Bonbon", "Bonbons", 8800, Bits({0, 1}), Bits({1, 2})},
        {"Ostya", "Wafer", 2600, Bits({0, 1, 3}), Bits({0, 1})},
        {"Háztartási keksz", "Biscuit", 1400, Bits({0, 3}), Bits({1, 3})},
        {"Nápolyi", "Napolitaner wafer", 2400, Bits({0, 1, 3}), Bits({1, 2})},
        {"Gumicukor", "Gummy candy", 2800, Bits({0, 4}), Bits({0, 1, 3})},
        {"Nyalóka", "Lollipop", 3400, Bits({0, 4}), Bits({0})},
        {"Szaloncukor zselés", "Christmas candy", 4600, Bits({0, 4}), Bits({2, 3, 4})},
        {"Mézeskalács", "Gingerbread", 3900, Bits({0, 3}), Bits({1, 2})}},
       {{"", 1}, {"mogyorós", 1.15}, {"mazsolás", 1.1}, {"kakaós", 1.05}, {"cukormentes", 1.4}},
       {{"100 g", 0.1, "db"},
        {"200 g", 0.2, "db"},
        {"350 g", 0.35, "db"},
        {"500 g", 0.5, "db"},
        {"1 kg", 1, "db"}}},
      {"107",
       "10",
       "Üdítőital",
       ArticleKind::kGoods,
       27,
       "2202",
       "2611",
       10,
       15,
       30,
       {{"Ásványvíz szénsavas", "Sparkling mineral water", 70, Bits({0, 3}), Bits({1, 3})},
        {"Ásványvíz mentes", "Still mineral water", 70, Bits({0, 3}), Bits({1, 3})},
        {"Narancslé 100%", "Orange juice 100%", 380, Bits({0, 3}), Bits({0, 2})},
        {"Almalé 100%", "Apple juice 100%", 320, Bits({0, 3}), Bits({0, 2})},
        {"Málnaszörp", "Raspberry syrup", 690, Bits({0, 3}), Bits({1, 2})},
        {"Kóla", "Cola", 240, Bits({0, 2}), 0},
        {"Limonádé", "Lemonade", 290, Bits({0, 1}), Bits({0, 2})},
        {"Jeges tea", "Iced tea", 260, Bits({0, 1}), Bits({1, 3})},
        {"Energiaital", "Energy drink", 620, Bits({0, 2}), Bits({0})}},
       {{"", 1}, {"citromos", 1.05}, {"light", 1.05}, {"prémium", 1.3}},
       {{"0,33 l", 0.4, "db"},
        {"0,5 l", 0.55, "db"},
        {"1 l", 1, "db"},
        {"1,5 l", 1.3, "db"},
        {"2 l", 1.6, "db"}}},
      // Variants: 0 plain, 1 "horganyzott", 2 "rozsdamentes", 3 "sárgaréz".
      // Packs: 0 "3x30", 1 "4x40", 2 "5x60", 3 "M6", 4 "M8", 5 "100 db", 6 "50 db", 7 one.
      {"201",
       "20",
       "Vasáru",
       ArticleKind::kGoods,
       27,
       "7318",
       "2611",
       12,
       18,
       35,
       {{"Facsavar", "Wood screw", 14, Bits({1, 2}), Bits({0, 1, 2})},
        {"Facsavar 4x40", "Wood screw 4x40", 14, Bits({1, 2}), Bits({5, 6})},
        {"Metrikus csavar", "Machine screw", 18, Bits({1, 2}), Bits({3, 4})},
        {"Csavaranya", "Nut", 6, Bits({1, 2, 3}), Bits({3, 4})},
        {"Alátét", "Washer", 3, Bits({1, 2}), Bits({3, 4})},
        {"Szeg", "Nail", 2, Bits({0, 1}), Bits({5})},
        {"Műanyag tipli 6 mm", "Wall plug 6 mm", 5, Bits({0}), Bits({5, 6})},
        {"Ajtópánt", "Door hinge", 690, Bits({1, 2, 3}), Bits({7})},
        {"Lakat", "Padlock", 1900, Bits({0, 3}), Bits({7})},
        {"Kilincsgarnitúra", "Door handle set", 5400, Bits({0, 2, 3}), Bits({7})},
        {"Zárbetét", "Lock cylinder", 3900, Bits({0, 3}), Bits({7})}},
       {{"", 1}, {"horganyzott", 1.2}, {"rozsdamentes", 1.9}, {"sárgaréz", 2.2}},
       {{"3x30", 0.8, "db"},
        {"4x40", 1, "db"},
        {"5x60", 1.3, "db"},
        {"M6", 1, "db"},
        {"M8", 1.4, "db"},
        {"100 db", 90, "csom"},
        {"50 db", 46, "csom"},
        {"", 1, "db"}}},
      // Packs: 0 one, 1 "150 mm", 2 "200 mm", 3 "300 mm", 4 "6 mm", 5 "10 mm",
      // 6 "készlet", 7 "5 m", 8 "8 m".
      {"202",
       "20",
       "Szerszám",
       ArticleKind::kGoods,
       27,
       "8205",
       "2611",
       12,
       18,
       38,
       {{"Kalapács", "Hammer", 2400, 0, Bits({0})},
        {"Kombinált fogó", "Combination pliers", 2900, 0, Bits({1, 2})},
        {"Csavarhúzó", "Screwdriver", 990, 0, Bits({0, 6})},
        {"Fűrész", "Saw", 3900, 0, Bits({3})},
        {"Fűrészlap", "Saw blade", 1600, Bits({0, 1, 2}), Bits({2, 3})},
        {"Villáskulcs", "Spanner", 1200, 0, Bits({4, 5, 6})},
        {"Csőfogó", "Pipe wrench", 4800, 0, Bits({2, 3})},
        {"Mérőszalag", "Tape measure", 1400, Bits({0, 1, 2}), Bits({7, 8})},
        {"Vízmérték", "Spirit level", 2600, Bits({0, 1, 2}), Bits({0})},
        {"Véső", "Chisel", 1500, 0, Bits({4, 5, 6})},
        {"Reszelő", "File", 1300, 0, Bits({1, 2})},
        {"Fúrószár", "Drill bit", 700, 0, Bits({4, 5, 6})}},
       {{"", 1}, {"profi", 1.6}, {"hobbi", 0.8}, {"krómvanádium", 1.4}},
       {{"", 1, "db"},
        {"150 mm", 0.9, "db"},
        {"200 mm", 1, "db"},
        {"300 mm", 1.3, "db"},
        {"6 mm", 0.7, "db"},
        {"10 mm", 1.1, "db"},
        {"készlet", 4, "csom"},
        {"5 m", 1, "db"},
        {"8 m", 1.4, "db"}}},
      {"203",
       "20",
       "Háztartási gép",
       ArticleKind::kGoods,
       27,
       "8516",
       "2611",
       12,
       18,
       30,
       {{"Vízforraló", "Kettle", 6900, 0, Bits({0, 2, 3})},
        {"Kenyérpirító", "Toaster", 7900, 0, Bits({0, 1})},
        {"Hajszárító", "Hair dryer", 8900, 0, Bits({0, 2, 3})},
        {"Gőzölős vasaló", "Steam iron", 11900, 0, Bits({0, 3})},
        {"Porszívó", "Vacuum cleaner", 29900, 0, Bits({0, 2})},
        {"Mikrohullámú sütő", "Microwave oven", 32900, 0, Bits({0, 1})},
        {"Turmixgép", "Blender", 14900, 0, Bits({0, 1})},
        {"Kávéfőző", "Coffee maker", 18900, 0, Bits({0, 2})},
        {"Olajradiátor", "Oil heater", 24900, Bits({0, 1}), Bits({3})},
        {"Ventilátor", "Fan", 9900, Bits({0, 1, 2}), Bits({0})}},
       {{"", 1}, {"fehér", 1}, {"fekete", 1.05}, {"inox", 1.25}, {"piros", 1.05}},
       {{"", 1, "db"}, {"800 W", 0.85, "db"}, {"1200 W", 1, "db"}, {"2000 W", 1.25, "db"}}},
      // Variants: 0 plain, 1-6 colours.
      {"204",
       "20",
       "Festék",
       ArticleKind::kGoods,
       27,
       "3209",
       "2611",
       12,
       18,
       32,
       {{"Beltéri falfesték", "Interior wall paint", 1100, Bits({1, 2, 3, 4}), Bits({1, 2, 3})},
        {"Zománcfesték", "Enamel paint", 4200, Bits({1, 3, 4, 5, 6}), Bits({0, 1})},
        {"Alapozó", "Primer", 2200, Bits({0, 1, 3}), Bits({0, 1, 2})},
        {"Vékonylazúr", "Wood stain", 3600, Bits({0, 5}), Bits({0, 1, 2})},
        {"Hígító", "Thinner", 1500, Bits({0}), Bits({0, 1})},
        {"Glett", "Filler", 900, Bits({0}), Bits({2, 3})}},
       {{"", 1},
        {"fehér", 1},
        {"bézs", 1.05},
        {"szürke", 1.05},
        {"zöld", 1.1},
        {"barna", 1.05},
        {"kék", 1.1}},
       {{"0,75 l", 0.8, "db"}, {"2,5 l", 2.5, "db"}, {"5 l", 4.6, "db"}, {"10 l", 8.8, "db"}}},
      // Packs: 0 "0,5 l", 1 "1 l", 2 "2 l", 3 "5 l", 4 "1,5 kg", 5 "3 kg".
      {"301",
       "30",
       "Tisztítószer",
       ArticleKind::kGoods,
       27,
       "3402",
       "2611",
       10,
       15,
       30,
       {{"Mosogatószer", "Dishwashing liquid", 520, Bits({0, 1, 3, 4}), Bits({0, 1, 3})},
        {"Mosópor", "Washing powder", 900, Bits({0, 2, 3, 4}), Bits({4, 5})},
        {"Öblítő", "Fabric softener", 640, Bits({0, 2, 3, 4}), Bits({1, 2})},
        {"Ablaktisztító", "Window cleaner", 780, Bits({0, 1, 3}), Bits({0, 1})},
        {"Fürdőszobai tisztító", "Bathroom cleaner", 990, Bits({0, 1, 3}), Bits({0, 1})},
        {"Hypo", "Bleach", 380, Bits({0, 3}), Bits({1, 2})},
        {"Súrolószer", "Scouring agent", 560, Bits({0, 1, 3}), Bits({0})},
        {"Padlótisztító", "Floor cleaner", 720, Bits({0, 1, 2}), Bits({1, 3})}},
       {{"", 1}, {"citrom", 1}, {"levendula", 1.05}, {"eredeti", 1}, {"sensitive", 1.2}},
       {{"0,5 l", 0.55, "db"},
        {"1 l", 1, "db"},
        {"2 l", 1.8, "db"},
        {"5 l", 4.2, "db"},
        {"1,5 kg", 1.4, "db"},
        {"3 kg", 2.6, "db"}}},
      // Packs: 0 "75 ml", 1 "100 ml", 2 "250 ml", 3 "400 ml", 4 "1 l", 5 "150 ml", 6 "50 ml".
      {"302",
       "30",
       "Kozmetikum",
       ArticleKind::kGoods,
       27,
       "3305",
       "2611",
       10,
       15,
       35,
       {{"Sampon", "Shampoo", 1900, Bits({0, 1, 3}), Bits({2, 3, 4})},
        {"Tusfürdő", "Shower gel", 1500, Bits({0, 2, 3, 4}), Bits({2, 3})},
        {"Folyékony szappan", "Liquid soap", 1100, Bits({0, 1, 3}), Bits({2, 4})},
        {"Fogkrém", "Toothpaste", 5200, Bits({0, 1, 2}), Bits({0, 1})},
        {"Kézkrém", "Hand cream", 6400, Bits({0, 1, 3}), Bits({0, 1})},
        {"Golyós dezodor", "Roll-on deodorant", 5800, Bits({0, 4}), Bits({6})},
        {"Borotvahab", "Shaving foam", 2600, Bits({0, 2, 4}), Bits({5, 2})}},
       {{"", 1}, {"kamillás", 1.05}, {"mentolos", 1.05}, {"natúr", 1.1}, {"férfi", 1.1}},
       {{"75 ml", 0.075, "db"},
        {"100 ml", 0.1, "db"},
        {"250 ml", 0.25, "db"},
        {"400 ml", 0.4, "db"},
        {"1 l", 1, "db"},
        {"150 ml", 0.15, "db"},
        {"50 ml", 0.05, "db"}}},
      {"401", "40", "Göngyöleg", ArticleKind::kDeposit, 0, "7010", "2691", 0, 0, 0, {}, {}, {}},
      {"901", "90", "Szolgáltatás", ArticleKind::kService, 27, "", "9121", 0, 0, 0, {}, {}, {}},
      {"902", "90", "Egyéb tételek", ArticleKind::kNotStocked, 27, "", "9131", 0, 0, 0, {}, {}, {}},
  };
  return v;
}

// Hand-made articles, always the first ones of the table. Prices are the
// registered (net) price and the gross selling price.
struct FixedArticle {
  // Eight digits. "10100001" is group 101 with serial 00001; within each group the serials start
  // at 00001 and run without gaps.
  const char* code;  // group code + 5-digit serial
  // Written in mixed case here; the tests read the first article's name back from ARUTOR in
  // capitals.
  const char* name;
  const char* foreign;
  // A unit from dictionary "16": db, kg, m, alk or óra in these rows.
  const char* unit;
  // Prices are in forints. The two deposit articles have equal prices, and every other row sells
  // above its registered price.
  double nyilv_ar;
  // The first row's 249 is the selling price that the independent reader prints as 249.00.
  double fogy_ar;
  // Both flags default to false. Only 20100001 sets bontva, and only 20100002 sets kimert.
  bool bontva = false;  // opened pack
  bool kimert = false;  // sold by measure
};

// Same static-list pattern as MovementCodes.
inline const std::vector<FixedArticle>& FixedArticles() {
  // 31 rows in code order, covering all sixteen groups, including the three without generated
  // articles.
  static const std::vector<FixedArticle> v = {
      {"10100001", "Alma Jonatán I. osztály", "Apple Jonathan", "kg", 180, 249},
      {"10100002", "Körte Vilmos", "Pear Williams", "kg", 320, 449},
      {"10100003", "Szőlő, csemege fehér", "Table grape white", "kg", 610, 849},
      {"10200001", "Burgonya étkezési 5 kg zsák", "Potatoes 5 kg", "db", 690, 999},
      {"10200002", "Paprika TV I. osztály", "Pepper", "kg", 690, 990},
      {"10300001", "Trappista sajt 450 g", "Trappist cheese 450 g", "db", 1450, 1990},
      {"10300002", "Tejföl 20% 330 g", "Sour cream 20% 330 g", "db", 420, 589},
      {"10400001", "Fehér kenyér 1 kg", "White bread 1 kg", "db", 420, 549},
      {"10500001", "Kávé őrölt 250 g", "Ground coffee 250 g", "db", 1190, 1590},
      {"10600001", "Szaloncukor zselés 350 g", "Christmas candy 350 g", "db", 1590, 2290},
      {"10600002", "Étcsokoládé 70% 100 g", "Dark chocolate 100 g", "db", 520, 749},
      {"10700001", "Ásványvíz szénsavas 1,5 l", "Sparkling water 1.5 l", "db", 99, 159},
      {"10700002", "Sör világos 0,5 l üveges", "Lager beer 0.5 l bottle", "db", 260, 399},
      {"20100001", "Csavar M6x40 horganyzott", "Screw M6x40", "db", 12, 19, true, false},
      {"20100002", "Lánc 6 mm horganyzott", "Chain 6 mm", "m", 450, 690, false, true},
      {"20100003", "Tömítőszalag teflon 12 m", "PTFE tape 12 m", "db", 190, 290},
      {"20100004", "Csatlakozó 1/2 col sárgaréz", "Brass fitting 1/2 in", "db", 640, 990},
      {"20200001", "Fűrészlap 300 mm", "Saw blade 300 mm", "db", 2350, 3290},
      {"20200002", "Köszörűkorong 125 mm", "Grinding wheel 125 mm", "db", 890, 1290},
      {"20300001", "Tűzhely gáz 4 égős", "Gas cooker 4 burners", "db", 89000, 119900},
      {"20300002", "Vízforraló 1,7 l inox", "Kettle 1.7 l steel", "db", 6900, 9990},
      {"20400001", "Beltéri falfesték fehér 10 l", "Wall paint white 10 l", "db", 6500, 8990},
      {"30100001", "Mosogatószer citrom 1 l", "Dishwashing liquid 1 l", "db", 390, 549},
      {"30200001", "Fogkrém 75 ml", "Toothpaste 75 ml", "db", 390, 599},
      {"40100001", "Visszaváltható üveg 0,5 l", "Returnable bottle 0.5 l", "db", 50, 50},
      {"40100002", "Műanyag rekesz 20 üveges", "Plastic crate 20 bottles", "db", 1200, 1200},
      {"90100001", "Gázkészülék beüzemelés", "Gas appliance installation", "alk", 9000, 12000},
      {"90100002", "Fűrészlap élezés", "Saw blade sharpening", "db", 1100, 1500},
      {"90100003", "Szaktanácsadás", "Expert advice", "óra", 6000, 8000},
      {"90200001", "Házhozszállítás", "Home delivery", "alk", 2400, 3000},
      {"90200002", "Díszcsomagolás", "Gift wrapping", "db", 160, 200},
  };
  return v;
}

// Materials used by a service article, per unit of service (SZOLGAL).
struct ServiceComponent {
  // Code of a service article from FixedArticles.
  const char* service;
  // Code of the material article the service consumes, also from FixedArticles.
  const char* material;
  // Material per single unit of the service. With 0.125, eight units of 90100002 use one unit of
  // 20200002, since 8 × 0.125 = 1.
  double quantity;
};

// Same static-list pattern as MovementCodes.
inline const std::vector<ServiceComponent>& ServiceComponents() {
  // Three rows. 90100001 takes one 20100003 and two 20100004; 90100002 takes an eighth of a
  // 20200002.
  static const std::vector<ServiceComponent> v = {
      {"90100001", "20100003", 1},
      {"90100001", "20100004", 2},
      {"90100002", "20200002", 0.125},
  };
  return v;
}

// ---- Operators and rights ---------------------------------------------------

struct Operator {
  // The codes are not consecutive: 0001, 0002, 0003, 0007 and 0010. The test seeks 0004 to check
  // that an absent code is not found.
  const char* code;      // four digits
  // Stored scrambled and padded to eight characters, so "ALMA" reads back as ALMA followed by four
  // spaces. Operator 0010 has the empty password.
  const char* password;  // upper case, at most 8; "" accepts any entry
  // Digit levels here are 5, 9 and 1; letter levels are K and E. The test expects 0001 to read
  // back as "5" and 0002 as "K".
  const char* level;     // a digit or a level letter (E K H N O A T L I)
  // Stored scrambled and padded to 30 characters.
  const char* name;
};

// The first operator is the one the installer announces.
inline const std::vector<Operator>& Operators() {
  // Five operators.
  static const std::vector<Operator> v = {
      {"0001", "ALMA", "5", "Kovács Anna"}, {"0002", "KORTE", "K", "Nagy Péter"},
      {"0003", "SZILVA", "9", "Szabó Éva"}, {"0007", "DIO", "1", "Tóth Gábor"},
      {"0010", "", "E", "Horváth Judit"},
  };
  return v;
}

struct Right {
  // The functions used are 0001, 0002, 0003 and 0009.
  const char* function;  // four digits; "0001" is invoicing
  // Stored scrambled. The test expects function 0001 to read back as "2".
  const char* level;     // required level digit
  // Two of the four rights, 0003 and 0009, are exclusive; the test requires at least one exclusive
  // row in each rights table.
  bool exclusive;        // CSAKEZ
  const char* what;      // for people (not stored)
};

// Same static-list pattern as MovementCodes.
inline const std::vector<Right>& Rights() {
  static const std::vector<Right> v = {
      {"0001", "2", false, "számlázás"},
      {"0002", "5", false, "készlet karbantartás"},
      {"0003", "2", true, "pénztárzárás"},
      {"0009", "9", true, "rendszergazda"},
  };
  return v;
}

// ---- The seller -------------------------------------------------------------

inline constexpr const char* kSellerName = "Tiszavirág Kereskedelmi Kft.";
// A shorter form of kSellerName. The full name is the one the test finds in V_USR_NV of vkt.mem.
inline constexpr const char* kSellerShort = "Tiszavirág Kft.";

}  // namespace qnb::tools::demo
