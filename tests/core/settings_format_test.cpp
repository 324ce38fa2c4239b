/*
 * Checks reading and writing of semicolon-separated settings text, from single tokens and numbers
 * up to whole records, matrices, name lists and transfer functions. Tests that need files create a
 * TempDir of their own, so no test depends on another's files or on test order. Input is often
 * written by hand and fed to a reader, while writer output is compared as exact text, which pins
 * the on-disk format from both sides. Refusal tests fill the output with marker values or a saved
 * copy first, so a reader that fails halfway and leaves partial results is noticed. The last test
 * adds a helper thread, because a wrong open there would hang instead of failing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestFiles.h"
#include "settings/SettingsFormat.h"
#include "transfer/TransferFunction.h"

namespace {

// Hands the text over as bytes, so carriage returns, blank lines and a missing final newline
// remain part of the test input.
void writeText(const std::string& path, const std::string& text)
{
    writeBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
}

} // namespace

TEST(SettingsFormat, TokenizeTreatsRunsOfSeparatorsAsOne)
{
    struct Case {
        std::string line;
        std::vector<std::string> fields;
    };
    // Empty fields vanish wherever they stand, so a line of separators gives no fields at all.
    // Spaces do not split, and a carriage return stays attached to the last field; code that uses
    // such a field has to cope with it, as the number reader does with "2\r".
    const std::vector<Case> cases = {
        {"CamZoom;;1.5;", {"CamZoom", "1.5"}},
        {";", {}},
        {"", {}},
        {";;a;b c;;", {"a", "b c"}},
        {"G2O;0;0\r", {"G2O", "0", "0\r"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> fields;
        tokenize(c.line, fields, ";");
        EXPECT_EQ(fields, c.fields) << c.line;
    }
}

TEST(SettingsFormat, NumbersReadTheLongestPrefixAndRefuseNonNumbers)
{
    struct Case {
        const char* text;
        bool accepted;
        float value;
    };
    // Parsing stops at the first character that cannot continue the number, and at least one digit
    // is required. 1e99 fits a double but exceeds the float maximum of about 3.4e38, so it is
    // refused instead of becoming infinity.
    const Case cases[] = {
        {"1.5", true, 1.5f},      {"  -0.25", true, -0.25f}, {"1.5abc", true, 1.5f}, {"2\r", true, 2.0f},
        {"1e-05", true, 1e-05f},  {"abc", false, 0.0f},      {"", false, 0.0f},      {"inf", false, 0.0f},
        {"nan", false, 0.0f},     {"1e99", false, 0.0f},
        // An "e" without exponent digits ends the number instead of spoiling it.
        {"2e", true, 2.0f},       {"1.5em", true, 1.5f},    {"-3E+x", true, -3.0f}, {"2.5e-3;", true, 0.0025f},
        {"+.5", true, 0.5f},      {"7.", true, 7.0f},       {".", false, 0.0f},     {"-e5", false, 0.0f},
        {"\t 4", true, 4.0f},
    };
    for (const Case& c : cases) {
        // No case expects -7, so finding it afterwards proves that a refused text left the output
        // untouched. Callers can therefore set a default first and ignore a failed read.
        float value = -7.0f;
        EXPECT_EQ(readSettingsNumber(c.text, value), c.accepted) << c.text;
        if (c.accepted)
            EXPECT_EQ(value, c.value) << c.text;
        else
            EXPECT_EQ(value, -7.0f) << c.text;
    }
    // The same prefix rule holds here, but a refused text yields 0, which the result alone cannot
    // tell from a real "0".
    EXPECT_EQ(stringToFloat("1.5abc"), 1.5f);
    EXPECT_EQ(stringToFloat("abc"), 0.0f);
    EXPECT_EQ(stringToFloat("0.9e"), 0.9f);
}

TEST(SettingsFormat, FileNames)
{
    EXPECT_EQ(settingsListFileName("dat/skewed_head.dat"), "dat/skewed_head.dat.settings");
    // Group numbers are padded to two digits: 3 becomes "03" while 10 stays "10". Changing the
    // padding would stop existing files from being found.
    EXPECT_EQ(settingsGroupFileName("dat/skewed_head.dat", 3, "tf"), "dat/skewed_head.dat.03.tf");
    EXPECT_EQ(settingsGroupFileName("dat/skewed_head.dat", 10, "camera"), "dat/skewed_head.dat.10.camera");
}

TEST(SettingsFormat, RecordsSkipUnknownShortAndNonNumericLines)
{
    TempDir dir;
    std::string path = dir.file("x.camera");
    // Three lines survive. The first splits into "CamZoom", "1.5" and a lone "\r", whose third
    // field is ignored. "CamRot;1;9" gives 1 because the first value counts, and "CamRot;0.5x"
    // gives 0.5 by the prefix rule. The others lack fields, use an unlisted key or hold no finite
    // number.
    writeText(path, "CamZoom;;1.5;\r\n;\n\nCamZoom\nOther;3\nCamTransX;abc\nCamTransY;nan\nCamRot;1;9\r\nCamRot;0.5x\n");
    std::vector<SettingsRecord> records;
    ASSERT_TRUE(readSettingsRecords(path, {"CamZoom", "CamTransX", "CamTransY", "CamRot"}, records));
    // A repeated key yields one record per line in file order; the matrix format, with sixteen
    // lines under one key, relies on such repeats.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].key, "CamZoom");
    EXPECT_EQ(records[0].value, 1.5f);
    EXPECT_EQ(records[1].key, "CamRot");
    EXPECT_EQ(records[1].value, 1.0f);
    EXPECT_EQ(records[2].value, 0.5f);

    // The vector still holds three records here, so this also shows that a failed read empties it
    // and does not leave stale results.
    EXPECT_FALSE(readSettingsRecords(dir.file("missing.camera"), {"CamZoom"}, records));
    EXPECT_TRUE(records.empty());
}

TEST(SettingsFormat, RecordsAreWrittenWithSixDigits)
{
    TempDir dir;
    std::string path = dir.file("x.options");
    ASSERT_TRUE(writeSettingsRecords(path, {{"EnableLight", 1.0f}, {"StepSize", 0.25f}, {"A", 1e-05f},
                                            {"B", 3.14159265f}, {"C", -0.5f}}));
    std::string text = readTextFile(path);
    // C runtimes differ in whether they print two or three exponent digits, so both spellings of
    // 1e-05 are accepted.
    EXPECT_TRUE(text == "EnableLight;1\nStepSize;0.25\nA;1e-05\nB;3.14159\nC;-0.5\n" ||
                text == "EnableLight;1\nStepSize;0.25\nA;1e-005\nB;3.14159\nC;-0.5\n")
        << text;
}

// Switches are ints: every digit is written, and a file written with six
// digits before still reads.
TEST(SettingsFormat, IntegerRecordsAreWrittenWhole)
{
    TempDir dir;
    std::string path = dir.file("x.options");
    // The third member selects whole-number output. 2147483647 needs 31 significant bits and a
    // float holds 24, so a record value stored as float would come out as 2147483648. StepSize
    // lacks the flag and 1234567 is therefore rounded to 1.23457e+06.
    ASSERT_TRUE(writeSettingsRecords(path, {{"EnableLight", 1234567, true},
                                            {"EnableAdaptStepSize", 0, true},
                                            {"EnablePreshading", -16777216, true},
                                            {"EnableTrilinInterpol", 2147483647, true},
                                            {"StepSize", 1234567.0f}}));
    EXPECT_EQ(readTextFile(path), "EnableLight;1234567\nEnableAdaptStepSize;0\nEnablePreshading;-16777216\n"
                                  "EnableTrilinInterpol;2147483647\nStepSize;1.23457e+06\n");
    std::vector<SettingsRecord> records;
    ASSERT_TRUE(readSettingsRecords(path, {"EnableLight", "EnablePreshading"}, records));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].value, 1234567.0f);
    EXPECT_EQ(records[1].value, -16777216.0f);

    writeText(path, "EnableLight;1.23457e+06\nEnablePreshading;1\n");
    ASSERT_TRUE(readSettingsRecords(path, {"EnableLight", "EnablePreshading"}, records));
    ASSERT_EQ(records.size(), 2u);
    // Digits lost in a six-digit file do not come back: 1.23457e+06 reads as 1234570, not 1234567.
    EXPECT_EQ(records[0].value, 1234570.0f);
    EXPECT_EQ(records[1].value, 1.0f);
}

// A matrix is taken whole or not at all: one unreadable element must not
// shift the later ones into its place.
TEST(SettingsFormat, MatrixIsTakenWholeOrNotAtAll)
{
    // Builds count lines whose values run 1, 2, 3 and so on, so an element's value reveals its
    // position. The line at index badAt gets the bad text instead; -1 matches no index and leaves
    // the lines intact.
    auto records = [](const std::string& key, int count, int badAt, const std::string& bad) {
        std::string text;
        for (int k = 0; k < count; ++k)
            text += key + ";" + (k == badAt ? bad : std::to_string(k + 1)) + "\n";
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        bool taken;
    };
    // Lines with other keys may stand between the elements, even unreadable ones, and whatever
    // follows the sixteenth element has no effect. The "others between" case cuts the first eight
    // lines off a full matrix, so elements 9 to 16 follow the foreign lines. An empty bad text
    // leaves "CamRot;", a key without a value.
    const std::vector<Case> cases = {
        {"sixteen", records("CamRot", 16, -1, ""), true},
        {"others between", "CamZoom;2\n" + records("CamRot", 8, -1, "") + "CamTransX;abc\n" +
                               records("CamRot", 16, -1, "").substr(records("CamRot", 8, -1, "").size()),
         true},
        {"seventeenth ignored", records("CamRot", 16, -1, "") + "CamRot;x\nCamRot;99\n", true},
        {"unreadable element", records("CamRot", 16, 5, "abc"), false},
        {"not finite", records("CamRot", 16, 0, "nan"), false},
        {"no value", records("CamRot", 16, 15, ""), false},
        {"fifteen", records("CamRot", 15, -1, ""), false},
        {"other key", records("LightRot", 16, -1, ""), false},
        {"empty", "", false},
    };
    TempDir dir;
    std::string path = dir.file("x.camera");
    for (const Case& c : cases) {
        writeText(path, c.text);
        // The marker -1 differs from the expected values 1 to 16. After a refusal all sixteen
        // elements must still hold it, so a reader may not fill the caller's matrix while it is
        // still parsing.
        float matrix[16];
        for (int k = 0; k < 16; ++k)
            matrix[k] = -1.0f;
        EXPECT_EQ(readSettingsMatrix(path, "CamRot", matrix), c.taken) << c.name;
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(matrix[k], c.taken ? float(k + 1) : -1.0f) << c.name << " element " << k;
    }
    float matrix[16] = {};
    EXPECT_FALSE(readSettingsMatrix(dir.file("missing.light"), "LightRot", matrix));
}

TEST(SettingsFormat, NamesListIsAlwaysTenNames)
{
    TempDir dir;
    std::string twelve = dir.file("twelve.settings");
    // Twelve lines go in and the first ten come out. Names are whole lines, not fields, so ";x"
    // belongs to the name, while the carriage return is removed.
    std::string text;
    for (int k = 1; k <= 12; ++k)
        text += "name " + std::to_string(k) + ";x\r\n";
    writeText(twelve, text);
    std::vector<std::string> names = readSettingsNames(twelve);
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names[0], "name 1;x");
    EXPECT_EQ(names[9], "name 10;x");

    std::string three = dir.file("three.settings");
    // Blank lines count as unnamed entries: skipping them would move "bones" from entry 3 to entry
    // 1. The last line counts although no newline ends it, and the list is filled up to ten.
    writeText(three, "\n\nbones");
    names = readSettingsNames(three);
    EXPECT_EQ(names, (std::vector<std::string>{"", "", "bones", "", "", "", "", "", "", ""}));

    // A missing list looks the same as ten unnamed entries; the returned vector carries no error.
    EXPECT_EQ(readSettingsNames(dir.file("missing.settings")), std::vector<std::string>(10));

    ASSERT_TRUE(writeSettingsNames(three, names));
    // Ten newlines are written, one per name including the empty ones, so positions survive
    // another read.
    EXPECT_EQ(readTextFile(three), "\n\nbones\n\n\n\n\n\n\n\n");
}

TEST(SettingsFormat, AtomicWriteReplacesOrLeavesTheOldFile)
{
    TempDir dir;
    std::string path = dir.file("entry.light");
    writeText(path, "old\n");
    ASSERT_TRUE(writeFileAtomically(path, "new\n"));
    EXPECT_EQ(readTextFile(path), "new\n");

    // A directory in the way: nothing is written and no temporary is left.
    std::string folderPath = dir.file("folder.tf");
    // A directory cannot be replaced by a regular file, which makes the write fail at its target
    // although the surrounding folder is writable.
    ASSERT_EQ(mkdir(folderPath.c_str(), 0755), 0);
    EXPECT_FALSE(writeFileAtomically(folderPath, "x\n"));
    struct stat info;
    ASSERT_EQ(stat(folderPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));

    // A folder that does not exist cannot take the temporary file.
    EXPECT_FALSE(writeFileAtomically(dir.file("no/such.tf"), "x\n"));

    // An unwritable folder keeps the old file (only checkable without root).
    std::string locked = dir.file("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    std::string lockedFile = locked + "/entry.tf";
    writeText(lockedFile, "old\n");
    // Creating or replacing a file needs write permission on its folder, not on the file itself,
    // so the folder is what gets locked.
    chmod(locked.c_str(), 0555);
    // Root passes permission checks regardless of the mode bits, so the refusal is tested only if
    // the lock really took effect.
    if (access(locked.c_str(), W_OK) != 0) {
        EXPECT_FALSE(writeFileAtomically(lockedFile, "new\n"));
        EXPECT_EQ(readTextFile(lockedFile), "old\n");
    }
    // Deleting a file needs write permission on its folder, so the mode is restored for the
    // cleanup of the temporary directory.
    chmod(locked.c_str(), 0755);

    // No temporary file is left behind by the refused writes.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, hence the sort. The listing does not descend into
    // "locked", so just these three top-level names are expected.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"entry.light", "folder.tf", "locked"}));
}

TEST(TransferFunctionFile, RoundTripKeepsBothLists)
{
    TempDir dir;
    std::string path = dir.file("a.dat.03.tf");
    TransferFunction saved;
    // A new transfer function already has end points at 0 and 1 in both lists, so one added point
    // makes three and sits at index 1.
    saved.addI2COControlPoint(0.25f, 0.125f, Color(10, 20, 30, 40));
    saved.addG2OControlPoint(0.5f, 0.75f);
    saved.saveToFile(path.c_str());
    EXPECT_EQ(readTextFile(path), "I2CO;0;0;0;0;0;255\nI2CO;0.25;0.125;10;20;30;40\nI2CO;1;1;255;255;255;255\n"
                                  "G2O;0;0\nG2O;0.5;0.75\nG2O;1;1\n");

    TransferFunction loaded;
    // Without its first point the list differs from the saved one, so the count of three below
    // shows that the load restored the point from the file.
    loaded.removeI2COControlPoint(0);
    loaded.loadFromFile(path.c_str());
    ASSERT_EQ(loaded.getI2COControlPointCount(), 3u);
    ASSERT_EQ(loaded.getG2OControlPointCount(), 3u);
    EXPECT_EQ(loaded.getI2COControlPoint(1).getIntensity(), 0.25f);
    EXPECT_EQ(loaded.getI2COControlPoint(1).getOpacity(), 0.125f);
    EXPECT_TRUE(loaded.getI2COControlPoint(1).getColor() == Color(10, 20, 30, 40));
    EXPECT_EQ(loaded.getG2OControlPoint(1).getOpacity(), 0.75f);

    // Six significant digits survive, the seventh does not.
    TransferFunction precise;
    // 0.123456789 is saved as 0.123457, so positions that differ only beyond six significant
    // digits become equal in the file.
    precise.addG2OControlPoint(0.123456789f, 0.5f);
    precise.saveToFile(path.c_str());
    loaded.loadFromFile(path.c_str());
    EXPECT_EQ(loaded.getG2OControlPoint(1).getGradient(), 0.123457f);
}

TEST(TransferFunctionFile, ReaderToleratesAndSkipsBadRecords)
{
    TempDir dir;
    std::string path = dir.file("b.tf");
    // Two I2CO records and one G2O record survive. A record with any bad needed field is dropped
    // as a whole, and the key must match entirely, so "I2COX" is not taken for "I2CO".
    writeText(path,
              "I2CO;0.5;0.8;300;-1;12.7;255\r\n"  // colour bytes wrap to their low eight bits
              "I2CO;;0.2;;0.1;1;2;3;4;extra;\n"   // empty fields vanish, extras ignored
              "I2CO;0.5;0.1;0;0;0;0\n"            // same intensity: the first record wins
              "I2CO;0.7;0.1;1;2;3\n"              // one colour byte short
              "I2CO;abc;0.1;1;2;3;4\n"            // position is not a number
              "I2CO;0.9;inf;1;2;3;4\n"            // opacity is not finite
              "I2CO;0.3;0.1;1;x;3;4\n"            // colour byte is not a number
              ";\n\nI2COX;0.4;0.1;1;2;3;4\n"
              "G2O;0.6;1.5abc\n"
              "G2O;0.7\n"
              "G2O;nan;1\n");
    TransferFunction tf;
    tf.loadFromFile(path.c_str());
    // The default end points are gone: valid records replace a list instead of joining it. The
    // order is by position, so 0.2 comes before 0.5 although it stands later in the file.
    ASSERT_EQ(tf.getI2COControlPointCount(), 2u);
    EXPECT_EQ(tf.getI2COControlPoint(0).getIntensity(), 0.2f);
    EXPECT_EQ(tf.getI2COControlPoint(0).getOpacity(), 0.1f);
    EXPECT_TRUE(tf.getI2COControlPoint(0).getColor() == Color(1, 2, 3, 4));
    EXPECT_EQ(tf.getI2COControlPoint(1).getIntensity(), 0.5f);
    EXPECT_EQ(tf.getI2COControlPoint(1).getOpacity(), 0.8f);
    // 300 - 256 = 44, -1 + 256 = 255, and 12.7 loses its fraction to become 12.
    EXPECT_TRUE(tf.getI2COControlPoint(1).getColor() == Color(44, 255, 12, 255));
    ASSERT_EQ(tf.getG2OControlPointCount(), 1u);
    EXPECT_EQ(tf.getG2OControlPoint(0).getGradient(), 0.6f);
    // An opacity above 1 is kept as read, not clamped.
    EXPECT_EQ(tf.getG2OControlPoint(0).getOpacity(), 1.5f);
}

// The reader sorts once at the end instead of once per record; the list must
// still be the one that adding the records one by one gives: sorted, and of
// records with the same position (float equality, so -0 equals 0) the first
// in the file. Modelled here by that rule itself on unsorted records full of
// repeats.
TEST(TransferFunctionFile, LoadGivesTheListOfAddingRecordsOneByOne)
{
    struct Point {
        float position, opacity;
        int red;
    };
    std::vector<Point> i2co, g2o;
    std::string content;
    // A fixed seed and unsigned wrap-around give the same sequence in every run. The shift drops
    // the low bits, which repeat after short periods in a generator of this kind.
    uint32_t state = 7u;
    auto next = [&](uint32_t range) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % range;
    };
    for (int k = 0; k < 400; ++k) {
        // 60 distinct positions for 400 records, so most are repeats.
        float position = float(next(60)) / 59.0f;
        if (position == 0.0f && next(2) == 0)
            position = -0.0f;
        // Opacity k/400 is different for each record and exact within six digits, so it identifies
        // which of several records at one position was kept.
        Point point{position, float(k) / 400.0f, int(next(256))};
        if (next(2) == 0) {
            i2co.push_back(point);
            content += "I2CO;" + formatSettingsNumber(point.position) + ";" + formatSettingsNumber(point.opacity) +
                       ";" + std::to_string(point.red) + ";0;0;255\n";
        } else {
            g2o.push_back(point);
            content += "G2O;" + formatSettingsNumber(point.position) + ";" + formatSettingsNumber(point.opacity) + "\n";
        }
    }
    // Deliberately simple reference: a record is added only if no earlier one has an equal
    // position. The kept positions are thus distinct, and the unstable std::sort cannot make the
    // order ambiguous.
    auto addOneByOne = [](const std::vector<Point>& records) {
        std::vector<Point> list;
        for (const Point& record : records) {
            bool taken = false;
            for (const Point& point : list)
                taken = taken || point.position == record.position;
            if (taken)
                continue;
            list.push_back(record);
            std::sort(list.begin(), list.end(), [](const Point& a, const Point& b) { return a.position < b.position; });
        }
        return list;
    };
    // The file holds the numbers as written, so the model reads them back too.
    for (std::vector<Point>* records : {&i2co, &g2o})
        for (Point& point : *records) {
            readSettingsNumber(formatSettingsNumber(point.position), point.position);
            readSettingsNumber(formatSettingsNumber(point.opacity), point.opacity);
        }
    const std::vector<Point> expectedI2CO = addOneByOne(i2co);
    const std::vector<Point> expectedG2O = addOneByOne(g2o);

    TempDir dir;
    std::string path = dir.file("many.tf");
    writeText(path, content);
    TransferFunction tf;
    tf.loadFromFile(path.c_str());
    ASSERT_EQ(tf.getI2COControlPointCount(), expectedI2CO.size());
    for (size_t k = 0; k < expectedI2CO.size(); ++k) {
        const TransferFunction::I2COControlPoint point = tf.getI2COControlPoint(int(k));
        EXPECT_EQ(point.getIntensity(), expectedI2CO[k].position) << k;
        // Plain equality treats -0 and 0 as the same, so the sign bit is compared as well to show
        // that the first zero in the file was the one kept.
        EXPECT_EQ(std::signbit(point.getIntensity()), std::signbit(expectedI2CO[k].position)) << k;
        EXPECT_EQ(point.getOpacity(), expectedI2CO[k].opacity) << k;
        EXPECT_EQ(point.getColor().getRed(), expectedI2CO[k].red) << k;
    }
    ASSERT_EQ(tf.getG2OControlPointCount(), expectedG2O.size());
    for (size_t k = 0; k < expectedG2O.size(); ++k) {
        const TransferFunction::G2OControlPoint point = tf.getG2OControlPoint(int(k));
        EXPECT_EQ(point.getGradient(), expectedG2O[k].position) << k;
        EXPECT_EQ(std::signbit(point.getGradient()), std::signbit(expectedG2O[k].position)) << k;
        EXPECT_EQ(point.getOpacity(), expectedG2O[k].opacity) << k;
    }
}

TEST(TransferFunctionFile, ListsWithoutRecordsKeepTheirPoints)
{
    TempDir dir;
    TransferFunction tf;
    tf.addI2COControlPoint(0.5f, 0.5f, Color(1, 1, 1, 1));
    tf.addG2OControlPoint(0.5f, 0.5f);

    // A missing file changes neither list: two default points plus the added one remain.
    tf.loadFromFile(dir.file("missing.tf").c_str());
    EXPECT_EQ(tf.getI2COControlPointCount(), 3u);
    EXPECT_EQ(tf.getG2OControlPointCount(), 3u);

    std::string onlyGradients = dir.file("g.tf");
    // The lists are replaced independently. With G2O records only, that list shrinks to the one
    // point read, and the I2CO list keeps its three.
    writeText(onlyGradients, "G2O;0.25;1\n");
    tf.loadFromFile(onlyGradients.c_str());
    EXPECT_EQ(tf.getI2COControlPointCount(), 3u);
    EXPECT_EQ(tf.getI2COControlPoint(1).getIntensity(), 0.5f);
    ASSERT_EQ(tf.getG2OControlPointCount(), 1u);
    EXPECT_EQ(tf.getG2OControlPoint(0).getGradient(), 0.25f);

    std::string empty = dir.file("empty.tf");
    writeText(empty, "");
    // A file without records leaves the single G2O point of the previous load in place and does
    // not bring the defaults back.
    tf.loadFromFile(empty.c_str());
    EXPECT_EQ(tf.getI2COControlPointCount(), 3u);
    EXPECT_EQ(tf.getG2OControlPointCount(), 1u);
}

TEST(TransferFunctionFile, UnwritableSaveKeepsTheOldFile)
{
    TempDir dir;
    std::string folderPath = dir.file("folder.tf");
    ASSERT_EQ(mkdir(folderPath.c_str(), 0755), 0);
    TransferFunction tf;
    // The save meets a directory under its target name; the check is that the directory is still
    // there afterwards.
    tf.saveToFile(folderPath.c_str());
    struct stat info;
    ASSERT_EQ(stat(folderPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

// Settings files are read only when they are regular files of a bounded
// size: a FIFO under a settings name would block the program (a guard opens
// its writing end whenever a reader waits on it, so an old reader that
// opened it ends and the test sees it), and a link to an endless device or
// a huge file would take all memory. None of them applies anything.
TEST(SettingsFormat, OnlyRegularFilesOfBoundedSizeAreRead)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("vol.dat.03.tf").c_str(), 0600), 0);
    // The link itself is small and harmless to inspect, so the file type has to be judged on what
    // it points to.
    ASSERT_EQ(::symlink("/dev/zero", dir.file("vol.dat.04.tf").c_str()), 0);
    // One byte over the limit, the smallest size that must be refused.
    writeText(dir.file("vol.dat.05.tf"), std::string(settingsFileByteLimit + 1, '#'));
    std::string manyPoints;
    // The inclusive bound writes one point too many. Positions are distinct, so dropping repeats
    // cannot bring the count down, and the text stays far below the byte limit, leaving the point
    // count as the sole reason for refusal.
    for (size_t i = 0; i <= transferFunctionPointLimit; ++i)
        manyPoints += "G2O;" + std::to_string(i) + ";0.5\n";
    writeText(dir.file("vol.dat.06.tf"), manyPoints);
    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"vol.dat.03.tf", "not a regular file"},
        {"vol.dat.04.tf", "not a regular file"},
        {"vol.dat.05.tf", "larger than the 1024 kB"},
        {"vol.dat.06.tf", "more than 4096 points"},
    };
    const std::string fifo = dir.file("vol.dat.03.tf");
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.name);
        const std::string file = dir.file(bad.name);
        std::atomic<bool> done{false};
        std::atomic<bool> opened{false};
        std::thread guard([&] {
            while (!done) {
                // A non-blocking open for writing fails on a FIFO that nobody has open for
                // reading, so success here means that a reader under test opened it.
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    opened = true;
                    ::close(fd);
                }
                std::this_thread::yield();
            }
        });
        TransferFunction tf;
        // The copy's text is compared after the refused load, which shows that neither list was
        // partly replaced.
        const TransferFunction before = tf;
        std::string error;
        EXPECT_FALSE(tf.loadFromFile(file.c_str(), &error));
        EXPECT_EQ(tf.fileText(), before.fileText());
        std::vector<SettingsRecord> records;
        // The point limit belongs to the transfer function loader. The plain record reader accepts
        // the "06" file, which is a regular file of allowed size; the matrix reader still refuses
        // it because it holds no CamRot lines.
        const bool isTf = std::string(bad.name).find("06") != std::string::npos;
        EXPECT_EQ(readSettingsRecords(file, {"G2O"}, records), isTf);
        float matrix[16] = {};
        EXPECT_FALSE(readSettingsMatrix(file, "CamRot", matrix));
        // Lines of the "06" file would be taken as names, so ten empty names are expected only for
        // the other three.
        if (!isTf) {
            EXPECT_EQ(readSettingsNames(file), std::vector<std::string>(10));
        }
        // The flag must be set before the join, or the guard would loop forever. The checks since
        // the thread started are EXPECTs because an ASSERT would return early and destroy a
        // joinable thread, which ends the program.
        done = true;
        guard.join();
        EXPECT_FALSE(opened) << "the FIFO was opened for reading";
        // rfind with position 0 matches only at the start, so the message has to begin with the
        // file's path, followed somewhere by the reason.
        EXPECT_EQ(error.rfind(file, 0), 0u) << error;
        EXPECT_NE(error.find(bad.reason), std::string::npos) << error;
    }
}
