#pragma once
// The "Save/Load" commands: the entry list of the current data set and the
// load and save of its group files.

#include <string>

void readSettingsList();
void fillSettingsListBox();
void onSettingsEntrySelected(int id);
void onLoadSettings(int id);
void onSaveSettings(int id);
// The place entry N (1..10) of the current list is read from (a base path as
// settings/SettingsPlaces.h has it).
std::string settingsEntryBase(int entryNumber);
