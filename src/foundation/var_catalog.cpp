/*
 * Holds the variable catalogue as one constexpr array of VarDef entries, built by small constexpr
 * helpers that each fix the Supply and VarKind of a group of entries, and hands it out whole as a
 * span. The settings file names sit in their own array in restore order, and the settings entries
 * name those same constants as their writer. FindVarDef folds the asked name once and scans the
 * array front to back with Member, which matches either a whole name or a stem plus one slot
 * character; the first entry that matches is returned. VarNames goes the other way and spells out
 * every name an entry stands for. Both arrays have static storage, so the spans and pointers
 * handed out stay valid for the whole run.
 */
#include "foundation/var_catalog.h"

#include <algorithm>
#include <array>

#include "data/value.h"

namespace qnb::foundation {
namespace {

// The settings files, in restore order.
constexpr std::string_view kVkt = "vkt.mem";
constexpr std::string_view kZar = "ZAR.MEM";
constexpr std::string_view kDptg = "qnb_dptg.mem";
constexpr std::string_view kQnb = "QNB.MEM";
// The name keeps the letter x as it stands; nothing in this file puts the station character in its
// place.
constexpr std::string_view kStation = "QNB_x.MEM";
// The order here is the restore order SettingsFiles() hands out. The size 5 is written by hand: a
// sixth name fails to compile, while a name left out would leave an empty string_view at the end
// of the array.
constexpr std::array<std::string_view, 5> kSettingsFiles = {kVkt, kZar, kDptg, kQnb, kStation};

// The fields are filled by aggregate initialization in VarDef's field order (name, type, writer,
// supply, meaning, slots), so the file argument lands in `writer`; kind and first_type keep their
// defaults, kPublic and 0.
constexpr VarDef Required(std::string_view name, char type, std::string_view file,
                          std::string_view meaning, std::string_view slots = {}) {
  return {name, type, file, Supply::kRequired, meaning, slots};
}
// Same shape as Required, only the supply differs. An optional family such as V_ATUTSZ with "123"
// is built this way.
constexpr VarDef Optional(std::string_view name, char type, std::string_view file,
                          std::string_view meaning, std::string_view slots = {}) {
  return {name, type, file, Supply::kOptional, meaning, slots};
}
// Takes no slots, so an IfTyped entry is always a single variable; its slots, kind and first_type
// keep their defaults.
constexpr VarDef IfTyped(std::string_view name, char type, std::string_view file,
                         std::string_view meaning) {
  return {name, type, file, Supply::kIfTyped, meaning};
}
// A variable the program sets.
constexpr VarDef Set(std::string_view name, char type, std::string_view writer,
                     std::string_view meaning, std::string_view slots = {}) {
  // `writer` here is free text naming one or more routines, such as "QNB_Z624, FORG_K"; nothing in
  // this file parses or checks it.
  return {name, type, writer, Supply::kProgram, meaning, slots};
}
// A routine's own variable, declared for the time of its call.
constexpr VarDef Private(std::string_view name, char type, std::string_view writer,
                         std::string_view meaning, std::string_view slots = {}) {
  // Differs from Set only in marking the entry kPrivate; the supply stays kProgram, so no settings
  // file is ever asked for it.
  return {name, type, writer, Supply::kProgram, meaning, slots, VarKind::kPrivate};
}
// A member of the stock-record buffer: one per KESZLET field, "PK_" + the
// field name cut to ten characters.
constexpr VarDef Pk(std::string_view name, char type, std::string_view field) {
  // The writer is fixed and the field text goes into `meaning`. The name is not derived from the
  // field, so the ten-character cut is kept by hand: "PK_" + "JANYI_ME" is "PK_JANYI_ME", 11
  // characters, cut to "PK_JANYI_M"; "PK_" + "UTBESZ_DAT" gives "PK_UTBESZ_".
  return {name, type, "KESZLET2_K", Supply::kProgram, field, {}, VarKind::kPrivate};
}

// Five slots make five members: "V_AFA" gives V_AFA1 to V_AFA5, and "SUM_ADOAL" gives SUM_ADOAL1
// to SUM_ADOAL5, which at 10 characters is the longest a member may be.
constexpr std::string_view kRateSlots = "12345";
// Fourteen slots, digits then upper-case letters: "INDEX_" gives INDEX_1 to INDEX_9 and INDEX_A to
// INDEX_E. The letters must stay upper case, because Member compares them with a name that has
// already been folded, so "index_b" matches through "INDEX_B".
constexpr std::string_view kIndexSlots = "123456789ABCDE";

// Entry order matters twice: FindVarDef returns the first match, so a name listed twice only ever
// finds its first entry, and start-up lists missing settings in the order given here, grouped by
// file in kSettingsFiles order. PR_SZINT is written out field by field rather than with a helper,
// because first_type comes after kind and so needs every field before it spelt out, kind included.
constexpr VarDef kVars[] = {
    // ---- Settings, by file in restore order -------------------------------
    // The site file.
    Required("V_USR_ID", 'C', kVkt, "site identifier; decides the login regime"),
    IfTyped("V_USR_RN", 'C', kVkt, "site (licensee) name, copied to USR_RN"),
    IfTyped("V_USR_NV", 'C', kVkt, "site text for the title line and printouts"),
    IfTyped("V_ALK_P0", 'C', kVkt, "site text at the right of the title line, copied to ALK_P0"),
    // The monthly close.
    Required("Z_IDOSZAK", 'L', kZar, "a monthly close is in progress: the program refuses to run"),
    // The cash register (defaults when the file is missing).
    Required("PT_NYUGTA", 'L', kDptg,
             "receipt mode: cash invoices are handed to a cash register (false without the file)"),
    Required("PT_PELDANY", 'N', kDptg,
             "number of copies of the printed forms (0 without the file)"),
    Required("PT_NEGATIV", 'L', kDptg,
             "quantities may take the stock below zero (false without the file)"),
    // The site's options and values.
    Required("T_GY_ELAD", 'L', kQnb, "quick-sale mode (false unless set)"),
    Required("T_NY_AR", 'L', kQnb, "show the book price on the item screen (true unless set)"),
    Required("T_PART_AR", 'L', kQnb,
             "the partner's price from ARVALTO (FOGY_AR_T) on the item screen"),
    Required("T_AR_VALT", 'L', kQnb, "the unit price may be edited on the item screen"),
    Required("T_TOBB_AR", 'L', kQnb, "a price of 0 offers the article's price variants"),
    Required("T_ENG_ENG", 'L', kQnb, "the discount percent may be edited on the item screen"),
    Required("T_ENG_PF", 'L', kQnb, "both discount sources apply (order set by T_ENG_PF_S)"),
    Required("T_ENG_PF_S", 'L', kQnb, "the partner's discount comes first (the second one wins)"),
    Required("T_PART_ENG", 'L', kQnb, "the partner's ENG_SZAZ gives the discount"),
    Required("T_FIZM_ENG", 'L', kQnb,
             "the payment mode gives the discount (T_FIZM_E1 ... T_FIZM_E9)"),
    Required("T_FIZM_E", 'N', kQnb, "discount percent of payment mode \"1\" ... \"9\"",
             "123456789"),
    Required("T_BLK_CP85", 'L', kQnb, "cash invoices print on the narrow cash-register form"),
    Required("T_NY_KERDE", 'L', kQnb, "ask whether the invoice was printed well, and print again"),
    Required("T_ANSI", 'L', kQnb,
             "printer 1 takes the ANSI hand-off route, printer 2 the direct one"),
    Required("V_ATUT_NAP", 'N', kQnb, "payment term in days for payment mode \"3\""),
    Required("V_ZELMOR", 'L', kQnb, "returns (movement code \"2901\") carry a return reason"),
    Required("V_AFA", 'N', kQnb, "the five VAT rates in percent", kRateSlots),
    Required("V_ATLAG_AR", 'L', kQnb, "average pricing: movements valued at purchase price"),
    Required("V_ARKALK", 'L', kQnb, "price alerts of the registered-price follow-up"),
    Required("V_BETET", 'C', kQnb, "the MIN_KOD value of deposit articles"),
    Required("PR_NYARFIG", 'C', kQnb, "name of the registered-price watch table"),
    Required("T_ANSI_S1", 'N', kQnb, "page length of the ANSI route"),
    Required("T_ANSI_S2", 'N', kQnb, "last item line of the ANSI route"),
    Required("T_CP852_S1", 'N', kQnb, "page length of the direct route"),
    Required("T_CP852_S2", 'N', kQnb, "last item line of the direct route"),
    Required("T_NY_DISZK", 'L', kQnb, "the invoice may be printed to a disk file"),
    Required("T_PR_TYPE", 'N', kQnb, "receipt printer type 1-7; selects its control bytes"),
    Required("T_PR_FFEED", 'L', kQnb, "the receipt printer feeds single sheets"),
    Required("T_BLK_LF", 'N', kQnb, "empty lines before the receipt's cut or form feed"),
    Required("V_K_E_L", 'C', kQnb, "seller's name line 1 on the printed forms"),
    Required("V_T_U_N", 'C', kQnb, "seller's name line 2 on the printed forms"),
    Required("V_VKT", 'C', kQnb, "seller's name line 3 on the printed forms"),
    Required("V_IRSZ", 'C', kQnb, "seller's postcode"),
    Required("V_CIM1", 'C', kQnb, "seller's address line 1"),
    Required("V_CIM2", 'C', kQnb, "seller's address line 2"),
    Required("V_BANKKOD", 'C', kQnb, "seller's bank"),
    Required("V_MNB", 'C', kQnb, "seller's bank account"),
    Required("V_ADOIG", 'C', kQnb, "seller's tax number"),
    Required("V_ADOIG_EU", 'C', kQnb, "seller's EU tax number"),
    Required("V_TELEFON", 'C', kQnb, "seller's telephone"),
    Required("V_TELEFAX", 'C', kQnb, "seller's fax"),
    Optional("V_DEVIZA", 'L', kQnb, "foreign-currency invoicing (false when undefined)"),
    Optional("V_ATUT", 'L', kQnb,
             "bank-transfer texts on the printed forms (false when undefined)"),
    Optional("V_ATUTSZ", 'C', kQnb, "the three bank-transfer text lines (empty when undefined)",
             "123"),
    Optional("T_KP_KEREK", 'L', kQnb, "cash rounding of cash invoices (on when not set)"),
    IfTyped("V_DEFRAKT", 'C', kQnb, "default warehouse code of a new header"),

    // ---- Start-up (QNB_Z624) ----------------------------------------------
    Set("T_PROGRAM", 'C', "QNB_Z624", "\"qnb_z624\", written into the station's settings file"),
    Set("T_ANSI_BAT", 'L', "QNB_Z624",
        "printing hands its output to a batch step (forced true after restoring)"),
    Set("P_MP", 'N', "QNB_Z624", "program mode, read by the article-data step"),
    Set("TET_MP", 'N', "QNB_Z624", "item menu choice: 1 new, 2 change, 3 delete, 4 view"),
    Set("W_NYILV_KO", 'C', "QNB_Z624", "operator code stamped on posted records"),
    Set("R_PTG", 'C', "QNB_Z624", "cash-register number (environment PTG_SZAM)"),
    Set("PRINT_ANSI", 'C', "QNB_Z624, PRN_BEGIN", "name of the print hand-off file"),
    Set("WW_FEJSZ", 'C', "QNB_Z624", "page title \" S Z Á M L A \""),
    Set("OPEN_ERR", 'C', "QNB_Z624", "prefix of the open-failure message"),
    Set("KI_KELL", 'C', "QNB_Z624", "message for a required field left empty"),
    Set("CSAK_POZ", 'C', "QNB_Z624", "message for a quantity that is not positive"),
    Set("KERET1", 'C', "QNB_Z624", "single-line box frame"),
    Set("KERET2", 'C', "QNB_Z624", "double-line box frame"),
    Set("HIBA", 'L', "QNB_Z624, FORG_K", "posting rejected an item"),
    Set("W_JOE", 'C', "QNB_Z624, JO_KERD (header and item forms)",
        "answer of the last confirmation"),
    Set("KONYVELVE", 'L', "QNB_Z624, FEJ_FELV, KONYVELES", "the current invoice has been posted"),
    Set("W_K_OK", 'L', "QNB_Z624, KONYVELES", "result of the stock posting step"),
    Set("W_BIZ_TET", 'N', "QNB_Z624, FORG_K", "line counter of the movement lines at posting"),
    Set("W_LIS_JEL", 'C', "QNB_Z624, MNEM_ELL", "list mark of the chosen movement code"),
    Set("W_GYUJT_J", 'C', "QNB_Z624, MNEM_ELL", "class of the chosen movement code"),
    Set("FIZETENDO", 'N', "QNB_Z624, ERTEKESIT, TETEL_FELD",
        "amount payable shown on the header screen"),
    Set("OLD_ENG", 'L', "QNB_Z624", "T_ENG_ENG as it was at start-up"),
    Set("WZ_ENGF_SZ", 'L', "QNB_Z624", "spare discount field (declared only)"),
    Set("WZ_ENGF_ER", 'L', "QNB_Z624", "spare discount field (declared only)"),
    // Names of the station's work tables (TMPSTATION).
    Set("W_FEJF", 'C', "QNB_Z624", "file name of the header work table"),
    Set("W_TETF", 'C', "QNB_Z624", "file name of the item work table"),
    Set("W_FORG", 'C', "QNB_Z624", "file name of the movement work table"),
    Set("W_SZLAF", 'C', "QNB_Z624", "file name of the invoice work table"),
    Set("PR_INFO", 'C', "QNB_Z624", "file name of the info work table"),
    Set("WM_SZLAF", 'C', "QNB_Z624", "work-table name \"szm_\" (no table is made)"),
    Set("WM_FORG", 'C', "QNB_Z624", "work-table name \"fm_\" (no table is made)"),
    Set("W_KESZH", 'C', "QNB_Z624", "work-table name \"kh__\" (no table is made)"),

    // ---- Header (declared at start-up, defaults FEJ_V_INI) -----------------
    Set("W_MNEM", 'C', "FEJ_V_INI, FEJ_V_KI", "movement code (document type)"),
    Set("W_MNEM_NEV", 'C', "FEJ_V_INI, FEJ_V_KI", "movement code name"),
    Set("W_RAKT", 'C', "FEJ_V_INI, FEJ_V_KI", "warehouse code"),
    Set("W_RAKT_NEV", 'C', "FEJ_V_INI, FEJ_V_KI", "warehouse name"),
    Set("W_BIZ_SZAM", 'C', "FEJ_V_INI, KONYVELES", "document number, filled at posting"),
    Set("W_BIZ_DAT", 'D', "FEJ_V_INI, FEJ_V_KI", "document date"),
    Set("W_HIV_BIZ", 'C', "FEJ_V_INI, FEJ_V_KI", "referenced document number"),
    Set("W_HIV_DAT", 'D', "FEJ_V_INI, FEJ_V_KI", "referenced document date"),
    Set("W_PARTN", 'C', "FEJ_V_INI, FEJ_V_KI", "customer code"),
    Set("W_PARTN_NE", 'C', "FEJ_V_INI, FEJ_V_KI", "customer name"),
    Set("W_FIZMOD", 'C', "FEJ_V_INI, FEJ_V_KI", "payment mode code"),
    Set("W_FIZMOD_N", 'C', "FEJ_V_INI, FEJ_V_KI", "payment mode name"),
    Set("W_FIZ_HATI", 'D', "FEJ_V_INI, FEJ_V_KI", "payment due date"),
    Set("W_TELJ_DAT", 'D', "FEJ_V_INI, FEJ_V_KI", "completion (delivery) date"),
    Set("W_DNEM", 'C', "FEJ_V_INI, FEJ_V_KI", "currency code, blank for the home currency"),
    Set("W_DSZOR", 'N', "FEJ_V_INI, FEJ_V_KI", "exchange rate"),
    Set("W_DME", 'N', "FEJ_V_INI, FEJ_V_KI", "currency unit the rate is given for"),
    Set("W_PARTN_CI", 'C', "FEJ_V_INI, PARTN_ELL", "customer's city (not in the work table)"),
    Set("W_PARTN_UT", 'C', "FEJ_V_INI, PARTN_ELL", "customer's street (not in the work table)"),

    // ---- Item (declared at start-up, defaults TET_V_INI) -------------------
    Set("W_ARUKOD", 'C', "TET_V_INI, ARU_ADAT, TET_V_KI", "article code"),
    Set("W_ARUNEV", 'C', "TET_V_INI, ARU_ADAT, TET_V_KI", "article name"),
    Set("W_MINKOD", 'C', "TET_V_INI, ARU_ADAT, TET_V_KI", "article class code"),
    Set("W_MINKOD_N", 'C', "TET_V_INI, ARU_ADAT, TET_V_KI", "article class name"),
    Set("W_BETET", 'L', "TET_V_INI, ARU_ADAT, TET_V_KI", "deposit article"),
    Set("W_BONTVA", 'L', "TET_V_INI, ARU_ADAT, TET_V_KI", "opened package"),
    Set("W_KIMERT", 'L', "TET_V_INI, ARU_ADAT, TET_V_KI", "sold by measure"),
    Set("W_NY_AR", 'N', "TET_V_INI, ARU_ADAT, TET_V_KI", "book price"),
    Set("W_MENNY", 'N', "TET_V_INI, ARU_ADAT, TET_V_KI", "quantity"),
    Set("W_FOGY_AR", 'N', "TET_V_INI, ARU_ADAT, TET_V_KI",
        "unit consumer price, gross, after the article's discount"),
    Set("W_ENGF_SZA", 'C', "TET_V_INI, ARU_ADAT, TET_V_KI", "discount percent as text \"99.99\""),
    Set("W_ENGF_ERT", 'N', "TET_V_INI, ARU_ADAT, TET_V_KI", "discount amount per unit"),
    Set("W_FOKONYV", 'C', "TET_V_INI, ARU_ADAT, TET_V_KI", "ledger account"),
    Set("W_AFA_JEL", 'C', "TET_V_INI, ARU_ADAT, TET_V_KI",
        "VAT mark: \"i\" shows the rate, \"n\" is VAT-exempt"),
    Set("W_AFA_SZAZ", 'N', "TET_V_INI, ARU_ADAT, TET_V_KI", "VAT rate in percent"),
    Set("W_ITJ", 'C', "TET_V_INI, ARU_ADAT, TET_V_KI", "statistical number"),
    Set("W_FOGY_ART", 'N', "TET_V_INI, ARU_ADAT, TET_V_KI",
        "list consumer price before the article's discount"),
    Set("W_BETET_FA", 'N', "TET_V_INI, ARU_ADAT, TET_V_KI", "deposit price"),
    Set("W_BETET_AF", 'N', "TET_V_INI, ARU_ADAT, TET_V_KI", "deposit VAT rate"),
    Set("W_ME", 'C', "TET_V_INI, ARU_ADAT, TET_V_KI", "unit of measure"),
    Set("PR_VISSZAR", 'C', "TET_V_INI, ARU_ADAT, TET_V_KI",
        "return reason code (only with V_ZELMOR)"),
    Set("W_AZON", 'C', "TET_V_INI, TET_A_BE, ARUKOD_ELL",
        "article identifier as typed: code, bar code or name"),
    Set("W_AKT_KESZ", 'N', "TET_V_INI, the item form",
        "current stock of the article in the warehouse"),
    Set("W_NYILV_AR", 'N', "TET_V_INI, the item form", "registered price of the article"),
    Set("MW_FOGY_AR", 'N', "TET_V_INI, TET_V_KI", "price before the price-variant picker"),
    Set("PR_FUNK", 'N', "TET_V_INI, TETEL_FELD", "the last item action: 1, 2 or 3"),

    // ---- Totals (SUM_V_INI, summed by the movement step) -------------------
    Set("SUM_ARUERT", 'N', "SUM_V_INI", "net value of the invoice"),
    Set("SUM_ARUAFA", 'N', "SUM_V_INI", "VAT of the invoice"),
    Set("SUM_ADOAL", 'N', "SUM_V_INI", "net value per VAT rate V_AFA1 ... V_AFA5", kRateSlots),
    Set("SUM_ADO", 'N', "SUM_V_INI", "VAT per rate V_AFA1 ... V_AFA5", kRateSlots),
    Set("SUM_ADOALM", 'N', "SUM_V_INI", "VAT-exempt net value"),
    Set("SUM_ENG_ER", 'N', "SUM_V_INI", "discount value"),
    Set("SUM_E_F_AF", 'N', "SUM_V_INI", "VAT in the discount"),
    Set("SUM_SZLAOS", 'N', "SUM_V_INI", "invoice total (not used by invoice entry)"),
    Set("SUM_ADOALN", 'N', "SUM_V_INI", "not used by invoice entry"),

    // ---- Buyer and remarks (declared at start-up) --------------------------
    Set("WW_VEVO_NE", 'C', "VEVO_BEKER", "one-off buyer's name"),
    Set("WW_VEVO1_N", 'C', "VEVO_BEKER", "one-off buyer's second name line"),
    Set("WW_VEVO_IR", 'C', "VEVO_BEKER", "one-off buyer's postcode"),
    Set("WW_VEVO_VA", 'C', "VEVO_BEKER", "one-off buyer's city"),
    Set("WW_VEVO_UT", 'C', "VEVO_BEKER", "one-off buyer's street and number"),
    Set("WW_VEVO_AD", 'C', "VEVO_BEKER", "one-off buyer's Hungarian tax number"),
    Set("WW_V_ADO_E", 'C', "VEVO_BEKER", "one-off buyer's EU tax number"),
    Set("WW_MEGJ_", 'C', "MEGJ_BEKER", "the four remark lines of the invoice", "1234"),
    Set("WW_PARTN_U", 'C', "PART_FEL", "partner code of a new one-off buyer"),
    Set("VEVO_BANK", 'C', "PARTN_ELL", "buyer's bank account"),
    Set("VEVO_TEL", 'C', "PARTN_ELL", "buyer's telephone"),
    Set("VEVO_FAX", 'C', "PARTN_ELL", "buyer's fax"),
    Set("VEVO_ADOIG", 'C', "PARTN_ELL", "buyer's tax number"),

    // ---- Login (USR_VKT) ---------------------------------------------------
    Set("QNB_WPATH", 'C', "USR_VKT", "the work directory (environment QNB_WORK)"),
    {"PR_SZINT",
     'C',
     "USR_VKT, SOPER_ELL",
     Supply::kProgram,
     "operator level: a digit or a level letter (0 before the login)",
     {},
     VarKind::kPublic,
     'N'},
    Set("PR_GKEZ", 'C', "USR_VKT, SOPER", "operator code typed at the login"),
    Set("PR_GKNEV", 'C', "USR_VKT, JOGOSULT, SOPER_ELL", "operator name"),
    Set("PR_JELSZO", 'C', "SOPER_ELL", "the operator's password, unscrambled"),
    Set("PR_JSZO", 'C', "SOPER", "password typed at the login"),

    // ---- Screen shell (MU_0_INI and the page frame) ------------------------
    Set("USR_RN", 'C', "MU_0_INI, USR_VKT", "user (licensee) name at the left of row 2"),
    Set("ALK_P0", 'C', "MU_0_INI, USR_VKT", "text at the right of row 2"),
    Set("TI", 'C', "MU_0_INI", "station character"),
    Set("EXTD", 'C', "MU_0_INI", "default table extension \".dbf\""),
    Set("EXT", 'C', "MU_0_INI", "default index extension \".ntx\""),
    Set("PICD", 'C', "MU_0_INI", "\"'D'\""),
    Set("ZER_NAP", 'D', "MU_0_INI", "the empty date"),
    Set("JEL_NAP", 'D', "MU_0_INI", "today's date at start-up"),
    Set("IDO_F", 'L', "MU_0_INI", "false"),
    Set("SET_CP__", 'C', "MU_0_INI", "\"P\""),
    Set("COL_F1", 'L', "MU_0_INI", "true"),
    Set("JO_CH", 'C', "MU_0_INI", "one blank"),
    Set("OK_USE", 'L', "MU_0_INI, VI_NETUSE",
        "result of the last VI_NETUSE; false stops a chain of opens"),
    Set("CS_CIM", 'C', "MU_0_INI", "empty text"),
    Set("CS_ROV", 'C', "MU_0_INI", "empty text"),
    Set("PG_CIM", 'C', "MU_0_INI", "empty text"),
    Set("AL_CIM", 'C', "MU_0_INI", "empty text"),
    Set("TB_CIM", 'C', "MU_0_INI", "list title, empty"),
    Set("TB_JEL", 'C', "MU_0_INI", "list mark, empty"),
    Set("EXX_C", 'C', "MU_0_INI", "empty text"),
    Set("EXX_F", 'C', "MU_0_INI", "empty text"),
    Set("USR_NV", 'C', "MU_0_INI", "user text of the list headings, empty"),
    Set("USR_HE", 'C', "MU_0_INI", "empty text"),
    Set("C_ARC", 'L', "MU_0_INI", "declared without a value"),
    Set("S_ARC", 'L', "MU_0_INI", "declared without a value"),
    Set("EXT_D", 'L', "MU_0_INI", "declared without a value"),
    Set("EXT_X", 'L', "MU_0_INI", "declared without a value"),
    Set("EXT_K", 'L', "MU_0_INI", "declared without a value"),
    Set("ALAHUZ", 'C', "MU_0_RGB", "colour setting: underline"),
    Set("ALAPSZIN", 'C', "MU_0_RGB", "colour setting: base colour"),
    Set("FEJ_CIM", 'C', "MU_0_RGB", "colour setting: heading title"),
    Set("FEJ_SZIN", 'C', "MU_0_RGB", "colour setting: heading"),
    Set("KER_SZIN", 'C', "MU_0_RGB", "colour setting: frame"),
    Set("MEN_COL", 'C', "MU_0_RGB", "colour setting: menu"),
    Set("_MENUS_PRE", 'C', "MU_MENUS", "the menu line text last drawn"),
    Set("MEGR", 'C', "a calling program", "USR_RN when that does not exist (read if present)"),
    Set("KESZITO", 'C', "a calling program", "ALK_P0 when that does not exist (read if present)"),
    Set("AF_OSZTKOD", 'C', "a calling program", "department code shown after USR_RN (if present)"),
    Set("FUNC", 'C', "a calling program", "function title MENUKIIR redraws (if present)"),
    Set("_GET_GET_D", 'C', "GET_GET_IN", "colour setting of a field being edited"),
    Set("_GET_GET_R", 'C', "GET_GET_IN", "colour setting in force before the edit"),

    // ---- Opens and locks (VI_NETUSE) ---------------------------------------
    Set("OK_USE_FN_", 'C', "VI_NETUSE", "the table of the last open; after a failure, the failed"),
    Set("__WAIT_MES", 'C', "WAIT_MESS", "text of the pending wait message"),
    Set("__WAIT_WRI", 'L', "WAIT_MESS", "the wait message is on the bottom row"),
    Private("INDEX_", 'C', "VI_NETUSE", "index names as written in the call", kIndexSlots),
    Private("INFEX_", 'C', "VI_NETUSE", "full index file names handed to the engine", kIndexSlots),

    // ---- Browses and pickers -----------------------------------------------
    Private("DBFS_ALAP", 'C', "the caller of a browse", "extra keys that end the browse"),
    Private("DBFS_IFUN", 'C', "DBFS_ALAP, DBFS_TAKAR", "routine called after every browse key"),
    Private("FELT", 'C', "the caller of DBFS_TAKAR", "condition the rows of the browse satisfy"),
    Private("FELT_RECOR", 'N', "DBFS_TAKAR", "the last record that satisfied FELT"),
    Private("TAKAR_FLAG", 'L', "TAKAR1", "FELT on the row last shown"),
    Private("SZTKOD", 'C', "the code pickers", "dictionary number of the KOD rows offered"),

    // ---- Printing (PRN_BEGIN, PRN_END and the forms) -----------------------
    Set("PRINT_DEVX", 'N', "PRN_BEGIN, PRN_SELECT", "port of printer 1 (LPT1 = 1)"),
    Set("PRINT1_DEV", 'N', "PRN_BEGIN", "port of printer 2; 2 unless set"),
    Set("PRINT_DEV", 'C', "PRN_BEGIN", "the offered output codes"),
    Set("PRINT_PER", 'C', "PRN_BEGIN", "the chosen output code; \"e\" when cancelled"),
    Set("PRINT_FRM", 'C', "PRN_BEGIN", "format code: \"k\" condensed, \"n\" normal"),
    Set("PRINT_CHR", 'C', "PRN_BEGIN", "format byte of the chosen format"),
    Set("PRINT_NAM", 'C', "PRN_BEGIN", "full name of the disk or table file"),
    Set("PRINT_KK", 'L', "PRN_BEGIN", "line-output mode (false: device mode)"),
    Set("PRINT_CS", 'L', "PRN_BEGIN", "the status window stays open during the job"),
    Set("PRINT_PPP", 'L', "PRN_BEGIN", "the end marker is not written"),
    Set("PRINT_PS", 'N', "PRN_BEGIN", "top row of the status window"),
    Set("PRINT_PO", 'N', "PRN_BEGIN", "left column of the status window"),
    Set("PRINT_WAS", 'C', "PRN_BEGIN", "handle of the status window"),
    Set("SOR_CT", 'N', "PRN_BEGIN, INCR_SOR, PRN_EJECT", "line counter of a list report"),
    Set("LAP_CT", 'N', "PRN_BEGIN, INCR_LAP", "page counter of a list report"),
    Set("LL_SIZE", 'N', "PRN_HEADER", "print line width (80 when it does not exist)"),
    Set("W_PO", 'N', "PRN_END, the preview viewer", "horizontal start of the preview viewer"),
    Set("KIMENT", 'C', "SZ_NYOMT", "output code of the invoice print; empty when cancelled"),
    Set("S_PR_KIMEN", 'C', "BIZ_NYOMTA", "output code of the document print; empty if not printed"),

    // ---- Stock-record buffer (the posting step's, for one posting) ---------
    Pk("PK_ARUKOD", 'C', "KESZLET ARUKOD"),
    Pk("PK_RAKTAR", 'C', "KESZLET RAKTAR"),
    Pk("PK_KKOD", 'C', "KESZLET KKOD"),
    Pk("PK_KESZL_D", 'D', "KESZLET KESZL_DAT"),
    Pk("PK_JANYI_M", 'N', "KESZLET JANYI_ME"),
    Pk("PK_JANYI_E", 'N', "KESZLET JANYI_ERT"),
    Pk("PK_SANYI_M", 'N', "KESZLET SANYI_ME"),
    Pk("PK_SANYI_E", 'N', "KESZLET SANYI_ERT"),
    Pk("PK_SAKT_ME", 'N', "KESZLET SAKT_ME"),
    Pk("PK_SAKT_ER", 'N', "KESZLET SAKT_ERT"),
    Pk("PK_HARK_ER", 'N', "KESZLET HARK_ERT"),
    Pk("PK_BESZ_ME", 'N', "KESZLET BESZ_ME"),
    Pk("PK_BESZ_ER", 'N', "KESZLET BESZ_ERT"),
    Pk("PK_PERT_ME", 'N', "KESZLET PERT_ME"),
    Pk("PK_PERT_NY", 'N', "KESZLET PERT_NYERT"),
    Pk("PK_PERT_EL", 'N', "KESZLET PERT_ELERT"),
    Pk("PK_PERT_AF", 'N', "KESZLET PERT_AFA"),
    Pk("PK_PERT_EN", 'N', "KESZLET PERT_ENG"),
    Pk("PK_PERTENA", 'N', "KESZLET PERT_ENAF"),
    Pk("PK_ERT_ME", 'N', "KESZLET ERT_ME"),
    Pk("PK_ERT_NYE", 'N', "KESZLET ERT_NYERT"),
    Pk("PK_ERT_ELE", 'N', "KESZLET ERT_ELERT"),
    Pk("PK_ERT_AFA", 'N', "KESZLET ERT_AFA"),
    Pk("PK_ERT_ENG", 'N', "KESZLET ERT_ENG"),
    Pk("PK_ERT_ENA", 'N', "KESZLET ERT_ENAF"),
    Pk("PK_FELH_ME", 'N', "KESZLET FELH_ME"),
    Pk("PK_FELH_ER", 'N', "KESZLET FELH_ERT"),
    Pk("PK_EGYEB_M", 'N', "KESZLET EGYEB_ME"),
    Pk("PK_EGYEB_E", 'N', "KESZLET EGYEB_ERT"),
    Pk("PK_EVARK_E", 'N', "KESZLET EVARK_ERT"),
    Pk("PK_LEL_DAT", 'D', "KESZLET LEL_DAT"),
    Pk("PK_LEL_ME", 'N', "KESZLET LEL_ME"),
    Pk("PK_LEL_ERT", 'N', "KESZLET LEL_ERT"),
    Pk("PK_LEL_FER", 'N', "KESZLET LEL_FERT"),
    Pk("PK_LELBE_M", 'N', "KESZLET LELBE_ME"),
    Pk("PK_LELBE_E", 'N', "KESZLET LELBE_ERT"),
    Pk("PK_LELER_M", 'N', "KESZLET LELER_ME"),
    Pk("PK_LELER_E", 'N', "KESZLET LELER_ERT"),
    Pk("PK_LELFE_M", 'N', "KESZLET LELFE_ME"),
    Pk("PK_LELFE_E", 'N', "KESZLET LELFE_ERT"),
    Pk("PK_LEL_ARK", 'N', "KESZLET LEL_ARK"),
    Pk("PK_UTBESZ_", 'D', "KESZLET UTBESZ_DAT"),
    Pk("PK_UTERT_D", 'D', "KESZLET UTERT_DAT"),
};

// `upper` must already be upper case, since the stored names are. A single entry needs exact
// equality. A family member needs the length of stem plus one, the stem as prefix and a last
// character among the slots: "V_AFA3" (5+1 characters, '3' in "12345") matches. "V_AFA" alone and
// "V_AFA6" do not.
bool Member(const VarDef& d, std::string_view upper) {
  // With no slots the entry matches only its own name, so a single entry whose name starts like a
  // family stem is not mistaken for a member.
  if (d.slots.empty()) return upper == d.name;
  // The length test comes first and also keeps families apart from longer names that share a stem:
  // T_FIZM_ENG has 10 characters while a member of the T_FIZM_E family has 9, so T_FIZM_ENG never
  // matches that family, and the family never matches it.
  return upper.size() == d.name.size() + 1 && upper.substr(0, d.name.size()) == d.name &&
         d.slots.find(upper.back()) != std::string_view::npos;
}

}  // namespace

// The span covers the whole array, its size taken from the initializer count, so adding an entry
// above needs no other change here.
std::span<const VarDef> VarCatalog() {
  return kVars;
}

// A view over the five names in restore order. The names keep the case they are written in, which
// differs from file to file, and are given back without folding.
std::span<const std::string_view> SettingsFiles() {
  return kSettingsFiles;
}

// A linear scan, so each call costs time in proportion to the number of entries; with a few
// hundred entries, that is a few hundred comparisons at most.
const VarDef* FindVarDef(std::string_view name) {
  // The name is folded once, before the scan, rather than once for each entry. The catalogue's
  // names are stored in upper case, so this is what makes the lookup ignore case.
  const std::string upper = data::AsciiUpper(name);
  // find_if stops at the first entry Member accepts, so when two entries could both claim a name,
  // the earlier one wins.
  auto it = std::find_if(std::begin(kVars), std::end(kVars),
                         [&](const VarDef& d) { return Member(d, upper); });
  // The pointer points into the static array and stays valid for the run. An empty name gives
  // nullptr: it cannot equal a single entry's non-empty name, and it is one character too short
  // for any family member.
  return it == std::end(kVars) ? nullptr : &*it;
}

// The names come out in the entry's own spelling, upper case, not in the caller's. A family yields
// them in slot order: V_ATUTSZ with "123" gives V_ATUTSZ1, V_ATUTSZ2 and V_ATUTSZ3.
std::vector<std::string> VarNames(const VarDef& def) {
  // A single entry yields a vector with just its name, so callers can loop over the result the
  // same way for both kinds of entry.
  if (def.slots.empty()) return {std::string(def.name)};
  std::vector<std::string> out;
  // Each member is built as the stem followed by one slot character; the stem itself is never in
  // the result, which matches Member's refusal to treat the bare stem as a member.
  for (char c : def.slots) out.push_back(std::string(def.name) + c);
  return out;
}

}  // namespace qnb::foundation
