#include "smtp/DataEncoder.h"

#include <cstring>
#include <utility>

namespace tessaline {
namespace smtp {

DataEncoder::DataEncoder(Sink sink, std::size_t capacity, Form form)
    : itsSink(std::move(sink)), itsCapacity(capacity ? capacity : 1), itsForm(form)
{
    itsBuffer.reserve(itsCapacity);
}

void DataEncoder::Write(const char* data, std::size_t size)
{
    const char* p = data;
    const char* const end = data + size;
    if (itsAfterCr && p < end) {
        if (*p == '\n')
            ++p;
        itsAfterCr = false;
    }
    // The next LF is looked for once per LF, not once per line break, so text full
    // of lone CRs is not scanned again and again.
    const char* lf = nullptr;
    while (p < end) {
        if (itsLineStart && *p == '.' && itsForm != Form::kFile) {
            Put(".", 1);
            ++itsDoubledDots;
        }
        if (!lf || lf < p) {
            lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (!lf)
                lf = end;
        }
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(lf - p)));
        const char* brk = cr ? cr : lf;
        if (brk > p) {
            Put(p, static_cast<std::size_t>(brk - p));
            itsLineStart = false;
        }
        if (brk == end)
            return;
        Put("\r\n", 2);
        itsLineStart = true;
        p = brk + 1;
        if (*brk == '\r') {
            if (p == end)
                itsAfterCr = true;
            else if (*p == '\n')
                ++p;
        }
    }
}

// Wire lines need neither line ends made nor dots doubled: only where a CR left
// just before might swallow their first byte do they take the long way.
void DataEncoder::WriteLines(const char* data, std::size_t size)
{
    if (size == 0)
        return;
    if (!itsLineStart || (itsAfterCr && *data == '\n')) {
        Write(data, size);
        return;
    }
    itsAfterCr = false;
    Put(data, size);
}

// A count needs no bytes of a photo's base64: its lines are wire lines whose number
// of bytes is known before they are made.
void DataEncoder::WriteContent(const mime::BodyContent& content)
{
    if (itsForm == Form::kCount && content.IsWireLines() && itsLineStart && !itsAfterCr) {
        itsSkipped += content.Size();
        return;
    }
    mime::Output::WriteContent(content);
}

void DataEncoder::Finish()
{
    if (itsForm != Form::kFile) {
        FinishLines();
        Put(".\r\n", 3);
    }
    itsLineStart = true;
    itsAfterCr = false;
    Flush();
}

void DataEncoder::FinishLines()
{
    if (itsForm != Form::kFile && !itsLineStart)
        Put("\r\n", 2);
    itsLineStart = true;
    itsAfterCr = false;
    Flush();
}

void DataEncoder::Put(const char* data, std::size_t size)
{
    if (itsBuffer.size() + size <= itsCapacity) {
        itsBuffer.append(data, size);
        return;
    }
    Flush();
    while (size >= itsCapacity) {
        itsSink(data, itsCapacity);
        data += itsCapacity;
        size -= itsCapacity;
    }
    itsBuffer.append(data, size);
}

void DataEncoder::Flush()
{
    if (itsBuffer.empty())
        return;
    itsSink(itsBuffer.data(), itsBuffer.size());
    itsBuffer.clear();
}

}  // namespace smtp
}  // namespace tessaline
