// JPEG segments and the EXIF directories, read and edited by hand: the edits a photo
// mail needs (orientation, dropping the GPS directory) are small and in place, and a
// general EXIF writer rebuilds the whole block, moving maker notes whose internal
// offsets then point at the wrong bytes.
#include "imaging/Jpeg.h"

#include "imaging/ImageFormat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tessaline {
namespace imaging {
namespace {

constexpr unsigned char kSOS = 0xDA;
constexpr unsigned char kEOI = 0xD9;
constexpr std::uint16_t kTagOrientation = 0x0112;
constexpr std::uint16_t kTagGpsPointer = 0x8825;
constexpr std::size_t kTiffStart = 6;   // behind "Exif\0\0"

bool IsFrameMarker(unsigned char m)
{
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Markers that stand alone, without a length.
bool IsStandalone(unsigned char m)
{
    return m == 0x01 || (m >= 0xD0 && m <= 0xD8);
}

unsigned Be16(const std::string& s, std::size_t at)
{
    return (static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]);
}

// The TIFF structure inside an EXIF payload: every access is checked against its end.
class Tiff {
public:
    Tiff(char* payload, std::size_t size) : itsData(payload), itsSize(size) {}

    bool Open()
    {
        if (itsSize < kTiffStart + 8 || std::memcmp(itsData, "Exif\0\0", 6) != 0)
            return false;
        itsBase = reinterpret_cast<unsigned char*>(itsData) + kTiffStart;
        itsLength = itsSize - kTiffStart;
        if (itsBase[0] == 'I' && itsBase[1] == 'I')
            itsLittle = true;
        else if (itsBase[0] == 'M' && itsBase[1] == 'M')
            itsLittle = false;
        else
            return false;
        return Get16(2) == 42;
    }

    bool Fits(std::size_t at, std::size_t n) const { return at <= itsLength && n <= itsLength - at; }

    std::uint32_t Get16(std::size_t at) const
    {
        const unsigned char* p = itsBase + at;
        return itsLittle ? (p[0] | p[1] << 8) : (p[0] << 8 | p[1]);
    }
    std::uint32_t Get32(std::size_t at) const
    {
        const unsigned char* p = itsBase + at;
        return itsLittle ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24)
                         : (static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
    }
    void Put16(std::size_t at, std::uint32_t v)
    {
        unsigned char* p = itsBase + at;
        p[itsLittle ? 0 : 1] = static_cast<unsigned char>(v & 0xFF);
        p[itsLittle ? 1 : 0] = static_cast<unsigned char>((v >> 8) & 0xFF);
    }
    void Put32(std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            itsBase[at + (itsLittle ? i : 3 - i)] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
    }
    void Zero(std::size_t at, std::size_t n) { std::memset(itsBase + at, 0, n); }
    void Move(std::size_t to, std::size_t from, std::size_t n) { std::memmove(itsBase + to, itsBase + from, n); }

    // The first directory's offset, checked to hold its count, entries and link.
    bool Directory(std::size_t at, std::uint32_t& count) const
    {
        if (!Fits(at, 2))
            return false;
        count = Get16(at);
        return Fits(at + 2, 12u * count + 4);
    }
    std::size_t FirstDirectory() const { return Get32(4); }

    // Opens the block and finds its first directory for an edit; false when either
    // cannot be followed (a directory at offset 0 would be the header itself).
    bool OpenForEditing(std::size_t& dir, std::uint32_t& count)
    {
        dir = Open() ? FirstDirectory() : 0;
        return dir != 0 && Directory(dir, count);
    }

    // The entry with tag in the directory at dir, or 0 when there is none.
    std::size_t Find(std::size_t dir, std::uint32_t count, std::uint16_t tag) const
    {
        for (std::uint32_t i = 0; i < count; ++i)
            if (Get16(dir + 2 + 12 * i) == tag)
                return dir + 2 + 12 * i;
        return 0;
    }

