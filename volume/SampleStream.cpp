/*
 * Delivers a scan's bytes in order from raw, gzip or bzip2 data. open starts the decoder and
 * passes over the skipped bytes by reading them, and each later read goes on where the last one
 * stopped. Gzip runs through zlib's own buffered reader, while bzip2 is fed from the input buffer,
 * where inputStart to inputEnd marks the bytes not yet decoded and fill loads more once they are
 * used up. produced counts the bytes delivered since the skip and serves the error messages.
 */
#include "volume/SampleStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <bzlib.h>
#include <unistd.h>
#include <zlib.h>

#include "base/RegularFile.h"

SampleStream::~SampleStream() { close(); }

// gzclose closes the duplicated descriptor and fclose the original. Pointers are cleared, so a
// second call does nothing.
void SampleStream::close()
{
    if (zlib) {
        gzclose(static_cast<gzFile>(zlib));
        zlib = nullptr;
    }
    if (bzip2) {
        BZ2_bzDecompressEnd(static_cast<bz_stream*>(bzip2));
        delete static_cast<bz_stream*>(bzip2);
        bzip2 = nullptr;
    }
    if (file)
        std::fclose(file);
    file = nullptr;
}

bool SampleStream::open(const std::string& path, uint64_t offset, SampleEncoding how, uint64_t skip,
                        std::string& error, bool plainAllowed)
{
    close();
    name = path;
    encoding = how;
    produced = 0;
    fileEnded = false;
    memberEnded = false;
    inputStart = inputEnd = 0;
    uint64_t size = 0;
    file = openRegularFile(path, size, error);
    if (!file)
        return false;
    if (::fseeko(file, off_t(offset), SEEK_SET) != 0) {
        error = path + ": cannot read from byte " + std::to_string(offset) + ": " + std::strerror(errno);
        close();
        return false;
    }
    if (encoding == SampleEncoding::bzip2)
        input.resize(size_t(1) << 20);
    if (encoding == SampleEncoding::gzip) {
        // zlib's own reader, as the NIfTI library reads: members one after
        // the other, data that is not compressed passed through as it is.
        const int descriptor = ::dup(::fileno(file));
        // The duplicate gives zlib a descriptor of its own; sharing one would close it twice.
        gzFile stream = descriptor < 0 ? nullptr : gzdopen(descriptor, "rb");
        if (!stream) {
            // A failed gzdopen leaves the descriptor open, so it is closed here.
            if (descriptor >= 0)
                ::close(descriptor);
            error = path + ": cannot start the gzip decoder";
            close();
            return false;
        }
        // The buffer size can only be set before the first read.
        gzbuffer(stream, 1u << 20);
        zlib = stream;
        // gzdirect tells once the first byte is read.
        if (!plainAllowed && (gzungetc(gzgetc(stream), stream) < 0 || gzdirect(stream))) {
            // Empty data also ends here, since gzgetc gives -1 and gzungetc refuses it. Otherwise
            // the tested byte has been pushed back for read.
            error = path + ": the data is not gzip-compressed";
            close();
            return false;
        }
    } else if (encoding == SampleEncoding::bzip2) {
        // The parentheses zero the struct, and null allocator fields make libbz2 use malloc and
        // free.
        bz_stream* stream = new bz_stream();
        if (BZ2_bzDecompressInit(stream, 0, 0) != BZ_OK) {
            delete stream;
            error = path + ": cannot start the bzip2 decoder";
            close();
            return false;
        }
        bzip2 = stream;
    }
    // Skips in parts of at most 64 KB: 100000 bytes take one read of 65536 and one of 34464. With
    // nothing to skip the buffer is empty and the loop does not run.
    std::vector<unsigned char> passed(size_t(std::min<uint64_t>(skip, uint64_t(1) << 16)));
    while (skip > 0) {
        const size_t part = size_t(std::min<uint64_t>(skip, passed.size()));
        if (!read(passed.data(), part, error))
            return false;
        skip -= part;
    }
    // Counts again from the first byte after the skip.
    produced = 0;
    return true;
}

