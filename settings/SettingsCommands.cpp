// Placeholder: the real implementation replaces this file.
#include "settings/SettingsCommands.h"
void readSettingsList() {}
void writeSettingsList() {}
void fillSettingsListBox() {}
void onSettingsEntrySelected(int) {}
void onLoadSettings(int) {}
void onSaveSettings(int) {}