    // Bytes of an entry's value, 0 for an unknown type or one too large to be real.
    static std::size_t ValueBytes(std::uint32_t type, std::uint32_t count)
    {
        static const unsigned sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
        if (type >= sizeof sizes / sizeof sizes[0] || count > (1u << 24))
            return 0;
        return static_cast<std::size_t>(sizes[type]) * count;
    }

private:
    char* itsData;
    std::size_t itsSize;
    unsigned char* itsBase = nullptr;
    std::size_t itsLength = 0;
    bool itsLittle = true;
};

}  // namespace

bool ScanSegments(const std::string& jpeg, std::vector<Segment>& segments, std::size_t& scanStart,
                  std::string& why)
{
    segments.clear();
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8) {
        why = "it is not a JPEG photo (" + DescribeContent(jpeg) + ")";
        return false;
    }
    std::size_t i = 2;
    while (true) {
        if (i + 1 >= jpeg.size() || static_cast<unsigned char>(jpeg[i]) != 0xFF) {
            why = "the JPEG photo is damaged: its header ends before the image data";
            return false;
        }
        std::size_t begin = i;
        while (i < jpeg.size() && static_cast<unsigned char>(jpeg[i]) == 0xFF)
            ++i;   // fill bytes
        if (i >= jpeg.size())
            break;
        const unsigned char marker = static_cast<unsigned char>(jpeg[i++]);
        if (marker == kSOS) {
            scanStart = begin;
            return true;
        }
        if (marker == kEOI)
            break;
        if (IsStandalone(marker))
            continue;
        if (i + 2 > jpeg.size())
            break;
        const std::size_t length = Be16(jpeg, i);
        if (length < 2 || i + length > jpeg.size())
            break;
        segments.push_back({marker, begin, i + 2, length - 2});
        i += length;
    }
    why = "the JPEG photo is damaged: its header ends before the image data";
    return false;
}

bool IsExif(const std::string& jpeg, const Segment& s)
{
    return s.marker == 0xE1 && s.size >= 6 && std::memcmp(jpeg.data() + s.payload, "Exif\0\0", 6) == 0;
}

bool InfoFromSegments(const std::string& jpeg, const std::vector<Segment>& segments, JpegInfo& info,
                      std::string& why)
{
    info = JpegInfo();
    bool haveFrame = false;
    for (const Segment& s : segments) {
        if (IsExif(jpeg, s) && !haveFrame)
            info.orientation = ExifOrientation(jpeg.data() + s.payload, s.size);
        if (IsFrameMarker(s.marker) && !haveFrame) {
            if (s.size < 6)
                break;
            info.precision = static_cast<unsigned char>(jpeg[s.payload]);
            info.height = Be16(jpeg, s.payload + 1);
            info.width = Be16(jpeg, s.payload + 3);
            info.components = static_cast<unsigned char>(jpeg[s.payload + 5]);
            info.progressive = s.marker == 0xC2 || s.marker == 0xC6 || s.marker == 0xCA || s.marker == 0xCE;
            haveFrame = true;
        }
    }
    if (!haveFrame || info.width == 0 || info.height == 0) {
        why = "the JPEG photo is damaged: it has no usable frame header";
        return false;
    }
    return true;
}

