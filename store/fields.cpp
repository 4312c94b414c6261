/*
 * Defines the layout of the program's tables: the field lists of the collection, help and settings
 * tables, and the index tags of a collection. Each list is built on its first call and then shared
 * by reference. The settings table keeps a group of numbered fields for each of the seven
 * collections, and the two name helpers spell those names for the code that reads and writes them.
 */
#include "store/store.h"

namespace store {

// Joins stem and number without a separator: "NORDER" and 3 give "NORDER3".
std::string CollectionField(const std::string& stem, int n) {
  return stem + std::to_string(n);
}

// Preset first, collection second: k = 2, n = 5 gives "CAUTHOR2_5".
std::string AuthorField(int k, int n) {
  return "CAUTHOR" + std::to_string(k) + "_" + std::to_string(n);
}

const std::vector<dbf::FieldDef>& SampleFields() {
  static const std::vector<dbf::FieldDef> fields = {
      {"TOPICNO", 'N', 6, 0}, {"VELMO", 'N', 2, 0}, {"T_DELETE", 'N', 1, 0}, {"DATE", 'D', 8, 0},
      {"AUTHOR", 'C', 40, 0}, {"LIKE", 'N', 1, 0},  {"INFO1", 'C', 15, 0},   {"INFO2", 'C', 15, 0},
      {"TOPIC", 'C', 65, 0},  {"LINK", 'C', 70, 0}, {"CODE", 'M', 10, 0},
  };
  return fields;
}

const std::vector<dbf::FieldDef>& HelpFields() {
  static const std::vector<dbf::FieldDef> fields = [] {
    std::vector<dbf::FieldDef> f;
    // Five languages with four letters each give 20 memo fields, TEXT1A .. TEXT5D.
    for (int lang = 1; lang <= 5; ++lang)
      for (char letter : {'A', 'B', 'C', 'D'})
        f.push_back({"TEXT" + std::to_string(lang) + letter, 'M', 10, 0});
    return f;
  }();
  return fields;
}

const std::vector<dbf::FieldDef>& SystemFields() {
  static const std::vector<dbf::FieldDef> fields = [] {
    std::vector<dbf::FieldDef> f;
    auto add = [&](const std::string& name, char type, int len, int dec = 0) {
      f.push_back({name, type, len, dec});
    };
    // Adds one field for each collection 1 .. 7, so a new setting kept per collection needs a
    // single call.
    auto perCollection = [&](const std::string& stem, char type, int len) {
      for (int n = 1; n <= 7; ++n) add(CollectionField(stem, n), type, len);
    };
    add("NDSTYLE", 'N', 1);
    add("NDCOLORF", 'N', 8);
    add("NDCOLORB", 'N', 8);
    // The width of 3 includes the decimal point, so a value such as 0.5 fits with one digit on
    // each side.
    add("NDGRADPOS", 'N', 3, 1);
    add("LDDIRECT", 'L', 1);
    add("CDBRUSH", 'C', 20);
    add("NBSCOLOR", 'N', 8);
    for (int k = 1; k <= 6; ++k) add("NBRCOLOR" + std::to_string(k), 'N', 8);
    for (int k = 1; k <= 5; ++k) add("NFVALUE" + std::to_string(k), 'N', 8);
    add("LVELMOUPD", 'L', 1);
    perCollection("NRECORDS", 'N', 3);
    add("LFUPDATE", 'L', 1);
    add("NFWHDIR", 'N', 1);
    for (int k = 1; k <= 5; ++k) add("CFWHDIR" + std::to_string(k), 'C', 30);
    add("CEDITDIR", 'C', 50);
    perCollection("NORDER", 'N', 1);
    perCollection("NTVELMO", 'N', 1);
    // Four digits hold at most 9999, the limit that SAVE_SYS applies before it stores a record
    // number.
    perCollection("NTRECORD", 'N', 4);
    perCollection("NNEWAPP", 'N', 1);
    perCollection("NSTOPIC", 'N', 6);
    perCollection("NETOPIC", 'N', 6);
    perCollection("NSSTOPIC", 'N', 6);
    perCollection("NESTOPIC", 'N', 6);
    // The collection is the outer loop, so the nine presets of one collection lie side by side:
    // CAUTHOR1_1 .. CAUTHOR9_1, then CAUTHOR1_2.
    for (int n = 1; n <= 7; ++n)
      for (int k = 1; k <= 9; ++k) add(AuthorField(k, n), 'C', 25);
    perCollection("NAUTHPOS", 'N', 1);
    add("NSAMPLE", 'N', 1);
    perCollection("NTSELECT", 'N', 1);
    add("NFSELECT", 'N', 1);
    perCollection("CTFILTER1", 'C', 20);
    perCollection("CTFILTER2", 'C', 20);
    // The first text is stored 40 wide, the other 29 only 20.
    add("CLANG1", 'C', 40);
    for (int i = 2; i <= 30; ++i) add("CLANG" + std::to_string(i), 'C', 20);
    perCollection("NTFILTER", 'N', 1);
    return f;
  }();
  return fields;
}

const std::vector<kit::CdxItem>& CollectionTags() {
  // TOPIC, LINK and the memo CODE have no tag here.
  static const std::vector<kit::CdxItem> tags = {"TOPICNO", "VELMO", "T_DELETE", "DATE",
                                                 "AUTHOR",  "LIKE",  "INFO1",    "INFO2"};
  return tags;
}

}  // namespace store
