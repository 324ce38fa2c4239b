// Placeholder: the real implementation replaces this file.
#include "settings/SettingsFormat.h"
void tokenize(const std::string&, std::vector<std::string>&, const std::string&) {}
float stringToFloat(const std::string&) { return 0; }
bool readSettingsNumber(const std::string&, float&) { return false; }
std::string settingsListFileName(const std::string& p) { return p + ".settings"; }
std::string settingsGroupFileName(const std::string& p, int, const std::string& g) { return p + "." + g; }
bool writeFileAtomically(const std::string&, const std::string&) { return false; }
bool readSettingsRecords(const std::string&, const std::vector<std::string>&, std::vector<SettingsRecord>&) { return false; }
bool writeSettingsRecords(const std::string&, const std::vector<SettingsRecord>&) { return false; }
std::vector<std::string> readSettingsNames(const std::string&) { return std::vector<std::string>(10); }
bool writeSettingsNames(const std::string&, const std::vector<std::string>&) { return false; }
