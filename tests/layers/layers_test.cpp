// The layers hold: no source file of the program includes a header of a layer
// above its own. The build already refuses an include of a library the target
// does not link; this catches the upward include that a wrong dependency in a
// CMakeLists.txt would let through.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Layer name -> rank, lowest first.
std::map<std::string, int> LayerRanks() {
  std::map<std::string, int> ranks;
  int rank = 0;
  for (const std::string& layer : Words(QNB_LAYER_ORDER)) ranks[layer] = rank++;
  return ranks;
}

struct Include {
  std::string file;  // relative to the source tree
  int line = 0;
  std::string layer;  // the layer the included header belongs to
};

// The project includes ("layer/header.h") of one file.
std::vector<Include> IncludesOf(const fs::path& path, const std::string& relative,
                                const std::map<std::string, int>& ranks) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*["<]([a-z_]+)/)");
  std::vector<Include> out;
  std::ifstream in(path);
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    std::smatch m;
    if (std::regex_search(text, m, kInclude) && ranks.count(m[1].str()))
      out.push_back({relative, line, m[1].str()});
  }
  return out;
}

// Every upward include under src/, as "file:line includes LAYER (above OWN)".
std::vector<std::string> UpwardIncludes(const fs::path& source_dir) {
  const std::map<std::string, int> ranks = LayerRanks();
  std::vector<std::string> problems;
  for (const auto& [layer, rank] : ranks) {
    fs::path dir = source_dir / "src" / layer;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      std::string relative = fs::relative(entry.path(), source_dir).string();
      for (const Include& inc : IncludesOf(entry.path(), relative, ranks)) {
        if (ranks.at(inc.layer) > rank)
          problems.push_back(inc.file + ":" + std::to_string(inc.line) + " includes " + inc.layer +
                             " (above " + layer + ")");
      }
    }
  }
  return problems;
}

TEST(Layers, OrderIsKnown) {
  auto ranks = LayerRanks();
  ASSERT_EQ(ranks.size(), 10u) << QNB_LAYER_ORDER;
  EXPECT_EQ(ranks.at("data"), 0);
  EXPECT_LT(ranks.at("articles"), ranks.at("print"));
  EXPECT_LT(ranks.at("print"), ranks.at("stock"));
  // The report's document and protocol know nothing of postings; the
  // posting makes its document through them.
  EXPECT_LT(ranks.at("nav"), ranks.at("stock"));
  EXPECT_EQ(ranks.at("shell"), 9);
}

TEST(Layers, NoFileIncludesALayerAboveItsOwn) {
  std::vector<std::string> problems = UpwardIncludes(QNB_SOURCE_DIR);
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  EXPECT_TRUE(problems.empty()) << all;
}

// The check itself finds an upward include in a tree made for the purpose.
TEST(Layers, CheckFindsAnUpwardInclude) {
  fs::path root = fs::temp_directory_path() / ("qnb_layers_" + std::to_string(::getpid()));
  fs::create_directories(root / "src" / "articles");
  fs::create_directories(root / "src" / "stock");
  std::ofstream(root / "src" / "articles" / "a.cpp")
      << "#include \"data/value.h\"\n#include \"articles/a.h\"\n  #include \"stock/s.h\"\n";
  std::ofstream(root / "src" / "stock" / "s.h") << "#include \"articles/a.h\"\n#include <vector>\n";
  std::vector<std::string> problems = UpwardIncludes(root);
  fs::remove_all(root);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], "src/articles/a.cpp:3 includes stock (above articles)");
}

}  // namespace
