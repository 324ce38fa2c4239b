// Fuzz target: the reader of the files a scan too large for memory is
// converted into once (volume/ConvertedScanFile). The input is the whole
// file. A file the reader takes must hold exactly the samples its header
// announces and then a record that, written again, gives the same bytes;
// the record parser alone must refuse or take the input's bytes without
// reading outside them.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/fuzz/FuzzFiles.h"
#include "volume/ConvertedScanFile.h"
#include "volume/DatFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ConvertedScanRecord record;
    std::string problem;
    if (parseConvertedScanRecord(data, size, record, problem)) {
        const std::string again = convertedScanRecordBytes(record);
        if (again.size() != size || std::memcmp(again.data(), data, size) != 0)
            std::abort();
    } else if (problem.empty()) {
        std::abort();
    }
    const std::string path = writeFuzzFile("input.converted.dat", data, size);
    const bool taken = readConvertedScanFile(path, record, problem);
    noteFuzzOutcome(taken);
    if (!taken)
        return problem.empty() ? (std::abort(), 0) : 0;
    const uint64_t samplesEnd =
        datHeaderBytes + uint64_t(record.width) * uint64_t(record.height) * uint64_t(record.depth) * 2;
    if (size < samplesEnd || record.width != (data[0] | data[1] << 8) || record.height != (data[2] | data[3] << 8) ||
        record.depth != (data[4] | data[5] << 8))
        std::abort();
    const std::string again = convertedScanRecordBytes(record);
    if (again.size() != size - samplesEnd || std::memcmp(again.data(), data + samplesEnd, again.size()) != 0)
        std::abort();
    return 0;
}
