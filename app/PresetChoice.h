#pragma once
// The "Preset" list: picking a preset replaces the transfer function and sets
// the options it is made for (its volume mode, lights, preshading) through
// their controls, so the panel shows them. A preset picked in a slice mode
// thus switches to its volume mode. The list shows "custom" once the points
// are edited or a settings entry is loaded (views/TransferTextures,
// views/SettingsCommands); "custom" is in the list only then.

class Control;

// Adds the list to the Transfer Function rollout.
void addPresetList(Control* rollout);
// "Preset": applies the preset selectedPreset names.
void onPresetSelected(int id);
// Selects preset index in the list and applies it, as a pick by the user.
void choosePreset(int index);