bool ReadJpegInfo(const std::string& path, JpegInfo& info, std::string& why)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        why = "the photo " + path + " cannot be opened: " + std::strerror(errno);
        return false;
    }
    // The header alone, with the payloads the facts come from kept and every other
    // payload skipped: an ICC profile or a large thumbnail is never read.
    std::string header;
    std::vector<Segment> segments;
    char start[16];
    const std::size_t got = std::fread(start, 1, sizeof start, file.get());
    if (got < 2 || static_cast<unsigned char>(start[0]) != 0xFF || static_cast<unsigned char>(start[1]) != 0xD8) {
        why = "it is not a JPEG photo (" + DescribeContent(std::string(start, got)) + ")";
        return false;
    }
    header.assign(start, 2);
    std::fseek(file.get(), 2, SEEK_SET);
    while (true) {
        int c = std::fgetc(file.get());
        if (c != 0xFF)
            break;
        while ((c = std::fgetc(file.get())) == 0xFF) {
        }
        if (c == EOF || c == kSOS || c == kEOI)
            break;
        const unsigned char marker = static_cast<unsigned char>(c);
        if (IsStandalone(marker))
            continue;
        unsigned char len[2];
        if (std::fread(len, 1, 2, file.get()) != 2)
            break;
        const std::size_t length = (len[0] << 8) | len[1];
        if (length < 2)
            break;
        const bool wanted = IsFrameMarker(marker) || marker == 0xE1;
        Segment s{marker, header.size(), header.size() + 4, wanted ? length - 2 : 0};
        header += static_cast<char>(0xFF);
        header += static_cast<char>(marker);
        header.append(reinterpret_cast<char*>(len), 2);
        if (wanted) {
            const std::size_t at = header.size();
            header.resize(at + s.size);
            if (std::fread(&header[at], 1, s.size, file.get()) != s.size)
                break;
        } else if (std::fseek(file.get(), static_cast<long>(length - 2), SEEK_CUR) != 0) {
            break;
        }
        segments.push_back(s);
        if (IsFrameMarker(marker))
            break;   // the orientation, where there is one, stands before the frame
    }
    return InfoFromSegments(header, segments, info, why);
}

int ExifOrientation(const char* payload, std::size_t size)
{
    // The edit functions work in place; reading needs a copy only of this small block.
    std::string copy(payload, size);
    Tiff tiff(&copy[0], copy.size());
    std::uint32_t count = 0;
    if (!tiff.Open() || !tiff.Directory(tiff.FirstDirectory(), count))
        return 1;
    const std::size_t entry = tiff.Find(tiff.FirstDirectory(), count, kTagOrientation);
    if (!entry || tiff.Get16(entry + 2) != 3 || tiff.Get32(entry + 4) != 1)
        return 1;
    const std::uint32_t value = tiff.Get16(entry + 8);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

bool ExifRemoveLocation(char* payload, std::size_t size)
{
    Tiff tiff(payload, size);
    std::size_t dir = 0;
    std::uint32_t count = 0;
    if (!tiff.OpenForEditing(dir, count))
        return false;
    const std::size_t entry = tiff.Find(dir, count, kTagGpsPointer);
    if (!entry)
        return true;
    const std::size_t gps = tiff.Get32(entry + 8);
    std::uint32_t gpsCount = 0;
    if (!tiff.Directory(gps, gpsCount))
        return false;
    for (std::uint32_t i = 0; i < gpsCount; ++i) {
        const std::size_t e = gps + 2 + 12 * i;
        const std::size_t bytes = Tiff::ValueBytes(tiff.Get16(e + 2), tiff.Get32(e + 4));
        if (bytes > 4) {
            const std::size_t at = tiff.Get32(e + 8);
            if (!tiff.Fits(at, bytes))
                return false;
            tiff.Zero(at, bytes);
        }
    }
    tiff.Zero(gps, 2 + 12u * gpsCount + 4);
    // Take the pointer out: the entries behind it and the link to the next directory
    // move up one place, and the freed last place is zeroed.
    const std::size_t end = dir + 2 + 12u * count + 4;
    tiff.Move(entry, entry + 12, end - entry - 12);
    tiff.Zero(end - 12, 12);
    tiff.Put16(dir, count - 1);
    return true;
}

bool ExifMarkUpright(char* payload, std::size_t size)
{
    Tiff tiff(payload, size);
    std::size_t dir = 0;
    std::uint32_t count = 0;
    if (!tiff.OpenForEditing(dir, count))
        return false;
    const std::size_t entry = tiff.Find(dir, count, kTagOrientation);
    if (entry && tiff.Get16(entry + 2) == 3)
        tiff.Put16(entry + 8, 1);
    tiff.Put32(dir + 2 + 12 * count, 0);
    return true;
}

}  // namespace imaging
}  // namespace tessaline