bool SampleStream::fill(std::string& error)
{
    if (inputStart < inputEnd || fileEnded)
        return true;
    // Cleared so that a failure without an error code is not reported with an older one.
    errno = 0;
    inputStart = 0;
    inputEnd = std::fread(input.data(), 1, input.size(), file);
    if (std::ferror(file)) {
        error = name + ": cannot read: " + (errno ? std::strerror(errno) : "read error");
        return false;
    }
    // Only a read of zero bytes marks the end; a short one still leaves input to decode.
    fileEnded = inputEnd == 0;
    return true;
}

// On failure out may be partly written, and produced is not advanced.
bool SampleStream::read(unsigned char* out, size_t bytes, std::string& error)
{
    const auto shortData = [&](size_t got) {
        error = name + ": the " + (encoding == SampleEncoding::gzip ? "gzip-compressed " :
                                   encoding == SampleEncoding::bzip2 ? "bzip2-compressed " : "") +
                "data ends after " + std::to_string(produced + got) + " bytes, before the samples the header announces";
        return false;
    };
    if (zlib) {
        size_t done = 0;
        while (done < bytes) {
            // gzread returns an int, so one request is held to 2^30 bytes and the loop fetches the
            // rest.
            const int got = gzread(static_cast<gzFile>(zlib), out + done, unsigned(std::min<size_t>(bytes - done, 1u << 30)));
            if (got < 0) {
                int code = 0;
                const char* message = gzerror(static_cast<gzFile>(zlib), &code);
                error = name + ": the compressed data is damaged after " + std::to_string(produced + done) +
                        " bytes (" + (message ? message : "gzip error") + ")";
                return false;
            }
            if (got == 0)
                return shortData(done);
            done += size_t(got);
        }
        produced += done;
        return true;
    }
    if (encoding == SampleEncoding::raw) {
        errno = 0;
        const size_t got = std::fread(out, 1, bytes, file);
        if (std::ferror(file)) {
            error = name + ": cannot read: " + (errno ? std::strerror(errno) : "read error");
            return false;
        }
        if (got < bytes)
            return shortData(got);
        produced += got;
        return true;
    }
    size_t done = 0;
    while (done < bytes) {
        if (!fill(error))
            return false;
        if (memberEnded) {
            // Another stream may follow.
            if (inputStart == inputEnd && fileEnded)
                return shortData(done);
            bz_stream* stream = static_cast<bz_stream*>(bzip2);
            // A decoder that has reached its stream's end must be set up afresh. The input
            // positions stay as they are, because bytes left in the buffer begin the next stream.
            BZ2_bzDecompressEnd(stream);
            *stream = bz_stream();
            if (BZ2_bzDecompressInit(stream, 0, 0) != BZ_OK) {
                error = name + ": cannot start the bzip2 decoder";
                return false;
            }
            memberEnded = false;
        }
        const size_t available = inputEnd - inputStart;
        size_t made = 0, used = 0;
        bool streamEnd = false, damaged = false;
        {
            bz_stream* stream = static_cast<bz_stream*>(bzip2);
            stream->next_in = reinterpret_cast<char*>(input.data() + inputStart);
            stream->avail_in = unsigned(available);
            stream->next_out = reinterpret_cast<char*>(out + done);
            stream->avail_out = unsigned(std::min<size_t>(bytes - done, 1u << 30));
            const unsigned before = stream->avail_out;
            const int status = BZ2_bzDecompress(stream);
            // libbz2 lowers both avail counts as it works, so the differences are the bytes
            // written and consumed.
            made = before - stream->avail_out;
            used = available - stream->avail_in;
            streamEnd = status == BZ_STREAM_END;
            damaged = status != BZ_OK && status != BZ_STREAM_END;
        }
        inputStart += used;
        done += made;
        if (damaged) {
            error = name + ": the compressed data is damaged after " + std::to_string(produced + done) + " bytes";
            return false;
        }
        // Only noted here: the restart waits until more bytes are wanted, so a request filled by
        // the end of a stream does not look for another.
        if (streamEnd)
            memberEnded = true;
        else if (made == 0 && used == 0 && fileEnded && inputStart == inputEnd) {
            // The file ended inside a stream. Spent input alone is not enough, as the decoder may
            // still hold output to hand over.
            return shortData(done);
        }
    }
    produced += done;
    return true;
}
