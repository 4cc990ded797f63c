// Every routine the program registers under a name, where the tables,
// menus, settings and evaluated texts of an installation find it: the
// whole list, so that a registration lost, renamed or added shows here.
#include <gtest/gtest.h>

#include "foundation/net_rig.h"
#include "foundation/routines.h"
#include "shell/program.h"

namespace qnb::shell {
namespace {

// Builds the registry as the program does, the foundation's routines and then the program's, both
// against the rig's runtime, and compares its names with the full list below.
TEST(RoutineNames, EveryNameTheProgramRegisters) {
  foundation::testing::NetRig rig;
  // The registry starts empty, so every name counted below comes from the two registrations.
  data::RoutineRegistry reg;
  foundation::RegisterAllRoutines(rig.r(), reg);
  RegisterProgramRoutines(rig.r(), reg);
  // Kept in byte order, so a new name has one place to go. No name is listed twice, which the size
  // check below relies on.
  const std::vector<std::string> want = {
      "ABLAK_BOX", "ABLAK_BOXA", "ABLAK_BOXD", "ABLAK_BOXX", "ABLAK_DEFQ", "ABLAK_DEFW",
      "ABLAK_FIL2", "ABLAK_FILL", "ABLAK_INI", "ABLAK_SEL", "ABLAK_UNDQ", "ABLAK_UNDW",
      "ABLAK_XQ", "ABLAK_XW", "ALSOSOR", "ALSOSOR2", "ARKUL_IRO", "ARUKOD_ELL", "ARUKOD_MOD",
      "ARU_ADAT", "ARVALTOZAT", "A_KERES", "BAZON_ELL", "BIZSZAM_OL", "BIZ_NYOMTA", "BOX_IR",
      "CCC_KER", "CD", "CHAR_OLVAS", "COLOR_SAY", "COLOR_SG", "CUTX_L", "CUT_L", "CUT_R",
      "CUT_RL", "CUT_RR", "DATUM_ELL", "DATUM_OLVA", "DBFS_ALAP", "DBFS_NULL", "DBFS_TAKAR",
      "DBFU_ALAP", "DB_ERROR", "DNEM_ELL", "DNEM_MUT", "ENGF_SZAZ_", "ERTEKESIT", "EXPR_ERROR",
      "FEJF_BE", "FEJF_BOL", "FEJLEC", "FEJSZOV", "FEJ_FELV", "FEJ_KONST", "FEJ_MOD", "FEJ_T_KI",
      "FEJ_V_INI", "FEJ_V_KI", "FIO_LINE", "FIZMOD_ELL", "FIZ_DOBOZ", "FIZ_HIDO_E", "FOGY_AR_EL",
      "FOKEP", "FORG2_BOVI", "FORG_K", "G623_232", "GETNUM", "GETSTATIOC", "GETSTATION", "GETSTR",
      "GET_GET_IN", "G_WCASE_TF", "HUPPER", "IMID", "INCR_LAP", "INCR_SOR", "INKEYF5", "IN_CHS",
      "ISLPTX", "JOE_MIN", "JOGOSULT", "JO_KERD", "KESZLET2_K", "KOD_ELL", "KONYVELES",
      "KOZEP_IG", "KSZ_NYOMT", "K_KERES", "LPADC", "MEGJ_BEKER", "MEGMUT_ARU", "MEGMUT_VON",
      "MEM_VKT", "MENNY_ELL", "MENUKIIR", "MID3", "MISC_ERROR", "MNEM_ELL", "MNEM_MUT", "MSOR",
      "MSOR_24", "MSOR_24_SR", "MSOR_IN", "MUNKA_URIT", "MU_0_RGBV", "MU_CIM", "MU_ENES",
      "MU_FILL", "MU_FOKEP", "MU_FUNC", "MU_MEMO", "MU_MENU", "MU_MENUI", "MU_MENUS", "MU_OPER",
      "MU_PAGE", "MU_RAST", "MU_TIME", "MU_UZENET", "N623_232", "N_KOT_ELL", "N_PARTN_EL",
      "OPEN_ERROR", "PAD", "PADC", "PARTN_ELL", "PART_FEL", "PELDANY_IR", "PICT_C", "PRICE_SET",
      "PRINT_ERRO", "PRN1_SELEC", "PRN_ANAC", "PRN_BEGIN", "PRN_EJECT", "PRN_END", "PRN_HEADER",
      "PRN_MENU", "PRN_NAMGEN", "PRN_SELECT", "PRN_WINDOW", "QK", "QNB_KILEP", "QNB_SAMS",
      "RAKT_ELL", "RGB_LEN", "RGB_SAY", "S623_232", "SAY_TEXT", "SETCOLOR_1", "SETCOLOR_2",
      "SETINDEXKE", "SIP", "SOFTSEEK", "STRZERO", "STR_T_LEV", "SUM_V_INI", "SZLAF_K",
      "SZ_IRSZ_EL", "SZ_NYOMT", "S_MEGMUT_P", "S_P_MUT", "S_VIEW_ARR", "T623_232", "TAKAR1",
      "TAKAR2", "TELJ_KELT_", "TERMEK_ARV", "TETEL_FELD", "TETF_BE", "TETF_BOL", "TETF_MEG",
      "TETF_MV", "TET_A_BE", "TET_FELV", "TET_KERESG", "TET_KONST", "TET_MOD", "TET_TORL",
      "TET_T_KI", "TET_V_INI", "TET_V_KI", "TK_OPERATO", "UARU_INFO", "UKOD_ELL", "UNDEF_ERRO",
      "UTAN_MOZGA", "UZENET", "U_KOT_ELL", "V623_232", "VEVO_BEKER", "V_KOT_ELL", "WCASE",
      "WCASE_TF", "WCASE_X", "WHELP_SET", "WLIST", "WMESS",
  };
  // A name lost or renamed fails here, and the failure reports the name the list expects.
  for (const std::string& name : want) EXPECT_NE(reg.Find(name), nullptr) << name;
  // Once every listed name is found, an equal count leaves no room for an extra one. A name
  // registered but missing from this list makes Names() longer and fails here: one more
  // registration gives want.size() plus 1.
  EXPECT_EQ(reg.Names().size(), want.size()) << "a name was added";
}

}  // namespace
}  // namespace qnb::shell
