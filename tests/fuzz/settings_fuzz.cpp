// Fuzz target: every reader of the settings files beside a data set. The
// same input is read as the entry list, as each group file (camera,
// clipping, options, light) with that group's keys and matrices, as a
// tf file, and as the journal of a save cut off half-way. Every
// record handed back must carry one of the asked keys and a finite value.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "settings/SettingsFormat.h"
#include "settings/SettingsSave.h"
#include "tests/fuzz/FuzzFiles.h"
#include "transfer/TransferFunction.h"

namespace {

void readGroup(const std::string& path, const std::vector<std::string>& keys)
{
    std::vector<SettingsRecord> records;
    readSettingsRecords(path, keys, records);
    for (const SettingsRecord& record : records) {
        bool known = false;
        for (const std::string& key : keys)
            known = known || record.key == key;
        if (!known || !std::isfinite(record.value))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = writeFuzzFile("input.settings", data, size);

    if (readSettingsNames(path).size() != 10)
        std::abort();
    readGroup(path, {"CamZoom", "CamTransX", "CamTransY"});
    readGroup(path, {"ClipXMax", "ClipXMin", "ClipYMax", "ClipYMin", "ClipZMax", "ClipZMin"});
    readGroup(path, {"EnableLight", "EnableAdaptStepSize", "EnablePreshading", "EnableTrilinInterpol",
                     "EnableProgressRefine", "StepSize", "EnablePreciseRays"});
    readGroup(path, {"LightFollowsCamera"});
    for (const char* key : {"CamRot", "LightRot"}) {
        // Whole or not at all: a refused matrix keeps every old element.
        float matrix[16];
        for (int i = 0; i < 16; ++i)
            matrix[i] = float(i);
        if (readSettingsMatrix(path, key, matrix)) {
            for (float element : matrix)
                if (!std::isfinite(element))
                    std::abort();
        } else {
            for (int i = 0; i < 16; ++i)
                if (matrix[i] != float(i))
                    std::abort();
        }
    }

    TransferFunction transferFunction;
    transferFunction.loadFromFile(path.c_str());
    if (transferFunction.getI2COControlPointCount() == 0 || transferFunction.getG2OControlPointCount() == 0)
        std::abort();
    for (unsigned i = 1; i < transferFunction.getI2COControlPointCount(); ++i)
        if (!(transferFunction.getI2COControlPoint(int(i) - 1).getIntensity() <
              transferFunction.getI2COControlPoint(int(i)).getIntensity()))
            std::abort();
    for (unsigned i = 1; i < transferFunction.getG2OControlPointCount(); ++i)
        if (!(transferFunction.getG2OControlPoint(int(i) - 1).getGradient() <
              transferFunction.getG2OControlPoint(int(i)).getGradient()))
            std::abort();

    // The same input as the journal of a save that was cut off (or one
    // someone planted): the roll-back touches nothing but the data set's
    // settings names and their temporary names, and the journal goes.
    const std::string base = fuzzFilePath("vol.dat");
    const std::string bystander = writeFuzzFile("vol.dat.notes", data, 0);
    const std::string journal = writeFuzzFile("vol.dat.settings-journal", data, size);
    rollBackInterruptedSave(journal, settingsFilesOf(base));
    struct stat info;
    if (::lstat(journal.c_str(), &info) == 0 || ::lstat(bystander.c_str(), &info) != 0)
        std::abort();

    // The number reader on its own, as the fields reach it.
    const std::string text(reinterpret_cast<const char*>(data), size);
    float value = 0.0f;
    if (readSettingsNumber(text, value) && !std::isfinite(value))
        std::abort();
    stringToFloat(text);
    return 0;
}
