#pragma once
// The "Save/Load" commands: the entry list of the current data set and the
// load and save of its group files.

void readSettingsList();
void fillSettingsListBox();
void onSettingsEntrySelected(int id);
void onLoadSettings(int id);
void onSaveSettings(int id);
