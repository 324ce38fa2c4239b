#include "settings/SettingsFormat.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/RegularFile.h"

namespace {

const size_t settingsEntryCount = 10;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The longest prefix of text, after leading white space, that reads as a
// decimal number: a sign, digits with at most one point, and an exponent only
// where digits follow its "e". Stream extraction alone would refuse "2e" or
// "1.5em" outright instead of taking 2 and 1.5. Empty when no digit leads.
std::string numericPrefix(const std::string& text)
{
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    const size_t start = i;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    for (; i < n && isDigit(text[i]); ++i)
        ++digits;
    if (i < n && text[i] == '.')
        for (++i; i < n && isDigit(text[i]); ++i)
            ++digits;
    if (digits == 0)
        return std::string();
    size_t end = i;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < n && isDigit(text[j])) {
            while (j < n && isDigit(text[j]))
                ++j;
            end = j;
        }
    }
    return text.substr(start, end - start);
}

// The files are shared between machines, so numbers are read and written
// with the classic "C" conventions whatever locale the process runs in.
bool extractFloat(const std::string& text, float& value)
{
    value = 0.0f;
    std::string prefix = numericPrefix(text);
    if (prefix.empty())
        return false;
    std::istringstream stream(prefix);
    stream.imbue(std::locale::classic());
    stream >> value;
    return !stream.fail();
}

// Both line ends are accepted: a CR before the LF belongs to the break.
void dropCarriageReturn(std::string& line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

} // namespace

void tokenize(const std::string& line, std::vector<std::string>& fields, const std::string& delimiters)
{
    size_t start = line.find_first_not_of(delimiters);
    while (start != std::string::npos) {
        size_t end = line.find_first_of(delimiters, start);
        if (end == std::string::npos) {
            fields.push_back(line.substr(start));
            return;
        }
        fields.push_back(line.substr(start, end - start));
        start = line.find_first_not_of(delimiters, end);
    }
}

float stringToFloat(const std::string& text)
{
    float value = 0.0f;
    if (!extractFloat(text, value))
        return 0.0f;
    return value;
}

bool readSettingsNumber(const std::string& text, float& value)
{
    float read = 0.0f;
    if (!extractFloat(text, read) || !std::isfinite(read))
        return false;
    value = read;
    return true;
}

std::string settingsListFileName(const std::string& dataPath)
{
    return dataPath + ".settings";
}

std::string settingsGroupFileName(const std::string& dataPath, int entryNumber, const std::string& group)
{
    char number[16];
    std::snprintf(number, sizeof number, "%02d", entryNumber);
    return dataPath + "." + number + "." + group;
}

bool readSettingsText(const std::string& fileName, std::string& text, std::string& error)
{
    text.clear();
    uint64_t size = 0;
    std::FILE* file = openRegularFile(fileName, size, error);
    if (file == nullptr)
        return false;
    // The size is read again from the stream: a file that grows while it is
    // read still ends at the limit.
    char buffer[65536];
    bool tooLarge = size > settingsFileByteLimit;
    while (!tooLarge) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, file);
        if (got == 0)
            break;
        text.append(buffer, got);
        tooLarge = text.size() > settingsFileByteLimit;
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (tooLarge) {
        text.clear();
        error = fileName + ": larger than the " + std::to_string(settingsFileByteLimit >> 10) +
                " kB a settings file may hold; not read";
        return false;
    }
    if (failed) {
        text.clear();
        error = fileName + ": cannot read: " + std::strerror(errno);
        return false;
    }
    return true;
}

std::vector<std::string> settingsLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        dropCarriageReturn(lines.back());
        start = end + 1;
    }
    return lines;
}

bool settingsFileExists(const std::string& fileName)
{
    struct stat info;
    return ::stat(fileName.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool readSettingsRecords(const std::string& fileName, const std::vector<std::string>& keys,
                         std::vector<SettingsRecord>& records)
{
    records.clear();
    std::string text, error;
    if (!readSettingsText(fileName, text, error))
        return false;
    std::vector<std::string> fields;
    for (const std::string& line : settingsLines(text)) {
        fields.clear();
        tokenize(line, fields, ";");
        if (fields.size() < 2)
            continue;
        bool known = false;
        for (const std::string& key : keys)
            known = known || fields[0] == key;
        float value = 0.0f;
        if (known && readSettingsNumber(fields[1], value))
            records.push_back(SettingsRecord{fields[0], value});
    }
    return true;
}

bool readSettingsMatrix(const std::string& fileName, const std::string& key, float* matrix)
{
    std::string text, error;
    if (!readSettingsText(fileName, text, error))
        return false;
    float read[16];
    int count = 0;
    std::vector<std::string> fields;
    for (const std::string& line : settingsLines(text)) {
        if (count == 16)
            break;
        fields.clear();
        tokenize(line, fields, ";");
        if (fields.empty() || fields[0] != key)
            continue;
        // An element that does not read ends the matrix: skipping it would
        // move every later element one place forward.
        if (fields.size() < 2 || !readSettingsNumber(fields[1], read[count]))
            return false;
        ++count;
    }
    if (count < 16)
        return false;
    std::copy(read, read + 16, matrix);
    return true;
}

std::string formatSettingsNumber(float value)
{
    // Default stream formatting is printf's %g with six significant digits.
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << value;
    return text.str();
}

std::string settingsRecordsText(const std::vector<SettingsRecord>& records)
{
    std::string content;
    for (const SettingsRecord& record : records) {
        // An integer too large for a long long (no int is) falls back to %g
        // rather than overflow.
        const bool wholeNumber = record.integer && std::isfinite(record.value) && std::fabs(record.value) < 9.0e18;
        content += record.key + ";" +
                   (wholeNumber ? std::to_string((long long)std::trunc(record.value))
                                : formatSettingsNumber(float(record.value))) +
                   "\n";
    }
    return content;
}

bool writeSettingsRecords(const std::string& fileName, const std::vector<SettingsRecord>& records)
{
    return writeFileAtomically(fileName, settingsRecordsText(records));
}

std::vector<std::string> readSettingsNames(const std::string& fileName)
{
    std::vector<std::string> names(settingsEntryCount);
    std::string text, error;
    if (!readSettingsText(fileName, text, error))
        return names;
    const std::vector<std::string> lines = settingsLines(text);
    for (size_t k = 0; k < settingsEntryCount && k < lines.size(); ++k)
        names[k] = lines[k];
    return names;
}

std::string settingsNamesText(const std::vector<std::string>& names)
{
    std::string content;
    for (const std::string& name : names)
        content += name + "\n";
    return content;
}

bool writeSettingsNames(const std::string& fileName, const std::vector<std::string>& names)
{
    return writeFileAtomically(fileName, settingsNamesText(names));
}
