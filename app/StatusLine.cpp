// Console capture for the status line. iostreams get a stream buffer that
// passes every character on to the one it replaces and collects the current
// line; C stdio gets FILE streams (fopencookie) that write into the original
// stdout and stderr, so printf and iostream output keep their relative order
// and buffering. Finished lines go to one place guarded by a mutex; the
// control thread copies them into the live string.

#include "app/StatusLine.h"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <thread>

#include "state/AppState.h"
#include "controls/Controls.h"

std::string statusMessage;
std::string statusReadout;
Control* statusMessageText = nullptr;
Control* statusReadoutText = nullptr;

namespace {

const unsigned errorColor = 0xFF4040FFu;  // ImGui's packing: red 255, green 64, blue 64

// The last line waiting for the control thread; never destroyed either, since
// output at the end of the process may still arrive.
std::mutex& pendingMutex = *new std::mutex;
std::string& pendingLine = *new std::string;
bool pendingError = false;
bool pendingFresh = false;
std::thread::id controlThread;
bool capturing = false;
bool messageIsError = false;  // for a message set before the controls exist

void publishLine(const std::string& line, bool error)
{
    // Whitespace-only lines (the empty lines between start-up steps) are no message.
    if (line.find_first_not_of(" \t") == std::string::npos)
        return;
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        pendingLine = line;
        pendingError = error;
        pendingFresh = true;
    }
    if (std::this_thread::get_id() == controlThread)
        updateStatusFromConsole();
}

// Collects the characters of one stream into lines. A carriage return starts
// the line afresh, as it does on the console.
class LineCollector {
public:
    explicit LineCollector(bool error) : error(error) {}
    void add(const char* text, size_t count)
    {
        std::string finished;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (size_t i = 0; i < count; ++i) {
                const char c = text[i];
                if (c == '\n') {
                    finished = line;  // only the last finished line matters
                    line.clear();
                } else if (c == '\r') {
                    line.clear();
                } else if (line.size() < 4096) {
                    line += c;
                }
            }
        }
        if (!finished.empty())
            publishLine(finished, error);
    }

private:
    std::mutex mutex;
    std::string line;
    bool error;
};

// On the heap and never destroyed, like the stream buffers that use them.
LineCollector& outLines = *new LineCollector(false);
LineCollector& errLines = *new LineCollector(true);

class TeeBuffer : public std::streambuf {
public:
    TeeBuffer(std::streambuf* target, LineCollector& lines) : target(target), lines(lines) {}

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return target->pubsync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
        const char ch = traits_type::to_char_type(c);
        lines.add(&ch, 1);
        return target->sputc(ch);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        lines.add(text, size_t(count));
        return target->sputn(text, count);
    }
    int sync() override { return target->pubsync(); }

private:
    std::streambuf* target;
    LineCollector& lines;
};

struct CookieTarget {
    FILE* file;
    LineCollector* lines;
};

ssize_t cookieWrite(void* cookie, const char* text, size_t count)
{
    CookieTarget* target = static_cast<CookieTarget*>(cookie);
    target->lines->add(text, count);
    const size_t written = std::fwrite(text, 1, count, target->file);
    std::fflush(target->file);
    return written == count ? ssize_t(count) : -1;
}

// A FILE that copies its lines into lines and writes them on to file.
FILE* openTeeFile(FILE* file, LineCollector& lines, int buffering)
{
    cookie_io_functions_t functions = {};
    functions.write = cookieWrite;
    FILE* tee = fopencookie(new CookieTarget{file, &lines}, "w", functions);
    if (tee != nullptr)
        setvbuf(tee, nullptr, buffering, 0);
    return tee;
}

} // namespace

void captureConsoleForStatus()
{
    if (capturing)
        return;
    capturing = true;
    controlThread = std::this_thread::get_id();
    std::fflush(stdout);
    std::fflush(stderr);
    // The C++ streams write through the original FILEs, so both kinds of
    // output keep one order.
    // Never destroyed: the streams are flushed at the very end of the
    // process, after every static object is gone.
    std::cout.rdbuf(new TeeBuffer(std::cout.rdbuf(), outLines));
    std::cerr.rdbuf(new TeeBuffer(std::cerr.rdbuf(), errLines));
    // Unbuffered: every printf reaches the original FILE at once, in its
    // place among the iostream output, and is flushed there, as an explicit
    // fflush(stdout) after it would have done.
    FILE* out = openTeeFile(stdout, outLines, _IONBF);
    FILE* err = openTeeFile(stderr, errLines, _IONBF);
    if (out != nullptr)
        stdout = out;
    if (err != nullptr)
        stderr = err;
}

void updateStatusFromConsole()
{
    if (capturing && std::this_thread::get_id() != controlThread)
        return;
    std::string line;
    bool error = false;
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        if (!pendingFresh)
            return;
        line = pendingLine;
        error = pendingError;
        pendingFresh = false;
    }
    showStatusMessage(line, error);
}

void showStatusMessage(const std::string& text, bool error)
{
    // Tabs of sub-step lines would show as unknown glyphs.
    std::string shown = text;
    for (char& c : shown)
        if (c == '\t')
            c = ' ';
    messageIsError = error;
    if (statusMessageText == nullptr) {
        statusMessage = shown;
        return;
    }
    statusMessageText->set_text(shown);
    setTextColor(statusMessageText, error ? errorColor : 0u);
}

void showDataSetStatus()
{
    if (loadedVolumeIndex < 0 || loadedVolumeIndex >= int(volumeNames.size()))
        return;
    showStatusMessage(volumeNames[size_t(loadedVolumeIndex)] + ": " + std::to_string(volume.getWidth()) + " x " +
                          std::to_string(volume.getHeight()) + " x " + std::to_string(volume.getDepth()) +
                          " voxels",
                      false);
}

void showStatusReadout(const std::string& text)
{
    if (statusReadoutText == nullptr) {
        statusReadout = text;
        return;
    }
    if (statusReadout != text)
        statusReadoutText->set_text(text);
}

void addStatusLine(Control* root)
{
    Control* panel = addPanel(root, "", true);
    panel->pinnedToBottom = true;
    statusMessageText = addLiveText(panel, &statusMessage);
    statusReadoutText = addLiveText(panel, &statusReadout);
    setTextColor(statusMessageText, messageIsError ? errorColor : 0u);
}
